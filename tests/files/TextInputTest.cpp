// Texts from outside: which bytes are UTF-8, what a text the record holds keeps of them,
// and cutting a text at a character's start.

#include "files/TextInput.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivex {
namespace {

// Validity here concerns only the encoding, so NUL, tab and other controls count as well formed.
// Stray continuation bytes, cut sequences, overlong forms, surrogates, code points above U+10FFFF
// and single-byte Latin text such as FC DF are all refused.
TEST(TextInput, WellFormedUtf8)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII with controls", std::string("a\tb\0\n\r", 6), true },
        { "two, three and four bytes", "\u00E9\u20AC\U0001F600", true },
        { "the replacement character", "\uFFFD", true },
        { "the last code point", "\U0010FFFF", true },
        { "a stray continuation byte", "a\x80", false },
        { "a cut sequence", "\xE2\x82", false },
        { "an overlong form", "\xC0\xAF", false },
        { "a surrogate", "\xED\xA0\x80", false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "Windows-1252", "Gr\xFC\xDF" "e", false },
        { "FF", "\xFF", false },
    };
    // Each case's name is streamed into the failure so a failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
}

// Every line-end form becomes one LF, so LF CR is two line ends. C0 controls (tab included), DEL
// and C1 controls are dropped, but printable neighbours such as NBSP, zero-width space and U+2028
// stay. Each malformed byte becomes its own U+FFFD, so "a\xFF\xC0\xAF" gives three.
TEST(TextInput, CleanTextKeepsLinesAndLeavesOutControls)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        { "any character", "\u0141\u00F3d\u017A \u05E9 \U0001F600 e\u0301", "\u0141\u00F3d\u017A \u05E9 \U0001F600 e\u0301" },
        { "LF", "a\nb\n", "a\nb\n" },
        { "CR LF", "a\r\nb\r\n", "a\nb\n" },
        { "CR alone", "a\rb\r", "a\nb\n" },
        { "LF CR", "a\n\rb", "a\n\nb" },
        { "C0 controls", std::string("\0\x01\t\x0B\x0C\x1B\x1F" "a", 8), "a" },
        { "DEL and C1 controls", "\x7F\u0080\u0085\u009Fb", "b" },
        { "characters next to them stay", "\u00A0\u200B\u2028", "\u00A0\u200B\u2028" },
        { "malformed bytes", "a\xFF\xC0\xAF", "a\uFFFD\uFFFD\uFFFD" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanText(c.bytes), c.text) << c.name;
}

TEST(TextInput, CutToLengthEndsAtACharactersStart)
{
    struct Case {
        std::string text;
        std::size_t max;
        std::string cut;
    };
    const Case cases[] = {
        { "abc", 5, "abc" },
        { "abc", 3, "abc" },
        { "abc", 2, "ab" },
        { "a\u00E9", 2, "a" },
        { "a\u00E9", 3, "a\u00E9" },
        { "\U0001F600\U0001F600", 7, "\U0001F600" },
        { "\U0001F600", 3, "" },
        { "abc", 0, "" },
    };
    for (const Case& c : cases) {
        // cutToLength changes its argument in place, and the case is const, so it works on a copy.
        std::string text = c.text;
        cutToLength(text, c.max);
        EXPECT_EQ(text, c.cut) << c.text << " to " << c.max;
    }
}

} // namespace
} // namespace lumivex
