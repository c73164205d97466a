#include "files/SettingsFile.h"

#include "files/Cp1252.h"
#include "files/SettingsFields.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

namespace lumivex {
namespace {

using test::TempFolder;
using namespace std::string_view_literals;

std::uint32_t bitsOf(float f)
{
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(std::uint32_t b)
{
    float f = 0;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Field by field, floats by their bit patterns (operator== would fail on NaN and
// pass -0.0 for 0.0).
void expectSameRecord(const SceneParams& a, const SceneParams& b, const std::string& where = {})
{
    SCOPED_TRACE(where);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.backgroundTop, b.backgroundTop);
    EXPECT_EQ(a.backgroundBottom, b.backgroundBottom);
    EXPECT_EQ(a.backgroundImagePath, b.backgroundImagePath);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.fontName, b.fontName);
    EXPECT_EQ(a.fontSize, b.fontSize);
    EXPECT_EQ(a.fontStyle, b.fontStyle);
    EXPECT_EQ(a.textColor, b.textColor);
    EXPECT_EQ(bitsOf(a.textElevation), bitsOf(b.textElevation));
    EXPECT_EQ(bitsOf(a.reflectionFadeStep), bitsOf(b.reflectionFadeStep));
    EXPECT_EQ(bitsOf(a.brightnessUp), bitsOf(b.brightnessUp));
    EXPECT_EQ(bitsOf(a.brightnessDown), bitsOf(b.brightnessDown));
    EXPECT_EQ(a.outlineWidth, b.outlineWidth);
    EXPECT_EQ(a.outlineColor, b.outlineColor);
    EXPECT_EQ(a.shadowOffsetX, b.shadowOffsetX);
    EXPECT_EQ(a.shadowOffsetY, b.shadowOffsetY);
    EXPECT_EQ(a.shadowBlur, b.shadowBlur);
    EXPECT_EQ(a.shadowColor, b.shadowColor);
    EXPECT_EQ(a.shadowOpacity, b.shadowOpacity);
    EXPECT_EQ(a.reflectionSoftening, b.reflectionSoftening);
    EXPECT_EQ(a.textAlignment, b.textAlignment);
    EXPECT_EQ(bitsOf(a.lineSpacing), bitsOf(b.lineSpacing));
    EXPECT_EQ(a.letterSpacing, b.letterSpacing);
    EXPECT_EQ(a.kerning, b.kerning);
}

// The typography all 0: what a file of version 0.4 or newer that ends before it reads.
SceneParams withoutTypography(SceneParams p)
{
    p.textAlignment = p.letterSpacing = p.kerning = 0;
    p.lineSpacing = 0.0f;
    return p;
}

// The effects of a record all 0: what a file that has them but ends before them reads.
SceneParams withoutEffects(SceneParams p)
{
    p.outlineWidth = p.shadowOffsetX = p.shadowOffsetY = p.shadowBlur = p.shadowOpacity = p.reflectionSoftening = 0;
    p.outlineColor = p.shadowColor = 0;
    return p;
}

// What a 0.2 file that ends after its first line reads: its fourteen fields 0, the
// effects (which a 0.2 file does not have) at their defaults.
SceneParams zeroRecord()
{
    SceneParams p;
    p.width = p.height = 0;
    p.backgroundTop = p.backgroundBottom = p.textColor = 0;
    p.text.clear();
    p.fontName.clear();
    p.backgroundImagePath.clear();
    p.fontSize = p.fontStyle = 0;
    p.brightnessUp = p.brightnessDown = p.reflectionFadeStep = p.textElevation = 0.0f;
    return p;
}

// A record no load could produce by accident: whatever a failed load leaves must be it.
SceneParams sentinelRecord()
{
    SceneParams p;
    p.width = 123;
    p.height = 45;
    p.backgroundTop = 0x01020304;
    p.text = "unberührt";
    p.fontName = "Sentinel";
    p.backgroundImagePath = "C:\\alt.bmp";
    p.brightnessUp = 0.25f;
    p.outlineWidth = 7;
    p.shadowColor = 0x00332211;
    p.shadowOpacity = 60;
    p.reflectionSoftening = 12;
    return p;
}

const std::string kIdLine = "Bilddaten f\xFCr Lumivex, Version 0.2\r\n";

// The bytes after the identification line for the default record (text "Lumivex").
const std::string kWorkedBody = std::string("\x20\x03\x00\x00" "\xC8\x00\x00\x00" "\xF0\xF0\xF0\x00" "\x70\x70\x70\x00", 16)
    + "\r\n" + "Lumivex\r\n" + "Arial Black\r\n"
    + std::string("\x1E\x00\x00\x00" "\x00\x00\x00\x00" "\x90\x20\x20\x00", 12)
    + std::string("\xCD\xCC\x4C\x3F" "\x42\x60\xE5\x3B" "\x9A\x99\x19\x3F" "\xCD\xCC\x4C\x3F", 16);

const std::string kWorkedExample = kIdLine + kWorkedBody;

const std::string kIdLine03 = "Bilddaten f\xFCr Lumivex, Version 0.3\r\n";
const std::string kIdLine04 = "Bilddaten f\xFCr Lumivex, Version 0.4\r\n";

// The effects after brightnessDown, each outside its range; no byte is a CR or LF.
const std::string kEffectsBody = std::string("\x00\x00\x00\x80"  // outlineWidth INT32_MIN
                                             "\x56\x34\x12\xFF"  // outlineColor 0xFF123456
                                             "\xCE\xFF\xFF\xFF"  // shadowOffsetX -50
                                             "\xFF\xFF\xFF\x7F"  // shadowOffsetY INT32_MAX
                                             "\x1F\x00\x00\x00"  // shadowBlur 31
                                             "\xBA\xDC\xFE\x80"  // shadowColor 0x80FEDCBA
                                             "\x65\x00\x00\x00"  // shadowOpacity 101
                                             "\xFF\xFF\xFF\xFF", // reflectionSoftening -1
    32);

const std::string kWorkedExample03 = kIdLine03 + kWorkedBody + kEffectsBody;

// The record of kWorkedExample03.
SceneParams effectsRecord()
{
    SceneParams p;
    p.outlineWidth = std::numeric_limits<std::int32_t>::min();
    p.outlineColor = 0xFF123456;
    p.shadowOffsetX = -50;
    p.shadowOffsetY = std::numeric_limits<std::int32_t>::max();
    p.shadowBlur = 31;
    p.shadowColor = 0x80FEDCBA;
    p.shadowOpacity = 101;
    p.reflectionSoftening = -1;
    return p;
}

// How every identification line begins; the only bytes a reader checks.
const std::string kIdStart = "Bilddaten f\xFCr Lumivex";

// The record bytes decode to; a refusal fails the test and gives the sentinel.
SceneParams decoded(std::string_view bytes)
{
    const std::optional<SceneParams> p = decodeSettings(bytes);
    if (!p) {
        ADD_FAILURE() << "refused as no settings file: " << testing::PrintToString(std::string(bytes.substr(0, 40)));
        return sentinelRecord();
    }
    return *p;
}

TEST(SettingsFile, WorkedExampleByteForByte)
{
    std::string bytes;
    ASSERT_TRUE(encodeSettings(SceneParams{}, bytes));
    EXPECT_EQ(bytes, kWorkedExample);

    // The identification line as readers of other versions look for it.
    EXPECT_EQ(bytes.rfind("Bilddaten f\xFCr Lumivex", 0), 0u);
    const std::string firstLine = bytes.substr(0, bytes.find("\r\n"));
    EXPECT_NE(firstLine.find("Version 0.2"), std::string::npos);

    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    std::string error;
    ASSERT_TRUE(saveSettings(path, SceneParams{}, &error)) << error;
    EXPECT_EQ(test::readBytes(path), kWorkedExample);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});

