/*
 * Puts German texts into the current language. A text is looked up in the English tables, which
 * are sorted once by German key, and then its placeholders are filled; quotes, lists and decimals
 * are also worded for the language. While German is set, inLanguage returns before the tables are
 * sorted, so texts come back unchanged.
 */
#include "texts/UserText.h"

#include "texts/EnglishTexts.h"
#include "texts/Language.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

namespace lumivex {

namespace {

// The English tables sorted by their German key, made once (a thread-safe static).
const std::vector<TextPair>& sortedEnglish()
{
    static const std::vector<TextPair> sorted = [] {
        const std::span<const TextPair> all = englishTexts();
        std::vector<TextPair> pairs(all.begin(), all.end());
        // stable_sort keeps entries with equal German keys in joined order, so lower_bound finds
        // the first of them.
        std::stable_sort(pairs.begin(), pairs.end(),
            [](const TextPair& a, const TextPair& b) { return a.german < b.german; });
        return pairs;
    }();
    return sorted;
}

std::string_view inLanguage(std::string_view german)
{
    if (textLanguage() == Language::German)
        return german;
    const std::vector<TextPair>& pairs = sortedEnglish();
    const auto found = std::lower_bound(pairs.begin(), pairs.end(), german,
        [](const TextPair& pair, std::string_view key) { return pair.german < key; });
    // A missing key, or one whose English is empty, falls back to the German text.
    if (found == pairs.end() || found->german != german || found->english.empty())
        return german;
    return found->english;
}

} // namespace

std::string userText(std::string_view german)
{
    return std::string(inLanguage(german));
}

std::string userText(std::string_view german, std::initializer_list<std::string_view> arguments)
{
    return fillPlaceholders(inLanguage(german), std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

std::string fillPlaceholders(std::string_view pattern, std::span<const std::string_view> arguments)
{
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char c = pattern[at];
        // Only `%1` to `%9` are placeholders, each a single digit. A `%` before anything else, or
        // a placeholder without an argument, is copied literally: "%3" with two arguments stays
        // "%3".
        if (c == '%' && at + 1 < pattern.size() && pattern[at + 1] >= '1' && pattern[at + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(pattern[at + 1] - '1');
            if (index < arguments.size()) {
                out += arguments[index];
                // This skips the digit. The argument's text is not scanned again, so a "%1" inside
                // an argument is copied as it stands.
                ++at;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string quotedText(std::string_view text)
{
    const bool german = textLanguage() == Language::German;
    std::string out = german ? "\u201E" : "\u201C";
    out += text;
    out += german ? "\u201C" : "\u201D";
    return out;
}

std::string listText(std::span<const std::string> items, Conjunction conjunction)
{
    const bool german = textLanguage() == Language::German;
    const char* word = conjunction == Conjunction::And ? (german ? " und " : " and ") : (german ? " oder " : " or ");
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // Every separator is a comma except the last, which is the conjunction: {"a","b","c"}
        // gives "a, b and c", two items give "a and b", one item stays as it is, and none gives
        // "".
        if (k > 0)
            out += k + 1 == items.size() ? word : ", ";
        out += items[k];
    }
    return out;
}

std::string readerDecimal(double value, int decimals)
{
    // to_chars, not printf: the C locale's decimal mark is no business of these texts.
    std::array<char, 400> digits {};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
        std::chars_format::fixed, std::clamp(decimals, 0, 9));
    // If to_chars fails, the text is "0".
    std::string out = error == std::errc {} ? std::string(digits.data(), end) : std::string("0");
    if (textLanguage() == Language::German)
        std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

} // namespace lumivex
