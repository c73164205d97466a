// The field list of the settings file: versions in the identification line, fields that
// a later version appends, and the comparison that every round trip relies on.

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

// A later version of the record: two fields appended after the last one of today.
struct Extended : SceneParams {
    float glow = 1.5f;
    std::string label = "neu";
};

template <class T>
T Extended::*widened(T SceneParams::*member)
{
    return member;
}

constexpr SettingsVersion kLater { 0, 3 };

std::vector<SettingsFieldOf<Extended>> extendedFields()
{
    std::vector<SettingsFieldOf<Extended>> fields;
    for (const SettingsField& f : kSettingsFields) {
        fields.push_back({ f.name,
            std::visit([](auto member) { return SettingsFieldOf<Extended>::Member(widened(member)); }, f.member),
            f.since });
    }
    fields.push_back({ "glow", &Extended::glow, kLater });
    fields.push_back({ "label", &Extended::label, kLater });
    return fields;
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
    return p;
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
        { "Bilddaten f\xFCr Lumivex, Version 0.", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version .2", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version x.2", std::nullopt },
        { "Bilddaten f\xFCr Lumivex, Version 9999999.1", std::nullopt }, // more digits than any version has
        { "Bilddaten f\xC3\xBCr Lumivex, Version 0.2", std::nullopt },  // UTF-8, not this file's code page
        { "Andere Daten, Version 0.2", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(settings_detail::versionOfLine(c.line), c.version);
    }
    EXPECT_EQ(settings_detail::identificationLine(kSettingsVersion02), "Bilddaten f\xFCr Lumivex, Version 0.2");
    EXPECT_EQ(newestVersion<SceneParams>(kSettingsFields), kSettingsVersion02);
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
        EXPECT_STREQ(differs, field.name);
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

TEST(SettingsFields, EncodingsFollowTheMemberTypes)
{
    const FieldEncoding expected[] = { FieldEncoding::Int32, FieldEncoding::Int32, FieldEncoding::Colour,
        FieldEncoding::Colour, FieldEncoding::TextLine, FieldEncoding::TextLine, FieldEncoding::TextLine,
        FieldEncoding::Int32, FieldEncoding::Int32, FieldEncoding::Colour, FieldEncoding::FloatBits,
        FieldEncoding::FloatBits, FieldEncoding::FloatBits, FieldEncoding::FloatBits };
    ASSERT_EQ(std::size(expected), kSettingsFields.size());
    for (std::size_t k = 0; k < kSettingsFields.size(); ++k)
        EXPECT_EQ(kSettingsFields[k].encoding(), expected[k]) << kSettingsFields[k].name;
}

TEST(SettingsFields, AppendedFieldGetsItsDefaultFromAnOlderFile)
{
    const std::vector<SettingsFieldOf<Extended>> fields = extendedFields();
    const SceneParams base = nonDefaultRecord();
    std::string today;
    ASSERT_TRUE(encodeSettings(base, today));

    Extended later;
    static_cast<SceneParams&>(later) = base;
    later.glow = -4.0f;
    later.label = "Rand";
    std::string newer;
    ASSERT_TRUE(encodeFields<Extended>(later, fields, newer));
    // The newer writer names its own version and puts its fields behind today's bytes.
    ASSERT_EQ(newer.rfind("Bilddaten f\xFCr Lumivex, Version 0.3\r\n", 0), 0u);
    EXPECT_EQ(newer.substr(newer.find("\r\n")), today.substr(today.find("\r\n")) + std::string("\x00\x00\x80\xC0", 4) + "Rand\r\n");

    struct Case {
        const char* name;
        std::string bytes;
        bool readsAppended; // whether glow and label come from the file
    };
    const Case cases[] = {
        { "today's file", today, false },
        { "today's file with the newer fields behind it", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.2"), false },
        { "newer file", newer, true },
        { "unknown version reads as the newest", withFirstLine(newer, "Bilddaten f\xFCr Lumivex, Version 0.9"), true },
        { "first line without a version reads as the newest", withFirstLine(newer, "Bilddaten f\xFCr Lumivex (Entwurf)"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Extended> decoded = decodeFields<Extended>(c.bytes, fields);
        ASSERT_TRUE(decoded.has_value());
        const Extended& read = *decoded;
        EXPECT_EQ(firstDifferentField<SceneParams>(read, base, kSettingsFields), nullptr);
        EXPECT_EQ(bitsOf(read.glow), bitsOf(c.readsAppended ? later.glow : Extended {}.glow));
        EXPECT_EQ(read.label, c.readsAppended ? later.label : Extended {}.label);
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
    Extended later;
    static_cast<SceneParams&>(later) = nonDefaultRecord();
    later.glow = -4.0f;
    later.label = "Rand";
    std::string newer;
    ASSERT_TRUE(encodeFields<Extended>(later, fields, newer));
    std::string today;
    ASSERT_TRUE(encodeSettings(nonDefaultRecord(), today));

    // Today's file cut anywhere: refused by both while the first words are incomplete,
    // then today's fields exactly as today's reader zero-fills them, the appended ones at
    // their defaults once the version is whole in the first line (before that the line
    // names no version and the file reads as the newest).
    const std::size_t versionEnd = today.find("\r\n");
    const std::size_t wordsEnd = std::string_view("Bilddaten f\xFCr Lumivex").size();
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
        const bool versionKnown = n >= versionEnd;
        EXPECT_EQ(bitsOf(read.glow), versionKnown ? bitsOf(1.5f) : 0u) << "cut after " << n;
        EXPECT_EQ(read.label, versionKnown ? "neu" : "") << "cut after " << n;
    }
    // In today's own fields the cut still zero-fills: everything from fontSize on is 0.
    const std::size_t fontSizeAt = today.find("DejaVu Sans\r\n") + 13;
    const Extended early = decodeFields<Extended>(std::string_view(today).substr(0, fontSizeAt + 1), fields).value();
    EXPECT_EQ(early.fontSize, 12);
    EXPECT_EQ(early.fontStyle, 0);
    EXPECT_EQ(early.textColor, 0u);
    EXPECT_EQ(bitsOf(early.brightnessDown), 0u);

    // A newer file cut inside its own appended fields zero-fills them.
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

} // namespace
} // namespace lumivex
