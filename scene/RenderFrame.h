#pragma once
// The render pass: from a SceneParams record and a font, the supersampled frame.
//
// params.width and params.height are the preview's client size; the frame is rendered
// at twice that size, 2w x 2h PackedColor pixels, row 0 at the top, key colour black.
// The frame is composed in one pass, each pixel written once: the text is painted once
// into a TextMask, the colours of every row (gradient, glass bands, reflection) are
// worked out as row tables, and each frame row is one fill or one branch-free select
// over mask rows. The result equals, pixel for pixel, the seven layers of the scene
// painted, masked and composed one after another with keyed blits.
// The caller owns the record copy, the font, the frame and the scratch; a render runs
// on one thread and touches nothing else.

#include "Layer.h"
#include "SceneParams.h"
#include "TextMask.h"

#include <cstddef>
#include <vector>

namespace lumivex {

class SceneFont;

// Memory a render works in besides the frame, kept between renders so that the next
// render of the same size pages in nothing new. Belongs to one thread at a time.
struct RenderScratch {
    // The text in stencil coordinates, kRimShift columns wider on the left and kRimShift
    // rows deeper, so that the rim (the same glyphs kRimShift right and up) reads it too.
    TextMask mask;
    // The rim's own glyphs, only for a row position where rounding does not put the rim
    // exactly kRimShift rows above the text (values far outside the controls' ranges).
    TextMask rimMask;
    // Row tables: the gradient of all 2h frame rows, the glass band and reflection colour
    // of each of the h rows of the text layers (black where no band reaches).
    std::vector<PackedColor> gradientRows;
    std::vector<PackedColor> bandRows;
    std::vector<PackedColor> reflectionRows;

    // Gives all of it back.
    void release();
};

// Frames of more bytes than this are written around the cache: a render then writes far
// more than the cache holds, and plain stores would read every line first.
inline constexpr std::size_t kStreamedFrameBytes = std::size_t { 24 } << 20;

// Renders params into `frame`, made anew at 2 * width x 2 * height. True when the frame
// is complete. False, with `frame` released, when the size cannot have a frame (a side
// below 1 or above kMaxPreviewSide) or memory for the frame or the scratch ran out (the
// scratch is released too then). font may be nullptr: no text is drawn.
bool renderFrame(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font);

} // namespace lumivex
