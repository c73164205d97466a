#include "RenderFrame.h"

#include "core/Limits.h"
#include "Profiles.h"
#include "pixels/RowKernels.h"
#include "core/SceneFont.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace lumivex {

namespace {

// Rows of a streamed frame are composed in pieces of this many pixels in a buffer that
// stays in the first-level cache, then streamed out.
constexpr std::size_t kChunkPixels = 2048;

// The range of steps i in [0, last] whose row roundHalfEven(base + direction * i)
// can fall on one of the layer's rows [0, rows). Rows move monotonically with i, so
// every step outside the range paints off the layer. The range is a little wider
// than needed; the row tables clip exactly. Empty (first > last) when no step can
// reach the layer, including a base that is not finite.
struct StepRange {
    std::int64_t first;
    std::int64_t last;
};

StepRange stepsOnLayer(double base, int direction, std::int64_t last, int rows)
{
    if (!std::isfinite(base) || rows < 1 || last < 0)
        return { 1, 0 };
    // For direction +1 the row is base + i, for -1 it is base - i.
    const double lowReal = direction > 0 ? -1.0 - base : base - rows - 1.0;
    const double highReal = direction > 0 ? rows + 1.0 - base : base + 1.0;
    if (highReal < 0.0 || lowReal > static_cast<double>(last))
        return { 1, 0 };
    const auto low = static_cast<std::int64_t>(std::max(std::floor(lowReal), 0.0));
    const auto high = static_cast<std::int64_t>(std::min(std::ceil(highReal), static_cast<double>(last)));
    return { low, high };
}

// Advances the fade by `steps` steps exactly as if each ran. The next fade depends on
// the current one alone, so as soon as a step leaves it unchanged (it sits at 1.0,
// the step is 0 or too small to change it, or it is NaN) no later step changes it
// either and the rest can be skipped. Before that happens a float32 that grows or
// shrinks by a fixed step either reaches 1.0 or infinity or stalls once the step
// falls below half its spacing, which takes at most about 2^25 steps whatever the
// step, so this loop is bounded even when `steps` is not.
float advancedFade(float fade, float step, std::int64_t steps)
{
    for (std::int64_t k = 0; k < steps; ++k) {
        const float next = advanceFade(fade, step);
        const bool stalled = next == fade || (std::isnan(next) && std::isnan(fade));
        fade = next;
        if (stalled)
            break;
    }
    return fade;
}

void setRow(std::vector<PackedColor>& table, std::int64_t y, PackedColor colour)
{
    if (y >= 0 && static_cast<std::size_t>(y) < table.size())
        table[static_cast<std::size_t>(y)] = colour & kChannelMask;
}

// The gradient of every frame row. The loop of the step runs on to the row below the
// frame, which changes nothing.
void fillGradientRows(std::vector<PackedColor>& table, const SceneParams& params, const FrameLayout& layout)
{
    for (std::size_t y = 0; y < table.size(); ++y)
        table[y] = gradientColorOver(static_cast<std::int64_t>(y), layout.height, params.backgroundTop,
                       params.backgroundBottom)
            & kChannelMask;
}

// The glass band colour of every text row: the upper loop, then the lower loop over it.
void fillBandRows(std::vector<PackedColor>& table, const SceneParams& params, const FrameLayout& layout, int th)
{
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    if (th <= 0)
        return;
    const int rows = static_cast<int>(table.size());
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const std::int64_t half = th / 2;
    const double cellTop = static_cast<double>(layout.floorRow) - static_cast<double>(th) * params.textElevation;

    const StepRange upper = stepsOnLayer(cellTop, +1, half, rows);
    for (std::int64_t i = upper.first; i <= upper.last; ++i)
        setRow(table, roundHalfEven(cellTop + static_cast<double>(i)),
            upperBandColor(i, th, params.textColor, lighten));

    const double middle = cellTop + th / 2.0;
    const StepRange lower = stepsOnLayer(middle, +1, half, rows);
    for (std::int64_t i = lower.first; i <= lower.last; ++i)
        setRow(table, roundHalfEven(middle + static_cast<double>(i)),
            lowerBandColor(i, th, params.textColor, darken));
}

// The reflection colour of every row of the reflection: the mirror of the lower bands,
// then of the upper bands, the fade growing by one step per step of either loop.
// Steps whose row lies off the layer only advance the fade. `alphaTable`, when not
// empty, gets the premultiplied band colours with alpha 1 - fade of a transparent frame.
void fillReflectionRows(RenderScratch& scratch, const SceneParams& params, const FrameLayout& layout, int th)
{
    std::vector<PackedColor>& table = scratch.reflectionRows;
    std::vector<PackedColor>& alphaTable = scratch.reflectionAlphaRows;
    // Rows no step reaches stay black, opaque in a transparent frame as in any other.
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    std::fill(alphaTable.begin(), alphaTable.end(), PackedColor { 0xFF000000u });
    std::fill(scratch.reflectionPainted.begin(), scratch.reflectionPainted.end(), std::uint8_t { 0 });
    if (th <= 0)
        return;
    const int rows = static_cast<int>(table.size());
    const int h = layout.floorRow;
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const float step = layout.fadeStep;
    float fade = 0.0f;

    auto paint = [&](PackedColor band, double rowReal) {
        const std::int32_t frameRow = roundHalfEven(rowReal + h);
        const std::int32_t y = roundHalfEven(rowReal);
        setRow(table, y,
            blendReflection(band, fade,
                backgroundSampleOver(frameRow, layout.height, params.backgroundTop, params.backgroundBottom)));
        if (y < 0 || y >= rows)
            return;
        const auto row = static_cast<std::size_t>(y);
        if (!alphaTable.empty())
            alphaTable[row] = premultipliedReflection(band, fade);
        scratch.reflectionBands[row] = band & kChannelMask;
        scratch.reflectionFades[row] = fade;
        scratch.reflectionPainted[row] = 1;
    };

    const std::int64_t half = th / 2;
    const double lift = static_cast<double>(th) * params.textElevation;

    // First loop: row th*e - th/2.0 - i, i counting down from half to 0.
    const double lowerBase = lift - th / 2.0;
    StepRange range = stepsOnLayer(lowerBase, -1, half, rows);
    if (range.first > range.last) {
        fade = advancedFade(fade, step, half + 1);
    } else {
        fade = advancedFade(fade, step, half - range.last);
        for (std::int64_t i = range.last; i >= range.first; --i) {
            fade = advanceFade(fade, step);
            paint(lowerBandColor(i, th, params.textColor, darken), lowerBase - static_cast<double>(i));
        }
        fade = advancedFade(fade, step, range.first);
    }

    // Second loop: row th*e - i, the fade carried on. The steps after the last row on
    // the layer change nothing that is seen.
    range = stepsOnLayer(lift, -1, half, rows);
    if (range.first <= range.last) {
        fade = advancedFade(fade, step, half - range.last);
        for (std::int64_t i = range.last; i >= range.first; --i) {
            fade = advanceFade(fade, step);
            paint(upperBandColor(i, th, params.textColor, lighten), lift - static_cast<double>(i));
        }
    }
}

// Writes frame rows with the widest kernels, streamed around the cache for large frames.
class RowWriter {
public:
    RowWriter(std::size_t width, bool streamed)
        : m_width(width)
        , m_streamed(streamed)
        , m_kernels(rowKernels())
    {
    }

