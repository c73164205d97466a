#pragma once
// The one writer of XML (the SVG picture): elements, attributes and text, streamed into a
// ByteSink through a buffer. Escaping happens here and nowhere else: &, <, >, " and ' in
// attribute values and text become entities, and characters XML 1.0 does not allow
// (controls but tab, line feed and carriage return, U+FFFE, U+FFFF, and bytes that are not
// UTF-8) are dropped, so any text gives a well-formed file. Names are the caller's
// constants and are written as they are.
//
// Numbers are written in the C locale with a fixed number of decimals (fixed()), so a
// number takes as many bytes whatever the locale, and as many at any scale of the picture
// as long as its whole part has as many digits.

#include "core/ByteSink.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

// `value` with exactly `decimals` decimals, "-" only before a number that is not 0.
std::string fixed(double value, int decimals);

// `text` with XML's five special characters as entities and the characters XML 1.0
// forbids left out (invalid UTF-8 counts as such).
std::string escapedXml(std::string_view text);

class XmlWriter {
public:
    explicit XmlWriter(ByteSink& sink);
    ~XmlWriter();
    XmlWriter(const XmlWriter&) = delete;
    XmlWriter& operator=(const XmlWriter&) = delete;

    // The XML declaration (UTF-8).
    void declaration();
    // <name, closed by the first text, child or end.
    void open(std::string_view name);
    // name="value" on the element just opened.
    void attribute(std::string_view name, std::string_view value);
    void attribute(std::string_view name, double value, int decimals);
    void text(std::string_view text);
    // </name>, or /> for an element without content.
    void close();
    // Closes what is open and hands the rest of the buffer to the sink.
    void finish();

    // False once the sink refused bytes; everything after that is dropped.
    bool ok() const { return m_ok; }

private:
    void put(std::string_view bytes);
    void endStartTag(bool beforeChild);
    void flush();

    ByteSink& m_sink;
    std::string m_buffer;
    std::vector<std::string> m_open;
    bool m_inStartTag = false;
    bool m_ok = true;
};

} // namespace lumivex
