#pragma once
// The frame with effects worked out pixel by pixel, for tests: the fast composition
// (render/Effects.h) is compared with it on named and on random scenes.
//
// Every frame pixel is computed on its own from the record, the font and the layout,
// bottom to top as render/Effects.h describes the layers:
// - the background: the gradient row, or the picture's pixel over it, or nothing
//   (transparent);
// - the shadow: the silhouette (the glyphs above the floor, with their outline) counted
//   on the picture's pixels (blocks of pictureScale x pictureScale frame pixels, block c
//   covering frame columns [c * s - s / 2, c * s - s / 2 + s)), blurred, moved by the
//   offset in blocks and laid over the background with its opacity;
// - above the floor the rim, the outline (every pixel within the outline's Euclidean
//   distance of a glyph pixel, found by looking at every pixel of the disc) and the
//   glass text;
// - below the floor the mirror of the rows above it: the text, faded like the
//   reflection without effects, and around it the outline, faded like the nearest
//   painted reflection row above it; or, softened, the mirrored text and outline as
//   premultiplied colours, averaged on the picture's pixels below the floor and blurred
//   more the further they lie from it, laid over what is below.
// The glyphs count wherever they lie, beyond the frame's sides and top too: the font
// paints into a mask reaching as far round the frame as this record's outline, shadow
// offset and blur can carry a glyph into it.
//
// Where the exact bytes depend on float rounding, the reference does the same float
// operations in the same order as the effects do (the silhouette's coverage, the block
// sums of the softened reflection, the rounding to bytes), and it blurs with the effects'
// own boxBlur and softenRows: their running sums are compared with plain window sums in
// the effects' tests. Everything else (which pixels, which layer, the blends) is written
// here anew. Slow on purpose; meant for frames of a few hundred pixels a side.

#include "pixels/Layer.h"
#include "core/FrameBackground.h"
#include "core/SceneParams.h"
#include "render/RenderFrame.h"

#include <cstddef>
#include <vector>

namespace lumivex {

class SceneFont;

// A background picture as the reference reads it: the frame's size divided by the
// layout's pictureScale, premultiplied colours with the alpha in the top byte, rows top
// to bottom.
struct ReferencePicture {
    int width = 0;
    int height = 0;
    std::vector<PackedColor> pixels;
    bool hasAlpha = false;
};

// All rows of a background (a CoverPicture, say) as the reference reads them.
ReferencePicture readBackground(FrameBackground& background, int width, int height);

// A background that hands out the pixels of a ReferencePicture, for the fast path.
class ReferenceBackground final : public FrameBackground {
public:
    explicit ReferenceBackground(ReferencePicture picture);
    bool hasAlpha() const override { return m_picture.hasAlpha; }
    const PackedColor* rows(int first, int last, std::size_t& pitch) override;

private:
    ReferencePicture m_picture;
};

// The frame of `layout` for params and font (nullptr: no text), with effects, over the
// picture when one is given and the layout is not transparent.
Layer renderEffectsReference(const SceneParams& params, const SceneFont* font, const FrameLayout& layout,
    const ReferencePicture* picture = nullptr);

} // namespace lumivex
