// Version 0.4 of the settings file: any text kept whole in UTF-8, the line an older reader
// shows instead, the typography fields, cuts inside the new fields, what the UTF-8 field
// makes of malformed bytes and control characters, and the text's size limit.

#include "files/SettingsFile.h"

#include "files/Cp1252.h"
#include "files/SettingsFields.h"
#include "files/TextInput.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {
namespace {

using test::TempFolder;
using settings_detail::bitsOf;
using settings_detail::floatOfBits;

const std::string kIdLine04 = "Bilddaten f\xFCr Lumivex, Version 0.4\r\n";

std::vector<SettingsField> fieldsUpTo(SettingsVersion newest)
{
    std::vector<SettingsField> fields;
    for (const SettingsField& f : kSettingsFields)
        if (f.since <= newest)
            fields.push_back(f);
    return fields;
}

::testing::AssertionResult sameRecord(const SceneParams& a, const SceneParams& b)
{
    if (const char* field = firstDifferentField<SceneParams>(a, b, kSettingsFields))
        return ::testing::AssertionFailure() << "they differ in " << field;
    return ::testing::AssertionSuccess();
}

std::string encoded(const SceneParams& p)
{
    std::string bytes;
    std::string reason;
    EXPECT_TRUE(encodeSettings(p, bytes, &reason)) << reason;
    return bytes;
}

std::string u32(std::uint32_t v)
{
    std::string out;
    settings_detail::appendU32(out, v);
    return out;
}

// A megabyte and a bit of text in every script the cases name, in many lines.
std::string mixedText()
{
    const char* pieces[] = { "\u0141\u00F3d\u017A ", "D\u011B\u010D\u00EDn\n", "\u0645\u0631\u062D\u0628\u0627 ",
        "\u05E9\u05DC\u05D5\u05DD\n", "\u65E5\u672C\u8A9E ", "\U0001F600\U0001F44D\U0001F3FD ", "e\u0301a\u0308\n",
        "\n", "Gr\u00FC\u00DFe \u20AC\n" };
    std::string text;
    for (std::size_t k = 0; text.size() < (1u << 20); ++k)
        text += pieces[k % std::size(pieces)];
    return text;
}

TEST(SettingsText, AnyTextRoundTripsBitForBit)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        { "Polish", "\u0141\u00F3d\u017A" },
        { "Czech", "D\u011B\u010D\u00EDn" },
        { "Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645" },
        { "Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD" },
        { "Chinese and Japanese", "\u4E2D\u6587 \u65E5\u672C\u8A9E\u306E\u6587\u5B57" },
        { "emoji, a skin tone, a family", "Glas \U0001F600\U0001F44D\U0001F3FD \U0001F468\u200D\U0001F469\u200D\U0001F467" },
        { "combining marks", "e\u0301 a\u0308 \u1E9B\u0323" },
        { "two lines", "SUMMER\nSALE" },
        { "empty lines", "\n\nmitte\n\n" },
        { "a trailing LF", "Zeile\n" },
        { "a line break alone", "\n" },
        { "Windows-1252 in two lines", "Gr\u00FC\u00DFe\n\u20AC 5" },
        { "marks of direction, a BOM, a line separator", "\u200Fa\u200E\uFEFFb\u2028c" },
        { "the replacement character itself", "\uFFFD" },
        { "a megabyte of mixed text", mixedText() },
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p;
        p.text = c.text;
        const std::string bytes = encoded(p);
        EXPECT_EQ(bytes.rfind(kIdLine04, 0), 0u);
        // The text in UTF-8 ends the file, as it is.
        EXPECT_EQ(bytes.substr(bytes.size() - c.text.size() - 4), u32(static_cast<std::uint32_t>(c.text.size())) + c.text);
        const std::optional<SceneParams> read = decodeSettings(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->text == c.text);
        EXPECT_TRUE(sameRecord(*read, p));

        std::string error;
        ASSERT_TRUE(saveSettings(folder.path("t.lvx"), p, &error)) << error;
        SceneParams loaded;
        ASSERT_TRUE(loadSettings(folder.path("t.lvx"), loaded, &error)) << error;
        EXPECT_TRUE(sameRecord(loaded, p));
    }
}