    const RowKernelSet& kernels() const { return m_kernels; }

    void fill(PackedColor* row, PackedColor colour) const
    {
        if (m_streamed)
            streamFill(row, m_width, colour);
        else
            m_kernels.fill(row, m_width, colour);
    }

    // row = src, a whole row.
    void copy(PackedColor* row, const PackedColor* src) const
    {
        if (m_streamed)
            streamCopy(row, src, m_width);
        else
            std::memcpy(row, src, m_width * sizeof(PackedColor));
    }

    // write(dst, x, n) writes columns [x, x + n) of the row to dst: straight into the row,
    // or for a streamed frame piece by piece through a buffer in the first-level cache.
    template <typename Write>
    void write(PackedColor* row, Write&& write) const
    {
        if (!m_streamed) {
            write(row, std::size_t { 0 }, m_width);
            return;
        }
        alignas(64) PackedColor chunk[kChunkPixels];
        for (std::size_t x = 0; x < m_width; x += kChunkPixels) {
            const std::size_t n = std::min(kChunkPixels, m_width - x);
            write(chunk, x, n);
            streamCopy(row + x, chunk, n);
        }
    }

    // row[i] = mask[i] ? on : off.
    void select(PackedColor* row, const std::uint8_t* mask, PackedColor on, PackedColor off) const
    {
        write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) { m_kernels.select(dst, mask + x, n, on, off); });
    }

    // row[i] = first[i] ? a : (second[i] ? b : c).
    void select2(PackedColor* row, const std::uint8_t* first, const std::uint8_t* second, PackedColor a,
        PackedColor b, PackedColor c) const
    {
        write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
            m_kernels.select2(dst, first + x, second + x, n, a, b, c);
        });
    }

    void finish() const
    {
        if (m_streamed)
            streamFence();
    }

