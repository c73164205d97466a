/*
 * Gives every font a serial from one process-wide atomic counter and turns the scene's settings
 * into the typography a font sets with. The measuring and painting helpers set the text at the
 * default typography through the font's own setText, then work one line at a time through
 * paintLine, with one cellHeight() between line tops. fontEmHeight rounds a point size to an em
 * height in pixels.
 */
#include "SceneFont.h"

#include "Limits.h"
#include "SceneParams.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace lumivex {

namespace {
// Pre-incremented by each constructor, so the first font's serial is 1 and none gets the counter's
// start value 0.
std::atomic<std::uint64_t> fontSerials { 0 };
} // namespace

SceneFont::SceneFont()
    : m_serial(++fontSerials)
{
}

Typography typographyOf(const SceneParams& params)
{
    // Letter spacing is held to the limits, and any stored kerning value other than 0 turns
    // kerning on, not only 1.
    return { std::clamp(params.letterSpacing, kMinLetterSpacing, kMaxLetterSpacing), params.kerning != 0 };
}

TextSize SceneFont::measureText(std::string_view text) const
{
    if (text.empty())
        return {};
    const std::shared_ptr<const SetText> set = setText(text, {});
    const std::int64_t widest = set->widest;
    // Formed in 64 bits and then capped at INT_MAX. The widest line is clamped to 0..INT_MAX, so a
    // negative width reads as 0.
    const std::int64_t height = static_cast<std::int64_t>(cellHeight()) * static_cast<std::int64_t>(set->lineWidths.size());
    return { static_cast<int>(std::clamp<std::int64_t>(widest, 0, INT_MAX)), static_cast<int>(std::min<std::int64_t>(height, INT_MAX)) };
}

void SceneFont::paintText(Layer& layer, int x, int y, std::string_view text, PackedColor color) const
{
    if (text.empty())
        return;
    const std::shared_ptr<const SetText> set = setText(text, {});
    for (std::size_t line = 0; line < set->lineWidths.size(); ++line)
        paintLine(layer, *set, line, x, std::int64_t { y } + static_cast<std::int64_t>(line) * cellHeight(), color);
}

void SceneFont::paintMask(TextMask& mask, int x, int y, std::string_view text) const
{
    if (text.empty())
        return;
    const std::shared_ptr<const SetText> set = setText(text, {});
    for (std::size_t line = 0; line < set->lineWidths.size(); ++line)
        paintLine(mask, *set, line, x, std::int64_t { y } + static_cast<std::int64_t>(line) * cellHeight());
}

std::int64_t fontEmHeight(std::int32_t fontSize, int dpiY)
{
    const std::int64_t size4 = static_cast<std::int64_t>(fontSize) * 4;
    std::int64_t num = 0;
    // size4 cannot overflow, since 4 times a 32-bit value fits in 64 bits. When the product
    // overflows, the result saturates toward the product's sign.
    if (__builtin_mul_overflow(size4, static_cast<std::int64_t>(dpiY), &num))
        return ((size4 < 0) != (dpiY < 0)) ? INT64_MIN / 72 : INT64_MAX / 72;
    std::int64_t q = num / 72;
    const std::int64_t r = num % 72;
    // Rounds halves away from zero. Size 30 at 96 dpi gives 11520 / 72 = 160 exactly. A num of 36
    // gives q 0 and r 36, which rounds to 1. A num of -36 rounds to -1.
    if (2 * (r < 0 ? -r : r) >= 72)
        q += (num < 0) ? -1 : 1;
    return q;
}

} // namespace lumivex
