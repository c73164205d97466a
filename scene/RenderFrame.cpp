#include "RenderFrame.h"

#include "Limits.h"
#include "Profiles.h"
#include "RowKernels.h"
#include "SceneFont.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The gradient of every frame row. The loop of the step runs on to row 2h, which lies
// below the frame.
void fillGradientRows(std::vector<PackedColor>& table, const SceneParams& params)
{
    for (std::size_t y = 0; y < table.size(); ++y)
        table[y] = gradientColor(static_cast<std::int64_t>(y), params.height, params.backgroundTop,
                       params.backgroundBottom)
            & kChannelMask;
}

// The glass band colour of every text row: the upper loop, then the lower loop over it.
void fillBandRows(std::vector<PackedColor>& table, const SceneParams& params, int th)
{
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    if (th <= 0)
        return;
    const int rows = static_cast<int>(table.size());
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const std::int64_t half = th / 2;
    const double cellTop = static_cast<double>(params.height) - static_cast<double>(th) * params.textElevation;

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
// Steps whose row lies off the layer only advance the fade.
void fillReflectionRows(std::vector<PackedColor>& table, const SceneParams& params, int th)
{
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    if (th <= 0)
        return;
    const int rows = static_cast<int>(table.size());
    const int h = params.height;
    const PackedColor lighten = lightenVector(params.textColor, params.brightnessUp);
    const PackedColor darken = darkenVector(params.textColor, params.brightnessDown);
    const float step = params.reflectionFadeStep;
    float fade = 0.0f;

    auto paint = [&](PackedColor band, double rowReal) {
        const std::int32_t frameRow = roundHalfEven(rowReal + h);
        setRow(table, roundHalfEven(rowReal),
            blendReflection(band, fade,
                backgroundSample(frameRow, h, params.backgroundTop, params.backgroundBottom)));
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

    void fill(PackedColor* row, PackedColor colour) const
    {
        if (m_streamed)
            streamFill(row, m_width, colour);
        else
            m_kernels.fill(row, m_width, colour);
    }

    // row[i] = mask[i] ? on : off.
    void select(PackedColor* row, const std::uint8_t* mask, PackedColor on, PackedColor off) const
    {
        if (!m_streamed) {
            m_kernels.select(row, mask, m_width, on, off);
            return;
        }
        alignas(64) PackedColor chunk[kChunkPixels];
        for (std::size_t x = 0; x < m_width; x += kChunkPixels) {
            const std::size_t n = std::min(kChunkPixels, m_width - x);
            m_kernels.select(chunk, mask + x, n, on, off);
            streamCopy(row + x, chunk, n);
        }
    }

    // row[i] = first[i] ? a : (second[i] ? b : c).
    void select2(PackedColor* row, const std::uint8_t* first, const std::uint8_t* second, PackedColor a,
        PackedColor b, PackedColor c) const
    {
        if (!m_streamed) {
            m_kernels.select2(row, first, second, m_width, a, b, c);
            return;
        }
        alignas(64) PackedColor chunk[kChunkPixels];
        for (std::size_t x = 0; x < m_width; x += kChunkPixels) {
            const std::size_t n = std::min(kChunkPixels, m_width - x);
            m_kernels.select2(chunk, first + x, second + x, n, a, b, c);
            streamCopy(row + x, chunk, n);
        }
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

// Mask row y, or nullptr when the row holds no glyph pixel (or lies off the mask).
const std::uint8_t* maskRow(const TextMask& mask, std::int64_t y)
{
    if (!mask.valid() || y < 0 || y >= mask.height() || !mask.paintedRows().contains(static_cast<int>(y)))
        return nullptr;
    return mask.row(static_cast<int>(y));
}

bool fail(Layer& frame, RenderScratch& scratch)
{
    frame.release();
    scratch.release();
    return false;
}

} // namespace

void RenderScratch::release()
{
    mask.release();
    rimMask.release();
    std::vector<PackedColor>().swap(gradientRows);
    std::vector<PackedColor>().swap(bandRows);
    std::vector<PackedColor>().swap(reflectionRows);
}

bool renderFrame(Layer& frame, RenderScratch& scratch, const SceneParams& params, const SceneFont* font)
{
    const int w = params.width;
    const int h = params.height;
    if (w < 1 || h < 1 || w > kMaxPreviewSide || h > kMaxPreviewSide) {
        frame.release();
        return false;
    }
    const int fw = 2 * w;
    const int fh = 2 * h;
    if (!frame.createForOverwrite(fw, fh))
        return fail(frame, scratch);

    // Where the text stands: the stencil's cell at (w - tw/2, round(h - th*e)), the rim's
    // kRimShift right and round(h - th*e - 4) high.
    const bool hasText = font && !params.text.empty();
    const int th = cellHeight(font, params.text);
    const std::int64_t tw = hasText ? font->measureText(params.text).width : 0;
    const double cellTop = static_cast<double>(h) - static_cast<double>(th) * params.textElevation;
    const std::int64_t stencilX = static_cast<std::int64_t>(w) - tw / 2;
    const std::int32_t stencilY = roundHalfEven(cellTop);
    const std::int32_t rimY = roundHalfEven(cellTop - static_cast<double>(kRimShift));
    // Rounding x - 4 gives 4 less than rounding x, except where x - 4 is itself rounded
    // when it is stored (x just above a tie, with bits too fine for the difference):
    // then the rim gets glyphs of its own.
    const bool rimSharesMask = static_cast<std::int64_t>(stencilY) - rimY == kRimShift;

    try {
        scratch.gradientRows.resize(static_cast<std::size_t>(fh));
        scratch.bandRows.resize(static_cast<std::size_t>(h));
        scratch.reflectionRows.resize(static_cast<std::size_t>(h));
        // Mask column c is frame column c - kRimShift; mask rows go kRimShift below the
        // layers.
        if (!scratch.mask.create(fw + kRimShift, h + kRimShift))
            return fail(frame, scratch);
        if (rimSharesMask)
            scratch.rimMask.release();
        else if (!scratch.rimMask.create(fw, h))
            return fail(frame, scratch);
        // The font may need memory of its own for its glyphs.
        if (hasText) {
            font->paintMask(scratch.mask, saturateToInt(stencilX + kRimShift), stencilY, params.text);
            if (!rimSharesMask)
                font->paintMask(scratch.rimMask, saturateToInt(stencilX + kRimShift), rimY, params.text);
        }
    } catch (const std::bad_alloc&) {
        return fail(frame, scratch);
    }
    fillGradientRows(scratch.gradientRows, params);
    fillBandRows(scratch.bandRows, params, th);
    fillReflectionRows(scratch.reflectionRows, params, th);

    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop) & kChannelMask;
    const auto width = static_cast<std::size_t>(fw);
    const RowWriter writer(width, width * static_cast<std::size_t>(fh) * sizeof(PackedColor) > kStreamedFrameBytes);

    for (int y = 0; y < h; ++y) {
        const PackedColor gradient = scratch.gradientRows[static_cast<std::size_t>(y)];

        // Above the floor: the glass text over the rim over the gradient. A band equal to
        // backgroundBottom is the glass layer's key colour and lets what is below show;
        // a black rim is the rim layer's key colour.
        const PackedColor band = scratch.bandRows[static_cast<std::size_t>(y)];
        const std::uint8_t* text = band != bottom ? maskRow(scratch.mask, y) : nullptr;
        const std::uint8_t* rimText = nullptr;
        if (rim != 0)
            rimText = rimSharesMask ? maskRow(scratch.mask, std::int64_t { y } + kRimShift) : maskRow(scratch.rimMask, y);
        PackedColor* upper = frame.row(y);
        if (text && rimText)
            writer.select2(upper, text + kRimShift, rimText, band, rim, gradient);
        else if (text)
            writer.select(upper, text + kRimShift, band, gradient);
        else if (rimText)
            writer.select(upper, rimText, rim, gradient);
        else
            writer.fill(upper, gradient);

        // Below the floor, frame row h + y: the reflection of row y on the mirrored text,
        // stencil row h - 1 - y, over the gradient.
        const PackedColor reflection = scratch.reflectionRows[static_cast<std::size_t>(y)];
        const PackedColor below = scratch.gradientRows[static_cast<std::size_t>(h + y)];
        const std::uint8_t* mirrored = reflection != bottom ? maskRow(scratch.mask, h - 1 - y) : nullptr;
        if (mirrored)
            writer.select(frame.row(h + y), mirrored + kRimShift, reflection, below);
        else
            writer.fill(frame.row(h + y), below);
    }
    writer.finish();
    return true;
}

} // namespace lumivex