private:
    std::size_t m_width;
    bool m_streamed;
    const RowKernelSet& m_kernels;
};

// Frame rows over a background picture: the picture (laid over the gradient where it is
// not opaque) takes the gradient's place, and the reflection blends with it per pixel.
bool composeOverPicture(RenderScratch& scratch, const SceneParams& params, FrameBackground& background, int first,
    int last, PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain, PackedColor bottom, PackedColor rim)
{
    const FrameLayout& layout = scratch.layout;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    const auto width = static_cast<std::size_t>(layout.width);
    const int scale = std::max(layout.pictureScale, 1);
    const int firstPictureRow = first / scale;
    std::size_t pictureRowPitch = 0;
    const PackedColor* picture = background.rows(firstPictureRow, (last - 1) / scale + 1, pictureRowPitch);
    if (!picture)
        return false;
    const bool alpha = background.hasAlpha();
    try {
        if (scale > 1)
            scratch.pictureRow.resize(width);
        if (alpha)
            scratch.backgroundRow.resize(width);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const RowWriter writer(width, streamed);
    const RowKernelSet& kernels = writer.kernels();
    const int top = scratch.maskTop;
    const std::size_t pictureWidth = width / static_cast<std::size_t>(scale);
    int widened = -1; // the picture row made last (in pictureRow and backgroundRow)

    // A picture with alpha is laid over the gradient pixel by pixel, each picture row over
    // the gradient of the first frame row it covers, and every picture row is widened to
    // the frame's width. A whole frame keeps the result for the next render (a slider that
    // moves the text leaves picture and gradient alone): rows as wide as the frame while
    // they stay in the cache, at the picture's width for frames written around it.
    const PackedColor* kept = nullptr;
    std::size_t keptPitch = 0;
    const bool keepWide = !streamed && scale > 1;
    if (first == 0 && last == layout.height && (alpha || keepWide)) {
        const int pictureHeight = layout.height / scale;
        keptPitch = keepWide ? width : pictureWidth;
        const bool valid = scratch.keptSerial == background.serial() && scratch.keptPitch == keptPitch
            && scratch.keptHeight == layout.height
            && (!alpha
                || (scratch.keptTop == params.backgroundTop && scratch.keptBottom == params.backgroundBottom));
        if (!valid) {
            scratch.keptSerial = 0;
            try {
                scratch.keptBackground.resize(keptPitch * static_cast<std::size_t>(pictureHeight));
            } catch (const std::bad_alloc&) {
                return false;
            }
            for (int j = 0; j < pictureHeight; ++j) {
                PackedColor* target = scratch.keptBackground.data() + static_cast<std::size_t>(j) * keptPitch;
                const PackedColor* source = picture + static_cast<std::size_t>(j) * pictureRowPitch;
                if (alpha) {
                    PackedColor* over = keepWide ? scratch.backgroundRow.data() : target;
                    kernels.overColour(over, source, pictureWidth,
                        scratch.gradientRows[static_cast<std::size_t>(j) * static_cast<std::size_t>(scale)]);
                    source = over;
                }
                if (keepWide)
                    kernels.widen(target, source, pictureWidth, scale);
            }
            scratch.keptSerial = background.serial();
            scratch.keptPitch = keptPitch;
            scratch.keptHeight = layout.height;
            scratch.keptTop = params.backgroundTop;
            scratch.keptBottom = params.backgroundBottom;
        }
        kept = scratch.keptBackground.data();
    }

    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        // The picture row under frame row y (over the gradient where it has alpha), each
        // pixel `scale` frame columns wide; made once for the `scale` frame rows that read it.
        const int pictureRow = y / scale;
        const PackedColor* under = picture + static_cast<std::size_t>(pictureRow - firstPictureRow) * pictureRowPitch;
        bool clear = false; // the top bytes of `under` are 0
        bool wide = scale == 1;
        if (kept) {
            under = kept + static_cast<std::size_t>(pictureRow) * keptPitch;
            clear = alpha || keepWide;
            wide = wide || keepWide;
        } else if (alpha) {
            if (pictureRow != widened)
                kernels.overColour(scratch.backgroundRow.data(), under, pictureWidth,
                    scratch.gradientRows[static_cast<std::size_t>(pictureRow) * static_cast<std::size_t>(scale)]);
            under = scratch.backgroundRow.data();
            clear = true;
        }
        if (!wide) {
            if (pictureRow != widened)
                kernels.widen(scratch.pictureRow.data(), under, pictureWidth, scale);
            under = scratch.pictureRow.data();
            clear = true;
        }
        widened = pictureRow;
        if (plain)
            plain[y - first] = 0;
        if (y < floor) {
            const PackedColor band = scratch.bandRows[static_cast<std::size_t>(y)];
            const TextRows textRows = textRowsAbove(scratch, y, band, bottom, rim);
            const std::uint8_t* text = textRows.text;
            const std::uint8_t* rimText = textRows.rim;
            if (!text && !rimText && clear) {
                writer.copy(row, under);
                continue;
            }
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                if (text && rimText)
                    kernels.select2Under(dst, text + shift + x, rimText + x, n, band, rim, under + x);
                else if (text)
                    kernels.selectUnder(dst, text + shift + x, n, band, under + x);
                else if (rimText)
                    kernels.selectUnder(dst, rimText + x, n, rim, under + x);
                else
                    kernels.copyColours(dst, under + x, n);
            });
            continue;
        }
        const auto r = static_cast<std::size_t>(y - floor);
        const std::uint8_t* mirrored = nullptr;
        if (r < scratch.reflectionRows.size())
            mirrored = maskRow(scratch.mask, top, std::int64_t { floor } - 1 - static_cast<std::int64_t>(r));
        // A fully faded row blends to the background pixel itself: a copy.
        const std::uint32_t weight = mirrored && scratch.reflectionPainted[r]
            ? pictureReflectionWeight(scratch.reflectionFades[r])
            : 256u;
        const bool blended = mirrored && scratch.reflectionPainted[r] && weight != 256u;
        if (mirrored && !scratch.reflectionPainted[r] && bottom == 0)
            mirrored = nullptr; // black, unpainted, is the key colour
        if (blended) {
            const PackedColor band = scratch.reflectionBands[r];
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                kernels.blendUnder(dst, mirrored + shift + x, n, band, weight, bottom, under + x);
            });
        } else if (mirrored && !scratch.reflectionPainted[r]) {
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) {
                kernels.selectUnder(dst, mirrored + shift + x, n, 0, under + x);
            });
        } else if (clear) {
            writer.copy(row, under);
        } else {
            writer.write(row, [&](PackedColor* dst, std::size_t x, std::size_t n) { kernels.copyColours(dst, under + x, n); });
        }
    }
    writer.finish();
    return true;
}

