#include "Effects.h"

#include "Limits.h"
#include "Profiles.h"
#include "RenderFrame.h"
#include "RowKernels.h"
#include "SceneFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

int held(std::int32_t v, int low, int high) { return std::clamp<int>(v, low, high); }

// The most the effects' layers of one frame may take; a larger picture with effects
// fails as if memory had run out (a picture without effects streams in strips instead).
constexpr std::size_t kMaxEffectBytes = std::size_t { 1 } << 30;

// A value of a blurred plane as a byte: rounded, held to 0..high (a branch-free form that
// vectorises; the blur's rounding can leave values a hair outside their range).
inline std::uint32_t toByte(float v, float high)
{
    return static_cast<std::uint32_t>(std::min(std::max(v, 0.0f), high) + 0.5f);
}

// Whether the owner asked to stop: one relaxed load, cheap enough for every row.
inline bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

bool withinBudget(std::size_t pixels, std::size_t bytesPerPixel)
{
    return pixels <= kMaxEffectBytes / bytesPerPixel;
}

// How far beyond the frame a glyph can still show in it, in frame pixels: through its
// outline, or through a shadow moved and blurred as far as the controls go (the same for
// every shadow, so that moving, blurring or showing the shadow keeps the glyphs; the
// region never exceeds the text's own cells).
std::int64_t outsideReach(const FrameLayout& layout, const EffectSettings& effects)
{
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const std::int64_t outline = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    return outline
        + (std::int64_t { kMaxShadowOffset } * k + boxPassesFor(kMaxShadowBlur * k / 2.0).reach() + 1) * s;
}

}

// The frame columns [x0, x1) and the rows above the frame (`top`) whose glyphs the
// effects keep: a whole cell beside the text's advance for glyphs that reach beyond it
// (italics, overhangs), cut by the frame's sides and top only where nothing beyond them
// can show in it.
EffectScratch::Region bodyRegion(const RenderScratch& scratch, const EffectSettings& effects)
{
    const FrameLayout& layout = scratch.layout;
    const std::int64_t radius = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    const std::int64_t reach = outsideReach(layout, effects);
    const std::int64_t margin = scratch.cellHeight + radius;
    EffectScratch::Region region;
    region.x0 = std::max<std::int64_t>(scratch.stencilX - margin, -reach);
    region.x1 = std::min<std::int64_t>(scratch.stencilX + scratch.textWidth + margin, layout.width + reach);
    // Glyphs begin at most half a cell above their cell.
    const std::int64_t highest = std::int64_t { scratch.stencilY } - scratch.cellHeight / 2;
    region.top = std::clamp<std::int64_t>(-highest, 0, std::min<std::int64_t>(reach, kMaxTextMaskSide - layout.floorRow));
    return region;
}

namespace {

// Integer floor of sqrt(v) for v >= 0.
int floorSqrt(std::int64_t v)
{
    auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
    while (root * root > v)
        --root;
    while ((root + 1) * (root + 1) <= v)
        ++root;
    return static_cast<int>(root);
}

int floorDiv(std::int64_t a, int b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<int>(q);
}

// The blurred layers lie on the reduction's own blocks: output pixel c is the mean of the
// frame's columns [c * s - s / 2, c * s - s / 2 + s), and rows alike, so a layer's block
// is exactly what one output pixel shows. The block of frame coordinate x:
int blockOf(std::int64_t x, int s) { return floorDiv(x + s / 2, s); }

// One channel of a premultiplied pixel.
inline std::uint32_t channel(PackedColor c, int shift) { return (c >> shift) & 0xFFu; }

// The transparent frame's blends, pixel by pixel (the opaque frame's are row kernels):
// an opaque colour with the coverage a (0..255) laid over premultiplied pixels,
// alpha included.
inline PackedColor shadePremultiplied(PackedColor under, PackedColor colour, std::uint32_t a)
{
    const std::uint32_t keep = 255 - a;
    auto mix = [&](int shift) { return (channel(colour, shift) * a + 127) / 255 + (channel(under, shift) * keep + 127) / 255; };
    return mix(0) | (mix(8) << 8) | (mix(16) << 16) | ((a + (channel(under, 24) * keep + 127) / 255) << 24);
}

// A premultiplied pixel (alpha in the top byte) over another.
inline PackedColor overPremultiplied(PackedColor top, PackedColor under)
{
    const std::uint32_t keep = 255 - channel(top, 24);
    auto mix = [&](int shift) { return std::min<std::uint32_t>(channel(top, shift) + (channel(under, shift) * keep + 127) / 255, 255); };
    return mix(0) | (mix(8) << 8) | (mix(16) << 16) | (mix(24) << 24);
}

bool sameBody(const EffectScratch::Key& a, const EffectScratch::Key& b)
{
    return a.font == b.font && a.params.text == b.params.text && a.params.fontName == b.params.fontName
        && a.params.fontSize == b.params.fontSize && a.params.fontStyle == b.params.fontStyle
        && a.params.textElevation == b.params.textElevation && a.width == b.width && a.floorRow == b.floorRow
        && a.centreColumn == b.centreColumn && a.pixelScale == b.pixelScale
        && effectsOf(a.params).outlineWidth == effectsOf(b.params).outlineWidth;
}

// Up to this radius the disc is put together from 2r + 1 rows (each pass one vectorised
// compare); beyond it the squared distance to the nearest mark is worked out exactly in
// two passes whatever the radius.
constexpr int kDiscRowsUpTo = 24;

// The same disc by the squared Euclidean distance transform: down every column the
// distance to the nearest mark (capped past the radius), then along every row the lower
// envelope of the parabolas (x - q)^2 + g(q)^2, which gives each pixel its squared
// distance to the nearest mark.
void dilateByDistance(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances, const std::atomic<bool>* stop)
{
    const auto w = static_cast<std::size_t>(width);
    const auto cap = static_cast<std::uint16_t>(std::min(radius + 1, 65535));
    distances.resize(w * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        const std::uint16_t* above = y > 0 ? d - w : nullptr;
        for (std::size_t x = 0; x < w; ++x)
            d[x] = m[x] ? std::uint16_t { 0 }
                        : static_cast<std::uint16_t>(std::min<int>(above ? above[x] + 1 : cap, cap));
    }
    for (int y = height - 2; y >= 0; --y) {
        if (stopped(stop))
            return;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        const std::uint16_t* below = d + w;
        for (std::size_t x = 0; x < w; ++x)
            d[x] = std::min<std::uint16_t>(d[x], static_cast<std::uint16_t>(std::min<int>(below[x] + 1, cap)));
    }
    const std::int64_t limit = std::int64_t { radius } * radius;
    std::vector<int> sites(w);
    std::vector<double> bounds(w + 1);
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
        auto f = [&](int q) { return std::int64_t { d[q] } * d[q]; };
        int k = -1;
        for (int q = 0; q < width; ++q) {
            if (d[q] > radius)
                continue;
            double cross = 0.0;
            while (k >= 0) {
                const int p = sites[static_cast<std::size_t>(k)];
                cross = static_cast<double>((f(q) + std::int64_t { q } * q) - (f(p) + std::int64_t { p } * p))
                    / (2.0 * (q - p));
                if (cross > bounds[static_cast<std::size_t>(k)])
                    break;
                --k;
            }
            ++k;
            sites[static_cast<std::size_t>(k)] = q;
            bounds[static_cast<std::size_t>(k)] = k == 0 ? -std::numeric_limits<double>::infinity() : cross;
            bounds[static_cast<std::size_t>(k) + 1] = std::numeric_limits<double>::infinity();
        }
        if (k < 0) {
            std::memset(o, 0, w);
            continue;
        }
        int j = 0;
        for (int x = 0; x < width; ++x) {
            while (bounds[static_cast<std::size_t>(j) + 1] < x)
                ++j;
            const std::int64_t dx = x - sites[static_cast<std::size_t>(j)];
            o[x] = static_cast<std::uint8_t>(dx * dx + f(sites[static_cast<std::size_t>(j)]) <= limit);
        }
    }
}

} // namespace