TEST(SettingsText, EveryTypographyFieldRoundTrips)
{
    struct Case {
        const char* name;
        void (*change)(SceneParams&);
    };
    const Case cases[] = {
        { "left", [](SceneParams& p) { p.textAlignment = 0; } },
        { "right", [](SceneParams& p) { p.textAlignment = 2; } },
        { "an alignment out of range", [](SceneParams& p) { p.textAlignment = std::numeric_limits<std::int32_t>::min(); } },
        { "the least line spacing", [](SceneParams& p) { p.lineSpacing = 0.5f; } },
        { "the most line spacing", [](SceneParams& p) { p.lineSpacing = 3.0f; } },
        { "a line spacing of -0", [](SceneParams& p) { p.lineSpacing = -0.0f; } },
        { "a NaN line spacing with a payload", [](SceneParams& p) { p.lineSpacing = floatOfBits(0x7FC12345u); } },
        { "an infinite line spacing", [](SceneParams& p) { p.lineSpacing = std::numeric_limits<float>::infinity(); } },
        { "the least letter spacing", [](SceneParams& p) { p.letterSpacing = -100; } },
        { "the most letter spacing", [](SceneParams& p) { p.letterSpacing = 500; } },
        { "a letter spacing out of range", [](SceneParams& p) { p.letterSpacing = std::numeric_limits<std::int32_t>::max(); } },
        { "kerning", [](SceneParams& p) { p.kerning = 1; } },
        { "kerning of another value", [](SceneParams& p) { p.kerning = -7; } },
        { "all of them, effects and two lines", [](SceneParams& p) {
             p.textAlignment = 2;
             p.lineSpacing = 1.75f;
             p.letterSpacing = 120;
             p.kerning = 1;
             p.outlineWidth = 3;
             p.shadowOpacity = 40;
             p.text = "Glas\n\u00DCbergang";
         } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p;
        c.change(p);
        const std::string bytes = encoded(p);
        EXPECT_EQ(bytes.rfind(kIdLine04, 0), 0u);
        const std::optional<SceneParams> read = decodeSettings(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(sameRecord(*read, p));
    }
}

// The default record but for its text: the 0.2 fields as they always were, the effects'
// and the typography's defaults, then the text in UTF-8; its line what an older reader
// shows.
TEST(SettingsText, Version04FileByteForByte)
{
    SceneParams p;
    p.text = "\u0141\u00F3d\u017A\nx";
    const std::string expected = kIdLine04
        + std::string("\x20\x03\x00\x00" "\xC8\x00\x00\x00" "\xF0\xF0\xF0\x00" "\x70\x70\x70\x00", 16) + "\r\n"
        + "?\xF3" "d?\r\n" + "Arial Black\r\n"
        + std::string("\x1E\x00\x00\x00" "\x00\x00\x00\x00" "\x90\x20\x20\x00", 12)
        + std::string("\xCD\xCC\x4C\x3F" "\x42\x60\xE5\x3B" "\x9A\x99\x19\x3F" "\xCD\xCC\x4C\x3F", 16)
        // the effects' defaults
        + std::string("\x00\x00\x00\x00" "\xFF\xFF\xFF\x00" "\x06\x00\x00\x00" "\x06\x00\x00\x00"
                      "\x08\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 32)
        // centred, line spacing 1.0, no letter spacing, no kerning
        + std::string("\x01\x00\x00\x00" "\x00\x00\x80\x3F" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 16)
        + std::string("\x09\x00\x00\x00", 4) + "\xC5\x81\xC3\xB3" "d" "\xC5\xBA" "\nx";
    EXPECT_EQ(encoded(p), expected);
    const std::optional<SceneParams> read = decodeSettings(expected);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(sameRecord(*read, p));
}

TEST(SettingsText, AnOlderReaderShowsTheFirstLineWithQuestionMarks)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown; // UTF-8
    };
    const Case cases[] = {
        { "Polish in two lines", "\u0141\u00F3d\u017A\nx", "?\u00F3d?" },
        { "two lines", "SUMMER\nSALE", "SUMMER" },
        { "an empty first line", "\nzweite Zeile", "" },
        { "an emoji", "Glas \U0001F600", "Glas ?" },
        { "a combining mark", "e\u0301", "e?" },
        { "Chinese", "\u65E5\u672C", "??" },
        { "a CR and a zero byte in the first line", std::string("a\rb\0c\nd", 7), "a?b?c" },
        { "a malformed byte", "a\xFF" "b", "a?b" },
        { "Windows-1252 and a tab in two lines", "Gr\u00FC\u00DFe \u20AC\t\n\u0141", "Gr\u00FC\u00DFe \u20AC\t" },
    };
    const std::vector<SettingsField> of02 = fieldsUpTo(kSettingsVersion02);
    const std::vector<SettingsField> of03 = fieldsUpTo(kSettingsVersion03);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p;
        p.text = c.text;
        p.shadowOpacity = 50;
        p.kerning = 1;
        const std::string bytes = encoded(p);
        // The line itself, in Windows-1252, where the text's line has always been.
        const std::string line = encodeCp1252(c.shown).value();
        const std::size_t textAt = kIdLine04.size() + 16 + 2;
        EXPECT_EQ(bytes.substr(textAt, line.size() + 2), line + "\r\n");

        const std::optional<SceneParams> old = decodeFields<SceneParams>(bytes, of02);
        ASSERT_TRUE(old.has_value());
        EXPECT_EQ(old->text, c.shown);
        EXPECT_EQ(old->fontName, "Arial Black");
        EXPECT_EQ(old->shadowOpacity, 0) << "a 0.2 reader keeps the effects' defaults";
        const std::optional<SceneParams> of03Read = decodeFields<SceneParams>(bytes, of03);
        ASSERT_TRUE(of03Read.has_value());
        EXPECT_EQ(of03Read->text, c.shown);
        EXPECT_EQ(of03Read->shadowOpacity, 50);
        EXPECT_EQ(of03Read->kerning, 0) << "a 0.3 reader keeps the typography's defaults";
        // This program takes the whole text and leaves the line alone.
        EXPECT_EQ(decodeSettings(bytes).value().text, cleanText(c.text));
    }
}