bool fail(Layer& frame, RenderScratch& scratch)
{
    frame.release();
    scratch.release();
    return false;
}

bool validScale(int scale, int supersample)
{
    return scale >= 1 && scale <= kMaxPictureScale
        && (supersample == 1 || supersample == 2 || supersample == 4 || supersample == 8);
}

} // namespace


const std::uint8_t* maskRow(const TextMask& mask, int maskTop, std::int64_t y)
{
    y -= maskTop;
    if (!mask.valid() || y < 0 || y >= mask.height() || !mask.paintedRows().contains(static_cast<int>(y)))
        return nullptr;
    return mask.row(static_cast<int>(y));
}

TextRows textRowsAbove(const RenderScratch& scratch, int y, PackedColor band, PackedColor bottom, PackedColor rim)
{
    const int top = scratch.maskTop;
    const std::uint8_t* text = band != bottom ? maskRow(scratch.mask, top, y) : nullptr;
    const std::uint8_t* rimText = nullptr;
    if (rim != 0)
        rimText = scratch.rimSharesMask ? maskRow(scratch.mask, top, std::int64_t { y } + scratch.layout.rimShift)
                                        : maskRow(scratch.rimMask, top, y);
    return { text, rimText };
}

FrameLayout previewLayout(const SceneParams& params)
{
    const int w = params.width;
    const int h = params.height;
    if (w < 1 || h < 1 || w > kMaxPreviewSide || h > kMaxPreviewSide)
        return {};
    return { 2 * w, 2 * h, h, w, kRimShift, params.reflectionFadeStep, false, 2, 2 };
}

