#pragma once
// The picture at any size: the scene rendered at an output scale k and a supersampling
// factor s, reduced to the output picture row by row.
//
// The frame is s*k*w x s*k*h (scaledLayout in RenderFrame.h); every length that the
// preview's frame (s = 2, k = 1) has in frame pixels is multiplied by f = s*k/2 (the
// font's em height, the rim offset, the band and gradient rows; the reflection's fade
// per row is divided by f). Where s*k*h or s*k*w is odd, the floor and the centre
// column are the halves rounded down.
//
// Output pixel (i, j) is the mean of the s x s block of frame pixels from column
// s*i - s/2 and row s*j - s/2 on, each channel (sum + s*s/2) / (s*s), halves up: placed
// and rounded as the preview's half-scale reduction places and rounds its 2 x 2 block,
// so k = 1, s = 2 gives exactly the preview's picture. Only the blocks of the first
// column and the first row reach outside the frame, by s/2 columns or rows; for every s
// those positions read the frame's first column or row (the preview's clamped
// addressing), so the picture's edge is neither darkened nor thinned in alpha. The
// frame's last s/2 columns and rows reach no output pixel.
//
// Output rows are straight (not premultiplied) RGBA words: red in bits 0-7, green 8-15,
// blue 16-23, alpha 24-31. An opaque picture has alpha 255 everywhere. A transparent
// picture is the opaque one with the gradient taken out: every frame pixel that shows
// the gradient there has alpha 0, rim and glass text are opaque, and the reflection
// keeps its band colours with alpha 1 - fade (clamped to 0..1) instead of blending
// towards the gradient. The reduction averages premultiplied colour and alpha: the
// alpha is rounded as the colours above, the straight colour is the alpha-weighted mean
// of the block's colours, so edges carry partial alpha and no dark fringe. A pixel of
// alpha 0 is 0 in every byte.
//
// A renderer belongs to one thread; the font must stay alive and unused by others while
// it renders. Only its stop flag (setStopFlag) may be set from another thread.

#include "core/Limits.h"
#include "core/SceneParams.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace lumivex {

class SceneFont;
struct DecodedPicture;

struct PictureOptions {
    int scale = 1;       // k, 1..kMaxPictureScale
    int supersample = 2; // s: one of kPictureSupersamples
    bool transparent = false;
};

// kMaxPictureScale (16), kPictureSupersamples and kMaxPictureSide (32768, the largest
// side of an output picture) are in Limits.h.

using RgbaPixel = std::uint32_t;
constexpr std::uint8_t alphaOf(RgbaPixel p) { return static_cast<std::uint8_t>(p >> 24); }

// True when the options are in range and the picture of a width x height preview at
// them has sides of at most kMaxPictureSide.
bool pictureOptionsValid(const PictureOptions& options, int width, int height);

// The em height of the picture's font: fontEmHeight at dpiY multiplied by f = s*k/2,
// halves away from zero.
std::int64_t pictureEmHeight(std::int32_t fontSize, int dpiY, const PictureOptions& options);

class PictureRenderer {
public:
    // params.width and params.height are the preview's size; font is the font made at
    // pictureEmHeight (nullptr: no text).
    PictureRenderer(const SceneParams& params, const SceneFont* font, const PictureOptions& options);
    ~PictureRenderer();
    PictureRenderer(const PictureRenderer&) = delete;
    PictureRenderer& operator=(const PictureRenderer&) = delete;

    // A background picture that covers the frame in the gradient's place (left out of a
    // transparent picture). Set it before the first renderRows; nullptr: the gradient.
    void setBackground(std::shared_ptr<const DecodedPicture> picture);

    // Output size; 0 x 0 when the options or the size are not usable.
    int width() const;
    int height() const;

    // Writes output rows [firstRow, firstRow + count) into out (count * width() pixels).
    // Rows may be asked for in any order and any number at a time; the memory used is
    // bounded by the width, never by the picture's height or count. A record with
    // effects adds their layers round the text: the outline a band of rows at a time,
    // the shadow and the softened reflection one value per output pixel they cover, each
    // at most kMaxEffectBytes (Effects.h); beyond it the rows fail and
    // effectsOverLimit() tells. False when memory ran out, the effects are over their
    // limit, or the rows are not inside the picture.
    //
    // The frame is rendered in strips of stripRows() output rows (aligned to multiples
    // of it) and the last strip is kept: rows asked for in order, top-down or bottom-up,
    // render every frame row once. Rows far apart each render their strip anew.
    bool renderRows(int firstRow, int count, RgbaPixel* out);

    // A flag another thread may set to stop the render: renderRows looks at it once per
    // output row and while it makes the effects' layers, and returns false once it is
    // set (the rows it was writing then are unfinished). nullptr: never stopped. The
    // flag must outlive the renderer's work.
    void setStopFlag(const std::atomic<bool>* stop);
    // True after renderRows failed because the picture is too large for its effects'
    // layers (not for lack of memory).
    bool effectsOverLimit() const;

    // Output rows of one strip: about 1 MiB of frame rows, at least 1.
    int stripRows() const;
    // Sets the strip height (clamped to 1..height()); for tests and tuning.
    void setStripRows(int rows);

    // Bytes the renderer holds for its work (the strip, the row tables, the text mask
    // and the column sums), not counting the font's glyphs.
    std::size_t workingBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lumivex
