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
//
// The effects read the frame's plan (FramePlan) and nothing else of the render pass.
// Their layers are kept from render to render while what they were made from stays the
// same. Layers and work space belong to one thread at a time; each renderer (the worker,
// an export) has its own.

#include "core/Color.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"
#include "effects/Blur.h"
#include "effects/Dilate.h"
#include "frame/FramePlan.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class SceneFont;
class FrameBackground;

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

// The most the effects' blurred layers (the shadow's and the softened reflection's, with
// their work space) may take for one frame; a larger picture with these effects is
// refused as too large (EffectLayers::overLimit), not tried.
inline constexpr std::size_t kMaxEffectBytes = std::size_t { 1 } << 30;
// A body whose glyphs, body and distances would take more than this is made band by
// band (EffectLayers::banded), each band about kEffectBandBytes.
inline constexpr std::size_t kWholeBodyBytes = std::size_t { 128 } << 20;
inline constexpr std::size_t kEffectBandBytes = std::size_t { 4 } << 20;

// The effects' layers of one frame, made by prepareEffects and read by composeEffectRows;
// kept between renders while nothing they are made from changes.
struct EffectLayers {
    // The frame columns [x0, x1) and the rows above the frame (`top`) whose glyphs the
    // effects keep.
    struct Region {
        std::int64_t x0 = 0;
        std::int64_t x1 = 0;
        std::int64_t top = 0;
        bool operator==(const Region&) const = default;
    };
    Region region;
    // The glyphs of the text above the floor, beyond the frame's sides and top as far as
    // their outline or shadow can reach into it: the columns from bodyX on, mask row 0 at
    // stencil row glyphTop.
    TextMask glyphs;
    int glyphTop = 0;
    // The text with its outline: region bodyX, bodyY, bodyWidth x bodyHeight.
    std::vector<std::uint8_t> body;
    int bodyX = 0;
    int bodyY = 0;
    int bodyWidth = 0;
    int bodyHeight = 0;

    // A body too large to hold whole (a big picture's) is made a band of rows at a time
    // from the glyphs kept as runs down each column: `body` then holds the band of
    // stencil rows [bandY, bandEnd) (at most bandRows), bandGlyphs their glyphs, and
    // `glyphs` stays empty. bodyRow and glyphRow make the band a row lies in when it is
    // not the one held; the layers are made from the bands top-down, each band's rows in
    // order, so that every sum adds what it adds for a whole body in the same order.
    bool banded = false;
    MaskColumns columns;
    int outlineRadius = 0; // in frame pixels
    int bandRows = 0;
    int bandY = 0;
    int bandEnd = 0;
    std::vector<std::uint8_t> bandGlyphs;
    std::vector<std::uint16_t> bandDistances;
    std::vector<int> bandSites;
    std::vector<double> bandBounds;
    // The sizes that decide it; tests lower them so that small bodies go band by band.
    std::size_t wholeBodyBytes = kWholeBodyBytes;
    std::size_t bandBytes = kEffectBandBytes;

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

    // What the layers were made from.
    struct Key {
        SceneParams params;
        std::uint64_t fontSerial = 0;
        int width = 0, height = 0, floorRow = 0, centreColumn = 0, pictureScale = 0, pixelScale = 0;
        float fadeStep = 0.0f;
        bool transparent = false;
        bool operator==(const Key&) const = default;
    };
    Key madeFrom;
    bool bodyValid = false;
    bool shadowValid = false;
    bool softValid = false;
    // Set when prepareEffects failed because a layer would take more than
    // kMaxEffectBytes (or a body would be wider than a mask can be): the picture is too
    // large for its effects, whatever memory there is. release() leaves it.
    bool overLimit = false;

    // The text with its outline on stencil row y, bodyWidth bytes from column bodyX, and
    // the glyphs of that row (glyphRow: of the body's rows only when banded); nullptr
    // where none is held. Banded, the pointer holds until the next call.
    const std::uint8_t* bodyRow(int y);
    const std::uint8_t* glyphRow(int y);
    // Makes the band that stencil row y (a body row) lies in.
    void makeBand(int y);

    void release();
    std::size_t bytes() const;
};

// The effects' work space, worked out anew by every render.
struct EffectWork {
    std::vector<std::uint16_t> distances;
    std::vector<float> plane;
    std::vector<float> line;
    std::vector<double> sums;
    std::vector<PackedColor> underRow;
    std::vector<std::uint8_t> coverageRow; // the shadow's row at the frame's width
    std::vector<PackedColor> softRow;      // the softened reflection's row at the frame's width
    std::vector<PackedColor> pictureRow;   // a background picture's row over the gradient
    // The fade of the outline on each reflected row (the outline reaches rows the
    // reflection's own steps do not paint: they take the fade of the last painted row before
    // them, rows before the first painted one that row's).
    std::vector<float> outlineFades;

    // Set by an owner that may stop a long preparation from another thread (an export
    // being cancelled): prepareEffects then gives up and fails. Kept by release().
    const std::atomic<bool>* stop = nullptr;

    void release();
    std::size_t bytes() const;
};

// The glyphs' region the effects of this frame keep (the plan has placed the text).
EffectLayers::Region bodyRegion(const FramePlan& plan, const EffectSettings& effects);

// Makes the effects' layers for the frame the plan is made for. False when memory ran
// out, with layers.overLimit set when the picture is too large for its effects, or when
// the work's stop flag was set (the layers are released then).
bool prepareEffects(EffectLayers& layers, EffectWork& work, const FramePlan& plan, const SceneParams& params,
    const SceneFont* font);

// Frame rows [first, last) with effects, as composeFrameRows writes them (the plan's
// masks for these rows painted). False when memory ran out.
bool composeEffectRows(EffectLayers& layers, EffectWork& work, const FramePlan& plan, const SceneParams& params,
    const SceneFont* font, int first, int last, PackedColor* out, std::size_t pitch, bool streamed,
    std::uint8_t* plain, FrameBackground* background);

} // namespace lumivex
