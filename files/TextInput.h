#pragma once
// Texts that come from outside the program (a settings file's UTF-8 field, the command
// line, a text file) made into texts the record holds: UTF-8, lines separated by LF, no
// other control character. Any thread may call these; they keep no state.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivex {

// Whether `bytes` are well-formed UTF-8 (no stray continuation byte, overlong form,
// surrogate, value above U+10FFFF or cut sequence).
bool isValidUtf8(std::string_view bytes);

// Whether a code point is a control character: U+0000 to U+001F and U+007F to U+009F.
constexpr bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// `bytes` as a text the record holds: a malformed sequence reads as U+FFFD; CR LF, and CR
// alone (as old Mac files end their lines), become LF; every other control character but
// LF is left out (a tab, a zero byte, an escape sequence's ESC, NEL and the other C1
// controls).
std::string cleanText(std::string_view bytes);

// Cuts well-formed UTF-8 to at most maxBytes, at the start of a character.
void cutToLength(std::string& utf8, std::size_t maxBytes);

} // namespace lumivex