// Where each field of an encoded file starts and ends, walking the list.
struct FieldSpan {
    std::size_t start;
    std::size_t end;      // one past the field
    std::size_t valueEnd; // one past the value: lines before their CR LF
};

std::vector<FieldSpan> fieldSpans(const std::string& bytes)
{
    std::vector<FieldSpan> spans;
    std::size_t at = bytes.find("\r\n") + 2;
    for (const SettingsField& field : kSettingsFields) {
        switch (field.encoding()) {
        case FieldEncoding::TextLine: {
            const std::size_t lineEnd = bytes.find("\r\n", at);
            spans.push_back({ at, lineEnd + 2, lineEnd });
            break;
        }
        case FieldEncoding::Utf8Text: {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes.data() + at, 4); // the tests run little-endian
            spans.push_back({ at, at + 4 + length, at + 4 + length });
            break;
        }
        default:
            spans.push_back({ at, at + 4, at + 4 });
        }
        at = spans.back().end;
    }
    EXPECT_EQ(at, bytes.size());
    return spans;
}

// What a 0.4 file cut after n bytes reads: the fields before the cut as written, a number
// cut inside with the bytes it has as its low-order bytes, a line with the characters it
// has; the rest zeros and empty lines; the UTF-8 text whatever of it is there once its
// length is whole, before that the text its line gave. A first line cut before its
// version is whole reads as 0.2: the effects and the typography keep their defaults.
SceneParams expectedFromCut(const std::string& bytes, const std::vector<FieldSpan>& spans, std::size_t n)
{
    const bool whole04 = n >= bytes.find("\r\n");
    SceneParams r;
    for (std::size_t k = 0; k < kSettingsFields.size(); ++k) {
        const SettingsField& field = kSettingsFields[k];
        if (field.since > kSettingsVersion02 && !whole04)
            continue;
        const FieldSpan& s = spans[k];
        const std::string_view has
            = n > s.start ? std::string_view(bytes).substr(s.start, std::min(n, s.valueEnd) - s.start) : std::string_view();
        std::uint32_t number = 0;
        for (std::size_t b = 0; b < has.size() && b < 4; ++b)
            number |= static_cast<std::uint32_t>(static_cast<unsigned char>(has[b])) << (8 * b);
        std::visit(settings_detail::Overloaded {
                       [&](std::int32_t SceneParams::*m) { r.*m = static_cast<std::int32_t>(number); },
                       [&](PackedColor SceneParams::*m) { r.*m = number; },
                       [&](float SceneParams::*m) { r.*m = floatOfBits(number); },
                       [&](std::string SceneParams::*m) {
                           if (!field.utf8)
                               r.*m = decodeCp1252(has);
                           else
                               r.*m = cleanText(has.size() >= 4 ? has.substr(4) : std::string_view(r.*m));
                       },
                   },
            field.member);
    }
    return r;
}

