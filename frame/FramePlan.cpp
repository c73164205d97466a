#include "FramePlan.h"

#include "core/SceneFont.h"
#include "frame/Profiles.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <new>

namespace lumivex {

namespace {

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
void fillReflectionRows(FramePlan& plan, const SceneParams& params, const FrameLayout& layout, int th)
{
    std::vector<PackedColor>& table = plan.reflectionRows;
    std::vector<PackedColor>& alphaTable = plan.reflectionAlphaRows;
    // Rows no step reaches stay black, opaque in a transparent frame as in any other.
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    std::fill(alphaTable.begin(), alphaTable.end(), PackedColor { 0xFF000000u });
    std::fill(plan.reflectionPainted.begin(), plan.reflectionPainted.end(), std::uint8_t { 0 });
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
        plan.reflectionBands[row] = band & kChannelMask;
        plan.reflectionFades[row] = fade;
        plan.reflectionPainted[row] = 1;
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

bool validScale(int scale, int supersample)
{
    return scale >= 1 && scale <= kMaxPictureScale && isPictureSupersample(supersample);
}

} // namespace

const std::uint8_t* maskRow(const TextMask& mask, int maskTop, std::int64_t y)
{
    y -= maskTop;
    if (!mask.valid() || y < 0 || y >= mask.height() || !mask.paintedRows().contains(static_cast<int>(y)))
        return nullptr;
    return mask.row(static_cast<int>(y));
}

TextRows textRowsAbove(const FramePlan& plan, int y, PackedColor band, PackedColor bottom, PackedColor rim)
{
    const int top = plan.maskTop;
    const std::uint8_t* text = band != bottom ? maskRow(plan.mask, top, y) : nullptr;
    const std::uint8_t* rimText = nullptr;
    if (rim != 0)
        rimText = plan.rimSharesMask ? maskRow(plan.mask, top, std::int64_t { y } + plan.layout.rimShift)
                                        : maskRow(plan.rimMask, top, y);
    return { text, rimText };
}

bool mirroredTextShows(const FramePlan& plan, std::size_t r, PackedColor bottom, ReflectionUnder under)
{
    assert(r < plan.reflectionRows.size() && "a reflected row of the plan");
    if (!plan.reflectionPainted[r])
        return bottom != 0;
    return under == ReflectionUnder::Picture || plan.reflectionRows[r] != bottom;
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

void FramePlan::release()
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
}

std::size_t FramePlan::bytes() const
{
    const auto maskBytes = [](const TextMask& m) {
        return static_cast<std::size_t>(m.width()) * static_cast<std::size_t>(m.height());
    };
    return maskBytes(mask) + maskBytes(rimMask)
        + (gradientRows.capacity() + bandRows.capacity() + reflectionRows.capacity() + reflectionAlphaRows.capacity()
              + reflectionBands.capacity())
        * sizeof(PackedColor)
        + reflectionFades.capacity() * sizeof(float) + reflectionPainted.capacity();
}

bool planFrame(FramePlan& plan, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    plan.layout = layout;
    // Where the text stands: the stencil's cell at (centre - tw/2, round(floor - th*e)),
    // the rim's rimShift right and round(floor - th*e - rimShift) high.
    plan.hasText = font && !params.text.empty();
    const int th = cellHeight(font, params.text);
    const std::int64_t tw = plan.hasText ? font->measureText(params.text).width : 0;
    const double cellTop = static_cast<double>(layout.floorRow) - static_cast<double>(th) * params.textElevation;
    plan.cellHeight = th;
    plan.textWidth = tw;
    plan.stencilX = static_cast<std::int64_t>(layout.centreColumn) - tw / 2;
    plan.stencilY = roundHalfEven(cellTop);
    plan.rimY = roundHalfEven(cellTop - static_cast<double>(layout.rimShift));
    // Rounding x - 4 gives 4 less than rounding x, except where x - 4 is itself rounded
    // when it is stored (x just above a tie, with bits too fine for the difference):
    // then the rim gets glyphs of its own.
    plan.rimSharesMask = static_cast<std::int64_t>(plan.stencilY) - plan.rimY == layout.rimShift;

    try {
        plan.gradientRows.resize(static_cast<std::size_t>(layout.height));
        plan.bandRows.resize(static_cast<std::size_t>(layout.floorRow));
        plan.reflectionRows.resize(static_cast<std::size_t>(layout.floorRow));
        plan.reflectionBands.resize(static_cast<std::size_t>(layout.floorRow));
        plan.reflectionFades.resize(static_cast<std::size_t>(layout.floorRow));
        plan.reflectionPainted.resize(static_cast<std::size_t>(layout.floorRow));
        if (layout.transparent)
            plan.reflectionAlphaRows.resize(static_cast<std::size_t>(layout.floorRow));
        else
            std::vector<PackedColor>().swap(plan.reflectionAlphaRows);
    } catch (const std::bad_alloc&) {
        plan.release();
        return false;
    }
    fillGradientRows(plan.gradientRows, params, layout);
    fillBandRows(plan.bandRows, params, layout, th);
    fillReflectionRows(plan, params, layout, th);
    return true;
}

bool paintStripMasks(FramePlan& plan, const SceneParams& params, const SceneFont* font, int first, int last)
{
    const FrameLayout& layout = plan.layout;
    const int floor = layout.floorRow;
    const int shift = layout.rimShift;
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
        if (!plan.mask.create(layout.width + shift, static_cast<int>(high - low)))
            return false;
        plan.maskTop = static_cast<int>(low);
        if (plan.rimSharesMask)
            plan.rimMask.release();
        else if (!plan.rimMask.create(layout.width, static_cast<int>(high - low)))
            return false;
        // The font may need memory of its own for its glyphs.
        if (plan.hasText) {
            const int x = saturateToInt(plan.stencilX + shift);
            font->paintMask(plan.mask, x, saturateToInt(std::int64_t { plan.stencilY } - low), params.text);
            if (!plan.rimSharesMask)
                font->paintMask(plan.rimMask, x, saturateToInt(std::int64_t { plan.rimY } - low), params.text);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace lumivex