FrameLayout scaledLayout(const SceneParams& params, int scale, int supersample, bool transparent)
{
    if (!validScale(scale, supersample) || params.width < 1 || params.height < 1)
        return {};
    const int sk = scale * supersample;
    const std::int64_t fw = std::int64_t { params.width } * sk;
    const std::int64_t fh = std::int64_t { params.height } * sk;
    if (fw > kMaxFrameSide || fh > kMaxFrameSide)
        return {};
    // Every length of the preview's frame times f = sk / 2: the rim's 4 pixels become 2 * sk.
    const float fadeStep = static_cast<float>(static_cast<double>(params.reflectionFadeStep) / (sk / 2.0));
    return { static_cast<int>(fw), static_cast<int>(fh), static_cast<int>(fh / 2), static_cast<int>(fw / 2),
        kRimShift * sk / 2, fadeStep, transparent, supersample, sk };
}

void RenderScratch::release()
{
    mask.release();
    rimMask.release();
    maskTop = 0;
    std::vector<PackedColor>().swap(gradientRows);
    std::vector<PackedColor>().swap(bandRows);
    std::vector<PackedColor>().swap(reflectionRows);
    std::vector<PackedColor>().swap(reflectionAlphaRows);
    std::vector<PackedColor>().swap(reflectionBands);
    std::vector<float>().swap(reflectionFades);
    std::vector<std::uint8_t>().swap(reflectionPainted);
    std::vector<PackedColor>().swap(pictureRow);
    std::vector<PackedColor>().swap(backgroundRow);
    std::vector<PackedColor>().swap(keptBackground);
    keptSerial = 0;
    effects.release();
}

std::size_t RenderScratch::bytes() const
{
    const auto maskBytes = [](const TextMask& m) {
        return static_cast<std::size_t>(m.width()) * static_cast<std::size_t>(m.height());
    };
    return maskBytes(mask) + maskBytes(rimMask)
        + (gradientRows.capacity() + bandRows.capacity() + reflectionRows.capacity() + reflectionAlphaRows.capacity()
              + reflectionBands.capacity() + pictureRow.capacity() + backgroundRow.capacity()
              + keptBackground.capacity())
        * sizeof(PackedColor)
        + reflectionFades.capacity() * sizeof(float) + reflectionPainted.capacity() + effects.bytes();
}

