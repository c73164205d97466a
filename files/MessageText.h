#pragma once
// Text from outside (a path in a settings file, an argument) on its way into a message
// for a terminal. Any thread.

#include <string>
#include <string_view>

namespace lumivex {

// `text` with every character that a terminal would act on instead of showing shown
// as escapes of its bytes ("\x1b" for ESC): the C0 controls (line breaks and tabs too),
// DEL, the C1 controls U+0080 to U+009F ("\xc2\x9b"), and bytes that are not part of
// well-formed UTF-8 (a terminal set to an 8-bit code takes 0x9B as a control). Other
// characters, umlauts among them, and the backslash stay as they are.
std::string escapeControlCharacters(std::string_view text);

} // namespace lumivex