    // A fresh record: the effects, which a 0.2 file does not have, at their defaults.
    SceneParams loaded = sentinelRecord();
    ASSERT_TRUE(loadSettings(path, loaded, &error)) << error;
    expectSameRecord(loaded, SceneParams{});
}

TEST(SettingsFile, AnyEffectWritesVersion03WithTheEffectsAfterBrightnessDown)
{
    // The effects' defaults as a 0.3 file holds them, in file order.
    const std::string defaults(
        "\x00\x00\x00\x00" "\xFF\xFF\xFF\x00" "\x06\x00\x00\x00" "\x06\x00\x00\x00"
        "\x08\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00"sv);
    ASSERT_EQ(defaults.size(), 32u);
    using Member = std::variant<std::int32_t SceneParams::*, PackedColor SceneParams::*>;
    struct Case {
        const char* name;
        Member member;
        std::uint32_t value;
        std::size_t slot;       // its place among the effects
        std::string_view bytes; // the value as the file holds it
    };
    const Case cases[] = {
        { "outlineWidth", &SceneParams::outlineWidth, 0x01020304, 0, "\x04\x03\x02\x01"sv },
        { "outlineColor", &SceneParams::outlineColor, 0x00563412, 1, "\x12\x34\x56\x00"sv },
        { "outlineColor's top byte alone", &SceneParams::outlineColor, 0x01FFFFFF, 1, "\xFF\xFF\xFF\x01"sv },
        { "shadowOffsetX", &SceneParams::shadowOffsetX, 0xFFFFFFFE, 2, "\xFE\xFF\xFF\xFF"sv },
        { "shadowOffsetY", &SceneParams::shadowOffsetY, 0x7F000050, 3, "\x50\x00\x00\x7F"sv },
        { "shadowBlur 0", &SceneParams::shadowBlur, 0, 4, "\x00\x00\x00\x00"sv },
        { "shadowColor", &SceneParams::shadowColor, 0x00C0B0A0, 5, "\xA0\xB0\xC0\x00"sv },
        { "shadowOpacity", &SceneParams::shadowOpacity, 100, 6, "\x64\x00\x00\x00"sv },
        { "reflectionSoftening", &SceneParams::reflectionSoftening, 0x80000000, 7, "\x00\x00\x00\x80"sv },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p;
        std::visit([&](auto m) { p.*m = static_cast<std::remove_reference_t<decltype(p.*m)>>(c.value); }, c.member);
        std::string effects = defaults;
        effects.replace(4 * c.slot, 4, c.bytes);
        std::string bytes;
        ASSERT_TRUE(encodeSettings(p, bytes));
        EXPECT_EQ(bytes, kIdLine03 + kWorkedBody + effects);
        expectSameRecord(decoded(bytes), p);

        // Back at its default, the record is written as the worked example again.
        std::visit([&](auto m) { p.*m = SceneParams {}.*m; }, c.member);
        ASSERT_TRUE(encodeSettings(p, bytes));
        EXPECT_EQ(bytes, kWorkedExample);
    }
}

TEST(SettingsFile, Version03FileReadsEveryField)
{
    expectSameRecord(decoded(kWorkedExample03), effectsRecord(), "decoded");
    std::string bytes;
    ASSERT_TRUE(encodeSettings(effectsRecord(), bytes));
    EXPECT_EQ(bytes, kWorkedExample03);

    TempFolder folder;
    test::writeBytes(folder.path("effekte.lvx"), kWorkedExample03);
    SceneParams loaded = sentinelRecord();
    std::string error;
    ASSERT_TRUE(loadSettings(folder.path("effekte.lvx"), loaded, &error)) << error;
    expectSameRecord(loaded, effectsRecord(), "loaded");
}

TEST(SettingsFile, Version02FileGivesTheEffectsDefaults)
{
    SceneParams glas;
    glas.text = "Glas";
    const struct {
        const char* name;
        std::string bytes;
        SceneParams record;
    } cases[] = {
        { "the worked example", kWorkedExample, SceneParams {} },
        { "another text", kIdLine + kWorkedBody.substr(0, 18) + "Glas\r\n" + kWorkedBody.substr(27), glas },
        // What a 0.2 file has ends at brightnessDown; bytes behind it are not its fields.
        { "0.2 named before effects' bytes", kIdLine + kWorkedBody + kEffectsBody, SceneParams {} },
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameRecord(decoded(c.bytes), c.record, "decoded");
        test::writeBytes(folder.path("alt.lvx"), c.bytes);
        SceneParams loaded = sentinelRecord();
        ASSERT_TRUE(loadSettings(folder.path("alt.lvx"), loaded));
        expectSameRecord(loaded, c.record, "loaded");
    }
}

// First lines as writers of the format have put them, and the version each is read as.
// A 0.2 file read as anything newer gets zeros for its effects (a black outline, a black
// shadow) and is saved again as 0.3 with them; read as 0.2 it is saved byte for byte.
TEST(SettingsFile, FirstLinesAndTheVersionTheyAreReadAs)
{
    const struct {
        std::string line;
        SettingsVersion version;
    } cases[] = {
        { kIdStart + ", Version 0.2", kSettingsVersion02 },
        { kIdStart + ", Version 0.3", kSettingsVersion03 },
        { kIdStart + " Version 0.2", kSettingsVersion02 },
        { kIdStart + " - Version 0.2", kSettingsVersion02 },
        { kIdStart + " Version 0.3", kSettingsVersion03 },
        { kIdStart + ",Version\t0.3", kSettingsVersion03 },
        { kIdStart + ", Version 0.2 (Windows)", kSettingsVersion02 },
        { kIdStart + " 2, Version 0.2", kSettingsVersion02 },
        { kIdStart + " (Version unbekannt), Version 0.3", kSettingsVersion03 },
        // No version at all: the oldest.
        { kIdStart, kSettingsVersion02 },
        { kIdStart + " ", kSettingsVersion02 },
        { kIdStart + ", Version", kSettingsVersion02 },
        { kIdStart + ", Version unbekannt", kSettingsVersion02 },
        { kIdStart + ", version 0.3", kSettingsVersion02 },
        { kIdStart + " 0.3", kSettingsVersion02 },
        // Older than any version there is: the oldest.
        { kIdStart + ", Version 0.1", kSettingsVersion02 },
        { kIdStart + ", Version 0.4", kSettingsVersion04 },
        // Newer than this program's: every field it knows.
        { kIdStart + ", Version 0.5", kSettingsVersion04 },
        { kIdStart + ", Version 1", kSettingsVersion04 },
        { kIdStart + " - Version 12.0", kSettingsVersion04 },
        { kIdStart + ", Version 99999999.9", kSettingsVersion04 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(versionToRead<SceneParams>(c.line, kSettingsFields), c.version);
        const bool is02 = c.version == kSettingsVersion02;
        const std::string file = c.line + "\r\n" + kWorkedBody + (is02 ? std::string() : kEffectsBody);
        const SceneParams read = decoded(file);
        // A file of 0.4 or newer that ends after the effects: no typography, the text
        // its line gave.
        expectSameRecord(read,
            is02 ? SceneParams {} : c.version == kSettingsVersion03 ? effectsRecord() : withoutTypography(effectsRecord()));
        if (is02) {
            std::string saved;
            ASSERT_TRUE(encodeSettings(read, saved));
            EXPECT_TRUE(saved == kWorkedExample) << "saved again as 0.2, byte for byte";
        }
    }
}

TEST(SettingsFile, RoundTripKeepsEveryBit)
{
    const std::uint32_t floatPatterns[][4] = {
        {0x7FC12345, 0xFFC00001, 0x7F800001, 0x7FBFFFFF}, // quiet and signalling NaNs with payloads
        {0x80000000, 0x00000000, 0x00000001, 0x807FFFFF}, // signed zeros, denormals
        {0x7F800000, 0xFF800000, 0x7F7FFFFF, 0x00800000}, // infinities, largest and smallest normal
        {0x3F19999A, 0xBF4CCCCD, 0x4B800001, 0xCF000000},
    };
    std::string all;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    }
    int i = 0;
    for (const auto& pattern : floatPatterns) {
        SceneParams p;
        p.width = i == 0 ? std::numeric_limits<std::int32_t>::min() : -1 - i;
        p.height = std::numeric_limits<std::int32_t>::max() - i;
        p.backgroundTop = 0xFF000000u | static_cast<std::uint32_t>(i);
        p.backgroundBottom = 0xFFFFFFFFu - static_cast<std::uint32_t>(i);
        p.textColor = 0x80402010u;
        p.fontSize = i == 1 ? 0 : -30;
        p.fontStyle = 0x31C;
        p.text = i == 2 ? std::string() : "Glas \u20AC \u201Ezitiert\u201C " + decodeCp1252(all);
        p.fontName = i == 3 ? std::string() : "DejaVu Sans \u00DF";
        p.backgroundImagePath = i == 0 ? std::string() : "C:\\Bilder\\Hintergrund \u00FC.bmp";
        p.textElevation = floatOf(pattern[0]);
        p.reflectionFadeStep = floatOf(pattern[1]);
        p.brightnessUp = floatOf(pattern[2]);
        p.brightnessDown = floatOf(pattern[3]);
        // The last case keeps the effects' defaults and goes through a 0.2 file.
        if (i != 3) {
            p.outlineWidth = i == 0 ? std::numeric_limits<std::int32_t>::min() : 21 + i;
            p.outlineColor = 0xFF000000u | static_cast<std::uint32_t>(i);
            p.shadowOffsetX = i == 1 ? std::numeric_limits<std::int32_t>::max() : -51 - i;
            p.shadowOffsetY = i == 2 ? std::numeric_limits<std::int32_t>::min() : 51 + i;
            p.shadowBlur = -1 - i;
            p.shadowColor = 0x80FFFFFFu - static_cast<std::uint32_t>(i);
            p.shadowOpacity = 101 + i;
            p.reflectionSoftening = i == 0 ? std::numeric_limits<std::int32_t>::max() : -31 - i;
        }

        std::string bytes;
        ASSERT_TRUE(encodeSettings(p, bytes));
        EXPECT_EQ(bytes.rfind(i == 3 ? kIdLine : kIdLine03, 0), 0u) << "case " << i;
        expectSameRecord(decoded(bytes), p, "bytes, case " + std::to_string(i));

        TempFolder folder;
        const std::string path = folder.path("r.lvx");
        std::string error;
        ASSERT_TRUE(saveSettings(path, p, &error)) << error;
        SceneParams loaded;
        ASSERT_TRUE(loadSettings(path, loaded, &error)) << error;
        expectSameRecord(loaded, p, "file, case " + std::to_string(i));
        ++i;
    }
}

TEST(SettingsFile, EveryLineEndingReadsTheSame)
{
    const auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
            s.replace(at, from.size(), to);
        return s;
    };
    struct Case {
        const char* name;
        std::string bytes;
        SceneParams record = SceneParams {};
    };
    // The worked examples hold no CR or LF inside their numbers, so the endings can be swapped blindly.
    const Case cases[] = {
        {"CR LF", kWorkedExample},
        {"LF", replaceAll(kWorkedExample, "\r\n", "\n")},
        {"CR", replaceAll(kWorkedExample, "\r\n", "\r")},
        {"mixed", kIdLine + replaceAll(kWorkedBody, "Lumivex\r\n", "Lumivex\n")},
        {"0.3, LF", replaceAll(kWorkedExample03, "\r\n", "\n"), effectsRecord()},
        {"0.3, CR", replaceAll(kWorkedExample03, "\r\n", "\r"), effectsRecord()},
    };
    for (const Case& c : cases)
        expectSameRecord(decoded(c.bytes), c.record, c.name);

