/*
 * Tests the recovery-file codec. encodeRecovery wraps a settings file with the open file's path
 * and a modified marker, and decodeRecovery accepts the bytes only if every part checks out. The
 * layout, rebuilt by framed, is an identification line, a four-byte little-endian path length, the
 * path, a 0 or 1 marker byte, a four-byte settings length, the settings bytes and a CRC-32 of
 * everything before it. The tests round-trip records, compare against that layout byte for byte,
 * and show that damaged, truncated or foreign bytes decode to nothing.
 */
#include "files/RecoveryFile.h"

#include "files/SettingsFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {
namespace {

using namespace std::string_view_literals;

std::string settingsBytes(const SceneParams& params)
{
    std::string bytes;
    // A failed encode is recorded as a test failure but the bytes are still returned, so a
    // following expectation reports its own difference too.
    EXPECT_TRUE(encodeSettings(params, bytes));
    return bytes;
}

std::string recoveryBytes(const RecoveryRecord& record)
{
    std::string bytes;
    EXPECT_TRUE(encodeRecovery(record, bytes));
    return bytes;
}

void appendNumber(std::string& bytes, std::uint32_t value)
{
    // Least significant byte first: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A recovery file put together by hand around any settings bytes, its checksum right.
std::string framed(std::string_view path, char marker, std::string_view settings,
    std::string_view identification = "Lumivex recovery 1\n")
{
    std::string bytes(identification);
    appendNumber(bytes, static_cast<std::uint32_t>(path.size()));
    bytes.append(path);
    bytes.push_back(marker);
    appendNumber(bytes, static_cast<std::uint32_t>(settings.size()));
    bytes.append(settings);
    // The checksum covers every byte appended so far, identification line included, so each
    // hand-built file fails only on the fault its case puts in.
    appendNumber(bytes, crc32Of(bytes));
    return bytes;
}

// NaN compares unequal to itself and negative zero equal to zero, so only the settings-byte
// comparison catches a lost bit. The text holds a line break and a character beyond the Basic
// Multilingual Plane.
SceneParams unusualRecord()
{
    SceneParams p;
    p.width = 1234;
    p.height = 77;
    p.text = "Glas \u20AC\nzweite Zeile \U0001F600";
    p.fontName = "DejaVu Sans";
    p.backgroundImagePath = "bilder/hinter grund.png";
    p.brightnessUp = std::numeric_limits<float>::quiet_NaN();
    p.textElevation = -0.0f;
    p.outlineWidth = 3;
    p.lineSpacing = 2.5f;
    return p;
}

struct RoundTripCase {
    const char* name;
    RecoveryRecord record;
};

TEST(RecoveryFile, KeepsTheRecordTheOpenFileAndTheMarker)
{
    const std::vector<RoundTripCase> cases {
        { "defaults, no file, unmodified", { "", false, SceneParams {} } },
        { "defaults, modified without a file", { "", true, SceneParams {} } },
        { "a file with blanks and umlauts", { "/home/anna/Meine Bilder/Glas ü.lvx", true, unusualRecord() } },
        { "a path that is no UTF-8, with a line break", { "/tmp/\xFF\xFE\nname.lvx", true, unusualRecord() } },
        { "a long path", { "/" + std::string(4000, 'a') + ".lvx", false, unusualRecord() } },
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = recoveryBytes(c.record);
        const std::optional<RecoveryRecord> decoded = decodeRecovery(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->openFile, c.record.openFile);
        EXPECT_EQ(decoded->modified, c.record.modified);
        // Bit for bit: the record's settings bytes, NaN and -0.0 included.
        EXPECT_EQ(settingsBytes(decoded->params), settingsBytes(c.record.params));
        // sameSettings is checked as well as the bytes, so both notions of equality must agree on
        // a decoded record.
        EXPECT_TRUE(sameSettings(decoded->params, c.record.params));
    }
}

TEST(RecoveryFile, HoldsTheSettingsBytesAsTheyAre)
{
    // What the folder's reader and a person with a hex viewer rely on.
    const RecoveryRecord record { "/a/b.lvx", true, unusualRecord() };
    // A modified record is written with marker byte 1.
    EXPECT_EQ(recoveryBytes(record), framed("/a/b.lvx", '\1', settingsBytes(record.params)));
}

TEST(RecoveryFile, RefusesWhatItCannotHold)
{
    const std::vector<std::pair<const char*, RecoveryRecord>> cases {
        { "a zero byte in the path", { std::string("/a\0b.lvx", 8), true, SceneParams {} } },
        { "a path over the limit", { std::string(kMaxRecoveryPathBytes + 1, 'x'), true, SceneParams {} } },
        { "a text too long for a settings file",
            { "", true, [] {
                 SceneParams p;
                 p.text = std::string(kMaxTextBytes + 1, 'x');
                 return p;
             }() } },
    };
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        // Pre-filled so the test can see that a refused encode clears the output instead of
        // leaving old bytes.
        std::string bytes = "left over";
        std::string reason;
        EXPECT_FALSE(encodeRecovery(record, bytes, &reason));
        EXPECT_TRUE(bytes.empty());
        EXPECT_FALSE(reason.empty());
    }
}

TEST(RecoveryFile, RefusesDamagedAndForeignFiles)
{
    const SceneParams params = unusualRecord();
    const std::string settings = settingsBytes(params);
    const std::string good = recoveryBytes({ "/a/b.lvx", true, params });
    ASSERT_TRUE(decodeRecovery(good).has_value());

    std::string cutSettings = settings.substr(0, settings.size() - 5);
    std::string laterVersion = settings;
    // Swaps the eleven bytes starting at the first "Version 0." for "Version 9.9". This gives a
    // settings version the reader refuses, while framed keeps the checksum right.
    laterVersion.replace(laterVersion.find("Version 0."), 11, "Version 9.9");
    const std::vector<std::pair<const char*, std::string>> cases {
        { "nothing", "" },
        { "the identification line alone", "Lumivex recovery 1\n" },
        { "another version of the format", framed("/a/b.lvx", '\1', settings, "Lumivex recovery 2\n") },
        { "a settings file", settings },
        { "a byte after the checksum", good + '\0' },
        { "a marker that is neither 0 nor 1", framed("/a/b.lvx", '\2', settings) },
        { "a zero byte in the path", framed(std::string("/a\0b", 4), '\1', settings) },
        { "settings cut short (checksum right)", framed("/a/b.lvx", '\1', cutSettings) },
        { "settings with bytes after them (checksum right)", framed("/a/b.lvx", '\1', settings + "xyz") },
        { "settings of a version no writer makes (checksum right)", framed("/a/b.lvx", '\1', laterVersion) },
        { "no settings at all (checksum right)", framed("/a/b.lvx", '\1', "") },
        { "text that is no settings file (checksum right)", framed("/a/b.lvx", '\1', "Hallo Welt\r\n") },
        { "a path length past the end", [&] {
             std::string bytes = good;
             // The identification line is 19 bytes, so indices 19 and 20 are the two low bytes of
             // the path length; setting them to 0xFF claims far more path than the file holds.
             bytes[19] = '\xFF';
             bytes[20] = '\xFF';
             return bytes;
         }() },
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(decodeRecovery(bytes).has_value());
    }
}

TEST(RecoveryFile, EveryCutAndEveryFlippedBitIsRefused)
{
    // A copy written only in part, or damaged on the disk, never counts as a record.
    const std::string good = recoveryBytes({ "/x.lvx", true, SceneParams {} });
    // Every proper prefix, from empty up to one byte short, must fail.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_FALSE(decodeRecovery(std::string_view(good).substr(0, size)).has_value()) << "cut to " << size;
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = good;
            // Each of the eight bits of each byte is flipped alone, so the checksum or a
            // structural check must catch any single-bit error.
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            EXPECT_FALSE(decodeRecovery(damaged).has_value()) << "byte " << at << " bit " << bit;
        }
    }
}

TEST(RecoveryFile, ChecksumIsTheCommonCrc32)
{
    // The check value of the CRC-32 of zlib and PNG, and of nothing.
    EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
    // The CRC-32 of no bytes is 0, as its initial and final inversions cancel.
    EXPECT_EQ(crc32Of(""), 0u);
}

} // namespace
} // namespace lumivex
