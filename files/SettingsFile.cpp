/*
 * Reads and writes the settings file. The settings_detail helpers build and recognise the
 * Windows-1252 identification line with its version, and append CR LF lines, little-endian 32-bit
 * numbers and length-prefixed UTF-8 text. FieldReader walks a byte buffer back field by field,
 * counting reads that run past the end instead of stopping. encodeSettings and decodeSettings hand
 * SceneParams and the kSettingsFields table to encodeFields and decodeFields. saveSettings writes
 * encodeSettings' bytes atomically; loadSettings reads a size-limited file, decodes it into a
 * local record and moves it into the caller's params only on success.
 */
#include "files/SettingsFile.h"

#include "files/AtomicFile.h"
#include "files/Cp1252.h"
#include "files/SettingsFields.h"
#include "files/TextInput.h"
#include "core/Limits.h"
#include "core/Utf8.h"
#include "texts/UserText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace lumivex {

namespace settings_detail {

namespace {

// Windows-1252: 0xFC is the ü.
constexpr std::string_view kIdentificationStart = "Bilddaten f\xFCr Lumivex";
constexpr std::string_view kVersionWord = "Version";

// A version number goes past no part of six digits: a longer run of digits reads as
// that many nines, a version newer than any.
constexpr int kMaxVersionPart = 999999;

// A whole number at the front of `text`, taken off it.
std::optional<int> takeNumber(std::string_view& text)
{
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        // Clamping at each digit keeps the int from overflowing: "1000000" reaches 100000 * 10 + 0
        // = 1000000, held at 999999, and every later digit stays there.
        value = std::min(kMaxVersionPart, value * 10 + (text[digits] - '0'));
        ++digits;
    }
    // With no digit the text is left untouched and nothing is returned, so the caller's search
    // moves on to the next "Version".
    if (digits == 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

// "<major>" or "<major>.<minor>" after blanks at the front of `text`.
std::optional<SettingsVersion> takeVersionNumber(std::string_view text)
{
    // Zero blanks are allowed too, so "Version0.2" reads as 0.2.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    const std::optional<int> major = takeNumber(text);
    if (!major)
        return std::nullopt;
    SettingsVersion version { *major, 0 };
    // A dot without digits gives minor 0, and "2.5.1" reads as 2.5 with the rest ignored.
    if (text.starts_with('.')) {
        text.remove_prefix(1);
        version.minor = takeNumber(text).value_or(0);
    }
    return version;
}

} // namespace

std::string identificationLine(SettingsVersion version)
{
    // For version {0, 4} this gives the identification start followed by ", Version 0.4".
    return std::string(kIdentificationStart) + ", " + std::string(kVersionWord) + " " + std::to_string(version.major)
        + "." + std::to_string(version.minor);
}

bool beginsAsIdentificationLine(std::string_view rawLine)
{
    // Raw bytes are compared, so the ü must be the single byte 0xFC; a line whose ü is UTF-8
    // encoded does not match.
    return rawLine.starts_with(kIdentificationStart);
}

std::optional<SettingsVersion> versionOfLine(std::string_view rawLine)
{
    if (!beginsAsIdentificationLine(rawLine))
        return std::nullopt;
    // Writers have put the version in several forms (", Version 0.2", " Version 0.2",
    // " - Version 0.2"): the first "Version" followed by a number counts, wherever it is.
    for (std::size_t at = rawLine.find(kVersionWord, kIdentificationStart.size()); at != std::string_view::npos;
         at = rawLine.find(kVersionWord, at + 1)) {
        if (const std::optional<SettingsVersion> version = takeVersionNumber(rawLine.substr(at + kVersionWord.size())))
            return version;
    }
    return std::nullopt;
}

void appendU32(std::string& out, std::uint32_t v)
{
    // Lowest byte first: 0x01020304 appends 04 03 02 01.
    out += static_cast<char>(v & 0xFFu);
    out += static_cast<char>((v >> 8) & 0xFFu);
    out += static_cast<char>((v >> 16) & 0xFFu);
    out += static_cast<char>((v >> 24) & 0xFFu);
}

bool appendLine(std::string& out, const std::string& utf8, std::string* unencodable)
{
    // The string_view of length 3 keeps the NUL in the set; any of the three would end the line
    // for a reader, so the whole line is refused and `out` stays unchanged.
    const std::size_t breaking = utf8.find_first_of(std::string_view("\r\n\0", 3));
    if (breaking != std::string::npos) {
        if (unencodable)
            *unencodable = std::string(1, utf8[breaking]);
        return false;
    }
    const std::optional<std::string> bytes = encodeCp1252(utf8, unencodable);
    if (!bytes)
        return false;
    // Bytes are appended only after encoding succeeds, so a refused line never leaves part of
    // itself in `out`.
    out += *bytes;
    out += "\r\n";
    return true;
}

bool fitsLine(std::string_view utf8)
{
    // The same test as appendLine, without building any output.
    if (utf8.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    return encodeCp1252(utf8).has_value();
}

std::string fallbackLine(std::string_view utf8)
{
    // Only the text before the first LF is kept, and each CR, NUL or character without a
    // Windows-1252 byte becomes one '?'; should encoding still fail, the line is empty.
    const std::string_view first = utf8.substr(0, utf8.find('\n'));
    std::string kept;
    kept.reserve(first.size());
    for (std::size_t pos = 0; pos < first.size();) {
        const std::size_t start = pos;
        // nextCodePoint moves pos past one character, so the substring copies its original bytes
        // unchanged.
        const char32_t c = nextCodePoint(first, pos);
        if (c == U'\r' || c == U'\0' || !isCp1252Representable(c))
            kept += '?';
        else
            kept += first.substr(start, pos - start);
    }
    return encodeCp1252(kept).value_or(std::string());
}

void appendUtf8Text(std::string& out, std::string_view utf8)
{
    // The prefix counts bytes, not characters: "é" is written as length 2, then C3 A9.
    appendU32(out, static_cast<std::uint32_t>(utf8.size()));
    out += utf8;
}

std::string_view FieldReader::rawLine()
{
    const std::size_t start = m_pos;
    while (m_pos < m_bytes.size()) {
        const char c = m_bytes[m_pos];
        if (c == '\n' || c == '\r' || c == '\0')
            break;
        ++m_pos;
    }
    const std::string_view value = m_bytes.substr(start, m_pos - start);
    if (m_pos < m_bytes.size()) {
        const char end = m_bytes[m_pos++];
        // A CR takes a following LF with it; any other byte is left for the next field.
        if (end == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n')
            ++m_pos;
    } else {
        // Running to the end with no terminator counts as a short read even when the line has
        // bytes, so an unterminated last field is reported as missing.
        ++m_shortReads;
    }
    return value;
}

std::string FieldReader::line() { return decodeCp1252(rawLine()); }

std::uint32_t FieldReader::u32()
{
    std::uint32_t v = 0;
    // Whatever bytes remain are still read, lowest first, and the missing high bytes stay zero: 34
    // 12 at the end gives 0x1234 and one short read.
    if (m_bytes.size() - m_pos < 4)
        ++m_shortReads;
    for (int shift = 0; shift < 32 && m_pos < m_bytes.size(); shift += 8)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_pos++])) << shift;
    return v;
}

std::optional<std::string> FieldReader::utf8Text()
{
    // Checked before u32 moves m_pos, so a cut length is never used as a length.
    const bool lengthWhole = m_bytes.size() - m_pos >= 4;
    const std::uint32_t length = u32();
    if (!lengthWhole)
        return std::nullopt;
    // Never more than is left, whatever the length claims.
    const std::size_t taken = std::min<std::size_t>(length, m_bytes.size() - m_pos);
    if (taken < length)
        ++m_shortReads;
    const std::string_view bytes = m_bytes.substr(m_pos, taken);
    m_pos += taken;
    // cleanText turns the bytes into UTF-8 with LF line breaks and no other control characters.
    return cleanText(bytes);
}

} // namespace settings_detail

