/*
 * Copies text byte by byte, keeping printable ASCII and well-formed UTF-8 and writing every other
 * byte as a lowercase \xHH escape. sequenceLength decides which multi-byte runs are well formed.
 * escapeControlCharacters also escapes the two-byte C1 range, which is well formed but acted on by
 * terminals.
 */
#include "files/MessageText.h"

#include <cstddef>

namespace lumivex {

namespace {

// High nibble first, then low: the byte 0x1B becomes "\x1b".
void appendEscaped(std::string& out, unsigned char byte)
{
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at the front of `text` (two to four
// bytes, no overlong form, no surrogate, nothing past U+10FFFF), or 0.
std::size_t sequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // The range is narrowed for four leads. E0 starts at A0 and F0 at 90, which rules out overlong
    // forms. ED stops at 9F, which rules out surrogates. F4 stops at 8F, so nothing passes
    // U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, the overlong leads C0 and C1, and F5 to FF never start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is malformed. The size test comes first, so no
    // byte past the end is read.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string escapeControlCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F)
                appendEscaped(out, byte);
            else
                out += static_cast<char>(byte);
            ++at;
            continue;
        }
        // "C3 A4" (ä) is copied whole, and "C2 9B" is escaped as two bytes. In "C3 41" only C3 is
        // escaped; scanning resumes at 41, so the "A" is kept.
        const std::size_t length = sequenceLength(text.substr(at));
        // U+0080 to U+009F are C2 80 to C2 9F.
        const bool control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if (length == 0 || control) {
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < bytes; ++k)
                appendEscaped(out, static_cast<unsigned char>(text[at + k]));
            at += bytes;
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

} // namespace lumivex
