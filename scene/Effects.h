#pragma once
// The effects: an outline round the glyphs, a drop shadow and a reflection that softens
// away from the floor.
//
// With every effect off the render pass composes exactly as it always has; the effects
// take a pass of their own. Bottom to top, a frame with effects holds the background
// (gradient or picture), the shadow, the rim, the outline and the glass text; below the
// floor the mirrored text and outline, faded like the reflection, over the background and
// the shadow.
//
// Lengths are in preview pixels and scale with the frame (FrameLayout::pixelScale frame
// pixels each). The outline is worked out on the frame's own pixels, so its edge is as
// fine as the glyphs'. The shadow and the softened reflection are blurs: they are worked
// out on the picture's pixels (FrameLayout::pictureScale frame pixels on a side each), so
// that the reduction of the frame gives them back as computed. Every blur costs the same
// for any radius (running sums), and the outline's dilation grows with its width, never
// with its square.

#include "Color.h"
#include "SceneParams.h"
#include "TextMask.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class SceneFont;
class FrameBackground;
struct FrameLayout;
struct RenderScratch;

// The effects of a record, held to the controls' ranges.
struct EffectSettings {
    int outlineWidth = 0;
    PackedColor outlineColor = 0;
    int shadowOffsetX = 0;
    int shadowOffsetY = 0;
    int shadowBlur = 0;
    PackedColor shadowColor = 0;
    int shadowOpacity = 0;
    int reflectionSoftening = 0;

    bool outline() const { return outlineWidth > 0; }
    bool shadow() const { return shadowOpacity > 0; }
    bool softening() const { return reflectionSoftening > 0; }
    bool any() const { return outline() || shadow() || softening(); }
};

EffectSettings effectsOf(const SceneParams& params);

// Whether the record asks for any effect (the render pass then composes with effects).
inline bool hasEffects(const SceneParams& params) { return effectsOf(params).any(); }

// The building blocks, each on its own.

// The long loops below look at `stop` (when given) once per row and leave their output
// unfinished as soon as it is set; the caller that set it throws that output away.

// Disc dilation: out (width x height bytes) gets 1 where a marked byte of `mask` lies
// within the Euclidean distance `radius` (both in pixels), 0 elsewhere. `distances` is
// scratch. Costs (2 * radius + 1) passes over the rows, each vectorised.
void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances,
    const std::atomic<bool>* stop = nullptr);

// Three box blurs approximating a Gaussian of the given standard deviation: the radius
// of each pass (0 = none).
struct BoxPasses {
    int radius[3] = { 0, 0, 0 };
    int reach() const { return radius[0] + radius[1] + radius[2]; }
};
BoxPasses boxPassesFor(double sigma);

// Blurs a plane of width x height values (rows `pitch` apart) across and down with the
// passes, values beyond the plane counting as 0. The total is kept (up to float
// rounding) as long as nothing is pushed beyond the plane: a plane with `reach()`
// empty pixels round its content keeps all of it. `line` is scratch.
void boxBlur(float* plane, std::size_t pitch, int width, int height, const BoxPasses& passes, std::vector<float>& line,
    const std::atomic<bool>* stop = nullptr);

// Blurs rows of premultiplied colours (four floats per pixel: r, g, b, alpha) twice with
// a box of a radius that grows from 0 on row 0 to `radius` on row rampRows - 1, across
// and down; row j's window across is j's own, down it reaches rows [j - R(j), j + R(j)]
// with R(j) = round(radius * j / (rampRows - 1)). Values beyond the plane (height rows)
// count as 0. `sums` is scratch.
void softenRows(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    const std::atomic<bool>* stop = nullptr);

// The effects' layers of one frame, made by prepareEffects and read by composeEffectRows;
// kept between renders while nothing they depend on changes.
struct EffectScratch {
    // The glyphs of the text above the floor, beyond the frame's sides and top as far
    // as their outline or shadow can reach into it: the columns from bodyX on, mask row
    // 0 at stencil row glyphTop.
    TextMask glyphs;
    int glyphTop = 0;
    // The frame columns [x0, x1) and the rows above the frame the glyphs were kept for.
    struct Region {
        std::int64_t x0 = 0;
        std::int64_t x1 = 0;
        std::int64_t top = 0;
        bool operator==(const Region&) const = default;
    };
    Region region;
    // The text with its outline, region bodyX, bodyY, bodyWidth x bodyHeight.
    std::vector<std::uint8_t> body;
    int bodyX = 0;
    int bodyY = 0;
    int bodyWidth = 0;
    int bodyHeight = 0;
    std::vector<std::uint16_t> distances;
    // The shadow's coverage 0..255 (before its opacity), one value per block of the
    // reduction, region shadowX, shadowY, shadowWidth x shadowHeight in blocks, before
    // its offset (which a render adds, so that moving the shadow blurs nothing anew).
    std::vector<std::uint8_t> shadow;
    // Per row of the shadow and of the softened reflection, the columns [first, last) of
    // the region that hold anything.
    struct Span {
        int first = 0;
        int last = 0;
    };
    std::vector<Span> shadowSpans;
    std::vector<Span> softSpans;
    int shadowX = 0;
    int shadowY = 0;
    int shadowWidth = 0;
    int shadowHeight = 0;
    // The softened reflection, premultiplied (alpha in the top byte), one pixel per
    // block of the reduction, blocks [softX, softX + softWidth) across and softHeight
    // down from block softY (the one that holds the floor's row); it covers only the
    // frame rows below the floor.
    std::vector<PackedColor> soft;
    int softX = 0;
    int softY = 0; // the block of the floor's row
    int softWidth = 0;
    int softHeight = 0;
    // Work space.
    std::vector<float> plane;
    std::vector<float> line;
    std::vector<double> sums;
    std::vector<PackedColor> underRow;
    std::vector<std::uint8_t> coverageRow; // the shadow's row at the frame's width
    std::vector<PackedColor> softRow;      // the softened reflection's row at the frame's width
    // What the layers were made from.
    struct Key {
        SceneParams params;
        const SceneFont* font = nullptr;
        int width = 0, height = 0, floorRow = 0, centreColumn = 0, pictureScale = 0, pixelScale = 0;
        float fadeStep = 0.0f;
        bool transparent = false;
        bool operator==(const Key&) const = default;
    };
    Key madeFrom;
    bool bodyValid = false;
    bool shadowValid = false;
    bool softValid = false;
    // The fade of the outline on each reflected row (the outline reaches rows the
    // reflection's own steps do not paint: they take the nearest painted row's fade).
    std::vector<float> outlineFades;

    // Set by an owner that may stop a long preparation from another thread (an export
    // being cancelled): prepareEffects then gives up and fails. Kept by release().
    const std::atomic<bool>* stop = nullptr;

    void release();
    std::size_t bytes() const;
};

// The glyphs' region the effects of this frame keep (prepareFrame has placed the text).
EffectScratch::Region bodyRegion(const RenderScratch& scratch, const EffectSettings& effects);

// Makes the effects' layers for the frame the scratch is prepared for (prepareFrame has
// placed the text and filled the row tables). False when memory ran out or the
// scratch's stop flag was set (the layers are released then).
bool prepareEffects(RenderScratch& scratch, const SceneParams& params, const SceneFont* font);

// Frame rows [first, last) with effects, as composeFrameRows writes them (its masks for
// these rows painted). False when memory ran out.
bool composeEffectRows(RenderScratch& scratch, const SceneParams& params, int first, int last, PackedColor* out,
    std::size_t pitch, bool streamed, std::uint8_t* plain, FrameBackground* background);

} // namespace lumivex