bool prepareFrame(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    scratch.layout = layout;
    // Where the text stands: the stencil's cell at (centre - tw/2, round(floor - th*e)),
    // the rim's rimShift right and round(floor - th*e - rimShift) high.
    scratch.hasText = font && !params.text.empty();
    const int th = cellHeight(font, params.text);
    const std::int64_t tw = scratch.hasText ? font->measureText(params.text).width : 0;
    const double cellTop = static_cast<double>(layout.floorRow) - static_cast<double>(th) * params.textElevation;
    scratch.cellHeight = th;
    scratch.textWidth = tw;
    scratch.stencilX = static_cast<std::int64_t>(layout.centreColumn) - tw / 2;
    scratch.stencilY = roundHalfEven(cellTop);
    scratch.rimY = roundHalfEven(cellTop - static_cast<double>(layout.rimShift));
    // Rounding x - 4 gives 4 less than rounding x, except where x - 4 is itself rounded
    // when it is stored (x just above a tie, with bits too fine for the difference):
    // then the rim gets glyphs of its own.
    scratch.rimSharesMask = static_cast<std::int64_t>(scratch.stencilY) - scratch.rimY == layout.rimShift;

    try {
        scratch.gradientRows.resize(static_cast<std::size_t>(layout.height));
        scratch.bandRows.resize(static_cast<std::size_t>(layout.floorRow));
        scratch.reflectionRows.resize(static_cast<std::size_t>(layout.floorRow));
        scratch.reflectionBands.resize(static_cast<std::size_t>(layout.floorRow));
        scratch.reflectionFades.resize(static_cast<std::size_t>(layout.floorRow));
        scratch.reflectionPainted.resize(static_cast<std::size_t>(layout.floorRow));
        if (layout.transparent)
            scratch.reflectionAlphaRows.resize(static_cast<std::size_t>(layout.floorRow));
        else
            std::vector<PackedColor>().swap(scratch.reflectionAlphaRows);
    } catch (const std::bad_alloc&) {
        scratch.release();
        return false;
    }
    fillGradientRows(scratch.gradientRows, params, layout);
    fillBandRows(scratch.bandRows, params, layout, th);
    fillReflectionRows(scratch, params, layout, th);
    if (hasEffects(params) && !prepareEffects(scratch, params, font)) {
        scratch.release();
        return false;
    }
    return true;
}