namespace {

// Fills whichever out-parameters are given and returns false, so callers can return its result
// directly.
bool fail(std::string* error, std::string message, Failure* failure, Failure code)
{
    if (error)
        *error = std::move(message);
    if (failure)
        *failure = code;
    return false;
}

// The settings file's own failures, in the words the program uses for its files
// ("Bilddaten", as the menu's commands name them).
std::string unencodableMessage(const std::string& character)
{
    // `character` is the single character reported by the failed line encoding.
    if (character == "\r" || character == "\n")
        return userText("Ein Zeilenumbruch kann in Bilddaten nicht gespeichert werden.");
    if (character == std::string(1, '\0'))
        return userText("Ein Nullzeichen kann in Bilddaten nicht gespeichert werden.");
    return userText("Das Zeichen %1 kann in Bilddaten nicht gespeichert werden.", { quotedText(character) });
}

std::string textTooLongMessage()
{
    // The shift gives whole MiB, rounded down.
    return userText("Der Text ist l\u00E4nger als %1 MiB und kann in Bilddaten nicht gespeichert werden.",
        { std::to_string(kMaxTextBytes >> 20) });
}

std::string fileTooLargeMessage()
{
    return userText("Die Bilddaten w\u00E4ren gr\u00F6\u00DFer als %1 MiB und k\u00F6nnten nicht wieder geladen werden.",
        { std::to_string(kMaxSettingsFileSize >> 20) });
}

std::string tooLargeMessage()
{
    return userText("Die Datei ist gr\u00F6\u00DFer als %1 MiB und wird nicht geladen.",
        { std::to_string(kMaxSettingsFileSize >> 20) });
}

std::string notSettingsMessage(bool empty)
{
    return empty ? userText("Die Datei ist leer und enth\u00E4lt keine Lumivex-Bilddaten.")
                 : userText("Die Datei enth\u00E4lt keine Lumivex-Bilddaten.");
}

} // namespace