    TempFolder folder;
    test::writeBytes(folder.path("lf.lvx"), cases[1].bytes);
    SceneParams loaded = sentinelRecord();
    ASSERT_TRUE(loadSettings(folder.path("lf.lvx"), loaded));
    expectSameRecord(loaded, SceneParams{}, "LF file");
}

TEST(SettingsFile, LoneCrLeavesTheNextByteUnlessItIsLf)
{
    // fontName ended by CR alone, then fontSize 10: its first byte 0x0A is taken as the
    // LF of the line end, and every later number shifts by one byte.
    SceneParams p;
    p.fontSize = 10;
    std::string crLf;
    ASSERT_TRUE(encodeSettings(p, crLf));
    std::string crOnly = crLf;
    const std::size_t fontEnd = crOnly.find("Arial Black\r\n") + 11;
    crOnly.erase(fontEnd + 1, 1);
    const SceneParams shifted = decoded(crOnly);
    EXPECT_EQ(shifted.fontName, "Arial Black");
    EXPECT_EQ(shifted.fontSize, 0);
    EXPECT_EQ(static_cast<std::uint32_t>(shifted.fontStyle), 0x90000000u);
    EXPECT_EQ(shifted.textColor, 0xCD002020u);

    // fontSize 11 starts with 0x0B: left unread, so it is read whole.
    p.fontSize = 11;
    std::string eleven;
    ASSERT_TRUE(encodeSettings(p, eleven));
    eleven.erase(fontEnd + 1, 1);
    SceneParams expected = p;
    expectSameRecord(decoded(eleven), expected);

    // A CR as the very last byte just ends the line.
    const SceneParams cut = decoded(kIdLine + kWorkedBody.substr(0, 16) + "\r");
    EXPECT_EQ(cut.backgroundImagePath, "");
    EXPECT_EQ(cut.text, "");
    EXPECT_EQ(cut.backgroundBottom, 0x707070u);
}

