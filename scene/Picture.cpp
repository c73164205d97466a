// First version: the preview's own size only (k = 1, s = 2, opaque), from one whole frame.

#include "Picture.h"

#include "Layer.h"
#include "Limits.h"
#include "RenderFrame.h"
#include "SceneFont.h"

#include <algorithm>
#include <new>

namespace lumivex {

bool pictureOptionsValid(const PictureOptions& options, int width, int height)
{
    const int s = options.supersample;
    // The supersample factor must be one of 1, 2, 4 or 8, and the scale must lie in [1,
    // kMaxPictureScale].
    if (options.scale < 1 || options.scale > kMaxPictureScale || (s != 1 && s != 2 && s != 4 && s != 8))
        return false;
    // The sides are widened to 64 bits, so a side times the scale cannot overflow before it is
    // checked against kMaxPictureSide.
    const std::int64_t w = static_cast<std::int64_t>(width) * options.scale;
    const std::int64_t h = static_cast<std::int64_t>(height) * options.scale;
    return width >= 1 && height >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}

std::int64_t pictureEmHeight(std::int32_t fontSize, int dpiY, const PictureOptions& options)
{
    // fontSize * 4 * dpiY * (s * k / 2) / 72 = fontSize * 2 * dpiY * s * k / 72.
    const std::int64_t num = static_cast<std::int64_t>(fontSize) * 2 * dpiY * options.supersample * options.scale;
    // Integer division truncates toward zero, so the remainder then rounds the quotient to
    // nearest, with halves going away from zero: num = 108 gives q = 1 and r = 36, and 2 * 36 >=
    // 72 makes q = 2; num = -108 gives -2.
    std::int64_t q = num / 72;
    const std::int64_t r = num % 72;
    if (2 * (r < 0 ? -r : r) >= 72)
        q += num < 0 ? -1 : 1;
    return q;
}

struct PictureRenderer::Impl {
    SceneParams params;
    const SceneFont* font = nullptr;
    PictureOptions options;
    int width = 0;
    int height = 0;
    Layer frame;
    RenderScratch scratch;
    bool rendered = false;
};

PictureRenderer::PictureRenderer(const SceneParams& params, const SceneFont* font, const PictureOptions& options)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->params = params;
    m_impl->font = font;
    m_impl->options = options;
    // Any other options leave width and height at 0, so every later renderRows call fails.
    const bool supported = options.scale == 1 && options.supersample == 2 && !options.transparent;
    if (supported && pictureOptionsValid(options, params.width, params.height) && params.width <= kMaxPreviewSide
        && params.height <= kMaxPreviewSide) {
        m_impl->width = params.width;
        m_impl->height = params.height;
    }
}

PictureRenderer::~PictureRenderer() = default;

int PictureRenderer::width() const { return m_impl->width; }
int PictureRenderer::height() const { return m_impl->height; }

namespace {

PackedColor mean4(PackedColor a, PackedColor b, PackedColor c, PackedColor d)
{
    // Each of the low three bytes gets a rounded mean, since the +2 rounds half up (1, 2, 2, 2
    // gives 9 / 4 = 2); the top byte comes out as 0.
    const auto channel = [&](int shift) {
        const unsigned sum = ((a >> shift) & 0xFFu) + ((b >> shift) & 0xFFu) + ((c >> shift) & 0xFFu)
            + ((d >> shift) & 0xFFu) + 2u;
        return (sum / 4u) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

} // namespace

bool PictureRenderer::renderRows(int firstRow, int count, RgbaPixel* out)
{
    Impl& d = *m_impl;
    // The 64-bit sum keeps firstRow + count from overflowing, and a width of 0 marks options the
    // constructor refused.
    if (d.width < 1 || firstRow < 0 || count < 0 || firstRow + static_cast<std::int64_t>(count) > d.height)
        return false;
    // The whole frame is rendered on the first call only, and later calls read rows from it.
    if (!d.rendered) {
        SceneParams params = d.params;
        if (!renderFrame(d.frame, d.scratch, params, d.font))
            return false;
        d.rendered = true;
    }
    for (int j = firstRow; j < firstRow + count; ++j) {
        // Output row j averages frame rows 2j - 1 and 2j (j = 3 reads rows 5 and 6); row 0 reads
        // frame row 0 twice, and columns pair up the same way.
        const PackedColor* upper = d.frame.row(j == 0 ? 0 : 2 * j - 1);
        const PackedColor* lower = d.frame.row(2 * j);
        RgbaPixel* row = out + static_cast<std::size_t>(j - firstRow) * static_cast<std::size_t>(d.width);
        for (int i = 0; i < d.width; ++i) {
            const int left = i == 0 ? 0 : 2 * i - 1;
            row[i] = mean4(upper[left], upper[2 * i], lower[left], lower[2 * i]) | 0xFF000000u;
        }
    }
    return true;
}

} // namespace lumivex