TEST(SettingsText, A04FileCutAnywhereReadsWhatItHas)
{
    SceneParams p;
    p.width = 640;
    p.text = "\u0141\u00F3d\u017A\tx\nSALE \U0001F600";
    p.fontName = "DejaVu Sans";
    p.backgroundImagePath = "C:\\Bilder\\a.bmp";
    p.outlineWidth = 2;
    p.shadowOpacity = 70;
    p.textAlignment = 2;
    p.lineSpacing = 1.5f;
    p.letterSpacing = -40;
    p.kerning = 1;
    const std::string bytes = encoded(p);
    const std::vector<FieldSpan> spans = fieldSpans(bytes);
    const std::size_t wordsEnd = std::string_view("Bilddaten f\xFCr Lumivex").size();
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
        const std::optional<SceneParams> read = decodeSettings(std::string_view(bytes).substr(0, n));
        ASSERT_EQ(read.has_value(), n >= wordsEnd);
        if (read) {
            EXPECT_TRUE(sameRecord(*read, expectedFromCut(bytes, spans, n)));
        }
    }

    // A few cuts spelt out.
    const FieldSpan& whole = spans.back();
    struct Cut {
        const char* name;
        std::size_t length;
        std::string text;
        std::uint32_t lineSpacingBits;
        std::int32_t kerning;
    };
    const Cut cuts[] = {
        { "inside the line spacing", spans[kSettingsFields.size() - 4].start + 3, "?\u00F3d?x", 0x00C00000u, 0 },
        { "before the text's length", whole.start, "?\u00F3d?x", bitsOf(1.5f), 1 },
        { "inside the text's length", whole.start + 3, "?\u00F3d?x", bitsOf(1.5f), 1 },
        { "after the text's length", whole.start + 4, "", bitsOf(1.5f), 1 },
        { "inside the emoji", whole.end - 2, "\u0141\u00F3d\u017Ax\nSALE \uFFFD\uFFFD", bitsOf(1.5f), 1 },
        { "the whole file", whole.end, "\u0141\u00F3d\u017Ax\nSALE \U0001F600", bitsOf(1.5f), 1 },
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const SceneParams read = decodeSettings(std::string_view(bytes).substr(0, c.length)).value();
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(bitsOf(read.lineSpacing), c.lineSpacingBits);
        EXPECT_EQ(read.kerning, c.kerning);
        EXPECT_EQ(read.fontName, "DejaVu Sans");
        EXPECT_EQ(read.shadowOpacity, 70);
    }
}

// A 0.4 file whose UTF-8 field holds `field` as it is (a length, then whatever bytes).
std::string withUtf8Field(const std::string& field)
{
    SceneParams p;
    p.kerning = 1;
    p.text = "Ersatz\u0141";
    const std::string bytes = encoded(p);
    return bytes.substr(0, bytes.size() - 4 - p.text.size()) + field;
}