TEST(SettingsFile, ZeroByteEndsALine)
{
    const std::string bytes = kIdLine + kWorkedBody.substr(0, 16) + "\r\n" + std::string("AB\0CD\r\n", 7) + "Arial Black\r\n"
        + kWorkedBody.substr(kWorkedBody.find("Arial Black\r\n") + 13);
    const SceneParams p = decoded(bytes);
    EXPECT_EQ(p.text, "AB");
    EXPECT_EQ(p.fontName, "CD"); // the bytes after the zero start the next field
    EXPECT_EQ(p.fontSize, 0x61697241); // "Aria", little-endian
    EXPECT_EQ(p.fontStyle, 0x6C42206C); // "l Bl"
}

TEST(SettingsFile, OnlyFilesThatBeginAsSettingsFilesAreRead)
{
    const std::string notOurs = "Die Datei enth\u00E4lt keine Lumivex-Bilddaten.";
    SceneParams cutRecord = zeroRecord();
    cutRecord.width = 800;
    cutRecord.height = 200;
    cutRecord.backgroundTop = 0xF0F0; // two of its four bytes
    struct Case {
        const char* name;
        std::string bytes;
        std::string refusal;          // empty: read, giving `record`
        SceneParams record = SceneParams {};
    };
    const Case cases[] = {
        { "passwd", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n", notOurs },
        { "empty file", "", "Die Datei ist leer und enth\u00E4lt keine Lumivex-Bilddaten." },
        { "u without its umlaut", "Bilddaten fur Lumivex, Version 0.2\r\n" + kWorkedBody, notOurs },
        { "umlaut in UTF-8", "Bilddaten f\xC3\xBCr Lumivex, Version 0.2\r\n" + kWorkedBody, notOurs },
        { "lower case", "bilddaten f\xFCr Lumivex, Version 0.2\r\n" + kWorkedBody, notOurs },
        { "a blank before it", " " + kWorkedExample, notOurs },
        { "no first line", kWorkedBody, notOurs },
        { "empty first line", "\r\n" + kWorkedBody, notOurs },
        { "another first line", "irgendetwas anderes\n" + kWorkedBody, notOurs },
        { "the words on two lines", "Bilddaten f\xFCr\r\nLumivex, Version 0.2\r\n" + kWorkedBody, notOurs },
        { "cut inside the words", kIdStart.substr(0, kIdStart.size() - 1), notOurs },
        { "the worked example", kWorkedExample, {} },
        { "the 0.3 example", kWorkedExample03, {}, effectsRecord() },
        // A version newer than this program's reads every field it knows: the fields
        // of a 0.2 file, then zeros for the effects it does not hold.
        { "a newer version", kIdStart + ", Version 7.1\r\n" + kWorkedBody, {}, withoutTypography(withoutEffects(SceneParams {})) },
        { "a newer version, with effects", kIdStart + ", Version 7.1\r\n" + kWorkedBody + kEffectsBody, {},
            withoutTypography(effectsRecord()) },
        // A first line without a version is of the oldest, 0.2: no effects.
        { "more words after it", kIdStart + " und noch mehr\r\n" + kWorkedBody, {}, SceneParams {} },
        { "the words, then CR LF", kIdStart + "\r\n" + kWorkedBody, {}, SceneParams {} },
        { "the words, then LF", kIdStart + "\n" + kWorkedBody, {}, SceneParams {} },
        { "the words, then CR", kIdStart + "\r" + kWorkedBody, {}, SceneParams {} },
        { "the words alone", kIdStart, {}, zeroRecord() },
        { "cut inside backgroundTop", kIdLine + kWorkedBody.substr(0, 10), {}, cutRecord },
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SceneParams> read = decodeSettings(c.bytes);
        EXPECT_EQ(read.has_value(), c.refusal.empty());
        if (read)
            expectSameRecord(*read, c.record, "decoded");

        test::writeBytes(folder.path("datei.lvx"), c.bytes);
        SceneParams loaded = sentinelRecord();
        std::string error;
        EXPECT_EQ(loadSettings(folder.path("datei.lvx"), loaded, &error), c.refusal.empty());
        EXPECT_EQ(error, c.refusal);
        expectSameRecord(loaded, c.refusal.empty() ? c.record : sentinelRecord(), "loaded");
    }
}

// Field layout of the worked examples: where each field starts and ends.
struct Field {
    enum Kind { Line, Number } kind;
    std::size_t start;
    std::size_t end;       // one past the field, line end included
    std::size_t valueEnd;  // one past the value (lines: before CR LF)
};

// kWorkedExample, or with the effects kWorkedExample03.
std::vector<Field> workedFields(bool withEffects)
{
    std::vector<Field> fields;
    std::size_t at = 0;
    const auto line = [&](std::size_t length) {
        fields.push_back({Field::Line, at, at + length + 2, at + length});
        at += length + 2;
    };
    const auto number = [&] {
        fields.push_back({Field::Number, at, at + 4, at + 4});
        at += 4;
    };
    line(kIdLine.size() - 2);
    for (int i = 0; i < 4; ++i)
        number();
    line(0);
    line(7);
    line(11);
    for (int i = 0; i < 7; ++i)
        number();
    for (int i = 0; withEffects && i < 8; ++i)
        number();
    EXPECT_EQ(at, (withEffects ? kWorkedExample03 : kWorkedExample).size());
    return fields;
}

TEST(SettingsFile, CutAtEveryOffsetZeroFillsTheRest)
{
    struct Case {
        const char* name;
        const std::string& file;
        bool withEffects;
    };
    const Case cases[] = { { "0.2", kWorkedExample, false }, { "0.3", kWorkedExample03, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Field> fields = workedFields(c.withEffects);
        // What field i reads from a file cut after n bytes: numbers keep their bytes
        // below the cut as low-order bytes, lines keep the characters below it; a field
        // the file does not have reads 0.
        const auto numberAt = [&](std::size_t i, std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; i < fields.size() && k < 4 && fields[i].start + k < n; ++k)
                v |= static_cast<std::uint32_t>(static_cast<unsigned char>(c.file[fields[i].start + k])) << (8 * k);
            return v;
        };
        const auto lineAt = [&](std::size_t i, std::size_t n) {
            const std::size_t end = std::min(n, fields[i].valueEnd);
            return end > fields[i].start ? c.file.substr(fields[i].start, end - fields[i].start) : std::string();
        };
        const std::size_t versionEnd = c.file.find("\r\n");
        for (std::size_t n = 0; n <= c.file.size(); ++n) {
            SceneParams expected;
            expected.width = static_cast<std::int32_t>(numberAt(1, n));
            expected.height = static_cast<std::int32_t>(numberAt(2, n));
            expected.backgroundTop = numberAt(3, n);
            expected.backgroundBottom = numberAt(4, n);
            expected.backgroundImagePath = lineAt(5, n);
            expected.text = lineAt(6, n);
            expected.fontName = lineAt(7, n);
            expected.fontSize = static_cast<std::int32_t>(numberAt(8, n));
            expected.fontStyle = static_cast<std::int32_t>(numberAt(9, n));
            expected.textColor = numberAt(10, n);
            expected.textElevation = floatOf(numberAt(11, n));
            expected.reflectionFadeStep = floatOf(numberAt(12, n));
            expected.brightnessUp = floatOf(numberAt(13, n));
            expected.brightnessDown = floatOf(numberAt(14, n));
            // The effects come from a file that has them once its version is whole in
            // the first line; before that the line names none (or "Version 0") and the
            // file reads as the oldest, 0.2, as a whole "0.2" does: their defaults.
            if (c.withEffects && n >= versionEnd) {
                expected.outlineWidth = static_cast<std::int32_t>(numberAt(15, n));
                expected.outlineColor = numberAt(16, n);
                expected.shadowOffsetX = static_cast<std::int32_t>(numberAt(17, n));
                expected.shadowOffsetY = static_cast<std::int32_t>(numberAt(18, n));
                expected.shadowBlur = static_cast<std::int32_t>(numberAt(19, n));
                expected.shadowColor = numberAt(20, n);
                expected.shadowOpacity = static_cast<std::int32_t>(numberAt(21, n));
                expected.reflectionSoftening = static_cast<std::int32_t>(numberAt(22, n));
            }
            const std::string_view cut = std::string_view(c.file).substr(0, n);
            if (n < kIdStart.size()) {
                EXPECT_FALSE(decodeSettings(cut)) << "cut after " << n << " bytes, inside the first words";
                continue;
            }
            expectSameRecord(decoded(cut), expected, "cut after " + std::to_string(n) + " bytes");
        }
    }
}

TEST(SettingsFile, CutAtEveryOffsetNamesTheFieldsItLacks)
{
    // A field is missing when the cut falls before its last byte (a line: before the byte
    // that ends it); the fields are those of the version the first line gives, in file
    // order, by their names in the field list. A whole file lacks nothing.
    struct Case {
        const char* name;
        const std::string& file;
        bool withEffects;
    };
    const Case cases[] = { { "0.2", kWorkedExample, false }, { "0.3", kWorkedExample03, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Field> fields = workedFields(c.withEffects);
        const std::size_t versionEnd = c.file.find("\r\n");
        for (std::size_t n = kIdStart.size(); n <= c.file.size(); ++n) {
            const std::size_t count = c.withEffects && n >= versionEnd ? fields.size() : 15;
            std::vector<std::string> expected;
            for (std::size_t i = 1; i < count; ++i) {
                const Field& f = fields[i];
                const bool whole = f.kind == Field::Number ? n >= f.end : n > f.valueEnd;
                if (!whole)
                    expected.emplace_back(kSettingsFields[i - 1].name);
            }
            std::vector<std::string> missing { "stale" };
            missing.clear();
            ASSERT_TRUE(decodeSettings(std::string_view(c.file).substr(0, n), &missing));
            EXPECT_EQ(missing, expected) << "cut after " << n << " bytes";
        }
    }
}

TEST(SettingsFile, CutTypographyFileNamesItsTextToo)
{
    // A 0.4 file ends with the text kept whole: a cut inside its bytes names it, the
    // whole file names nothing, and a load hands the names over with the record.
    SceneParams params;
    params.text = "Glas\nT\u00FCr";
    std::string bytes;
    ASSERT_TRUE(encodeSettings(params, bytes));
    std::vector<std::string> missing;
    ASSERT_TRUE(decodeSettings(bytes, &missing));
    EXPECT_TRUE(missing.empty());
    ASSERT_TRUE(decodeSettings(std::string_view(bytes).substr(0, bytes.size() - 1), &missing));
    EXPECT_EQ(missing, std::vector<std::string>({ "unicodeText" }));
    missing.clear();
    const std::size_t beforeTypography = bytes.size() - (4 + 4 + 4 + 4) - (4 + std::string("Glas\nT\u00FCr").size());
    ASSERT_TRUE(decodeSettings(std::string_view(bytes).substr(0, beforeTypography), &missing));
    EXPECT_EQ(missing, std::vector<std::string>({ "textAlignment", "lineSpacing", "letterSpacing", "kerning", "unicodeText" }));

    TempFolder folder;
    test::writeBytes(folder.path("kurz.lvx"), bytes.substr(0, bytes.size() - 3));
    SceneParams loaded;
    std::vector<std::string> names { "stale" };
    ASSERT_TRUE(loadSettings(folder.path("kurz.lvx"), loaded, nullptr, nullptr, &names));
    EXPECT_EQ(names, std::vector<std::string>({ "unicodeText" }));
    test::writeBytes(folder.path("ganz.lvx"), bytes);
    ASSERT_TRUE(loadSettings(folder.path("ganz.lvx"), loaded, nullptr, nullptr, &names));
    EXPECT_TRUE(names.empty());
}

TEST(SettingsFile, CutInsideANumberThroughAFile)
{
    SceneParams inFontSize = zeroRecord();
    inFontSize.width = 800;
    inFontSize.height = 200;
    inFontSize.backgroundTop = 0xF0F0F0;
    inFontSize.backgroundBottom = 0x707070;
    inFontSize.text = "Lumivex";
    inFontSize.fontName = "Arial Black";
    inFontSize.fontSize = 30;
    // The effects before the cut as written, shadowBlur from its first byte, then zeros.
    SceneParams inShadowBlur = withoutEffects(SceneParams {});
    inShadowBlur.outlineWidth = std::numeric_limits<std::int32_t>::min();
    inShadowBlur.outlineColor = 0xFF123456;
    inShadowBlur.shadowOffsetX = -50;
    inShadowBlur.shadowOffsetY = std::numeric_limits<std::int32_t>::max();
    inShadowBlur.shadowBlur = 31;
    const struct {
        const char* name;
        std::string bytes;
        SceneParams record;
    } cases[] = {
        { "0.2 after 1E 00 of fontSize", kWorkedExample.substr(0, kWorkedExample.find("Arial Black\r\n") + 13 + 2), inFontSize },
        { "0.3 after 1F of shadowBlur", kWorkedExample03.substr(0, kWorkedExample03.size() - 3 * 4 - 3), inShadowBlur },
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeBytes(folder.path("kurz.lvx"), c.bytes);
        SceneParams p = sentinelRecord();
        ASSERT_TRUE(loadSettings(folder.path("kurz.lvx"), p));
        expectSameRecord(p, c.record);
    }
}

TEST(SettingsFile, IdentificationLineAloneLoadsAsZeros)
{
    // Zeros for the fields of the version it names; a 0.2 file has no effects.
    const struct {
        const std::string& bytes;
        SceneParams record;
    } cases[] = { { kIdLine, zeroRecord() }, { kIdLine03, withoutEffects(zeroRecord()) },
        { kIdLine04, withoutTypography(withoutEffects(zeroRecord())) } };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::writeBytes(folder.path("leer.lvx"), c.bytes);
        SceneParams p = sentinelRecord();
        std::string error;
        ASSERT_TRUE(loadSettings(folder.path("leer.lvx"), p, &error)) << error;
        expectSameRecord(p, c.record);
    }
}

TEST(SettingsFile, RefusedFilesLeaveTheRecordAlone)
{
    TempFolder folder;
    test::writeBytes(folder.path("gross.lvx"), kWorkedExample + std::string(kMaxSettingsFileSize - kWorkedExample.size() + 1, 'x'));
    ASSERT_EQ(::mkdir(folder.path("ordner.lvx").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(folder.path("pipe.lvx").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(folder.path("nirgends").c_str(), folder.path("verwaist.lvx").c_str()), 0);

    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {folder.path("fehlt.lvx"), "Die Datei existiert nicht."},
        {folder.path("verwaist.lvx"), "Die Datei existiert nicht."},
        {"", "Die Datei existiert nicht."},
        {folder.path("gross.lvx"), "Die Datei ist größer als 8 MiB und wird nicht geladen."},
        {folder.path("ordner.lvx"), "Das ist ein Ordner, keine Datei."},
        {folder.path("pipe.lvx"), "Das ist keine gewöhnliche Datei."}, // must not wait for a writer
        {"/dev/zero", "Das ist keine gewöhnliche Datei."},            // would never end
        {folder.path("gross.lvx/x"), "Ein Teil des Pfades ist kein Ordner."},
    };
    for (const Case& c : cases) {
        SceneParams p = sentinelRecord();
        std::string error;
        EXPECT_FALSE(loadSettings(c.path, p, &error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
        expectSameRecord(p, sentinelRecord(), c.path);
        EXPECT_FALSE(loadSettings(c.path, p)) << c.path << " without an error text";
    }
}

TEST(SettingsFile, ExactlyTheLimitStillLoads)
{
    TempFolder folder;
    // The worked example with padding after its last field: the extra bytes are ignored.
    test::writeBytes(folder.path("grenze.lvx"), kWorkedExample + std::string(kMaxSettingsFileSize - kWorkedExample.size(), 'x'));
    SceneParams p = sentinelRecord();
    std::string error;
    ASSERT_TRUE(loadSettings(folder.path("grenze.lvx"), p, &error)) << error;
    expectSameRecord(p, SceneParams{});
}

TEST(SettingsFile, UnreadableFileIsRefused)
{
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.root().c_str(), 0755), 0);
    const std::string path = folder.path("geheim.lvx");
    test::writeBytes(path, kWorkedExample);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // 0: refused with the right reason and the record untouched, 1: loaded, 2: refused
    // with another reason, 3: the record changed.
    const int outcome = test::withoutPrivileges([&] {
        SceneParams p = sentinelRecord();
        std::string error;
        if (loadSettings(path, p, &error))
            return 1;
        if (!(p == sentinelRecord()))
            return 3;
        return error == "Keine Berechtigung." ? 0 : 2;
    });
    if (outcome == test::kNoUnprivilegedRun)
        GTEST_SKIP() << "root here cannot become an ordinary user";
    EXPECT_EQ(outcome, 0);
}

TEST(SettingsFile, WhatAFileCannotHoldIsReportedAndNothingWritten)
{
    struct Case {
        const char* name;
        void (*change)(SceneParams&);
        std::string error;
    };
    const Case cases[] = {
        // The text holds any character (see the 0.4 tests); a font's name and a
        // picture's path are still Windows-1252 lines.
        {"font name", [](SceneParams& p) { p.fontName = "Noto Sans CJK \u65E5\u672C"; },
            "Das Zeichen \u201E\u65E5\u201C kann in Bilddaten nicht gespeichert werden."},
        {"image path", [](SceneParams& p) { p.backgroundImagePath = "/home/\U0001F600.bmp"; },
            "Das Zeichen \u201E\U0001F600\u201C kann in Bilddaten nicht gespeichert werden."},
        {"line break in a path", [](SceneParams& p) { p.backgroundImagePath = "zwei\nZeilen.png"; },
            "Ein Zeilenumbruch kann in Bilddaten nicht gespeichert werden."},
        {"carriage return", [](SceneParams& p) { p.fontName = "Arial\r"; },
            "Ein Zeilenumbruch kann in Bilddaten nicht gespeichert werden."},
        {"zero byte", [](SceneParams& p) { p.fontName = std::string("a\0b", 3); },
            "Ein Nullzeichen kann in Bilddaten nicht gespeichert werden."},
        {"a text one byte over the limit", [](SceneParams& p) { p.text = std::string(kMaxTextBytes + 1, 'x'); },
            "Der Text ist l\u00E4nger als 3 MiB und kann in Bilddaten nicht gespeichert werden."},
        // The longest text there is with its line (3 MiB and 0.75 MiB) and a font name of
        // 5 MiB: a file no load would take.
        {"a file over the limit",
            [](SceneParams& p) {
                p.fontName = std::string(5 << 20, 'x');
                p.text.clear();
                for (std::size_t k = 0; k < kMaxTextBytes / 4; ++k)
                    p.text += "\U0001F600";
            },
            "Die Bilddaten w\u00E4ren gr\u00F6\u00DFer als 8 MiB und k\u00F6nnten nicht wieder geladen werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p;
        c.change(p);
        std::string bytes = "old";
        std::string reason;
        EXPECT_FALSE(encodeSettings(p, bytes, &reason));
        EXPECT_EQ(reason, c.error);
        EXPECT_TRUE(bytes.empty());

        TempFolder folder;
        std::string error;
        Failure failure = Failure::None;
        EXPECT_FALSE(saveSettings(folder.path("neu.lvx"), p, &error, &failure));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(failure, Failure::NotStorable);
        EXPECT_TRUE(folder.entries().empty());

        test::writeBytes(folder.path("alt.lvx"), "alter Inhalt");
        EXPECT_FALSE(saveSettings(folder.path("alt.lvx"), p));
        EXPECT_EQ(test::readBytes(folder.path("alt.lvx")), "alter Inhalt");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"alt.lvx"});
    }
}

TEST(SettingsFile, SavingReplacesAnExistingFileAndCarriesThePath)
{
    TempFolder folder;
    const std::string path = folder.path("Szene.lvx");
    test::writeBytes(path, std::string(5000, 'z'));
    SceneParams p;
    p.backgroundImagePath = "D:\\Hintergründe\\Glas.bmp";
    ASSERT_TRUE(saveSettings(path, p));
    SceneParams loaded;
    ASSERT_TRUE(loadSettings(path, loaded));
    ASSERT_TRUE(saveSettings(path, loaded));
    std::string expected;
    ASSERT_TRUE(encodeSettings(p, expected));
    EXPECT_EQ(test::readBytes(path), expected);
    EXPECT_EQ(loaded.backgroundImagePath, "D:\\Hintergründe\\Glas.bmp");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Szene.lvx"});
}

} // namespace
} // namespace lumivex
