// The one XML writer: what its escaping makes of every kind of character, numbers with a
// fixed number of decimals, and elements nested as opened.

#include "vector/XmlWriter.h"

#include "core/ByteSink.h"

#include <gtest/gtest.h>

#include <clocale>

namespace lumivex {
namespace {

// Gives each parameterised case its own name, so a failing case reads as its name after the
// suite's.
template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& c)
{
    return c.param.name;
}

struct EscapeCase {
    const char* name;
    std::string text;
    std::string escaped;
};

// Prints only the name, so a failure shows the case's name and not its raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapedXmlTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapedXmlTest, GivesWhatXmlAllowsAndNothingElse)
{
    EXPECT_EQ(escapedXml(GetParam().text), GetParam().escaped);
}

// The controls case builds its input with an explicit length of 6 and appends the NUL on its own,
// since a literal would end at it; DEL is kept while the other controls are dropped.
INSTANTIATE_TEST_SUITE_P(Characters, EscapedXmlTest,
    testing::Values(EscapeCase { "markup", "a<b & \"c\" 'd'>", "a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;" },
        EscapeCase { "entities_are_text", "&amp;", "&amp;amp;" },
        EscapeCase { "white_space_kept", "a\tb\nc\rd", "a\tb\nc\rd" },
        EscapeCase { "controls_dropped", std::string("a\x01" "b\x1F" "c\x7F", 6) + std::string(1, '\0') + "d",
            "abc\x7F" "d" },
        EscapeCase { "non_characters_dropped", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "abc" },
        EscapeCase { "invalid_utf8_dropped", "a\xFF" "b\xC3" "c\xED\xA0\x80" "d", "abcd" },
        EscapeCase { "replacement_character_kept", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBD" "b" },
        EscapeCase { "right_to_left_mark_and_emoji_kept", "\xE2\x80\x8F\xF0\x9F\x98\x80\xD7\xA9",
            "\xE2\x80\x8F\xF0\x9F\x98\x80\xD7\xA9" }),
    nameOf<EscapeCase>);

TEST(FixedTest, WritesExactlyTheDecimalsAskedForInAnyLocale)
{
    // A locale with a decimal comma, where one is installed, must change nothing.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call fails and the checks run in the current locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(fixed(1.5, 2), "1.50");
    EXPECT_EQ(fixed(-2.25, 4), "-2.2500");
    EXPECT_EQ(fixed(123.456789, 4), "123.4568");
    // A negative value that rounds to zero is written without a minus sign.
    EXPECT_EQ(fixed(-0.00001, 3), "0.000");
    EXPECT_EQ(fixed(0.5 / 16, 6), "0.031250");
    EXPECT_EQ(fixed(7.0, 0), "7");
    EXPECT_EQ(fixed(1.0 / 0.0, 2), "0.00");
    // The saved name is a copy, because setlocale may overwrite the string it returned; restoring
    // it keeps the locale from leaking into later tests.
    std::setlocale(LC_NUMERIC, before.c_str());
}

class RefusingSink final : public ByteSink {
public:
    // Refuses every write, from the first byte on.
    bool write(const void*, std::size_t) override { return false; }
};

TEST(XmlWriterTest, NestsAsOpenedAndEscapesAttributesAndText)
{
    StringSink sink;
    XmlWriter xml(sink);
    xml.declaration();
    xml.open("svg");
    xml.attribute("id", "a\"b");
    xml.open("title");
    xml.text("x < y");
    xml.close();
    xml.open("g");
    xml.open("rect");
    xml.attribute("width", 2.0, 3);
    xml.close();
    xml.open("g");
    // An element opened with nothing inside closes as self-closing; finish then closes the still
    // open elements innermost first: the empty g, the outer g, then svg.
    xml.finish();
    EXPECT_TRUE(xml.ok());
    EXPECT_EQ(sink.bytes(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<svg id=\"a&quot;b\">\n<title>x &lt; y</title>\n<g>\n<rect width=\"2.000\"/>\n<g/>\n</g>\n</svg>\n");
}

TEST(XmlWriterTest, ASinkThatRefusesBytesIsTold)
{
    RefusingSink sink;
    XmlWriter xml(sink);
    xml.open("svg");
    xml.text("text");
    xml.finish();
    // Refused bytes are not an exception or a crash: the writer carries on and reports the failure
    // through ok().
    EXPECT_FALSE(xml.ok());
}

} // namespace
} // namespace lumivex
