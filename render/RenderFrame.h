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

#include "core/FrameBackground.h"
#include "core/SceneParams.h"
#include "effects/Effects.h"
#include "frame/FramePlan.h"
#include "pixels/Layer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

class SceneFont;

// What a background picture under a whole frame worked out, kept from one render to the
// next while the picture, the frame's height and (for a picture with alpha) the
// gradient's colours stay the same: one row per picture row, over the gradient where the
// picture has alpha, `pitch` pixels wide (the frame's width, or the picture's when the
// frame is written around the cache and only the rows over the gradient are kept).
struct KeptBackground {
    std::vector<PackedColor> rows;
    std::uint64_t serial = 0; // the picture's; 0 = nothing kept
    std::size_t pitch = 0;
    int height = 0;
    PackedColor top = 0;
    PackedColor bottom = 0;
};

// Memory a render works in besides the frame, kept between renders so that the next
// render of the same size pages in nothing new. Belongs to one thread at a time.
struct RenderScratch {
    // Worked out anew by every render.
    FramePlan plan;
    // Kept from render to render while what they were made from stays the same.
    EffectLayers effectLayers;
    KeptBackground keptBackground;
    // Work space: one picture row widened to the frame's width, one background row of a
    // picture with alpha laid over the gradient, and the effects' own.
    std::vector<PackedColor> pictureRow;
    std::vector<PackedColor> backgroundRow;
    EffectWork effectWork;

    // Gives all of it back.
    void release();
    // Bytes held.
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

} // namespace lumivex
