// Every field of the record as text: a value in range set and read back, the range's edges
// taken and the values just past them refused with a message that names the field, the
// other forms a value may take, the record after a settings file, and the field list.

#include "jobs/FieldText.h"

#include "core/Limits.h"
#include "files/MessageText.h"
#include "files/SettingsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumivex {
namespace {

// The shortest fixed text of a float, written here with to_chars on its own.
std::string shortest(float value)
{
    // With no precision given, to_chars in fixed format writes the shortest digits that read back
    // as the same float. An error code other than success fails the test instead of passing
    // silently.
    std::array<char, 128> digits {};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
    EXPECT_EQ(error, std::errc {});
    return std::string(digits.data(), end);
}

// These give the nearest float past an edge, the smallest value a range check must refuse. For
// example, justAbove(2.0f) is the float just above 2, whose shortest text is "2.0000002".
std::string justAbove(float value) { return shortest(std::nextafter(value, std::numeric_limits<float>::infinity())); }
std::string justBelow(float value) { return shortest(std::nextafter(value, -std::numeric_limits<float>::infinity())); }

std::string letters(std::size_t count) { return std::string(count, 'a'); }

// The reflection slider's far end, 10 ^ (150 / 100 - 3) rounded to float.
const float kFarFadeStep = static_cast<float>(std::pow(10.0, static_cast<double>(-1.5f)));

// The value is put between „ and “ with its control characters escaped. The tests look for exactly
// this text in messages.
std::string quotedInMessage(const std::string& value) { return "\u201E" + escapeControlCharacters(value) + "\u201C"; }

// Each case describes one field and drives the parameterized EveryField tests.
struct FieldCase {
    std::string name;
    std::string good;     // in range and off the default
    std::string goodText; // what fieldText gives for it
    std::vector<std::string> edges;   // taken, and read back as they are
    std::vector<std::string> refused; // just past the edges, and other forms
    std::string hint;                 // what every refusal says of the range
};

// gtest prints a parameter with this function, so a failing case shows its field name instead of
// raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

std::vector<FieldCase> fieldCases()
{
    // The size bounds come from kMaxPreviewSide, so the cases follow the limit if it changes.
    const std::string side = std::to_string(kMaxPreviewSide);
    const std::string pastSide = std::to_string(kMaxPreviewSide + 1);
    // Colours are six hex digits, and these are both ends of that range.
    const std::vector<std::string> colourEdges { "000000", "FFFFFF" };
    const std::string colourHint = "Blau, Gr\u00FCn, Rot";
    // The empty text and the longest allowed text are both taken.
    const std::vector<std::string> textEdges { "", letters(kMaxTextBytes) };
    // Some rows check edges of parsing rather than range. "2147483648" is one past the 32-bit int
    // maximum, so it is refused instead of wrapping. "abcdef" reads back uppercase. fontStyle
    // takes sums of 4, 8, 16, 256 and 512, so 796 = 512+256+16+8+4 is an edge, while 797 and the
    // single bits 1, 2, 32 and 1024 are refused. An empty fontName is refused, but an empty image
    // path is taken.
    return {
        { "width", "1234", "1234", { "1", side }, { "0", pastSide, "-1", "+5", " 5", "5 ", "12.0", "0x10", "", "2147483648" },
            "1 bis " + side },
        { "height", "300", "300", { "1", side }, { "0", pastSide, "1e3", "-0", "3OO" }, "1 bis " + side },
        { "backgroundTop", "abcdef", "ABCDEF", colourEdges, { "rot", "12345", "1234567", "#12345", "12345G", "0x1234", " 12345", "" },
            colourHint },
        { "backgroundBottom", "0000FF", "0000FF", colourEdges, { "FFFFFFF", "00 00F", "-00001" }, colourHint },
        { "backgroundImagePath", "/tmp/Bilder/Glas \u00E4.png", "/tmp/Bilder/Glas \u00E4.png", { "", letters(kMaxLineFieldBytes) },
            { letters(kMaxLineFieldBytes + 1), "a\nb.png", "a\r\n", "\tb", "C:\\x\x1B[31m.png", "b\u0085.png", "Gl\xE4s.png" },
            "4096 Bytes" },
        { "text", "Glas\nund Licht", "Glas\nund Licht", textEdges, { letters(kMaxTextBytes + 1), "\xFF", "abc\xE2\x82", "\xED\xA0\x80" },
            "UTF-8" },
        { "fontName", "DejaVu Sans", "DejaVu Sans", { "x", letters(kMaxLineFieldBytes) },
            { "", letters(kMaxLineFieldBytes + 1), "Arial\nBlack", "Arial\x7F", "Arial\u0085", "\xC0\xAF", std::string("A\0B", 3) },
            "Steuerzeichen" },
        { "fontSize", "72", "72", { "1", "1000" }, { "0", "1001", "-5", "7pt" }, "1 bis 1000" },
        { "fontStyle", "768", "768", { "0", "796", "4", "8", "16", "256", "512", "772" },
            { "1", "2", "32", "1024", "-1", "797", "bold", "2147483647" }, "512" },
        { "textColor", "902020", "902020", colourEdges, { "rot", "90202", "9020200", "90 20 20" }, colourHint },
        { "textElevation", "1.25", "1.25", { "0", "2" },
            { justAbove(2.0f), "2.5", "-0.5", "0,5", "1e0", "+1", ".", "1.2.3", "nan", "inf", "" }, "0 bis 2" },
        { "reflectionFadeStep", "0.02", "0.02", { "0.001", shortest(kFarFadeStep) },
            { justBelow(0.001f), justAbove(kFarFadeStep), "0", "0.1", "1e-2" }, "0.001 bis " + shortest(kFarFadeStep) },
        { "brightnessUp", "0.25", "0.25", { "0", "1" }, { justAbove(1.0f), "1.5", "-0", "0.5f" }, "0 bis 1" },
        { "brightnessDown", "0.125", "0.125", { "0", "1" }, { justAbove(1.0f), "2", " 0.5" }, "0 bis 1" },
        { "outlineWidth", "3", "3", { "0", std::to_string(kMaxOutlineWidth) }, { "-1", std::to_string(kMaxOutlineWidth + 1) },
            "0 bis 20" },
        { "outlineColor", "00FF00", "00FF00", colourEdges, { "00FF0", "GGGGGG" }, colourHint },
        { "shadowOffsetX", "-12", "-12", { "-50", "50" }, { "-51", "51", "--5", "- 5" }, "-50 bis 50" },
        { "shadowOffsetY", "25", "25", { "-50", "50" }, { "-51", "51", "-" }, "-50 bis 50" },
        { "shadowBlur", "12", "12", { "0", "30" }, { "-1", "31" }, "0 bis 30" },
        { "shadowColor", "123456", "123456", colourEdges, { "12345", "1234567" }, colourHint },
        { "shadowOpacity", "40", "40", { "0", "100" }, { "-1", "101", "150", "50%" }, "0 bis 100" },
        { "reflectionSoftening", "9", "9", { "0", "30" }, { "-1", "31" }, "0 bis 30" },
        { "textAlignment", "2", "2", { "0", "2" }, { "-1", "3", "Left", "middle", "centre" }, "left, center, right" },
        { "lineSpacing", "1.5", "1.5", { "0.5", "3" }, { justBelow(0.5f), justAbove(3.0f), "0.49", "3.01" }, "0.5 bis 3" },
        { "letterSpacing", "-40", "-40", { "-100", "500" }, { "-101", "501" }, "-100 bis 500" },
        { "kerning", "1", "1", { "0", "1" }, { "-1", "2", "yes", "True" }, "0 bis 1" },
        { "unicodeText", "Gr\u00FC\u00DFe \u2713\nzweite Zeile", "Gr\u00FC\u00DFe \u2713\nzweite Zeile", textEdges,
            { letters(kMaxTextBytes + 1), "a\x80", "\xF4\x90\x80\x80" }, "UTF-8" },
    };
}

const SettingsField& fieldOf(const std::string& name)
{
    // An unknown name records a failure but returns the first table entry, so the test can go on
    // without dereferencing null.
    const SettingsField* field = fieldNamed(name);
    EXPECT_NE(field, nullptr) << name;
    return field ? *field : kSettingsFields.front();
}

// A record with every field of the cases set to its good value.
SceneParams recordOfGoodValues()
{
    // Every good value is off the default, so the resulting record differs from a default one in
    // each field that has a case.
    SceneParams params;
    for (const FieldCase& c : fieldCases())
        EXPECT_EQ(setFieldFromText(params, c.name, c.good), "") << c.name;
    return params;
}

// The check runs both ways. Each table entry has exactly one case, and fieldNamed returns the
// entry's own address. Each case also names a field that exists. A field added to kSettingsFields
// without a case fails here.
TEST(FieldText, EveryFieldHasACase)
{
    const std::vector<FieldCase> cases = fieldCases();
    for (const SettingsField& field : kSettingsFields) {
        EXPECT_EQ(std::count_if(cases.begin(), cases.end(), [&](const FieldCase& c) { return c.name == field.name; }), 1)
            << field.name;
        EXPECT_EQ(fieldNamed(field.name), &field) << field.name;
    }
    for (const FieldCase& c : cases)
        EXPECT_NE(fieldNamed(c.name), nullptr) << c.name;
}

// This fixture is empty and only carries the FieldCase parameter.
class EveryField : public testing::TestWithParam<FieldCase> { };

TEST_P(EveryField, GoodValueIsSetAndReadBack)
{
    const FieldCase& c = GetParam();
    const SettingsField& field = fieldOf(c.name);
    SceneParams params;
    ASSERT_EQ(setFieldFromText(params, c.name, c.good), "");
    EXPECT_EQ(fieldText(params, field), c.goodText);
    // If the good value equalled the default, the check below could not show that the field was
    // written.
    EXPECT_FALSE(sameField(params, SceneParams {}, field)) << "the case's good value is the default";
    // Nothing but the field's member changed.
    SceneParams expected;
    // field.member is a variant of pointers to members. The visit copies just that member into a
    // default record, so equality then proves no other member was touched. firstDifferentField
    // names the first mismatch.
    std::visit([&](auto member) { expected.*member = params.*member; }, field.member);
    EXPECT_EQ(params, expected) << firstDifferentField<SceneParams>(params, expected, kSettingsFields);
}

TEST_P(EveryField, EdgesAreTaken)
{
    const FieldCase& c = GetParam();
    const SettingsField& field = fieldOf(c.name);
    for (const std::string& edge : c.edges) {
        SceneParams params;
        // Starting from the good value means a setter that did nothing would leave the good text.
        // That would fail the read-back, even for an edge equal to the default.
        ASSERT_EQ(setFieldFromText(params, c.name, c.good), "");
        // Only the first 40 bytes go into the message, because text edges run to kMaxTextBytes.
        EXPECT_EQ(setFieldFromText(params, c.name, edge), "") << quotedInMessage(edge.substr(0, 40));
        // Edges are compared byte for byte, so they are written in the form fieldText produces.
        EXPECT_EQ(fieldText(params, field), edge);
    }
}

TEST_P(EveryField, RefusalNamesTheFieldAndKeepsTheRecord)
{
    const FieldCase& c = GetParam();
    for (const std::string& value : c.refused) {
        SCOPED_TRACE(quotedInMessage(value.substr(0, 40)));
        SceneParams params;
        ASSERT_EQ(setFieldFromText(params, c.name, c.good), "");
        // The record is copied before the refusal so it can be shown to stay unchanged.
        const SceneParams before = params;
        const std::string message = setFieldFromText(params, c.name, value);
        // Every refusal begins with the field name and ": ".
        EXPECT_TRUE(message.starts_with(c.name + ": ")) << message;
        EXPECT_NE(message.find(c.hint), std::string::npos) << message;
        // A value of up to 40 bytes must appear in full, quoted and escaped. For a longer one,
        // only the message's size is bounded.
        if (value.size() <= 40)
            EXPECT_NE(message.find(quotedInMessage(value)), std::string::npos) << message;
        else
            EXPECT_LT(message.size(), 1000u) << "a long value is cut in the message";
        EXPECT_EQ(params, before) << firstDifferentField<SceneParams>(params, before, kSettingsFields);
    }
}

// Each instance is named after its field, for example FieldText/EveryField.EdgesAreTaken/width.
INSTANTIATE_TEST_SUITE_P(FieldText, EveryField, testing::ValuesIn(fieldCases()),
    [](const testing::TestParamInfo<FieldCase>& param) { return param.param.name; });

// These inputs are accepted but stored in another form, and fieldText gives that stored form back.
// ".5" becomes "0.5", "0800" becomes "800", alignment words become 0, 1 or 2, true and false
// become 1 and 0, and lowercase hex becomes uppercase. Line ends are folded to LF, and controls
// are dropped, so "\x1B[0m" leaves "[0m".
TEST(FieldText, OtherFormsOfAValue)
{
    struct Case {
        const char* field;
        std::string value;
        std::string text;
    };
    // Together with "\r\n" this input is one byte over kMaxTextBytes. Folded to "\n" it is exactly
    // the limit, so it is taken.
    const std::string nearlyLongest = letters(kMaxTextBytes - 1);
    const Case cases[] = {
        { "brightnessUp", ".5", "0.5" },
        { "brightnessUp", "1.", "1" },
        { "brightnessUp", "0.50", "0.5" },
        { "brightnessDown", "000.125000", "0.125" },
        { "lineSpacing", "2.", "2" },
        { "width", "0800", "800" },
        { "shadowOffsetX", "-0", "0" },
        { "textAlignment", "left", "0" },
        { "textAlignment", "center", "1" },
        { "textAlignment", "right", "2" },
        { "kerning", "false", "0" },
        { "kerning", "true", "1" },
        { "textColor", "aBcDeF", "ABCDEF" },
        { "text", "Zeile eins\r\nZeile zwei\rdrei", "Zeile eins\nZeile zwei\ndrei" },
        { "unicodeText", "x\ty\x1B[0m\u0085z", "xy[0mz" },
        // The length counts the text as the record keeps it.
        { "text", nearlyLongest + "\r\n", nearlyLongest + "\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + quotedInMessage(c.value.substr(0, 40)));
        SceneParams params;
        params.textAlignment = 1;
        // Every case must be accepted before its stored text is compared.
        ASSERT_EQ(setFieldFromText(params, c.field, c.value), "");
        EXPECT_EQ(fieldText(params, fieldOf(c.field)), c.text);
    }
}

// Lookup is exact: case differs, surrounding blanks and the empty name all fail. The message
// quotes the name with its controls escaped, points to the field list option, and leaves the
// record at its defaults.
TEST(FieldText, UnknownNamesAreRefused)
{
    const std::string names[] = { "Width", "width ", " width", "", "foo", "text\x1B[2J", "unicodetext", "fontname" };
    for (const std::string& name : names) {
        SCOPED_TRACE(quotedInMessage(name));
        EXPECT_EQ(fieldNamed(name), nullptr);
        SceneParams params;
        const std::string message = setFieldFromText(params, name, "1");
        EXPECT_NE(message.find(quotedInMessage(name)), std::string::npos) << message;
        EXPECT_NE(message.find("lumivex-render --list-fields"), std::string::npos) << message;
        EXPECT_EQ(params, SceneParams {});
    }
}

TEST(FieldText, EveryFieldSurvivesTheSettingsFile)
{
    // The record starts with every field off its default, so a field the settings file drops or
    // ignores shows up as a difference.
    const SceneParams params = recordOfGoodValues();
    for (const SettingsField& field : kSettingsFields)
        EXPECT_FALSE(sameField(params, SceneParams {}, field)) << field.name;
    std::string bytes;
    std::string reason;
    // On failure encodeSettings fills reason, which is then printed.
    ASSERT_TRUE(encodeSettings(params, bytes, &reason)) << reason;
    const std::optional<SceneParams> decoded = decodeSettings(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, params) << firstDifferentField<SceneParams>(*decoded, params, kSettingsFields);
}

TEST(FieldText, DefaultsReadBackAsTheDefaults)
{
    const SceneParams defaults;
    SceneParams params = recordOfGoodValues();
    // Feeding each default's text back in must be accepted, and must bring the record all the way
    // back to the defaults. So the shown default texts, such as "0.007", have to read back to the
    // same values.
    for (const SettingsField& field : kSettingsFields)
        EXPECT_EQ(setFieldFromText(params, field.name, fieldText(defaults, field)), "") << field.name;
    EXPECT_EQ(params, defaults) << firstDifferentField<SceneParams>(params, defaults, kSettingsFields);
}

// A line of the field list cut at every run of two or more blanks, with the column (in
// characters) each cell starts at.
struct Cell {
    std::string text;
    // Columns count characters: a byte whose top bits are 10 is a UTF-8 continuation byte and is
    // not counted, so „ adds one.
    std::size_t column;
};

// Single blanks stay inside a cell, as in "Arial Black". For "ab  c", "ab" starts at column 0 and
// the blanks after it end at index 4, so "c" starts at column 4. Trailing blanks end the loop
// without adding an empty cell.
std::vector<Cell> cellsOf(const std::string& line)
{
    std::vector<Cell> cells;
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t gap = line.find("  ", at);
        const std::size_t end = gap == std::string::npos ? line.size() : gap;
        const std::string text = line.substr(at, end - at);
        cells.push_back({ text, column });
        column += static_cast<std::size_t>(
            std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
        // The column then moves on by the skipped blanks, one column each.
        at = line.find_first_not_of(' ', end);
        if (at == std::string::npos)
            break;
        column += at - end;
    }
    return cells;
}

TEST(FieldText, ListNamesEveryFieldInOrderWithItsDefault)
{
    const std::string list = fieldListText();
    ASSERT_TRUE(list.ends_with('\n'));
    std::vector<std::string> lines;
    // The earlier ends_with assertion guarantees that every find here meets a '\n'.
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t end = list.find('\n', at);
        lines.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    // The list holds one header line and then one line per field, in table order.
    ASSERT_EQ(lines.size(), kSettingsFields.size() + 1);

    const std::vector<Cell> header = cellsOf(lines.front());
    // The list has four columns; cells[1] holds the value kind and cells[3] the default.
    ASSERT_EQ(header.size(), 4u) << lines.front();
    EXPECT_EQ(header.front().text, "Feld");
    const SceneParams defaults;
    for (std::size_t k = 0; k < kSettingsFields.size(); ++k) {
        const SettingsField& field = kSettingsFields[k];
        const std::string& line = lines[k + 1];
        SCOPED_TRACE(line);
        const std::vector<Cell> cells = cellsOf(line);
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[0].text, field.name);
        // Defaults of text fields are shown quoted, so an empty one is still visible. Other
        // defaults are shown bare.
        const bool isText = std::holds_alternative<std::string SceneParams::*>(field.member);
        EXPECT_EQ(cells[3].text, isText ? quotedInMessage(fieldText(defaults, field)) : fieldText(defaults, field));
        // The kind word is picked by the variant's index, so the member alternatives must come in
        // the order integer, colour, decimal, text.
        const std::string kinds[] = { "Ganzzahl", "Farbe", "Dezimalzahl", "Text" };
        EXPECT_TRUE(cells[1].text.starts_with(kinds[field.member.index()])) << cells[1].text;
        // Each cell must start in the same character column as its header cell, so the columns
        // line up even around multi-byte text.
        for (std::size_t column = 1; column < cells.size(); ++column)
            EXPECT_EQ(cells[column].column, header[column].column) << header[column].text;
    }
}

TEST(FieldText, ListShowsTheDefaultsAsTheProgramDoes)
{
    struct Case {
        const char* field;
        const char* shown;
    };
    // These are the displayed defaults, with floats in their shortest form: "1" rather than "1.0".
    const Case cases[] = {
        { "width", "800" },
        { "textColor", "202090" },
        { "reflectionFadeStep", "0.007" },
        { "brightnessUp", "0.6" },
        { "lineSpacing", "1" },
        { "shadowOffsetX", "6" },
        { "fontName", "\u201EArial Black\u201C" },
        { "backgroundImagePath", "\u201E\u201C" },
    };
    const std::string list = fieldListText();
    for (const Case& c : cases) {
        // The leading "\n" and trailing blank keep a name such as "text" from matching "textColor"
        // or a header cell.
        const std::size_t start = list.find(std::string("\n") + c.field + " ");
        ASSERT_NE(start, std::string::npos) << c.field;
        const std::string line = list.substr(start + 1, list.find('\n', start + 1) - start - 1);
        // The default is the last cell, after a gap of at least two blanks.
        EXPECT_TRUE(line.ends_with(std::string("  ") + c.shown)) << line;
    }
}

} // namespace
} // namespace lumivex
