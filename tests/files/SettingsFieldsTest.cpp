// The field list of the settings file: versions in the identification line, the version
// the writer picks, fields that a later version appends, readers that know fewer
// versions than the file, and the comparison that every round trip relies on.

#include "files/SettingsFields.h"
#include "files/SettingsFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace lumivex {
namespace {

using settings_detail::bitsOf;
using settings_detail::floatOfBits;

// A later version of the record: two fields appended after the last one of today. The
// float's default is -0.0, which only its bits tell from the 0.0 of a zero-filled cut.
struct Extended : SceneParams {
    float glow = -0.0f;
    std::string label = "neu";
};

template <class T>
T Extended::*widened(T SceneParams::*member)
{
    return member;
}

constexpr SettingsVersion kLater { 0, 5 };

std::vector<SettingsFieldOf<Extended>> extendedFields()
{
    std::vector<SettingsFieldOf<Extended>> fields;
    for (const SettingsField& f : kSettingsFields) {
        fields.push_back({ f.name,
            std::visit([](auto member) { return SettingsFieldOf<Extended>::Member(widened(member)); }, f.member),
            f.since, f.tags, f.utf8 });
    }
    fields.push_back({ "glow", &Extended::glow, kLater });
    fields.push_back({ "label", &Extended::label, kLater });
    return fields;
}

// The list of a program that knows only the versions up to `newest`.
std::vector<SettingsField> fieldsUpTo(SettingsVersion newest)
{
    std::vector<SettingsField> fields;
    for (const SettingsField& f : kSettingsFields) {
        if (f.since <= newest)
            fields.push_back(f);
    }
    return fields;
}

std::vector<SettingsField> fieldsOf02() { return fieldsUpTo(kSettingsVersion02); }

// `to` with the fields of `fields` up to `version` taken from `from`.
template <class Record>
Record withFieldsFrom(Record to, const Record& from, std::span<const SettingsFieldOf<Record>> fields, SettingsVersion version)
{
    for (const auto& field : fields) {
        if (field.since <= version)
            std::visit([&](auto m) { to.*m = from.*m; }, field.member);
    }
    return to;
}

SceneParams nonDefaultRecord()
{
    SceneParams p;
    p.width = 321;
    p.height = -7;
    p.backgroundTop = 0xFF123456;
    p.backgroundBottom = 0x00ABCDEF;
    p.backgroundImagePath = "C:\\Bilder\\Glas.bmp";
    p.text = "Grüße";
    p.fontName = "DejaVu Sans";
    p.fontSize = 12;
    p.fontStyle = 0x300;
    p.textColor = 0x00102030;
    p.textElevation = 1.25f;
    p.reflectionFadeStep = 0.02f;
    p.brightnessUp = 0.125f;
    p.brightnessDown = 0.375f;
    p.outlineWidth = 3;
    p.outlineColor = 0x01FFFFFF;
    p.shadowOffsetX = -50;
    p.shadowOffsetY = std::numeric_limits<std::int32_t>::min();
    p.shadowBlur = 31;
    p.shadowColor = 0x80000000;
    p.shadowOpacity = 100;
    p.reflectionSoftening = -1;
    return p;
}

// The same with the effects at their defaults: a record that a 0.2 file holds whole.
SceneParams nonDefaultRecordWithoutEffects()
{
    return withFieldsFrom<SceneParams>(SceneParams {}, nonDefaultRecord(), kSettingsFields, kSettingsVersion02);
}

std::string withFirstLine(const std::string& bytes, const std::string& firstLine)
{
    return firstLine + bytes.substr(bytes.find("\r\n"));
}

TEST(SettingsFields, VersionOfTheIdentificationLine)
{
    struct Case {
        std::string line;
        std::optional<SettingsVersion> version;
    };
    const Case cases[] = {
        { "Bilddaten f\xFCr Lumivex, Version 0.2", SettingsVersion { 0, 2 } },
        { "Bilddaten f\xFCr Lumivex, Version 12.345 (Testlauf)", SettingsVersion { 12, 345 } },
        { "Bilddaten f\xFCr Lumivex", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version 0.", SettingsVersion { 0, 0 } },
        { "Bilddaten f\xFCr Lumivex, Version 3", SettingsVersion { 3, 0 } },
        { "Bilddaten f\xFCr Lumivex, Version .2", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version x.2", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version 9999999.1", SettingsVersion { 999999, 1 } }, // newer than any
        { "Bilddaten f\xFCr Lumivex Version 0.2", SettingsVersion { 0, 2 } },
        { "Bilddaten f\xFCr Lumivex (Version x), Version 0.3", SettingsVersion { 0, 3 } },
        { "Bilddaten f\xC3\xBCr Lumivex, Version 0.2", std::nullopt },  // UTF-8, not this file's code page
        { "Andere Daten, Version 0.2", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(settings_detail::versionOfLine(c.line), c.version);
    }
    EXPECT_EQ(settings_detail::identificationLine(kSettingsVersion02), "Bilddaten f\xFCr Lumivex, Version 0.2");
    EXPECT_EQ(settings_detail::identificationLine(kSettingsVersion03), "Bilddaten f\xFCr Lumivex, Version 0.3");
    EXPECT_EQ(settings_detail::identificationLine(kSettingsVersion04), "Bilddaten f\xFCr Lumivex, Version 0.4");
    EXPECT_EQ(newestVersion<SceneParams>(kSettingsFields), kSettingsVersion04);
    EXPECT_EQ(oldestVersion<SceneParams>(kSettingsFields), kSettingsVersion02);
    EXPECT_EQ(newestVersion<Extended>(extendedFields()), kLater);
}

TEST(SettingsFields, ComparisonSeesEveryFieldAndFloatBits)
{
    const SceneParams base = nonDefaultRecord();
    EXPECT_EQ(firstDifferentField<SceneParams>(base, base, kSettingsFields), nullptr);
    for (const SettingsField& field : kSettingsFields) {
        SceneParams changed = base;
        std::visit(settings_detail::Overloaded {
                       [&](std::int32_t SceneParams::*m) { changed.*m += 1; },
                       [&](PackedColor SceneParams::*m) { changed.*m ^= 0x01000000u; }, // the top byte counts too
                       [&](float SceneParams::*m) { changed.*m = floatOfBits(bitsOf(changed.*m) ^ 1u); },
                       [&](std::string SceneParams::*m) { changed.*m += "x"; },
                   },
            field.member);
        const char* differs = firstDifferentField<SceneParams>(base, changed, kSettingsFields);
        ASSERT_NE(differs, nullptr) << field.name;
        // The text's UTF-8 form is the same member as its line, which comes first.
        EXPECT_STREQ(differs, field.utf8 ? "text" : field.name);
        EXPECT_FALSE(sameSettings(base, changed)) << field.name;
    }

    SceneParams nan = base;
    nan.brightnessUp = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameSettings(nan, nan));
    SceneParams minusZero = base;
    SceneParams plusZero = base;
    minusZero.textElevation = -0.0f;
    plusZero.textElevation = 0.0f;
    EXPECT_FALSE(sameSettings(minusZero, plusZero));
}

TEST(SettingsFields, FileOrderNamesEncodingsAndVersions)
{
    struct Expected {
        const char* name;
        FieldEncoding encoding;
        SettingsVersion since;
    };
    const Expected expected[] = {
        { "width", FieldEncoding::Int32, kSettingsVersion02 },
        { "height", FieldEncoding::Int32, kSettingsVersion02 },
        { "backgroundTop", FieldEncoding::Colour, kSettingsVersion02 },
        { "backgroundBottom", FieldEncoding::Colour, kSettingsVersion02 },
        { "backgroundImagePath", FieldEncoding::TextLine, kSettingsVersion02 },
        { "text", FieldEncoding::TextLine, kSettingsVersion02 },
        { "fontName", FieldEncoding::TextLine, kSettingsVersion02 },
        { "fontSize", FieldEncoding::Int32, kSettingsVersion02 },
        { "fontStyle", FieldEncoding::Int32, kSettingsVersion02 },
        { "textColor", FieldEncoding::Colour, kSettingsVersion02 },
        { "textElevation", FieldEncoding::FloatBits, kSettingsVersion02 },
        { "reflectionFadeStep", FieldEncoding::FloatBits, kSettingsVersion02 },
        { "brightnessUp", FieldEncoding::FloatBits, kSettingsVersion02 },
        { "brightnessDown", FieldEncoding::FloatBits, kSettingsVersion02 },
        { "outlineWidth", FieldEncoding::Int32, kSettingsVersion03 },
        { "outlineColor", FieldEncoding::Colour, kSettingsVersion03 },
        { "shadowOffsetX", FieldEncoding::Int32, kSettingsVersion03 },
        { "shadowOffsetY", FieldEncoding::Int32, kSettingsVersion03 },
        { "shadowBlur", FieldEncoding::Int32, kSettingsVersion03 },
        { "shadowColor", FieldEncoding::Colour, kSettingsVersion03 },
        { "shadowOpacity", FieldEncoding::Int32, kSettingsVersion03 },
        { "reflectionSoftening", FieldEncoding::Int32, kSettingsVersion03 },
        { "textAlignment", FieldEncoding::Int32, kSettingsVersion04 },
        { "lineSpacing", FieldEncoding::FloatBits, kSettingsVersion04 },
        { "letterSpacing", FieldEncoding::Int32, kSettingsVersion04 },
        { "kerning", FieldEncoding::Int32, kSettingsVersion04 },
        { "unicodeText", FieldEncoding::Utf8Text, kSettingsVersion04 },
    };
    ASSERT_EQ(std::size(expected), kSettingsFields.size());
    for (std::size_t k = 0; k < kSettingsFields.size(); ++k) {
        EXPECT_STREQ(kSettingsFields[k].name, expected[k].name);
        EXPECT_EQ(kSettingsFields[k].encoding(), expected[k].encoding) << expected[k].name;
        EXPECT_EQ(kSettingsFields[k].since, expected[k].since) << expected[k].name;
    }
}

TEST(SettingsFields, WriterPicksTheLowestVersionThatHoldsTheRecord)
{
    const std::vector<SettingsFieldOf<Extended>> fields = extendedFields();
    struct Case {
        const char* name;
        void (*change)(Extended&);
        SettingsVersion version;
        // The text as it reads back when the UTF-8 field cleans it; null: the record's.
        const char* textRead = nullptr;
    };
    const Case cases[] = {
        { "defaults", [](Extended&) { }, kSettingsVersion02 },
        { "older fields changed", [](Extended& r) { static_cast<SceneParams&>(r) = nonDefaultRecordWithoutEffects(); },
            kSettingsVersion02 },
        { "one effect", [](Extended& r) { r.shadowOpacity = 1; }, kSettingsVersion03 },
        { "a colour's top byte alone", [](Extended& r) { r.shadowColor = 0x01000000; }, kSettingsVersion03 },
        { "every 0.3 field", [](Extended& r) { static_cast<SceneParams&>(r) = nonDefaultRecord(); }, kSettingsVersion03 },
        // A text is written whole in UTF-8 only when its line cannot hold it, not
        // whenever it differs from the default text.
        { "a text its line holds", [](Extended& r) { r.text = "Gr\u00FC\u00DFe \u20AC\t"; }, kSettingsVersion02 },
        { "an empty text", [](Extended& r) { r.text.clear(); }, kSettingsVersion02 },
        { "two lines", [](Extended& r) { r.text = "zwei\nZeilen"; }, kSettingsVersion04 },
        { "a character beyond Windows-1252", [](Extended& r) { r.text = "\u0141\u00F3d\u017A"; }, kSettingsVersion04 },
        { "a CR", [](Extended& r) { r.text = "a\rb"; }, kSettingsVersion04, "a\nb" },
        { "a zero byte", [](Extended& r) { r.text = std::string("a\0b", 3); }, kSettingsVersion04, "ab" },
        { "malformed UTF-8", [](Extended& r) { r.text = "a\xFF"; }, kSettingsVersion04, "a\uFFFD" },
        { "the alignment", [](Extended& r) { r.textAlignment = 0; }, kSettingsVersion04 },
        { "the line spacing's sign", [](Extended& r) { r.lineSpacing = -1.0f; }, kSettingsVersion04 },
        { "the letter spacing", [](Extended& r) { r.letterSpacing = -1; }, kSettingsVersion04 },
        { "kerning", [](Extended& r) { r.kerning = 1; }, kSettingsVersion04 },
        { "effects and typography", [](Extended& r) { static_cast<SceneParams&>(r) = nonDefaultRecord(); r.kerning = 1; },
            kSettingsVersion04 },
        // The fields between stay at their defaults and are written all the same.
        { "only the newest text", [](Extended& r) { r.label = "neuer"; }, kLater },
        { "only the newest float's sign", [](Extended& r) { r.glow = 0.0f; }, kLater },
        { "a NaN float", [](Extended& r) { r.glow = std::numeric_limits<float>::quiet_NaN(); }, kLater },
    };
    const std::vector<SettingsField> older = fieldsOf02();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Extended record;
        c.change(record);
        EXPECT_EQ(versionToWrite<Extended>(record, fields), c.version);
        std::string bytes;
        ASSERT_TRUE(encodeFields<Extended>(record, fields, bytes));
        const std::string firstLine = settings_detail::identificationLine(c.version) + "\r\n";
        EXPECT_EQ(bytes.substr(0, firstLine.size()), firstLine);
        // Whatever is left out holds its default: the file reads back as the record.
        const std::optional<Extended> read = decodeFields<Extended>(bytes, fields);
        ASSERT_TRUE(read.has_value());
        Extended expected = record;
        if (c.textRead)
            expected.text = c.textRead;
        const char* differs = firstDifferentField<Extended>(*read, expected, fields);
        EXPECT_EQ(differs, nullptr) << differs;

        // A 0.2 file is byte for byte what a program that knows only 0.2 writes; a 0.3
        // or 0.4 file what this program's own list writes. Nothing is written behind
        // them.
        const SceneParams& today = record;
        std::string ownBytes;
        ASSERT_TRUE(encodeSettings(today, ownBytes));
        if (c.version == kSettingsVersion03 || c.version == kSettingsVersion04) {
            EXPECT_EQ(bytes, ownBytes);
        }
        // The older program writes what it knows, with its own version, effects or not;
        // a text its line cannot hold it cannot write.
        std::string olderBytes;
        ASSERT_EQ(encodeFields<SceneParams>(today, older, olderBytes), settings_detail::fitsLine(today.text));
        if (olderBytes.empty())
            continue;
        if (c.version == kSettingsVersion02) {
            EXPECT_EQ(bytes, olderBytes);
        }
        EXPECT_EQ(olderBytes.substr(0, olderBytes.find("\r\n")), settings_detail::identificationLine(kSettingsVersion02));
    }
}

TEST(SettingsFields, AppendedFieldGetsItsDefaultFromAnOlderFile)
{
    const std::vector<SettingsFieldOf<Extended>> fields = extendedFields();
    const SceneParams base = nonDefaultRecord();
    std::string today;
    ASSERT_TRUE(encodeSettings(base, today));
    ASSERT_EQ(today.rfind("Bilddaten f\xFCr Lumivex, Version 0.3\r\n", 0), 0u);

    Extended later;
    static_cast<SceneParams&>(later) = base;
    later.glow = -4.0f;
    later.label = "Rand";
    std::string newer;
    ASSERT_TRUE(encodeFields<Extended>(later, fields, newer));
    // The newer writer names its own version and puts its fields behind today's bytes:
    // the 0.4 fields at their defaults (alignment 1, line spacing 1.0, letter spacing 0,
    // no kerning) and the text in UTF-8, then its own two.
    ASSERT_EQ(newer.rfind("Bilddaten f\xFCr Lumivex, Version 0.5\r\n", 0), 0u);
    const std::string fields04 = std::string("\x01\x00\x00\x00" "\x00\x00\x80\x3F" "\x00\x00\x00\x00" "\x00\x00\x00\x00", 16)
        + std::string("\x07\x00\x00\x00", 4) + "Gr\xC3\xBC\xC3\x9F" "e";
    EXPECT_EQ(newer.substr(newer.find("\r\n")),
        today.substr(today.find("\r\n")) + fields04 + std::string("\x00\x00\x80\xC0", 4) + "Rand\r\n");

    struct Case {
        const char* name;
        std::string bytes;
        SettingsVersion reads; // the fields up to this version come from the file
    };
    const Case cases[] = {
        { "today's file", today, kSettingsVersion03 },
        { "a 0.3 file with the newer fields behind it", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.3"),
            kSettingsVersion03 },
        { "a 0.4 file with the newer fields behind it", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.4"),
            kSettingsVersion04 },
        { "0.2 named before all of them", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.2"), kSettingsVersion02 },
        { "newer file", newer, kLater },
        { "a version newer than the list's reads every field", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.9"),
            kLater },
        { "a third part of the version is not read", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.3.5"),
            kSettingsVersion03 },
        { "a first line without a version is the oldest", withFirstLine(newer, "Bilddaten f\xFCr Lumivex (Entwurf)"),
            kSettingsVersion02 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Extended> decoded = decodeFields<Extended>(c.bytes, fields);
        ASSERT_TRUE(decoded.has_value());
        const Extended expected = withFieldsFrom<Extended>(Extended {}, later, fields, c.reads);
        const char* differs = firstDifferentField<Extended>(*decoded, expected, fields);
        EXPECT_EQ(differs, nullptr) << differs;
    }
    // Whatever fields a list has, a first line of another kind is no settings file.
    for (const char* other : { "irgendetwas", "", "Bilddaten f\xC3\xBCr Lumivex, Version 0.3" }) {
        EXPECT_FALSE(decodeFields<Extended>(withFirstLine(newer, other), fields).has_value()) << other;
        EXPECT_FALSE(decodeSettings(withFirstLine(today, other)).has_value()) << other;
    }
}

TEST(SettingsFields, ShortFilesZeroFillOnlyTheirOwnVersionsFields)
{
    const std::vector<SettingsFieldOf<Extended>> fields = extendedFields();
    // Today's files of both versions cut anywhere: refused by both readers while the
    // first words are incomplete, then today's fields exactly as today's reader
    // zero-fills them, the appended ones at their defaults (a first line cut before its
    // version names none, or "Version 0", and reads as the oldest).
    const std::size_t wordsEnd = std::string_view("Bilddaten f\xFCr Lumivex").size();
    for (const SceneParams& base : { nonDefaultRecordWithoutEffects(), nonDefaultRecord() }) {
        std::string today;
        ASSERT_TRUE(encodeSettings(base, today));
        const std::size_t versionEnd = today.find("\r\n");
        SCOPED_TRACE(today.substr(0, versionEnd));
        for (std::size_t n = 0; n <= today.size(); ++n) {
            const std::string_view cut = std::string_view(today).substr(0, n);
            const std::optional<Extended> decoded = decodeFields<Extended>(cut, fields);
            const std::optional<SceneParams> todays = decodeSettings(cut);
            EXPECT_EQ(decoded.has_value(), n >= wordsEnd) << "cut after " << n;
            EXPECT_EQ(todays.has_value(), n >= wordsEnd) << "cut after " << n;
            if (!decoded || !todays)
                continue;
            const Extended& read = *decoded;
            const char* differs = firstDifferentField<SceneParams>(read, *todays, kSettingsFields);
            EXPECT_EQ(differs, nullptr) << "cut after " << n << " bytes: " << differs;
            EXPECT_EQ(bitsOf(read.glow), bitsOf(-0.0f)) << "cut after " << n;
            EXPECT_EQ(read.label, "neu") << "cut after " << n;
        }
    }

    std::string today;
    ASSERT_TRUE(encodeSettings(nonDefaultRecord(), today));
    // In today's own fields the cut still zero-fills: everything from fontSize on is 0,
    // the effects too, not their defaults.
    const std::size_t fontSizeAt = today.find("DejaVu Sans\r\n") + 13;
    const Extended early = decodeFields<Extended>(std::string_view(today).substr(0, fontSizeAt + 1), fields).value();
    EXPECT_EQ(early.fontSize, 12);
    EXPECT_EQ(early.fontStyle, 0);
    EXPECT_EQ(early.textColor, 0u);
    EXPECT_EQ(bitsOf(early.brightnessDown), 0u);
    EXPECT_EQ(early.outlineColor, 0u);
    EXPECT_EQ(early.shadowOffsetX, 0);
    EXPECT_EQ(early.shadowBlur, 0);

    // A newer file cut inside its own appended fields zero-fills them.
    Extended later;
    static_cast<SceneParams&>(later) = nonDefaultRecord();
    later.glow = -4.0f;
    later.label = "Rand";
    std::string newer;
    ASSERT_TRUE(encodeFields<Extended>(later, fields, newer));
    const std::size_t glowAt = newer.size() - 4 - 6;
    struct Case {
        std::size_t length;
        std::uint32_t glowBits;
        const char* label;
    };
    const Case cases[] = {
        { glowAt, 0, "" },
        { glowAt + 3, 0x00800000u, "" },
        { glowAt + 4, bitsOf(-4.0f), "" },
        { glowAt + 6, bitsOf(-4.0f), "Ra" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("newer file cut after " + std::to_string(c.length) + " bytes");
        const Extended read = decodeFields<Extended>(std::string_view(newer).substr(0, c.length), fields).value();
        EXPECT_EQ(firstDifferentField<SceneParams>(read, nonDefaultRecord(), kSettingsFields), nullptr);
        EXPECT_EQ(bitsOf(read.glow), c.glowBits);
        EXPECT_EQ(read.label, c.label);
    }
}

TEST(SettingsFields, ReaderOf02ReadsItsOwnFieldsOfA03FileAndStops)
{
    const std::vector<SettingsField> older = fieldsOf02();
    std::string newer;
    ASSERT_TRUE(encodeSettings(nonDefaultRecord(), newer));
    ASSERT_EQ(newer.rfind("Bilddaten f\xFCr Lumivex, Version 0.3\r\n", 0), 0u);

    // To it "Version 0.3" is newer than any version it knows, so it reads its newest,
    // 0.2: the fourteen fields as written; the effects' bytes behind them are never read.
    const std::optional<SceneParams> whole = decodeFields<SceneParams>(newer, older);
    ASSERT_TRUE(whole.has_value());
    const char* differs = firstDifferentField<SceneParams>(*whole, nonDefaultRecordWithoutEffects(), kSettingsFields);
    EXPECT_EQ(differs, nullptr) << differs;

    // Cut anywhere: its fields exactly as this program reads them from the same cut, the
    // effects at their defaults.
    const std::size_t wordsEnd = std::string_view("Bilddaten f\xFCr Lumivex").size();
    for (std::size_t n = wordsEnd; n <= newer.size(); ++n) {
        const std::string_view cut = std::string_view(newer).substr(0, n);
        const std::optional<SceneParams> old = decodeFields<SceneParams>(cut, older);
        const std::optional<SceneParams> own = decodeSettings(cut);
        ASSERT_TRUE(old.has_value() && own.has_value()) << "cut after " << n;
        const SceneParams expected = withFieldsFrom<SceneParams>(SceneParams {}, *own, kSettingsFields, kSettingsVersion02);
        const char* cutDiffers = firstDifferentField<SceneParams>(*old, expected, kSettingsFields);
        EXPECT_EQ(cutDiffers, nullptr) << "cut after " << n << " bytes: " << cutDiffers;
    }
}

} // namespace
} // namespace lumivex
