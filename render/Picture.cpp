#include "Picture.h"

#include "pictures/BackgroundPicture.h"
#include "RenderFrame.h"
#include "pixels/RowKernels.h"
#include "core/SceneFont.h"

#include <algorithm>
#include <new>
#include <vector>

namespace lumivex {

namespace {

// The frame rows of one strip come to about this many bytes: enough that the per-strip
// work (the glyphs of the strip's mask) is small beside the rows, few enough that the
// strip is still in the second-level cache when it is reduced.
constexpr std::size_t kStripBytes = std::size_t { 1 } << 20;

constexpr std::uint32_t kAlphaShift = 24;

// A transparent output pixel from the premultiplied column sums of its s x s block:
// alpha rounded as the colours of an opaque one; the straight colour is the
// alpha-weighted mean of the block's colours, sum(c * a) / sum(a), rounded and capped at
// 255 (premultiplied colours rounded to 8 bits can come out a little above the alpha).
RgbaPixel straightPixel(const std::uint16_t* block, int s)
{
    unsigned sum[4] = { 0, 0, 0, 0 };
    for (int t = 0; t < s; ++t)
        for (int c = 0; c < 4; ++c)
            sum[c] += block[4 * t + c];
    const unsigned area = static_cast<unsigned>(s * s);
    const unsigned alpha = (sum[3] + area / 2) / area;
    if (alpha == 0)
        return 0;
    // Colour sums are in 255 * alpha units: c = sum(c) * 255 / sum(alpha).
    RgbaPixel out = static_cast<RgbaPixel>(alpha) << kAlphaShift;
    for (int c = 0; c < 3; ++c) {
        const unsigned v = (sum[c] * 255u + sum[3] / 2) / sum[3];
        out |= static_cast<RgbaPixel>(std::min(v, 255u)) << (8 * c);
    }
    return out;
}

} // namespace

bool pictureOptionsValid(const PictureOptions& options, int width, int height)
{
    if (options.scale < 1 || options.scale > kMaxPictureScale || !isPictureSupersample(options.supersample))
        return false;
    const std::int64_t w = static_cast<std::int64_t>(width) * options.scale;
    const std::int64_t h = static_cast<std::int64_t>(height) * options.scale;
    return width >= 1 && height >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide;
}

std::int64_t pictureEmHeight(std::int32_t fontSize, int dpiY, const PictureOptions& options)
{
    // fontSize * 4 * dpiY * (s * k / 2) / 72 = fontSize * 2 * dpiY * s * k / 72.
    const std::int64_t num = static_cast<std::int64_t>(fontSize) * 2 * dpiY * options.supersample * options.scale;
    std::int64_t q = num / 72;
    const std::int64_t r = num % 72;
    if (2 * (r < 0 ? -r : r) >= 72)
        q += num < 0 ? -1 : 1;
    return q;
}

struct PictureRenderer::Impl {
    SceneParams params;
    const SceneFont* font = nullptr;
    FrameLayout layout;
    int supersample = 2;
    int width = 0;
    int height = 0;
    int stripRows = 1;

    RenderScratch scratch;
    std::unique_ptr<CoverPicture> background;
    bool prepared = false;
    // Frame rows [stripTop, stripTop + rows) of strip stripIndex, a pitch of layout.width.
    std::vector<PackedColor> strip;
    int stripIndex = -1;
    int stripTop = 0;
    std::vector<std::uint8_t> plainRows; // 1 for a strip row of one colour throughout
    std::vector<std::uint16_t> sums;
    std::vector<std::uint16_t> firstBlock;
    const std::atomic<bool>* stop = nullptr;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    bool renderStrip(int index);
    void reduceRow(int j, RgbaPixel* out);
};

PictureRenderer::PictureRenderer(const SceneParams& params, const SceneFont* font, const PictureOptions& options)
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    d.params = params;
    d.font = font;
    if (!pictureOptionsValid(options, params.width, params.height))
        return;
    d.layout = scaledLayout(params, options.scale, options.supersample, options.transparent);
    if (d.layout.width < 1)
        return;
    d.supersample = options.supersample;
    d.width = params.width * options.scale;
    d.height = params.height * options.scale;
    const std::size_t rowBytes = static_cast<std::size_t>(d.layout.width) * sizeof(PackedColor) * options.supersample;
    d.stripRows = static_cast<int>(std::clamp<std::size_t>(kStripBytes / rowBytes, 1, static_cast<std::size_t>(d.height)));
}

PictureRenderer::~PictureRenderer() = default;

void PictureRenderer::setBackground(std::shared_ptr<const DecodedPicture> picture)
{
    Impl& d = *m_impl;
    d.background.reset();
    if (picture && d.layout.width > 0 && !d.layout.transparent)
        d.background = std::make_unique<CoverPicture>(std::move(picture), d.layout.width / d.layout.pictureScale,
            d.layout.height / d.layout.pictureScale);
}

int PictureRenderer::width() const { return m_impl->width; }
int PictureRenderer::height() const { return m_impl->height; }
int PictureRenderer::stripRows() const { return m_impl->stripRows; }
bool PictureRenderer::effectsOverLimit() const { return m_impl->scratch.effectLayers.overLimit; }

void PictureRenderer::setStopFlag(const std::atomic<bool>* stop)
{
    m_impl->stop = stop;
    m_impl->scratch.effectWork.stop = stop;
}

void PictureRenderer::setStripRows(int rows)
{
    Impl& d = *m_impl;
    d.stripRows = std::clamp(rows, 1, std::max(d.height, 1));
    d.stripIndex = -1;
    std::vector<PackedColor>().swap(d.strip);
}

