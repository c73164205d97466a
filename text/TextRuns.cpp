// Grapheme clusters, bidi levels and scripts of a line, for the shaper.

#include "TextRuns.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <new>

namespace lumivex {

// This is a fixed list of code points and ranges tested in one expression; no Unicode table is
// consulted.
bool isDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5)
        || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0
        || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)
        || (c >= 0xE0000 && c <= 0xE0FFF);
}

namespace {

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;

// graphemeStarts counts these in a row to pair them.
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Hangul jamo: leading consonants, vowels, trailing consonants and precomposed
// syllables with (LVT) or without (LV) a trailing consonant.
enum class Jamo { None, L, V, T, LV, LVT };

Jamo jamoOf(char32_t c)
{
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
        return Jamo::L;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
        return Jamo::V;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
        return Jamo::T;
    // A syllable is LV when its offset from the block's first code point is a multiple of 28:
    // 0xAC00 gives offset 0 and LV, 0xAC01 gives 1 and LVT, 0xAC1C gives 28 and LV.
    if (c >= 0xAC00 && c <= 0xD7A3)
        return (c - 0xAC00) % 28 == 0 ? Jamo::LV : Jamo::LVT;
    return Jamo::None;
}

// These are the pairs that stay in one syllable: L before L, V, LV or LVT; V or LV before V or T;
// T or LVT before T. Every other pair, including one with None on either side, breaks the cluster.
bool jamoJoins(Jamo before, Jamo after)
{
    switch (before) {
    case Jamo::L:
        return after == Jamo::L || after == Jamo::V || after == Jamo::LV || after == Jamo::LVT;
    case Jamo::V:
    case Jamo::LV:
        return after == Jamo::V || after == Jamo::T;
    case Jamo::T:
    case Jamo::LVT:
        return after == Jamo::T;
    case Jamo::None:
        break;
    }
    return false;
}

// A control or separator on either side of a position keeps it a cluster start in graphemeStarts.
bool isControl(hb_unicode_general_category_t category)
{
    return category == HB_UNICODE_GENERAL_CATEGORY_CONTROL || category == HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR
        || category == HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR;
}

// These characters attach to whatever character precedes them, provided neither side is a control.
bool extendsCluster(char32_t c, hb_unicode_general_category_t category)
{
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK
        || category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK
        || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK || c == kZeroWidthJoiner || c == kZeroWidthNonJoiner
        || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) // variation selectors
        || (c >= 0x1F3FB && c <= 0x1F3FF)                                   // emoji modifiers
        || (c >= 0xE0020 && c <= 0xE007F);                                  // tags
}

} // namespace

std::vector<std::uint8_t> graphemeStarts(std::u32string_view line)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    // Every position begins as a start and the loop only clears flags, so an empty line gives an
    // empty vector. The `i > 0` guard keeps `starts[0]` set.
    std::vector<std::uint8_t> starts(line.size(), 1);
    hb_unicode_general_category_t before = HB_UNICODE_GENERAL_CATEGORY_CONTROL;
    std::size_t regionalRun = 0; // regional indicators in a row up to here
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char32_t c = line[i];
        const hb_unicode_general_category_t category = hb_unicode_general_category(unicode, c);
        // regionalRun counts the regional indicators ending at `i`, and an even count marks the
        // second of a pair. Four in a row count 1, 2, 3, 4 and give starts 1, 0, 1, 0: two
        // clusters of two.
        regionalRun = isRegionalIndicator(c) ? regionalRun + 1 : 0;
        if (i > 0 && !isControl(before) && !isControl(category)) {
            const char32_t previous = line[i - 1];
            // a joiner joins pictographs (emoji sequences), nothing else
            const bool joined = previous == kZeroWidthJoiner && category == HB_UNICODE_GENERAL_CATEGORY_OTHER_SYMBOL;
            // Each rule compares only with the character just before. A mark after a control
            // therefore still starts its own cluster, because the guard above fails.
            if (extendsCluster(c, category) || joined || jamoJoins(jamoOf(previous), jamoOf(c))
                || (regionalRun > 0 && regionalRun % 2 == 0))
                starts[i] = 0;
        }
        before = category;
    }
    return starts;
}

