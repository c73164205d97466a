/*
 * Streams XML into a ByteSink: open, attribute, text and close append escaped bytes to a buffer,
 * which is flushed to the sink once it reaches 64 KiB and again by finish(). A stack of open
 * element names lets close() write the matching end tag. m_inStartTag marks a start tag still
 * waiting for its ">", so attributes must follow open() before any text or child. After a failed
 * sink write every later put is dropped, and bytes left in the buffer reach the sink only through
 * finish().
 */
#include "vector/XmlWriter.h"

#include "core/Utf8.h"

#include <array>
#include <charconv>
#include <cmath>

namespace lumivex {

namespace {

constexpr std::size_t kBufferBytes = std::size_t { 64 } << 10;
// Elements down to this depth below the root (its children and theirs) each stand on a
// line of their own, for whoever reads the file; deeper ones run on. The breaks stand
// between elements only, never inside text.
constexpr std::size_t kLineDepth = 2;

bool allowedInXml(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

std::string fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        value = 0.0;
    std::array<char, 64> digits {};
    // to_chars never consults the locale. A value whose digits overflow the 64 chars (1e300 has
    // 301) reports an error and yields "0".
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
        std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "0";
    std::string out(digits.data(), end);
    // -0.000 is 0.000
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos)
        out.erase(0, 1);
    return out;
}

std::string escapedXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        // nextCodePoint moves pos past one code point, so start..pos are its original bytes,
        // copied unchanged by the default case.
        const char32_t c = nextCodePoint(text, pos);
        // Bytes that are not UTF-8 read as U+FFFD; an encoded U+FFFD itself is kept.
        if (c == kReplacementCharacter && pos - start == 1)
            continue;
        if (!allowedInXml(c))
            continue;
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

XmlWriter::XmlWriter(ByteSink& sink)
    : m_sink(sink)
{
    m_buffer.reserve(kBufferBytes);
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::declaration()
{
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

void XmlWriter::open(std::string_view name)
{
    // Passing true ends the parent's start tag with ">" and, for a shallow parent, a line break
    // before this child.
    endStartTag(true);
    put("<");
    put(name);
    m_open.emplace_back(name);
    m_inStartTag = true;
}

void XmlWriter::attribute(std::string_view name, std::string_view value)
{
    put(" ");
    put(name);
    put("=\"");
    put(escapedXml(value));
    put("\"");
}

void XmlWriter::attribute(std::string_view name, double value, int decimals)
{
    attribute(name, fixed(value, decimals));
}

void XmlWriter::text(std::string_view text)
{
    // Passing false keeps text directly after ">" with no break.
    endStartTag(false);
    put(escapedXml(text));
}

void XmlWriter::close()
{
    // With nothing open this returns at once, so extra calls write nothing.
    if (m_open.empty())
        return;
    if (m_inStartTag) {
        put("/>");
        m_inStartTag = false;
    } else {
        put("</");
        put(m_open.back());
        put(">");
    }
    m_open.pop_back();
    // After the pop, size is the parent's depth: a root child leaves 1 and a grandchild leaves 2,
    // so both get breaks, while deeper elements leave 3 and run on.
    if (m_open.size() <= kLineDepth)
        put("\n");
}

void XmlWriter::finish()
{
    while (!m_open.empty())
        close();
    flush();
}

void XmlWriter::endStartTag(bool beforeChild)
{
    if (m_inStartTag) {
        put(">");
        m_inStartTag = false;
        if (beforeChild && m_open.size() <= kLineDepth)
            put("\n");
    }
}

void XmlWriter::put(std::string_view bytes)
{
    if (!m_ok)
        return;
    m_buffer.append(bytes);
    if (m_buffer.size() >= kBufferBytes)
        flush();
}

void XmlWriter::flush()
{
    // The buffer is cleared even after a failure, so dropped output never piles up.
    if (m_ok && !m_buffer.empty() && !m_sink.write(m_buffer.data(), m_buffer.size()))
        m_ok = false;
    m_buffer.clear();
}

} // namespace lumivex
