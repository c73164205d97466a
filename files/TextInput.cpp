#include "files/TextInput.h"

#include "core/Utf8.h"

namespace lumivex {

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t start = pos;
        // U+FFFD itself is three bytes long; a malformed sequence reads as it from one.
        if (nextCodePoint(bytes, pos) == kReplacementCharacter && pos - start != 3)
            return false;
    }
    return true;
}

std::string cleanText(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        const char32_t c = nextCodePoint(bytes, pos);
        if (c == U'\r') {
            if (pos < bytes.size() && bytes[pos] == '\n')
                ++pos;
            out += '\n';
        } else if (c == U'\n' || !isControlCharacter(c)) {
            appendUtf8(out, c);
        }
    }
    return out;
}

void cutToLength(std::string& utf8, std::size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return;
    std::size_t end = maxBytes;
    // Back to the first byte of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0u) == 0x80u)
        --end;
    utf8.resize(end);
}

} // namespace lumivex