bool composeFrameRows(RenderScratch& scratch, const SceneParams& params, const SceneFont* font, int first, int last,
    PackedColor* out, std::size_t pitch, bool streamed, std::uint8_t* plain, FrameBackground* background)
{
    const FrameLayout& layout = scratch.layout;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
    first = std::max(first, 0);
    last = std::min(last, layout.height);
    if (first >= last)
        return true;

    // The stencil rows these frame rows read: above the floor row y and, for the rim,
    // y + shift; below it, the mirror row 2 * floor - 1 - y.
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = std::numeric_limits<std::int64_t>::min();
    if (first < floor) {
        low = first;
        high = std::int64_t { std::min(last, floor) } + shift;
    }
    if (last > floor) {
        low = std::min<std::int64_t>(low, 2 * std::int64_t { floor } - last);
        high = std::max<std::int64_t>(high, 2 * std::int64_t { floor } - std::max(first, floor));
    }
    low = std::max<std::int64_t>(low, 0);
    high = std::min<std::int64_t>(high, std::int64_t { floor } + shift);
    high = std::max(high, low + 1);
    try {
        // Mask column c is frame column c - shift.
        if (!scratch.mask.create(layout.width + shift, static_cast<int>(high - low)))
            return false;
        scratch.maskTop = static_cast<int>(low);
        if (scratch.rimSharesMask)
            scratch.rimMask.release();
        else if (!scratch.rimMask.create(layout.width, static_cast<int>(high - low)))
            return false;
        // The font may need memory of its own for its glyphs.
        if (scratch.hasText) {
            const int x = saturateToInt(scratch.stencilX + shift);
            font->paintMask(scratch.mask, x, saturateToInt(std::int64_t { scratch.stencilY } - low), params.text);
            if (!scratch.rimSharesMask)
                font->paintMask(scratch.rimMask, x, saturateToInt(std::int64_t { scratch.rimY } - low), params.text);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }

    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
    const bool transparent = layout.transparent;
    if (hasEffects(params))
        return composeEffectRows(scratch, params, first, last, out, pitch, streamed, plain, background);
    if (background && !transparent)
        return composeOverPicture(scratch, params, *background, first, last, out, pitch, streamed, plain, bottom, rim);
    // Rim and glass are opaque in a transparent frame; the gradient is not drawn.
    const PackedColor solid = transparent ? 0xFF000000u : 0u;
    const RowWriter writer(static_cast<std::size_t>(layout.width), streamed);
    const int top = scratch.maskTop;

    for (int y = first; y < last; ++y) {
        PackedColor* row = out + static_cast<std::size_t>(y - first) * pitch;
        const PackedColor gradient = transparent ? 0u : scratch.gradientRows[static_cast<std::size_t>(y)];
        if (y < floor) {
            // Above the floor: the glass text over the rim over the gradient.
            const PackedColor band = scratch.bandRows[static_cast<std::size_t>(y)];
            const TextRows textRows = textRowsAbove(scratch, y, band, bottom, rim);
            const std::uint8_t* text = textRows.text;
            const std::uint8_t* rimText = textRows.rim;
            if (plain)
                plain[y - first] = !text && !rimText;
            if (text && rimText)
                writer.select2(row, text + shift, rimText, band | solid, rim | solid, gradient);
            else if (text)
                writer.select(row, text + shift, band | solid, gradient);
            else if (rimText)
                writer.select(row, rimText, rim | solid, gradient);
            else
                writer.fill(row, gradient);
            continue;
        }
        // Below the floor: the reflection of reflected row r on the mirrored text, stencil
        // row floor - 1 - r, over the gradient. A frame of an odd height has one row
        // more below the floor than above; it mirrors nothing.
        const auto r = static_cast<std::size_t>(y - floor);
        const std::uint8_t* mirrored = nullptr;
        PackedColor reflection = 0;
        if (r < scratch.reflectionRows.size()) {
            reflection = scratch.reflectionRows[r];
            if (reflection != bottom)
                mirrored = maskRow(scratch.mask, top, std::int64_t { floor } - 1 - static_cast<std::int64_t>(r));
            if (transparent)
                reflection = scratch.reflectionAlphaRows[r];
        }
        if (plain)
            plain[y - first] = !mirrored;
        if (mirrored)
            writer.select(row, mirrored + shift, reflection, gradient);
        else
            writer.fill(row, gradient);
    }
    writer.finish();
    return true;
}

bool renderFrame(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    FrameBackground* background)
{
    const FrameLayout layout = previewLayout(params);
    if (layout.width < 1) {
        frame.release();
        return false;
    }
    return renderFrameOf(frame, scratch, params, font, layout, background);
}

bool renderFrameOf(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font,
    const FrameLayout& layout, FrameBackground* background)
{
    if (layout.width < 1 || layout.height < 1 || !frame.createForOverwrite(layout.width, layout.height))
        return fail(frame, scratch);
    if (!prepareFrame(scratch, params, font, layout))
        return fail(frame, scratch);
    const auto width = static_cast<std::size_t>(layout.width);
    const bool streamed = width * static_cast<std::size_t>(layout.height) * sizeof(PackedColor) > kStreamedFrameBytes;
    if (!composeFrameRows(scratch, params, font, 0, layout.height, frame.row(0), width, streamed, nullptr, background))
        return fail(frame, scratch);
    return true;
}

} // namespace lumivex
