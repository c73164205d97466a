#pragma once
// The plan of a frame: how it is laid out, where the text stands, the colour of every
// row (gradient, glass bands, reflection) and the stencil rows of the strip being
// composed. The render pass and the effects both read it; neither reaches into the other.
//
// planFrame works the plan out anew for every render; paintStripMasks paints the glyphs
// of just the stencil rows a strip of frame rows reads. A plan belongs to one thread at a
// time.

#include "core/Limits.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumivex {

// How a frame is laid out. The preview's frame (previewLayout) is 2w x 2h with the floor
// under row h - 1, the text centred on column w and the rim 4 pixels off. A picture's
// frame at a supersampling factor s and an output scale k (scaledLayout) is s*k times the
// preview's size, every length of the preview's frame multiplied by f = s*k / 2.
struct FrameLayout {
    int width = 0;        // frame columns
    int height = 0;       // frame rows; the gradient runs over them
    int floorRow = 0;     // rows above the floor: the height of the stencil, glass and rim
    int centreColumn = 0; // the text is centred on this column
    int rimShift = kRimShift;
    float fadeStep = 0.0f; // the reflection's fade per reflected row
    // Transparent: no gradient (alpha 0), rim and glass opaque, the reflection its band
    // colours with alpha 1 - fade; every word carries premultiplied alpha in its top byte.
    // Otherwise the top byte of every word is 0.
    bool transparent = false;
    // A background picture is scaled to the frame's size divided by this (the picture's
    // output size: the preview's client size, an export's k*w x k*h) and each of its
    // pixels covers pictureScale x pictureScale frame pixels, so the reduction of the
    // frame gives the picture back exactly as scaled. 2 for the preview, s for a picture.
    int pictureScale = 2;
    // Frame pixels per preview pixel, s * k (2 for the preview): the effects' lengths are
    // multiplied by it.
    int pixelScale = 2;
};

// The preview's frame of params.width x params.height; sides of 0 when the size cannot
// have a frame (a side below 1 or above kMaxPreviewSide).
FrameLayout previewLayout(const SceneParams& params);

// The frame of a picture at scale k and supersampling s: (s*k*w) x (s*k*h), the floor
// under row (s*k*h) / 2 - 1, the text centred on column (s*k*w) / 2 (both halves rounded
// down), the rim 2*s*k pixels off, the fade step divided by s*k / 2. Sides of 0 when a
// side would exceed kMaxFrameSide or the values are out of range.
FrameLayout scaledLayout(const SceneParams& params, int scale, int supersample, bool transparent);

struct FramePlan {
    FrameLayout layout;

    // Where the text stands. Its lines form a block textWidth wide (the widest line's
    // advance) whose left side is stencilX; each line is aligned within it. The last
    // line's cell stands at stencilY, its rim's cell rimShift right and at rimY; every
    // line before it stands lineOffset(k) rows higher, k lines up. Every line's cell is
    // cellHeight rows high.
    int cellHeight = 0;
    std::int64_t stencilX = 0;
    std::int32_t stencilY = 0;
    std::int32_t rimY = 0;
    std::int64_t textWidth = 0;
    bool hasText = false;
    bool rimSharesMask = true;
    // The text as the font set it (nullptr without text), its alignment and line
    // spacing (held to the controls' range).
    std::shared_ptr<const SetText> text;
    TextAlignment alignment = TextAlignment::Centre;
    double lineSpacing = 1.0;

    std::size_t lineCount() const { return text ? text->lineWidths.size() : 0; }
    // Rows line `line` stands above the last line: lineSpacing * cellHeight per line,
    // rounded as a whole, so that every line's rows are the last line's moved by whole rows.
    std::int64_t lineOffset(std::size_t linesUp) const;
    // The stencil row of a line's cell top and the column its pen starts at.
    std::int64_t lineTop(std::size_t line) const { return stencilY - lineOffset(lineCount() - 1 - line); }
    std::int64_t lineLeft(std::size_t line) const;
    // The lines whose glyphs can reach stencil rows [top, bottom): [first, last).
    struct LineRange {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    LineRange linesReaching(std::int64_t top, std::int64_t bottom) const;

    // Row tables: the gradient of every frame row, the glass band and reflection colour
    // of each of the floorRow rows of the text layers (black where no band reaches).
    std::vector<PackedColor> gradientRows;
    std::vector<PackedColor> bandRows;
    std::vector<PackedColor> reflectionRows;
    // Transparent frames only: the premultiplied reflection colour of each row.
    std::vector<PackedColor> reflectionAlphaRows;
    // The band colour and fade each reflected row was painted with last (reflectionPainted
    // 1), so that a row's blend with what lies under it can be worked out per pixel.
    std::vector<PackedColor> reflectionBands;
    std::vector<float> reflectionFades;
    std::vector<std::uint8_t> reflectionPainted;

    // The text in stencil coordinates, rimShift columns wider on the left and rimShift
    // rows deeper, so that the rim (the same glyphs rimShift right and up) reads it too.
    // It holds stencil rows [maskTop, maskTop + mask.height()) only: the rows the strip
    // being composed reads.
    TextMask mask;
    int maskTop = 0;
    // The rim's own glyphs, only for a row position where rounding does not put the rim
    // exactly rimShift rows above the text (values far outside the controls' ranges);
    // the same rows as mask.
    TextMask rimMask;

    // Gives all of it back.
    void release();
    // Bytes held by the tables and masks.
    std::size_t bytes() const;
};

// Places the text and fills the row tables for `layout`. False, with the plan released,
// when memory runs out. font may be nullptr: no text.
bool planFrame(FramePlan& plan, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);

// Paints the glyphs of the stencil rows that frame rows [first, last) read (first and
// last already held to the frame). False when memory runs out.
bool paintStripMasks(FramePlan& plan, const SceneFont* font, int first, int last);

// Marks the glyphs of every line that can reach `mask`, each moved by (dx, dy) from its
// place in the stencil (mask row = stencil row + dy). Throws std::bad_alloc when the font
// runs out of memory for its glyphs.
void markLines(TextMask& mask, const FramePlan& plan, const SceneFont& font, std::int64_t dx, std::int64_t dy);

// The mask rows of a strip that paintStripMasks has painted, for the passes that compose
// it. maskRow: stencil row y of the strip's mask, or nullptr when the row holds no glyph
// pixel (or lies off the mask).
const std::uint8_t* maskRow(const TextMask& mask, int maskTop, std::int64_t y);

// The mask rows of frame row y above the floor: the glass text's (none where the band
// equals backgroundBottom, the glass layer's key colour, which lets what is below show)
// and the rim's (none for a black rim, the rim layer's key colour). The text's row is
// read from column rimShift on (mask column c is frame column c - rimShift).
struct TextRows {
    const std::uint8_t* text;
    const std::uint8_t* rim;
};
TextRows textRowsAbove(const FramePlan& plan, int y, PackedColor band, PackedColor bottom, PackedColor rim);

// The reflection layer's key colour is backgroundBottom (`bottom`, channels only): whether
// the mirrored text of reflected row r (below reflectionRows.size()) shows at all. A row
// no band reached is black, so it is the key colour when the bottom is black. A painted
// row over the gradient has one colour, reflectionRows[r], and is the key colour when that
// equals the bottom; over a picture (ReflectionUnder::Picture) its colour differs pixel by pixel,
// and the blend that makes each pixel keys it, so only the unpainted rule applies here.
enum class ReflectionUnder { Gradient, Picture };
bool mirroredTextShows(const FramePlan& plan, std::size_t r, PackedColor bottom,
    ReflectionUnder under = ReflectionUnder::Gradient);

} // namespace lumivex