std::vector<std::uint8_t> bidiLevels(std::u32string_view line)
{
    const auto n = static_cast<FriBidiStrIndex>(line.size());
    std::vector<std::uint8_t> result(line.size(), 0);
    if (n == 0)
        return result;
    // a line without right-to-left characters, Arabic numbers or explicit directions
    // is one left-to-right run: the algorithm would give every character level 0
    const auto needsBidi = [](char32_t c) {
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_ARABIC(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type);
    };
    // This fast path returns all zeros and skips FriBidi entirely.
    if (std::none_of(line.begin(), line.end(), needsBidi))
        return result;
    static_assert(sizeof(FriBidiChar) == sizeof(char32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(line.data());
    std::vector<FriBidiCharType> types(line.size());
    std::vector<FriBidiBracketType> brackets(line.size());
    std::vector<FriBidiLevel> levels(line.size());
    fribidi_get_bidi_types(chars, n, types.data());
    fribidi_get_bracket_types(chars, n, types.data(), brackets.data());
    // FRIBIDI_PAR_ON lets FriBidi pick the direction, which it writes back here; reorder_line then
    // needs it.
    FriBidiParType direction = FRIBIDI_PAR_ON; // from the first strong character
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()) == 0)
        throw std::bad_alloc();
    // L1 for the white space at the line's end; the reordering itself is the caller's
    if (fribidi_reorder_line(0, types.data(), n, 0, direction, levels.data(), nullptr, nullptr) == 0)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < line.size(); ++i)
        result[i] = static_cast<std::uint8_t>(std::max<FriBidiLevel>(levels[i], 0));
    return result;
}

std::vector<std::size_t> visualOrder(const std::vector<std::uint8_t>& runLevels)
{
    std::vector<std::size_t> order(runLevels.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (runLevels.empty())
        return order;
    std::uint8_t highest = 0;
    // With no odd level, lowestOdd stays 255 and the loop below only runs when some level is 255.
    // All-even levels keep the logical order.
    std::uint8_t lowestOdd = 255;
    for (const std::uint8_t level : runLevels) {
        highest = std::max(highest, level);
        if (level % 2)
            lowestOdd = std::min(lowestOdd, level);
    }
    // from the highest level down to the lowest odd one, every sequence of runs at that
    // level or above is reversed
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t i = 0; i < order.size();) {
            // Levels are read through `order`, since earlier passes have already moved runs.
            if (runLevels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < order.size() && runLevels[order[end]] >= level)
                ++end;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    }
    return order;
}

std::vector<std::uint32_t> resolvedScripts(std::u32string_view line)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    // A line without any real script stays entirely COMMON.
    std::vector<std::uint32_t> scripts(line.size(), HB_SCRIPT_COMMON);
    const auto isReal = [](hb_script_t s) {
        return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
    };
    // INVALID means no real script has been seen yet.
    hb_script_t current = HB_SCRIPT_INVALID;
    std::size_t leading = 0; // characters before the first real script
    for (std::size_t i = 0; i < line.size(); ++i) {
        const hb_script_t s = hb_unicode_script(unicode, line[i]);
        if (isReal(s)) {
            if (current == HB_SCRIPT_INVALID) {
                // Leading common characters are back-filled with the first real script. In "(Ω)",
                // the "(" becomes Greek here and the ")" takes Greek from `current`.
                for (std::size_t j = 0; j < leading; ++j)
                    scripts[j] = s;
            }
            current = s;
        } else if (current == HB_SCRIPT_INVALID) {
            ++leading;
            // Leading characters are left unwritten until the first real script back-fills them.
            continue;
        }
        scripts[i] = current;
    }
    return scripts;
}

} // namespace lumivex