bool encodeSettings(const SceneParams& params, std::string& bytes, std::string* reason)
{
    const auto refuse = [&](std::string message) {
        // Clearing here means no partly encoded file is left in `bytes` on any refusal.
        bytes.clear();
        if (reason)
            *reason = std::move(message);
        return false;
    };
    // The length is checked first, so an overlong text is never encoded; unencodable characters
    // come next and the finished size last.
    if (params.text.size() > kMaxTextBytes)
        return refuse(textTooLongMessage());
    std::string character;
    if (!encodeFields<SceneParams>(params, kSettingsFields, bytes, &character))
        return refuse(unencodableMessage(character));
    if (bytes.size() > kMaxSettingsFileSize)
        return refuse(fileTooLargeMessage());
    return true;
}

std::optional<SceneParams> decodeSettings(std::string_view bytes, std::vector<std::string>* missingFields)
{
    return decodeFields<SceneParams>(bytes, kSettingsFields, missingFields);
}

bool sameSettings(const SceneParams& a, const SceneParams& b)
{
    return a == b;
}

bool saveSettings(const std::string& path, const SceneParams& params, std::string* error, Failure* failure)
{
    std::string bytes;
    std::string reason;
    if (!encodeSettings(params, bytes, &reason))
        return fail(error, std::move(reason), failure, Failure::NotStorable);
    // writeFileAtomically fills `error` itself; only `failure` is set here.
    if (!writeFileAtomically(path, bytes, error)) {
        if (failure)
            *failure = Failure::File;
        return false;
    }
    return true;
}

bool loadSettings(const std::string& path, SceneParams& params, std::string* error, Failure* failure,
    std::vector<std::string>* missingFields)
{
    std::string bytes;
    // TooLarge replaces any message with this file's own; Failed keeps the one readSmallFile
    // stored.
    switch (readSmallFile(path, kMaxSettingsFileSize, bytes, error)) {
    case ReadStatus::Ok:
        break;
    case ReadStatus::TooLarge:
        return fail(error, tooLargeMessage(), failure, Failure::File);
    case ReadStatus::Failed:
        if (failure)
            *failure = Failure::File;
        return false;
    }
    std::vector<std::string> missing;
    // Decoding into a local leaves `params` and `missingFields` untouched when the file is
    // refused.
    std::optional<SceneParams> read = decodeSettings(bytes, &missing);
    if (!read)
        return fail(error, notSettingsMessage(bytes.empty()), failure, Failure::NotSettingsFile);
    params = std::move(*read);
    if (missingFields)
        *missingFields = std::move(missing);
    return true;
}

} // namespace lumivex
