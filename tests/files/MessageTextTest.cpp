/*
 * Checks escapeControlCharacters against a table. Printable text, umlauts, backslashes and
 * well-formed UTF-8 of up to four bytes pass unchanged. C0 controls, DEL, UTF-8 encoded C1
 * controls, lone 8-bit bytes and each byte of an overlong, cut, surrogate or out-of-range sequence
 * come out as a backslash, an x and two lowercase hex digits.
 */
#include "files/MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivex {
namespace {

TEST(MessageText, ControlCharactersAreShownEscaped)
{
    // Each row pairs an input with its expected escaped form; name only labels a failure.
    const struct {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        { "plain", "Hintergrundbild \u201Egrund.png\u201C", "Hintergrundbild \u201Egrund.png\u201C" },
        { "umlauts and the sharp s", "Gr\u00F6\u00DFe \u00C4rger", "Gr\u00F6\u00DFe \u00C4rger" },
        { "a Windows path keeps its backslashes", "C:\\Bilder\\alt.bmp", "C:\\Bilder\\alt.bmp" },
        { "ESC and BEL", "a\x1b]0;Titel\x07z", "a\\x1b]0;Titel\\x07z" },
        { "a colour sequence", "\x1b[31mrot\x1b[0m", "\\x1b[31mrot\\x1b[0m" },
        { "line breaks and tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c" },
        { "zero byte", std::string("a\0b", 3), "a\\x00b" },
        { "DEL", "a\x7f", "a\\x7f" },
        { "C1 CSI as UTF-8", "a\xc2\x9b" "31m", "a\\xc2\\x9b31m" },
        { "C1 NEL and the last C1", "\xc2\x85\xc2\x9f", "\\xc2\\x85\\xc2\\x9f" },
        { "the first character after C1", "\xc2\xa0", "\xc2\xa0" },
        { "a lone 8-bit CSI", "a\x9b" "31m", "a\\x9b31m" },
        { "Windows-1252 bytes", "Gr\xf6\xdf" "e", "Gr\\xf6\\xdfe" },
        { "overlong ESC", "\xc0\x9b", "\\xc0\\x9b" },
        { "a cut sequence at the end", "a\xe2\x80", "a\\xe2\\x80" },
        { "surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80" },
        { "four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        { "past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        // Streaming the name into the failure message tells which row broke, since all rows run in
        // one test.
        EXPECT_EQ(escapeControlCharacters(c.text), c.shown) << c.name;
    }
}

} // namespace
} // namespace lumivex