std::size_t PictureRenderer::workingBytes() const
{
    const Impl& d = *m_impl;
    return d.strip.capacity() * sizeof(PackedColor) + d.plainRows.capacity()
        + (d.sums.capacity() + d.firstBlock.capacity()) * sizeof(std::uint16_t) + d.scratch.bytes();
}

// Strip n covers output rows [n * stripRows, (n + 1) * stripRows) and so the frame rows
// from s * n * stripRows - s/2 on; the first strip starts at frame row 0, which also
// stands in for the rows above the frame.
bool PictureRenderer::Impl::renderStrip(int index)
{
    const int s = supersample;
    const std::int64_t firstOut = std::int64_t { index } * stripRows;
    const std::int64_t lastOut = std::min<std::int64_t>(firstOut + stripRows, height);
    const int top = static_cast<int>(std::max<std::int64_t>(s * firstOut - s / 2, 0));
    const int bottom = static_cast<int>(std::min<std::int64_t>(s * lastOut - s / 2, layout.height));
    stripIndex = -1;
    try {
        // Storage for the tallest strip, taken once and exactly (a growing resize alone
        // may double it).
        const std::size_t most = static_cast<std::size_t>(s) * static_cast<std::size_t>(stripRows)
            * static_cast<std::size_t>(layout.width);
        if (strip.capacity() < most) {
            std::vector<PackedColor>().swap(strip);
            strip.reserve(most);
        }
        strip.resize(static_cast<std::size_t>(bottom - top) * static_cast<std::size_t>(layout.width));
        plainRows.resize(static_cast<std::size_t>(s) * static_cast<std::size_t>(stripRows));
        sums.resize(static_cast<std::size_t>(layout.width) * 4);
        firstBlock.resize(static_cast<std::size_t>(s) * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!composeFrameRows(scratch, params, font, top, bottom, strip.data(), static_cast<std::size_t>(layout.width), false,
            plainRows.data(), background.get()))
        return false;
    stripIndex = index;
    stripTop = top;
    return true;
}

void PictureRenderer::Impl::reduceRow(int j, RgbaPixel* out)
{
    const RowKernelSet& kernels = rowKernels();
    const int s = supersample;
    const auto fw = static_cast<std::size_t>(layout.width);
    const std::size_t bytes = fw * sizeof(PackedColor);

    // Rows of one colour each (most of the gradient) give an output row of one colour:
    // the block of any column, reduced once.
    bool plain = true;
    for (int t = 0; t < s && plain; ++t)
        plain = plainRows[static_cast<std::size_t>(std::max(s * j - s / 2 + t, 0) - stripTop)] != 0;
    if (plain) {
        std::fill(firstBlock.begin(), firstBlock.end(), std::uint16_t { 0 });
        for (int t = 0; t < s; ++t) {
            const PackedColor p = strip[static_cast<std::size_t>(std::max(s * j - s / 2 + t, 0) - stripTop) * fw];
            for (std::size_t c = 0; c < 4; ++c)
                for (std::size_t column = 0; column < static_cast<std::size_t>(s); ++column)
                    firstBlock[4 * column + c] = static_cast<std::uint16_t>(firstBlock[4 * column + c] + ((p >> (8 * c)) & 0xFFu));
        }
        RgbaPixel pixel = 0;
        if (layout.transparent)
            pixel = straightPixel(firstBlock.data(), s);
        else
            kernels.reduceOpaque(&pixel, firstBlock.data(), 1, s);
        kernels.fill(out, static_cast<std::size_t>(width), pixel);
        return;
    }

    for (int t = 0; t < s; ++t) {
        const int row = std::max(s * j - s / 2 + t, 0);
        const auto* pixels = reinterpret_cast<const std::uint8_t*>(strip.data() + static_cast<std::size_t>(row - stripTop) * fw);
        if (t == 0)
            kernels.sumBytes(sums.data(), pixels, bytes);
        else
            kernels.addBytes(sums.data(), pixels, bytes);
    }
    // Output column 0: its block starts s/2 columns left of the frame, which read column 0.
    for (int t = 0; t < s; ++t) {
        const std::size_t column = static_cast<std::size_t>(std::max(t - s / 2, 0));
        std::copy_n(sums.data() + 4 * column, 4, firstBlock.data() + 4 * t);
    }
    // Output column i >= 1 reads the sums from frame column s * i - s/2 on.
    const std::uint16_t* rest = sums.data() + 4 * static_cast<std::size_t>(s - s / 2);
    const auto count = static_cast<std::size_t>(width - 1);
    if (!layout.transparent) {
        kernels.reduceOpaque(out, firstBlock.data(), 1, s);
        kernels.reduceOpaque(out + 1, rest, count, s);
        return;
    }
    out[0] = straightPixel(firstBlock.data(), s);
    for (std::size_t i = 0; i < count; ++i)
        out[1 + i] = straightPixel(rest + i * 4 * static_cast<std::size_t>(s), s);
}

bool PictureRenderer::renderRows(int firstRow, int count, RgbaPixel* out)
{
    Impl& d = *m_impl;
    if (d.width < 1 || firstRow < 0 || count < 0 || firstRow + static_cast<std::int64_t>(count) > d.height)
        return false;
    if (!d.prepared) {
        if (d.stopped() || !prepareFrame(d.scratch, d.params, d.font, d.layout))
            return false;
        d.prepared = true;
    }
    for (int j = firstRow; j < firstRow + count; ++j) {
        if (d.stopped())
            return false;
        const int index = j / d.stripRows;
        if (index != d.stripIndex && !d.renderStrip(index))
            return false;
        d.reduceRow(j, out + static_cast<std::size_t>(j - firstRow) * static_cast<std::size_t>(d.width));
    }
    return true;
}

} // namespace lumivex
