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

// Nearest integer, ties to even, in 64 bits: row positions of lines far up a long text.
// NaN gives 0; values beyond +-2^62 are held there.
std::int64_t roundRows(double x)
{
    if (!(x == x))
        return 0;
    if (x >= 0x1p62 || x <= -0x1p62)
        return x > 0 ? std::int64_t { 1 } << 62 : -(std::int64_t { 1 } << 62);
    auto r = static_cast<std::int64_t>(x);
    if (static_cast<double>(r) > x)
        --r;
    const double fraction = x - static_cast<double>(r);
    if (fraction > 0.5 || (fraction == 0.5 && (r & 1) != 0))
        ++r;
    return r;
}

// The largest k in [0, count) with below(k) true, for a predicate that holds for a first
// run of k and not after it; count when it holds for all, and "none" (-1) for none.
template <typename Below>
std::int64_t lastWhere(std::int64_t count, Below below)
{
    std::int64_t low = 0;
    std::int64_t high = count; // below(k) for k < low; not for k >= high
    while (low < high) {
        const std::int64_t mid = low + (high - low) / 2;
        if (below(mid))
            low = mid + 1;
        else
            high = mid;
    }
    return low - 1;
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

// The colour of step i of the upper and of the lower band loop of a cell th high. Every
// line has the same steps, so with several lines each colour is worked out once and kept;
// a single line works each out where it is painted.
class BandColours {
public:
    BandColours(const SceneParams& params, int th, bool keep)
        : m_textColor(params.textColor)
        , m_lighten(lightenVector(params.textColor, params.brightnessUp))
        , m_darken(darkenVector(params.textColor, params.brightnessDown))
        , m_th(th)
    {
        if (!keep || th <= 0)
            return;
        try {
            m_upper.assign(static_cast<std::size_t>(th / 2) + 1, kUnknown);
            m_lower.assign(static_cast<std::size_t>(th / 2) + 1, kUnknown);
        } catch (const std::bad_alloc&) {
            m_upper.clear(); // worked out each time instead
            m_lower.clear();
        }
    }

    PackedColor upper(std::int64_t i) { return kept(m_upper, i, [&] { return upperBandColor(i, m_th, m_textColor, m_lighten); }); }
    PackedColor lower(std::int64_t i) { return kept(m_lower, i, [&] { return lowerBandColor(i, m_th, m_textColor, m_darken); }); }

private:
    // No band colour has this value: its channels are clamped, so its top byte is 0.
    static constexpr PackedColor kUnknown = 0xFFFFFFFFu;

    template <typename Work>
    static PackedColor kept(std::vector<PackedColor>& table, std::int64_t i, Work work)
    {
        if (i < 0 || static_cast<std::size_t>(i) >= table.size())
            return work();
        PackedColor& colour = table[static_cast<std::size_t>(i)];
        if (colour == kUnknown)
            colour = work();
        return colour;
    }

    PackedColor m_textColor;
    PackedColor m_lighten;
    PackedColor m_darken;
    int m_th;
    std::vector<PackedColor> m_upper;
    std::vector<PackedColor> m_lower;
};

// The glass band colour of every text row: for each line, the upper loop, then the
// lower loop over it. The lines go from the first to the last, so that where the cells of
// closely spaced lines share rows, the lower line's bands are the ones seen there, as its
// glyphs are painted over the upper line's.
void fillBandRows(const FramePlan& plan, std::vector<PackedColor>& table, const SceneParams& params,
    const FrameLayout& layout, int th, BandColours& colours)
{
    std::fill(table.begin(), table.end(), PackedColor { 0 });
    if (th <= 0)
        return;
    const int rows = static_cast<int>(table.size());
    const std::int64_t half = th / 2;
    const double cellTop = static_cast<double>(layout.floorRow) - static_cast<double>(th) * params.textElevation;
    const double middle = cellTop + th / 2.0;

    // Line k lines up paints the last line's rows lineOffset(k) higher. Only the lines
    // whose rows can reach the table are painted, from the highest of them down.
    const auto lines = static_cast<std::int64_t>(std::max<std::size_t>(plan.lineCount(), 1));
    const auto reaches = [&](std::int64_t k) {
        return cellTop - static_cast<double>(plan.lineOffset(static_cast<std::size_t>(k))) + th + 2.0 > 0.0;
    };
    for (std::int64_t k = lastWhere(lines, reaches); k >= 0; --k) {
        const std::int64_t offset = plan.lineOffset(static_cast<std::size_t>(k));
        const double top = cellTop - static_cast<double>(offset);
        if (top - 2.0 >= rows)
            break; // this line and every later one lie below the table
        const StepRange upper = stepsOnLayer(top, +1, half, rows);
        for (std::int64_t i = upper.first; i <= upper.last; ++i)
            setRow(table, roundRows(cellTop + static_cast<double>(i)) - offset, colours.upper(i));

        const StepRange lower = stepsOnLayer(middle - static_cast<double>(offset), +1, half, rows);
        for (std::int64_t i = lower.first; i <= lower.last; ++i)
            setRow(table, roundRows(middle + static_cast<double>(i)) - offset, colours.lower(i));
    }
}

// The reflection colour of every row of the reflection: for each line, from the last
// (nearest the floor) up, the mirror of its lower bands, then of its upper bands, the
// fade growing by one step per step of either loop and running on from line to line,
// one step more for every row between two lines' cells. Steps whose row lies off the
// layer only advance the fade. Where two lines' mirrored rows meet, the nearer line's
// are kept, as above the floor. `alphaTable`, when not empty, gets the premultiplied
// band colours with alpha 1 - fade of a transparent frame.
void fillReflectionRows(FramePlan& plan, const SceneParams& params, const FrameLayout& layout, int th,
    BandColours& colours)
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
    const float step = layout.fadeStep;
    float fade = 0.0f;
    // Rows up to this one belong to a nearer line.
    std::int64_t nearerEnd = std::numeric_limits<std::int64_t>::min();
    std::int64_t offset = 0;

    auto paint = [&](PackedColor band, double rowReal) {
        const std::int64_t y = roundRows(rowReal) + offset;
        if (y <= nearerEnd)
            return;
        const std::int32_t frameRow = saturateToInt(roundRows(rowReal + h) + offset);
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
    const double lowerBase = lift - th / 2.0;
    const std::size_t lines = std::max<std::size_t>(plan.lineCount(), 1);

    for (std::size_t k = 0; k < lines; ++k) {
        if (k > 0) {
            const std::int64_t next = plan.lineOffset(k);
            // One step for every row between the two lines' cells.
            fade = advancedFade(fade, step, std::max<std::int64_t>(0, next - offset - th));
            nearerEnd = std::max(nearerEnd, roundRows(lift) + offset);
            offset = next;
        }
        // This line's rows begin below the table: so do every later line's.
        if (roundRows(lowerBase - static_cast<double>(half)) + offset > rows + 1)
            break;
        // First loop: row th*e - th/2.0 - i, i counting down from half to 0.
        StepRange range = stepsOnLayer(lowerBase + static_cast<double>(offset), -1, half, rows);
        if (range.first > range.last) {
            fade = advancedFade(fade, step, half + 1);
        } else {
            fade = advancedFade(fade, step, half - range.last);
            for (std::int64_t i = range.last; i >= range.first; --i) {
                fade = advanceFade(fade, step);
                paint(colours.lower(i), lowerBase - static_cast<double>(i));
            }
            fade = advancedFade(fade, step, range.first);
        }

        // Second loop: row th*e - i, the fade carried on.
        range = stepsOnLayer(lift + static_cast<double>(offset), -1, half, rows);
        if (range.first > range.last) {
            fade = advancedFade(fade, step, half + 1);
            continue;
        }
        fade = advancedFade(fade, step, half - range.last);
        for (std::int64_t i = range.last; i >= range.first; --i) {
            fade = advanceFade(fade, step);
            paint(colours.upper(i), lift - static_cast<double>(i));
        }
        // The steps after the last row on the layer: the line above carries them on.
        fade = advancedFade(fade, step, range.first);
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
    text.reset();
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

std::int64_t FramePlan::lineOffset(std::size_t linesUp) const
{
    if (linesUp == 0)
        return 0;
    return roundRows(static_cast<double>(linesUp) * lineSpacing * static_cast<double>(cellHeight));
}

std::int64_t FramePlan::lineLeft(std::size_t line) const
{
    const std::int64_t width = text && line < text->lineWidths.size() ? text->lineWidths[line] : 0;
    switch (alignment) {
    case TextAlignment::Left:
        return stencilX;
    case TextAlignment::Right:
        return stencilX + textWidth - width;
    case TextAlignment::Centre:
        break;
    }
    return stencilX + (textWidth - width) / 2;
}

FramePlan::LineRange FramePlan::linesReaching(std::int64_t top, std::int64_t bottom) const
{
    const auto count = static_cast<std::int64_t>(lineCount());
    if (count == 0 || top >= bottom)
        return {};
    // Line tops never decrease from one line to the next.
    const std::int64_t above = text->inkAbove;
    const std::int64_t below = text->inkBelow + cellHeight;
    const std::int64_t first
        = lastWhere(count, [&](std::int64_t i) { return lineTop(static_cast<std::size_t>(i)) + below <= top; }) + 1;
    const std::int64_t last
        = lastWhere(count, [&](std::int64_t i) { return lineTop(static_cast<std::size_t>(i)) - above < bottom; }) + 1;
    if (first >= last)
        return {};
    return { static_cast<std::size_t>(first), static_cast<std::size_t>(last) };
}

void markLines(TextMask& mask, const FramePlan& plan, const SceneFont& font, std::int64_t dx, std::int64_t dy)
{
    if (!plan.hasText || !mask.valid())
        return;
    const FramePlan::LineRange lines = plan.linesReaching(-dy, std::int64_t { mask.height() } - dy);
    for (std::size_t line = lines.first; line < lines.last; ++line)
        font.paintLine(mask, *plan.text, line, plan.lineLeft(line) + dx, plan.lineTop(line) + dy);
}

bool planFrame(FramePlan& plan, const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    plan.layout = layout;
    // Where the text stands: the last line's cell at (centre - tw/2, round(floor - th*e)),
    // its rim rimShift right and round(floor - th*e - rimShift) high; tw is the widest
    // line's advance.
    plan.hasText = font && !params.text.empty();
    const int th = cellHeight(font, params.text);
    plan.text.reset();
    plan.alignment = textAlignmentOf(params.textAlignment);
    plan.lineSpacing = heldLineSpacing(params.lineSpacing);
    std::int64_t tw = 0;
    if (plan.hasText) {
        try {
            plan.text = font->setText(params.text, typographyOf(params));
        } catch (const std::bad_alloc&) {
            plan.release();
            return false;
        }
        tw = plan.text->widest;
    }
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
    BandColours colours(params, th, plan.lineCount() > 1);
    fillBandRows(plan, plan.bandRows, params, layout, th, colours);
    fillReflectionRows(plan, params, layout, th, colours);
    return true;
}

bool paintStripMasks(FramePlan& plan, const SceneFont* font, int first, int last)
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
        if (plan.hasText && font) {
            markLines(plan.mask, plan, *font, shift, -low);
            if (!plan.rimSharesMask)
                markLines(plan.rimMask, plan, *font, shift, std::int64_t { plan.rimY } - plan.stencilY - low);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace lumivex