EffectSettings effectsOf(const SceneParams& p)
{
    EffectSettings e;
    e.outlineWidth = held(p.outlineWidth, 0, kMaxOutlineWidth);
    e.outlineColor = p.outlineColor & kChannelMask;
    e.shadowOffsetX = held(p.shadowOffsetX, -kMaxShadowOffset, kMaxShadowOffset);
    e.shadowOffsetY = held(p.shadowOffsetY, -kMaxShadowOffset, kMaxShadowOffset);
    e.shadowBlur = held(p.shadowBlur, 0, kMaxShadowBlur);
    e.shadowColor = p.shadowColor & kChannelMask;
    e.shadowOpacity = held(p.shadowOpacity, 0, kMaxShadowOpacity);
    e.reflectionSoftening = held(p.reflectionSoftening, 0, kMaxReflectionSoftening);
    return e;
}

void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances, const std::atomic<bool>* stop)
{
    if (width < 1 || height < 1)
        return;
    const auto w = static_cast<std::size_t>(width);
    if (radius <= 0) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
            std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
            for (std::size_t x = 0; x < w; ++x)
                o[x] = m[x] != 0;
        }
        return;
    }
    if (radius > kDiscRowsUpTo) {
        dilateByDistance(mask, maskPitch, width, height, radius, out, outPitch, distances, stop);
        return;
    }
    // Per row the distance to the nearest mark in that row, capped just past the radius;
    // a row without marks is skipped altogether.
    const std::uint16_t cap = static_cast<std::uint16_t>(std::min(radius + 1, 65535));
    distances.resize(w * static_cast<std::size_t>(height));
    std::vector<std::uint8_t> marked(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        const std::uint8_t* m = mask + static_cast<std::size_t>(y) * maskPitch;
        if (std::find_if(m, m + w, [](std::uint8_t b) { return b != 0; }) == m + w)
            continue;
        marked[static_cast<std::size_t>(y)] = 1;
        std::uint16_t* d = distances.data() + static_cast<std::size_t>(y) * w;
        std::uint16_t run = cap;
        for (std::size_t x = 0; x < w; ++x) {
            run = m[x] ? std::uint16_t { 0 } : static_cast<std::uint16_t>(std::min<int>(run + 1, cap));
            d[x] = run;
        }
        run = cap;
        for (std::size_t x = w; x-- > 0;) {
            run = m[x] ? std::uint16_t { 0 } : static_cast<std::uint16_t>(std::min<int>(run + 1, cap));
            d[x] = std::min(d[x], run);
        }
    }
    // Row dy away, a mark within sqrt(r^2 - dy^2) columns is within the disc.
    std::vector<std::uint16_t> halfWidth(static_cast<std::size_t>(radius) + 1);
    for (int dy = 0; dy <= radius; ++dy)
        halfWidth[static_cast<std::size_t>(dy)] = static_cast<std::uint16_t>(
            floorSqrt(std::int64_t { radius } * radius - std::int64_t { dy } * dy));
    for (int y = 0; y < height; ++y) {
        if (stopped(stop))
            return;
        std::uint8_t* o = out + static_cast<std::size_t>(y) * outPitch;
        std::memset(o, 0, w);
        const int from = std::max(0, y - radius);
        const int to = std::min(height - 1, y + radius);
        for (int ys = from; ys <= to; ++ys) {
            if (!marked[static_cast<std::size_t>(ys)])
                continue;
            const std::uint16_t reach = halfWidth[static_cast<std::size_t>(std::abs(ys - y))];
            const std::uint16_t* d = distances.data() + static_cast<std::size_t>(ys) * w;
            for (std::size_t x = 0; x < w; ++x)
                o[x] |= static_cast<std::uint8_t>(d[x] <= reach);
        }
    }
}