TEST(SettingsText, TheUtf8FieldIsReadLeniently)
{
    struct Case {
        const char* name;
        std::string field;
        std::string text;
    };
    const Case cases[] = {
        { "a stray byte", u32(3) + "a\xFF" "b", "a\uFFFD" "b" },
        { "a cut sequence", u32(3) + "a\xE2\x82", "a\uFFFD\uFFFD" },
        { "an overlong slash", u32(2) + "\xC0\xAF", "\uFFFD\uFFFD" },
        { "a surrogate", u32(3) + "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD" },
        { "above U+10FFFF", u32(4) + "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "CR LF", u32(4) + "a\r\nb", "a\nb" },
        { "CR alone", u32(3) + "a\rb", "a\nb" },
        { "CR CR LF", u32(5) + "a\r\r\nb", "a\n\nb" },
        { "a final CR", u32(2) + "a\r", "a\n" },
        { "tab, zero byte, escape sequence, DEL", u32(10) + std::string("a\tb\0c\x1b[0m\x7F", 10), "abc[0m" },
        { "C1 controls: NEL and CSI", u32(6) + "a\xC2\x85" "b\xC2\x9B", "ab" },
        { "LF kept", u32(3) + "\n\n\n", "\n\n\n" },
        { "an empty text", u32(0), "" },
        { "bytes after the text are not read", u32(2) + "abcd", "ab" },
        { "a length beyond the bytes", u32(1000) + "abc", "abc" },
        { "the largest length", u32(0xFFFFFFFFu) + "\u0141\u00F3", "\u0141\u00F3" },
        { "the largest length, cut in a character", u32(0xFFFFFFFFu) + "\u0141\xC3", "\u0141\uFFFD" },
        // Fewer than four bytes of length: the line's text.
        { "three bytes of length", std::string("\x05\x00\x00", 3), "Ersatz?" },
        { "no length", "", "Ersatz?" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SceneParams> read = decodeSettings(withUtf8Field(c.field));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->text, c.text);
        EXPECT_EQ(read->kerning, 1);
        // What was read is written and read again as it is.
        EXPECT_EQ(decodeSettings(encoded(*read)).value().text, c.text);
    }
}

TEST(SettingsText, ControlCharactersOfARecordAreLeftOutOnceItsTextIsWhole)
{
    // A text whose line holds it keeps them (a 0.2 file, as ever); a text written whole
    // reads back without them, CR as a line break.
    struct Case {
        std::string text;
        int kerning;
        std::string read;
    };
    const Case cases[] = {
        { "a\tb", 0, "a\tb" },
        { "a\tb", 1, "ab" },
        { "a\tb\nc", 0, "ab\nc" },
        { "a\r\nb\x1b", 0, "a\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SceneParams p;
        p.text = c.text;
        p.kerning = c.kerning;
        EXPECT_EQ(decodeSettings(encoded(p)).value().text, c.read);
    }
    // A 0.4 file cut before its UTF-8 text reads its line the same way: whatever it read
    // is written and read back unchanged.
    SceneParams p;
    p.text = "a\tb";
    p.kerning = 1;
    const std::string bytes = encoded(p);
    const SceneParams cut = decodeSettings(std::string_view(bytes).substr(0, bytes.size() - 4 - 3)).value();
    EXPECT_EQ(cut.text, "ab");
    EXPECT_TRUE(sameRecord(decodeSettings(encoded(cut)).value(), cut));
}

TEST(SettingsText, TheLongestTextSavesAndALongerOneIsCutWhenRead)
{
    // kMaxTextBytes of emoji: the longest text there is, with its line of "?" as long as
    // a quarter of it.
    std::string longest;
    while (longest.size() < kMaxTextBytes)
        longest += "\U0001F600";
    ASSERT_EQ(longest.size(), kMaxTextBytes);
    SceneParams p;
    p.text = longest;
    TempFolder folder;
    std::string error;
    ASSERT_TRUE(saveSettings(folder.path("lang.lvx"), p, &error)) << error;
    SceneParams loaded;
    ASSERT_TRUE(loadSettings(folder.path("lang.lvx"), loaded, &error)) << error;
    EXPECT_TRUE(loaded.text == longest);

    // Longer texts from a file are cut to the limit, at a character's start: the UTF-8
    // field's, and the line of a file of any version.
    std::string longer = "a";
    while (longer.size() < kMaxTextBytes + 100)
        longer += "\u00E9"; // two bytes: the limit falls inside one
    const std::string expected = longer.substr(0, kMaxTextBytes - 1);
    const std::string fromField = decodeSettings(withUtf8Field(u32(static_cast<std::uint32_t>(longer.size())) + longer)).value().text;
    EXPECT_EQ(fromField.size(), expected.size());
    EXPECT_TRUE(fromField == expected);

    std::string file02 = encoded(SceneParams {});
    const std::size_t textAt = file02.find("Lumivex\r\n");
    file02.replace(textAt, 7, encodeCp1252(longer).value());
    ASSERT_LE(file02.size(), kMaxSettingsFileSize);
    const std::string fromLine = decodeSettings(file02).value().text;
    EXPECT_EQ(fromLine.size(), expected.size());
    EXPECT_TRUE(fromLine == expected);
}

} // namespace
} // namespace lumivex
