#pragma once
// The render pass: from a SceneParams record and a font, the supersampled frame.
//
// params.width and params.height are the preview's client size; renderFrame renders the
// preview's frame at twice that size, 2w x 2h PackedColor pixels, row 0 at the top, key
// colour black. A picture's frame at another scale has its own FrameLayout and may be
// composed in strips of rows (prepareFrame, composeFrameRows).
// The frame is composed in one pass, each pixel written once: the text is painted once
// into a TextMask (for a strip, just the stencil rows the strip reads), the colours of every row (gradient, glass bands, reflection) are
// worked out as row tables, and each frame row is one fill or one branch-free select
// over mask rows. The result equals, pixel for pixel, the seven layers of the scene
// painted, masked and composed one after another with keyed blits.
// The caller owns the record copy, the font, the frame and the scratch; a render runs
// on one thread and touches nothing else.

#include "Effects.h"
#include "pixels/Layer.h"
#include "core/FrameBackground.h"
#include "core/Limits.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class SceneFont;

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

// Memory a render works in besides the frame, kept between renders so that the next
// render of the same size pages in nothing new. Belongs to one thread at a time.
struct RenderScratch {
    // The text in stencil coordinates, rimShift columns wider on the left and rimShift
    // rows deeper, so that the rim (the same glyphs rimShift right and up) reads it too.
    // It holds stencil rows [maskTop, maskTop + mask.height()) only: a frame composed in
    // strips paints just the rows its strip reads.
    TextMask mask;
    int maskTop = 0;
    // The rim's own glyphs, only for a row position where rounding does not put the rim
    // exactly rimShift rows above the text (values far outside the controls' ranges);
    // the same rows as mask.
    TextMask rimMask;
    // Row tables: the gradient of every frame row, the glass band and reflection colour
    // of each of the floorRow rows of the text layers (black where no band reaches).
    std::vector<PackedColor> gradientRows;
    std::vector<PackedColor> bandRows;
    std::vector<PackedColor> reflectionRows;
    // Transparent frames only: the premultiplied reflection colour of each row.
    std::vector<PackedColor> reflectionAlphaRows;
    // Over a background picture the reflection blends with each pixel on its own: the
    // band colour and fade each row was painted with last (reflectionPainted 1), so
    // that a row's blend can be worked out per pixel.
    std::vector<PackedColor> reflectionBands;
    std::vector<float> reflectionFades;
    std::vector<std::uint8_t> reflectionPainted;
    // One picture row widened to the frame's width, and one background row of a picture
    // with alpha laid over the gradient.
    std::vector<PackedColor> pictureRow;
    std::vector<PackedColor> backgroundRow;
    // The background of a whole frame over a picture, kept from one render to the next
    // while the picture, the frame's height and (for a picture with alpha) the gradient's
    // colours stay the same: one row per picture row, over the gradient where the picture
    // has alpha, keptPitch pixels wide (the frame's width, or the picture's when the frame
    // is written around the cache and only the rows over the gradient are kept).
    std::vector<PackedColor> keptBackground;
    std::uint64_t keptSerial = 0;
    std::size_t keptPitch = 0;
    int keptHeight = 0;
    PackedColor keptTop = 0;
    PackedColor keptBottom = 0;

    // Where the text stands, worked out by prepareFrame.
    FrameLayout layout;
    int cellHeight = 0;
    std::int64_t stencilX = 0;
    std::int32_t stencilY = 0;
    std::int32_t rimY = 0;
    std::int64_t textWidth = 0;
    bool hasText = false;
    bool rimSharesMask = true;

    // The effects' layers, when the record asks for effects.
    EffectScratch effects;

    // Gives all of it back.
    void release();
    // Bytes held by the tables and masks.
    std::size_t bytes() const;
};

// Frames of more bytes than this are written around the cache: a render then writes far
// more than the cache holds, and plain stores would read every line first.
inline constexpr std::size_t kStreamedFrameBytes = std::size_t { 24 } << 20;

// Renders params into `frame`, made anew at 2 * width x 2 * height. True when the frame
// is complete. False, with `frame` released, when the size cannot have a frame (a side
// below 1 or above kMaxPreviewSide) or memory for the frame or the scratch ran out (the
// scratch is released too then). font may be nullptr: no text is drawn.
// `background`, when given, covers the frame (it is params.width x params.height).
bool renderFrame(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    FrameBackground* background = nullptr);

// The same for any layout that fits a layer (tests and small pictures): `frame` is made
// at the layout's size. False as renderFrame.
bool renderFrameOf(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    const FrameLayout& layout, FrameBackground* background = nullptr);

// A frame composed in strips. prepareFrame places the text and fills the row tables for
// `layout` (false, with the scratch released, when memory runs out). composeFrameRows
// then writes frame rows [first, last), row y at out + (y - first) * pitch pixels, painting
// the glyphs of just the stencil rows these frame rows read; false when memory runs out.
// `streamed` writes around the cache (call streamFence before reading the rows).
bool prepareFrame(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, const FrameLayout& layout);
// When `plain` is given it gets one byte per row written, 1 where the row is one colour
// throughout (one fill), 0 elsewhere.
// `background`, when given, covers the frame; it is not used for a transparent layout.
bool composeFrameRows(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, int first, int last,
    PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain = nullptr,
    FrameBackground* background = nullptr);

// The mask rows of a strip that composeFrameRows has painted, for the passes that compose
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
TextRows textRowsAbove(const RenderScratch& scratch, int y, PackedColor band, PackedColor bottom, PackedColor rim);

} // namespace lumivex