BoxPasses boxPassesFor(double sigma)
{
    BoxPasses passes;
    if (!(sigma > 0.0))
        return passes;
    // Three boxes of widths wl or wl + 2 (odd) whose variances add up to sigma^2.
    constexpr int n = 3;
    const double ideal = std::sqrt(12.0 * sigma * sigma / n + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    lower = std::max(lower, 1);
    const double mIdeal = (12.0 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4.0);
    const int m = static_cast<int>(std::lround(mIdeal));
    for (int i = 0; i < n; ++i)
        passes.radius[i] = ((i < m ? lower : lower + 2) - 1) / 2;
    // Below about 0.8 every box would be one pixel wide: the narrowest blur there is.
    if (passes.reach() == 0)
        passes.radius[0] = 1;
    return passes;
}

void boxBlur(float* plane, std::size_t pitch, int width, int height, const BoxPasses& passes, std::vector<float>& line,
    const std::atomic<bool>* stop)
{
    if (width < 1 || height < 1)
        return;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    // Across: a running sum over the row, zeros beyond it.
    for (int r : passes.radius) {
        if (r <= 0)
            continue;
        const auto ru = static_cast<std::size_t>(r);
        const float scale = 1.0f / static_cast<float>(2 * r + 1);
        line.assign(w + 2 * ru + 1, 0.0f);
        for (std::size_t y = 0; y < h; ++y) {
            if (stopped(stop))
                return;
            float* row = plane + y * pitch;
            std::copy(row, row + w, line.begin() + static_cast<std::ptrdiff_t>(ru));
            // line[x + ru] is row[x]; the window of x is line[x, x + 2r].
            double sum = 0.0;
            for (std::size_t i = 0; i < 2 * ru; ++i)
                sum += line[i];
            for (std::size_t x = 0; x < w; ++x) {
                sum += line[x + 2 * ru];
                row[x] = static_cast<float>(sum) * scale;
                sum -= line[x];
            }
        }
    }
    // Down: the sum of the window's rows, kept for all columns at once.
    for (int r : passes.radius) {
        if (r <= 0)
            continue;
        const float scale = 1.0f / static_cast<float>(2 * r + 1);
        line.assign(w * (h + 1), 0.0f);
        float* source = line.data();
        for (std::size_t y = 0; y < h; ++y)
            std::copy(plane + y * pitch, plane + y * pitch + w, source + y * w);
        std::vector<float> window(w, 0.0f);
        for (std::size_t y = 0; y < std::min(h, static_cast<std::size_t>(r)); ++y)
            for (std::size_t x = 0; x < w; ++x)
                window[x] += source[y * w + x];
        for (std::size_t y = 0; y < h; ++y) {
            if (stopped(stop))
                return;
            const std::size_t enter = y + static_cast<std::size_t>(r);
            if (enter < h)
                for (std::size_t x = 0; x < w; ++x)
                    window[x] += source[enter * w + x];
            float* row = plane + y * pitch;
            for (std::size_t x = 0; x < w; ++x)
                row[x] = window[x] * scale;
            if (y >= static_cast<std::size_t>(r)) {
                const std::size_t leave = y - static_cast<std::size_t>(r);
                for (std::size_t x = 0; x < w; ++x)
                    window[x] -= source[leave * w + x];
            }
        }
    }
}

void softenRows(float* plane, int width, int height, int radius, int rampRows, std::vector<double>& sums,
    const std::atomic<bool>* stop)
{
    if (width < 1 || height < 2 || radius <= 0 || rampRows < 2)
        return;
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t stride = 4 * w;
    auto radiusOf = [&](std::size_t j) {
        return static_cast<std::size_t>(std::lround(
            static_cast<double>(radius) * static_cast<double>(j) / static_cast<double>(rampRows - 1)));
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Across: prefix sums of the row, each pixel the mean of its window.
        sums.assign(stride + 4, 0.0);
        double* prefix = sums.data();
        for (std::size_t j = 1; j < h; ++j) {
            if (stopped(stop))
                return;
            const std::size_t r = radiusOf(j);
            if (r == 0)
                continue;
            float* row = plane + j * stride;
            prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0.0;
            for (std::size_t i = 0; i < stride; ++i)
                prefix[i + 4] = prefix[i] + row[i];
            const double scale = 1.0 / static_cast<double>(2 * r + 1);
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t lo = x >= r ? x - r : 0;
                const std::size_t hi = std::min(w, x + r + 1);
                for (std::size_t c = 0; c < 4; ++c)
                    row[4 * x + c] = static_cast<float>((prefix[4 * hi + c] - prefix[4 * lo + c]) * scale);
            }
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        // Down: prefix sums of every column over the rows.
        sums.assign(stride * (h + 1), 0.0);
        const double* prefix = sums.data();
        for (std::size_t j = 0; j < h; ++j) {
            if (stopped(stop))
                return;
            const double* above = sums.data() + j * stride;
            double* here = sums.data() + (j + 1) * stride;
            const float* row = plane + j * stride;
            for (std::size_t i = 0; i < stride; ++i)
                here[i] = above[i] + row[i];
        }
        for (std::size_t j = 1; j < h; ++j) {
            if (stopped(stop))
                return;
            const std::size_t r = radiusOf(j);
            if (r == 0)
                continue;
            const std::size_t lo = j >= r ? j - r : 0;
            const std::size_t hi = std::min(h, j + r + 1);
            const double scale = 1.0 / static_cast<double>(2 * r + 1);
            const double* a = prefix + lo * stride;
            const double* b = prefix + hi * stride;
            float* row = plane + j * stride;
            for (std::size_t i = 0; i < stride; ++i)
                row[i] = static_cast<float>((b[i] - a[i]) * scale);
        }
    }
}

void EffectScratch::release()
{
    glyphs.release();
    std::vector<std::uint8_t>().swap(body);
    std::vector<std::uint16_t>().swap(distances);
    std::vector<std::uint8_t>().swap(shadow);
    std::vector<PackedColor>().swap(soft);
    std::vector<float>().swap(plane);
    std::vector<float>().swap(line);
    std::vector<double>().swap(sums);
    std::vector<PackedColor>().swap(underRow);
    std::vector<std::uint8_t>().swap(coverageRow);
    std::vector<PackedColor>().swap(softRow);
    std::vector<float>().swap(outlineFades);
    bodyWidth = bodyHeight = shadowWidth = shadowHeight = softWidth = softHeight = 0;
    bodyValid = shadowValid = softValid = false;
}

std::size_t EffectScratch::bytes() const
{
    return static_cast<std::size_t>(glyphs.width()) * static_cast<std::size_t>(glyphs.height()) + body.capacity()
        + distances.capacity() * sizeof(std::uint16_t) + shadow.capacity() + soft.capacity() * sizeof(PackedColor)
        + (plane.capacity() + line.capacity() + outlineFades.capacity()) * sizeof(float)
        + sums.capacity() * sizeof(double)
        + (underRow.capacity() + softRow.capacity()) * sizeof(PackedColor) + coverageRow.capacity();
}

namespace {

EffectScratch::Key keyOf(const RenderScratch& scratch, const SceneParams& params, const SceneFont* font)
{
    const FrameLayout& layout = scratch.layout;
    EffectScratch::Key key;
    key.params = params;
    key.font = font;
    key.width = layout.width;
    key.height = layout.height;
    key.floorRow = layout.floorRow;
    key.centreColumn = layout.centreColumn;
    key.pictureScale = layout.pictureScale;
    key.pixelScale = layout.pixelScale;
    key.fadeStep = layout.fadeStep;
    key.transparent = layout.transparent;
    return key;
}

// The text with its outline above the floor, as the stencil clips it.
bool makeBody(EffectScratch& e, const RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    const EffectSettings& effects)
{
    const FrameLayout& layout = scratch.layout;
    e.bodyWidth = e.bodyHeight = 0;
    if (!scratch.hasText || !font || layout.floorRow < 1)
        return true;
    const std::int64_t radius = std::int64_t { effects.outlineWidth } * layout.pixelScale;
    // Glyphs beyond the frame's sides and top are cut from the text, but their outline
    // and their shadow reach into it: the glyphs are kept that far round the frame (the
    // floor cuts them for good). Every row above the floor.
    const EffectScratch::Region region = bodyRegion(scratch, effects);
    e.region = region;
    const std::int64_t x0 = region.x0;
    const std::int64_t x1 = region.x1;
    if (x1 <= x0)
        return true;
    const std::int64_t top = region.top;
    const std::int64_t wide = x1 - x0;
    const std::int64_t rows = layout.floorRow + top;
    if (wide > kMaxTextMaskSide || !withinBudget(static_cast<std::size_t>(wide) * static_cast<std::size_t>(rows), radius > 0 ? 4 : 2))
        return false;
    const int w = static_cast<int>(wide);
    if (!e.glyphs.create(w, static_cast<int>(rows)))
        return false;
    e.glyphTop = static_cast<int>(-top);
    font->paintMask(e.glyphs, saturateToInt(scratch.stencilX - x0), saturateToInt(scratch.stencilY + top), params.text);
    // The rows the glyphs mark, and the outline's reach round them.
    const TextMask::RowSpan marked = e.glyphs.paintedRows();
    if (marked.empty())
        return true;
    const int y0 = static_cast<int>(std::max<std::int64_t>(marked.begin - radius, 0));
    const int y1 = static_cast<int>(std::min<std::int64_t>(marked.end + radius, rows));
    const int h = y1 - y0;
    e.body.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    e.bodyX = static_cast<int>(x0);
    e.bodyY = y0 + e.glyphTop;
    e.bodyWidth = w;
    e.bodyHeight = h;
    dilateDisc(e.glyphs.row(y0), static_cast<std::size_t>(w), w, h, static_cast<int>(radius), e.body.data(),
        static_cast<std::size_t>(w), e.distances, e.stop);
    return !stopped(e.stop);
}

// The silhouette's coverage on the picture's pixels, offset and blurred.
bool makeShadow(EffectScratch& e, const FrameLayout& layout, const EffectSettings& effects)
{
    e.shadowWidth = e.shadowHeight = 0;
    if (e.bodyWidth < 1)
        return true;
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const BoxPasses passes = boxPassesFor(effects.shadowBlur * k / 2.0);
    const int pad = passes.reach();
    const int cx0 = blockOf(e.bodyX, s);
    const int cx1 = blockOf(std::int64_t { e.bodyX } + e.bodyWidth - 1, s) + 1;
    const int cy0 = blockOf(e.bodyY, s);
    const int cy1 = blockOf(std::int64_t { e.bodyY } + e.bodyHeight - 1, s) + 1;
    const int pw = cx1 - cx0 + 2 * pad;
    const int ph = cy1 - cy0 + 2 * pad;
    const auto pwu = static_cast<std::size_t>(pw);
    if (!withinBudget(pwu * static_cast<std::size_t>(ph), 2 * sizeof(float) + 1))
        return false;
    e.plane.assign(pwu * static_cast<std::size_t>(ph), 0.0f);
    const float unit = 255.0f / static_cast<float>(s * s);
    // The plane's column of every body column, worked out once.
    std::vector<int> column(static_cast<std::size_t>(e.bodyWidth));
    for (int x = 0; x < e.bodyWidth; ++x)
        column[static_cast<std::size_t>(x)] = blockOf(e.bodyX + x, s) - cx0 + pad;
    for (int y = 0; y < e.bodyHeight; ++y) {
        if (stopped(e.stop))
            return false;
        const std::uint8_t* b = e.body.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(e.bodyWidth);
        float* row = e.plane.data() + static_cast<std::size_t>(blockOf(e.bodyY + y, s) - cy0 + pad) * pwu;
        for (int x = 0; x < e.bodyWidth; ++x)
            row[column[static_cast<std::size_t>(x)]] += b[x] ? unit : 0.0f;
    }
    boxBlur(e.plane.data(), pwu, pw, ph, passes, e.line, e.stop);
    if (stopped(e.stop))
        return false;
    e.shadow.resize(e.plane.size());
    for (std::size_t i = 0; i < e.plane.size(); ++i)
        e.shadow[i] = static_cast<std::uint8_t>(toByte(e.plane[i], 255.0f));
    e.shadowSpans.resize(static_cast<std::size_t>(ph));
    for (int y = 0; y < ph; ++y) {
        const std::uint8_t* row = e.shadow.data() + static_cast<std::size_t>(y) * pwu;
        EffectScratch::Span span;
        for (span.first = 0; span.first < pw && row[span.first] == 0; ++span.first) { }
        for (span.last = pw; span.last > span.first && row[span.last - 1] == 0; --span.last) { }
        e.shadowSpans[static_cast<std::size_t>(y)] = span;
    }
    // Where it lies without its offset; the offset is added at every render.
    e.shadowX = cx0 - pad;
    e.shadowY = cy0 - pad;
    e.shadowWidth = pw;
    e.shadowHeight = ph;
    return true;
}

// The fade each reflected row's outline takes: its own row's where the reflection paints
// that row, else the nearest painted row's (the outline reaches beyond the text's cell).
void makeOutlineFades(EffectScratch& e, const RenderScratch& scratch)
{
    const std::size_t rows = scratch.reflectionPainted.size();
    e.outlineFades.assign(rows, 0.0f);
    std::size_t first = rows;
    for (std::size_t r = 0; r < rows; ++r)
        if (scratch.reflectionPainted[r]) {
            first = r;
            break;
        }
    if (first == rows)
        return;
    float fade = scratch.reflectionFades[first];
    for (std::size_t r = 0; r < rows; ++r) {
        if (scratch.reflectionPainted[r])
            fade = scratch.reflectionFades[r];
        e.outlineFades[r] = fade;
    }
}

float opacityOf(float fade)
{
    const float a = 1.0f - fade;
    return a > 0.0f ? std::min(a, 1.0f) : 0.0f;
}

// The reflection of text and outline, premultiplied, on blocks of the picture's pixels
// from the floor down, softened.
bool makeSoftReflection(EffectScratch& e, const RenderScratch& scratch, const SceneParams& params,
    const EffectSettings& effects)
{
    const FrameLayout& layout = scratch.layout;
    e.softWidth = e.softHeight = 0;
    const int floor = layout.floorRow;
    const int reflected = layout.height - floor;
    if (e.bodyWidth < 1 || reflected < 1)
        return true;
    const int s = std::max(layout.pictureScale, 1);
    const int k = std::max(layout.pixelScale / s, 1);
    const int radius = effects.reflectionSoftening * k;
    // Blocks from the one that holds the floor's row down to the frame's last row (the
    // softening grows over all of them); the plane ends where the blur of the lowest
    // mirrored row ends.
    const int firstBlock = blockOf(floor, s);
    const int rampBlocks = blockOf(layout.height - 1, s) - firstBlock + 1;
    const int lowest = blockOf(2 * std::int64_t { floor } - 1 - e.bodyY, s) - firstBlock;
    const int blocks = std::clamp(lowest + 2 * radius + 2, 1, rampBlocks);
    const int outWidth = blockOf(layout.width - 1, s) + 1;
    const int x0 = std::max(0, blockOf(e.bodyX, s) - 2 * radius);
    const int x1 = std::min(outWidth, blockOf(std::int64_t { e.bodyX } + e.bodyWidth - 1, s) + 1 + 2 * radius);
    if (x1 <= x0)
        return true;
    const auto w = static_cast<std::size_t>(x1 - x0);
    // Four floats a pixel, their sums in doubles, the result.
    if (!withinBudget(w * static_cast<std::size_t>(blocks), 4 * sizeof(float) + 4 * sizeof(double) + 4))
        return false;
    e.plane.assign(4 * w * static_cast<std::size_t>(blocks), 0.0f);
    std::vector<int> column(static_cast<std::size_t>(e.bodyWidth));
    for (int x = 0; x < e.bodyWidth; ++x)
        column[static_cast<std::size_t>(x)] = blockOf(e.bodyX + x, s) - x0;
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const auto rows = static_cast<int>(scratch.reflectionRows.size());
    for (int y = 0; y < e.bodyHeight; ++y) {
        if (stopped(e.stop))
            return false;
        const int m = e.bodyY + y;      // stencil row
        const int r = floor - 1 - m;    // reflected row
        if (r < 0 || r >= rows || r >= reflected)
            continue;
        const auto ru = static_cast<std::size_t>(r);
        const std::uint8_t* b = e.body.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(e.bodyWidth);
        const std::uint8_t* g = e.glyphs.row(m - e.glyphTop);
        // The text's colour on this row, or none (the key colour lets the background show).
        bool textShows = true;
        PackedColor band = 0;
        float textAlpha = 1.0f;
        if (scratch.reflectionPainted[ru]) {
            band = scratch.reflectionBands[ru];
            textAlpha = opacityOf(scratch.reflectionFades[ru]);
            textShows = scratch.reflectionRows[ru] != bottom;
        } else {
            textShows = bottom != 0;
        }
        const float outlineAlpha = opacityOf(e.outlineFades[ru]);
        const float text[4] = { redOf(band) * textAlpha, greenOf(band) * textAlpha, blueOf(band) * textAlpha,
            255.0f * textAlpha };
        const PackedColor oc = effects.outlineColor;
        const float outline[4] = { redOf(oc) * outlineAlpha, greenOf(oc) * outlineAlpha, blueOf(oc) * outlineAlpha,
            255.0f * outlineAlpha };
        float* row = e.plane.data() + static_cast<std::size_t>(blockOf(floor + r, s) - firstBlock) * 4 * w;
        for (int x = 0; x < e.bodyWidth; ++x) {
            if (!b[x])
                continue;
            const float* colour = g[x] ? text : outline;
            if (g[x] && !textShows)
                continue;
            const int c = column[static_cast<std::size_t>(x)];
            if (c < 0 || c >= static_cast<int>(w))
                continue;
            float* p = row + 4 * static_cast<std::size_t>(c);
            for (int i = 0; i < 4; ++i)
                p[i] += colour[i];
        }
    }
    // Each block is the mean of its pixels below the floor (the block of the floor's row
    // may begin above it).
    for (int j = 0; j < blocks; ++j) {
        const int top = std::max((firstBlock + j) * s - s / 2, floor);
        const int end = std::min((firstBlock + j) * s - s / 2 + s, layout.height);
        const float unit = 1.0f / static_cast<float>(std::max(end - top, 1) * s);
        float* row = e.plane.data() + static_cast<std::size_t>(j) * 4 * w;
        for (std::size_t i = 0; i < 4 * w; ++i)
            row[i] *= unit;
    }
    softenRows(e.plane.data(), static_cast<int>(w), blocks, radius, rampBlocks, e.sums, e.stop);
    if (stopped(e.stop))
        return false;
    e.soft.resize(w * static_cast<std::size_t>(blocks));
    for (std::size_t i = 0; i < e.soft.size(); ++i) {
        const float* p = e.plane.data() + 4 * i;
        const std::uint32_t a = toByte(p[3], 255.0f);
        auto ch = [&](int c) { return toByte(p[c], static_cast<float>(a)); };
        e.soft[i] = ch(0) | (ch(1) << 8) | (ch(2) << 16) | (a << 24);
    }
    e.softSpans.resize(static_cast<std::size_t>(blocks));
    for (int y = 0; y < blocks; ++y) {
        const PackedColor* row = e.soft.data() + static_cast<std::size_t>(y) * w;
        EffectScratch::Span span;
        const int n = static_cast<int>(w);
        for (span.first = 0; span.first < n && row[span.first] == 0; ++span.first) { }
        for (span.last = n; span.last > span.first && row[span.last - 1] == 0; --span.last) { }
        e.softSpans[static_cast<std::size_t>(y)] = span;
    }
    e.softX = x0;
    e.softY = firstBlock;
    e.softWidth = static_cast<int>(w);
    e.softHeight = blocks;
    return true;
}

bool sameReflection(const EffectScratch::Key& a, const EffectScratch::Key& b)
{
    const EffectSettings ea = effectsOf(a.params);
    const EffectSettings eb = effectsOf(b.params);
    return sameBody(a, b) && a.height == b.height && a.pictureScale == b.pictureScale && a.fadeStep == b.fadeStep
        && ea.reflectionSoftening == eb.reflectionSoftening && ea.outlineColor == eb.outlineColor
        && a.params.textColor == b.params.textColor && a.params.brightnessUp == b.params.brightnessUp
        && a.params.brightnessDown == b.params.brightnessDown && a.params.backgroundTop == b.params.backgroundTop
        && a.params.backgroundBottom == b.params.backgroundBottom;
}

bool sameShadow(const EffectScratch::Key& a, const EffectScratch::Key& b)
{
    const EffectSettings ea = effectsOf(a.params);
    const EffectSettings eb = effectsOf(b.params);
    return sameBody(a, b) && a.pictureScale == b.pictureScale && ea.shadowBlur == eb.shadowBlur;
}

} // namespace

bool prepareEffects(RenderScratch& scratch, const SceneParams& params, const SceneFont* font)
{
    EffectScratch& e = scratch.effects;
    const EffectSettings effects = effectsOf(params);
    EffectScratch::Key key = keyOf(scratch, params, font);
    try {
        const bool bodyKept
            = e.bodyValid && sameBody(e.madeFrom, key) && e.region == bodyRegion(scratch, effects);
        if (!bodyKept) {
            e.bodyValid = e.shadowValid = e.softValid = false;
            if (!makeBody(e, scratch, params, font, effects)) {
                e.release();
                return false;
            }
            e.bodyValid = true;
        }
        makeOutlineFades(e, scratch);
        if (effects.shadow() && !(e.shadowValid && sameShadow(e.madeFrom, key))) {
            if (!makeShadow(e, scratch.layout, effects)) {
                e.release();
                return false;
            }
            e.shadowValid = true;
        }
        if (effects.softening() && !(e.softValid && sameReflection(e.madeFrom, key))) {
            if (!makeSoftReflection(e, scratch, params, effects)) {
                e.release();
                return false;
            }
            e.softValid = true;
        }
        // What is kept stays valid only for the record it was made from.
        if (!effects.shadow())
            e.shadowValid = false;
        if (!effects.softening())
            e.softValid = false;
    } catch (const std::bad_alloc&) {
        e.release();
        return false;
    }
    e.madeFrom = std::move(key);
    // Work space as large as a big picture's is given back at once; the preview's stays
    // for the next render.
    constexpr std::size_t kKeptWorkBytes = std::size_t { 64 } << 20;
    if ((e.plane.capacity() + e.line.capacity()) * sizeof(float) + e.sums.capacity() * sizeof(double)
            + e.distances.capacity() * sizeof(std::uint16_t)
        > kKeptWorkBytes) {
        std::vector<float>().swap(e.plane);
        std::vector<float>().swap(e.line);
        std::vector<double>().swap(e.sums);
        std::vector<std::uint16_t>().swap(e.distances);
    }
    return true;
}

bool composeEffectRows(RenderScratch& scratch, const SceneParams& params, int first, int last, PackedColor* out,
    std::size_t pitch, bool streamed, std::uint8_t* plain, FrameBackground* background)
{
    EffectScratch& e = scratch.effects;
    const FrameLayout& layout = scratch.layout;
    const EffectSettings effects = effectsOf(params);
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    const auto width = static_cast<std::size_t>(layout.width);
    const int s = std::max(layout.pictureScale, 1);
    const bool transparent = layout.transparent;
    const PackedColor solid = transparent ? 0xFF000000u : 0u;
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
    const RowKernelSet& kernels = rowKernels();
    const int top = scratch.maskTop;

    FrameBackground* picture = transparent ? nullptr : background;
    const PackedColor* pictureRows = nullptr;
    std::size_t picturePitch = 0;
    const int firstPictureRow = first / s;
    const std::size_t pictureWidth = width / static_cast<std::size_t>(s);
    try {
        if (streamed)
            e.underRow.resize(width);
        // Block c of a spread row at [c * s, c * s + s): frame column x at x + s / 2.
        e.coverageRow.resize(width + static_cast<std::size_t>(s));
        e.softRow.resize(width + static_cast<std::size_t>(s));
        if (picture) {
            scratch.pictureRow.resize(pictureWidth);
            pictureRows = picture->rows(firstPictureRow, (last - 1) / s + 1, picturePitch);
            if (!pictureRows)
                return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::uint32_t opacity = static_cast<std::uint32_t>(effects.shadowOpacity);
    const int outWidth = blockOf(layout.width - 1, s) + 1;
    const int k = std::max(layout.pixelScale / s, 1);
    // The body's columns that lie on the frame.
    const int bodyFirst = std::clamp(-e.bodyX, 0, std::max(e.bodyWidth, 0));
    const int bodyLast = std::clamp(layout.width - e.bodyX, bodyFirst, std::max(e.bodyWidth, 0));
    const int shadowX = e.shadowX + effects.shadowOffsetX * k;
    const int shadowY = e.shadowY + effects.shadowOffsetY * k;
    const std::size_t half = static_cast<std::size_t>(s / 2);
    auto frameColumn = [&](int block) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t { block } * s - s / 2, 0, layout.width));
    };
    // The shadow's and the softened reflection's rows at the frame's width, made once for
    // the s frame rows that share them.
    // The coverage times the opacity, rounded.
    std::uint8_t withOpacity[256];
    for (std::uint32_t a = 0; a < 256; ++a)
        withOpacity[a] = static_cast<std::uint8_t>((a * opacity + 50) / 100);
    int coverageMade = std::numeric_limits<int>::min();
    std::size_t coverageFirst = 0;
    std::size_t coverageLast = 0;
    auto coverageOf = [&](int j) {
        if (j == coverageMade)
            return;
        coverageMade = j;
        const std::uint8_t* a = e.shadow.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(e.shadowWidth);
        const EffectScratch::Span span = e.shadowSpans[static_cast<std::size_t>(j)];
        const int c0 = std::max(shadowX + span.first, 0);
        const int c1 = std::max(std::min(shadowX + span.last, outWidth), c0);
        coverageFirst = frameColumn(c0);
        coverageLast = frameColumn(c1);
        std::uint8_t* spread = e.coverageRow.data() + static_cast<std::size_t>(c0) * static_cast<std::size_t>(s);
        const std::uint8_t* from = a + (c0 - shadowX);
        const auto n = static_cast<std::size_t>(c1 - c0);
        if (s == 2) {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint16_t v = withOpacity[from[c]];
                const auto pair = static_cast<std::uint16_t>(v | (v << 8));
                std::memcpy(spread + 2 * c, &pair, sizeof pair);
            }
        } else {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint8_t v = withOpacity[from[c]];
                std::memset(spread + c * static_cast<std::size_t>(s), v, static_cast<std::size_t>(s));
            }
        }
    };
    int softMade = -1;
    std::size_t softFirst = 0;
    std::size_t softLast = 0;
    auto softOf = [&](int j) {
        if (j == softMade)
            return;
        softMade = j;
        const PackedColor* soft = e.soft.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(e.softWidth);
        const EffectScratch::Span span = e.softSpans[static_cast<std::size_t>(j)];
        softFirst = frameColumn(e.softX + span.first);
        softLast = frameColumn(e.softX + span.last);
        PackedColor* spread
            = e.softRow.data() + static_cast<std::size_t>(e.softX + span.first) * static_cast<std::size_t>(s);
        const PackedColor* from = soft + span.first;
        const auto n = static_cast<std::size_t>(span.last - span.first);
        if (s == 2) {
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint64_t v = from[c];
                const std::uint64_t pair = v | (v << 32);
                std::memcpy(spread + 2 * c, &pair, sizeof pair);
            }
        } else {
            for (std::size_t c = 0; c < n; ++c)
                for (int t = 0; t < s; ++t)
                    spread[c * static_cast<std::size_t>(s) + static_cast<std::size_t>(t)] = from[c];
        }
    };

    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        PackedColor* dst = streamed ? e.underRow.data() : row;
        if (plain)
            plain[y - first] = 0;

        // The background, and the shadow over it.
        int shadowRow = -1;
        if (effects.shadow() && e.shadowWidth > 0) {
            const int j = blockOf(y, s) - shadowY;
            if (j >= 0 && j < e.shadowHeight) {
                coverageOf(j);
                if (coverageLast > coverageFirst)
                    shadowRow = j;
            }
        }
        bool shadowDone = false;
        if (shadowRow >= 0 && !transparent && !picture) {
            // Over the gradient: the shaded run straight from the row's colour.
            const PackedColor gradient = scratch.gradientRows[static_cast<std::size_t>(y)];
            kernels.fill(dst, coverageFirst, gradient);
            kernels.shadeOverColour(dst + coverageFirst, e.coverageRow.data() + coverageFirst + half,
                coverageLast - coverageFirst, gradient, effects.shadowColor);
            kernels.fill(dst + coverageLast, width - coverageLast, gradient);
            shadowDone = true;
        } else if (transparent) {
            kernels.fill(dst, width, 0);
        } else if (picture) {
            const PackedColor* source = pictureRows + static_cast<std::size_t>(y / s - firstPictureRow) * picturePitch;
            if (picture->hasAlpha()) {
                kernels.overColour(scratch.pictureRow.data(), source, pictureWidth,
                    scratch.gradientRows[static_cast<std::size_t>(y / s) * static_cast<std::size_t>(s)]);
                source = scratch.pictureRow.data();
            }
            kernels.widen(dst, source, pictureWidth, s);
        } else {
            kernels.fill(dst, width, scratch.gradientRows[static_cast<std::size_t>(y)]);
        }

        if (shadowRow >= 0 && !shadowDone) {
            if (transparent) {
                for (std::size_t x = coverageFirst; x < coverageLast; ++x)
                    dst[x] = shadePremultiplied(dst[x], effects.shadowColor, e.coverageRow[x + half]);
            } else {
                kernels.shade(dst + coverageFirst, e.coverageRow.data() + coverageFirst + half, coverageLast - coverageFirst,
                    effects.shadowColor);
            }
        }

        if (y < floor) {
            // Rim, outline and glass text, each over what is below it.
            const PackedColor band = scratch.bandRows[static_cast<std::size_t>(y)];
            const TextRows rows = textRowsAbove(scratch, y, band, bottom, rim);
            const std::uint8_t* text = rows.text;
            const std::uint8_t* rimText = rows.rim;
            if (rimText)
                kernels.paintOver(dst, rimText, width, rim | solid);
            if (effects.outline() && y >= e.bodyY && y < e.bodyY + e.bodyHeight && bodyLast > bodyFirst)
                kernels.paintOver(dst + e.bodyX + bodyFirst,
                    e.body.data() + static_cast<std::size_t>(y - e.bodyY) * static_cast<std::size_t>(e.bodyWidth)
                        + bodyFirst,
                    static_cast<std::size_t>(bodyLast - bodyFirst), effects.outlineColor | solid);
            if (text)
                kernels.paintOver(dst, text + shift, width, band | solid);
        } else if (effects.softening()) {
            const int j = blockOf(y, s) - e.softY;
            if (j < e.softHeight && e.softWidth > 0) {
                softOf(j);
                const std::size_t from = softFirst;
                const std::size_t count = softLast - softFirst;
                PackedColor* d = dst + from;
                const PackedColor* layer = e.softRow.data() + from + half;
                if (transparent) {
                    for (std::size_t x = 0; x < count; ++x)
                        d[x] = overPremultiplied(layer[x], d[x]);
                } else {
                    kernels.overPixels(d, layer, count);
                }
            }
        } else {
            // The mirrored text and outline, faded towards what lies under each pixel.
            const auto r = static_cast<std::size_t>(y - floor);
            if (r < scratch.reflectionRows.size()) {
                const std::int64_t m = std::int64_t { floor } - 1 - static_cast<std::int64_t>(r);
                const bool painted = scratch.reflectionPainted[r] != 0;
                const std::uint8_t* mirrored = maskRow(scratch.mask, top, m);
                if (painted && scratch.reflectionRows[r] == bottom)
                    mirrored = nullptr; // the reflection layer's key colour
                if (!painted && bottom == 0)
                    mirrored = nullptr; // black, unpainted, is the key colour
                const std::uint8_t* outline = nullptr;
                if (effects.outline() && m >= e.bodyY && m < std::int64_t { e.bodyY } + e.bodyHeight)
                    outline = e.body.data() + static_cast<std::size_t>(m - e.bodyY) * static_cast<std::size_t>(e.bodyWidth);
                const float fade = painted ? scratch.reflectionFades[r] : 0.0f;
                const PackedColor band = painted ? scratch.reflectionBands[r] : 0u;
                const float outlineFade = e.outlineFades.empty() ? 0.0f : e.outlineFades[r];
                if (transparent) {
                    const PackedColor textTop = scratch.reflectionAlphaRows[r];
                    const PackedColor outlineTop = premultipliedReflection(effects.outlineColor, outlineFade);
                    if (outline) {
                        const std::uint8_t* t = mirrored ? mirrored + shift + e.bodyX : nullptr;
                        PackedColor* d = dst + e.bodyX;
                        for (int x = bodyFirst; x < bodyLast; ++x)
                            if (outline[x] && !(t && t[x]))
                                d[x] = overPremultiplied(outlineTop, d[x]);
                    }
                    if (mirrored) {
                        const std::uint8_t* t = mirrored + shift;
                        for (std::size_t x = 0; x < width; ++x)
                            if (t[x])
                                dst[x] = overPremultiplied(textTop, dst[x]);
                    }
                } else {
                    const std::uint32_t weight = pictureReflectionWeight(fade);
                    const std::uint32_t outlineWeight = pictureReflectionWeight(outlineFade);
                    // Over the bare gradient each row has one colour of its own, as the
                    // reflection without effects has it; over a picture or the shadow each
                    // pixel blends with what lies under it.
                    const std::uint8_t* shaded = shadowRow >= 0 ? e.coverageRow.data() + half : nullptr;
                    auto bare = [&](std::size_t x) {
                        return !picture && !(shaded && x >= coverageFirst && x < coverageLast && shaded[x] != 0);
                    };
                    const PackedColor textFlat = scratch.reflectionRows[r];
                    const PackedColor outlineFlat = blendReflection(effects.outlineColor, outlineFade,
                                                        backgroundSampleOver(y, layout.height, params.backgroundTop,
                                                            params.backgroundBottom))
                        & kChannelMask;
                    // Text pixels read what lies under them before the outline covers it.
                    if (outline) {
                        const std::uint8_t* t = mirrored ? mirrored + shift + e.bodyX : nullptr;
                        PackedColor* d = dst + e.bodyX;
                        for (int x = bodyFirst; x < bodyLast; ++x)
                            if (outline[x] && !(t && t[x]))
                                d[x] = bare(static_cast<std::size_t>(e.bodyX + x))
                                    ? outlineFlat
                                    : blendReflectionOverPixel(effects.outlineColor, outlineWeight, d[x]);
                    }
                    if (mirrored) {
                        const std::uint8_t* t = mirrored + shift;
                        for (std::size_t x = 0; x < width; ++x) {
                            if (!t[x])
                                continue;
                            const PackedColor blended
                                = bare(x) ? textFlat : blendReflectionOverPixel(band, weight, dst[x]);
                            if (blended != bottom)
                                dst[x] = blended;
                        }
                    }
                }
            }
        }
        if (streamed)
            streamCopy(row, dst, width);
    }
    if (streamed)
        streamFence();
    return true;
}

} // namespace lumivex
