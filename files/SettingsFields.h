#pragma once
// The settings file: how the writer and the reader walk the record's field list
// (kSettingsFields in core/RecordFields.h, in file order), which every comparison of
// records walks too.
//
// A file is the identification line ("Bilddaten für Lumivex, Version 0.2", "0.3" or
// "0.4" in Windows-1252, CR LF, as the writer puts it), then each field of the list that
// its version has: 32-bit numbers as four little-endian bytes (integers in two's
// complement, colours as the whole word, floats as their bit pattern), texts as
// Windows-1252 bytes ended by CR LF, and a text kept whole (Utf8Text) as a 32-bit
// little-endian byte length followed by that many bytes of UTF-8. Nothing frames them;
// the order is all a reader has.
//
// Each field names the version of the file that introduced it: 0.2 the fourteen fields
// from `width` to `brightnessDown`, 0.3 the effects after them (outline, shadow,
// reflection softening), 0.4 the typography (alignment, line spacing, letter spacing,
// kerning) and the text once more in UTF-8. A new field goes at the end of the list with
// a new version. The writer writes the lowest version whose fields hold the whole record:
// every field newer than it holds the record's default (compared as the records are,
// floats by their bits), and a text kept whole in UTF-8 is needed only when its
// Windows-1252 line cannot hold it (a character without a Windows-1252 byte, a line
// break, a CR or a zero byte). So a record without effects is written exactly as before
// they existed, with "Version 0.2" and the fourteen fields, and a program that knows only
// those reads it whole; a record with any effect is written as 0.3 with every field of
// 0.3, and one with several lines, a character beyond Windows-1252 or any typography off
// its default as 0.4 with every field. A reader that knows only an older version reads
// its own fields from a newer file and stops there: newer fields always come after all
// older ones.
//
// A text line whose member is kept whole in UTF-8 further down the list (`text`) holds,
// in a file that has both, what an older reader can show: the text's first line, a "?"
// for each character the line cannot hold. A line without such a twin (`fontName`,
// `backgroundImagePath`) must hold its text exactly, or the record cannot be written.
//
// A reader takes the version from the identification line and reads only the fields
// that version has: a field added later keeps the record's default (a 0.2 file gives
// the effects' defaults, no effect at all). Within the file's own fields a file that
// ends early reads zeros (numbers 0, texts empty), so a 0.3 file cut before its effects
// reads 0 for them: no outline, no shadow, no softening.
//
// The version is the first "Version" in the first line followed by a number
// ("<major>.<minor>" or "<major>", blanks before it allowed), anywhere after the words
// every file begins with: writers have put it as ", Version 0.2", " Version 0.2" or
// " - Version 0.2". A line that names none is of the oldest version, 0.2 (whose files
// a reader must never take for newer ones: their missing effects would read as zeros,
// a black outline and shadow). A version newer than the list's newest reads every field
// the list has; one between two known versions reads the fields up to it.
//
// The beginning of the first line is the one thing a reader checks: bytes whose first
// line does not begin with it (an empty file, a file of another kind, the words in
// UTF-8) are not a settings file and decode to nothing. Everything after it is read
// leniently: a text ends at CR, LF (a CR takes one following LF with it) or a
// zero byte; a number takes the bytes that are left as its low-order bytes. A text kept
// whole in UTF-8 replaces what its line gave, cleaned as cleanText (files/TextInput.h)
// does: malformed UTF-8 as U+FFFD, CR LF and CR alone as LF, other control characters
// left out. Its length takes no more bytes than are left; a length of fewer than four
// bytes leaves the line's text (cleaned the same way) in place. A text that has a UTF-8
// twin, from either form, is cut to kMaxTextBytes (core/Limits.h) at a character's start,
// the most the program takes in.
//
// The templates work on any record whose fields are members of these four types, so a
// test can try a list with a field appended to a record of its own.

#include "core/Color.h"
#include "core/Limits.h"
#include "core/RecordFields.h"
#include "core/SceneParams.h"
#include "files/TextInput.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace lumivex {

namespace settings_detail {

using namespace record_detail;

// "Bilddaten für Lumivex, Version <major>.<minor>" in Windows-1252, without line end.
std::string identificationLine(SettingsVersion version);
// Whether a first line (raw bytes) begins as every identification line does.
bool beginsAsIdentificationLine(std::string_view rawLine);
// The version an identification line (raw bytes) names: the first "Version" after the
// first words followed by a number; nothing for a line that names none.
std::optional<SettingsVersion> versionOfLine(std::string_view rawLine);

void appendU32(std::string& out, std::uint32_t v);
// False (with the character, as UTF-8) for a character without a Windows-1252 byte or a
// CR, LF or zero byte, which would end the line early and shift every later field.
bool appendLine(std::string& out, const std::string& utf8, std::string* unencodable);
// Whether appendLine holds this text exactly.
bool fitsLine(std::string_view utf8);
// What an older reader shows of a text: its first line, "?" for each character
// appendLine cannot hold (a malformed sequence counts as one).
std::string fallbackLine(std::string_view utf8);
// The 32-bit length and the bytes, as they are.
void appendUtf8Text(std::string& out, std::string_view utf8);

// Reads front to back; past the end every read gives zero or an empty text.
class FieldReader {
public:
    explicit FieldReader(std::string_view bytes) : m_bytes(bytes) { }
    std::string_view rawLine();
    std::string line(); // decoded from Windows-1252
    std::uint32_t u32();
    // A length and as many of the bytes after it as there are, cleaned (cleanText);
    // nothing when fewer than four bytes of the length are left.
    std::optional<std::string> utf8Text();
    // How many reads the bytes ended in: a number without its four bytes, a line without
    // its end, a text without its length or all its bytes. A writer never ends a file so.
    std::size_t shortReads() const { return m_shortReads; }

private:
    std::string_view m_bytes;
    std::size_t m_pos = 0;
    std::size_t m_shortReads = 0;
};

// Whether the list keeps the member of this text line whole in UTF-8 as well.
template <class Record>
bool hasUtf8Twin(const SettingsFieldOf<Record>& line, std::span<const SettingsFieldOf<Record>> fields)
{
    return !line.utf8
        && std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.utf8 && f.member == line.member; });
}

// Whether the field must be written for this record: it differs from the default, or,
// for a text kept whole in UTF-8, its line cannot hold it.
template <class Record>
bool fieldNeeded(const Record& record, const Record& defaults, const SettingsFieldOf<Record>& field)
{
    if (field.utf8) {
        const auto* text = std::get_if<std::string Record::*>(&field.member);
        return text && !fitsLine(record.**text);
    }
    return !sameField(record, defaults, field);
}

} // namespace settings_detail

// A text kept whole in UTF-8 is a string of the record.
static_assert(std::ranges::all_of(kSettingsFields,
    [](const SettingsField& f) { return !f.utf8 || std::holds_alternative<std::string SceneParams::*>(f.member); }));

template <class Record>
SettingsVersion newestVersion(std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields)
{
    SettingsVersion newest = kSettingsVersion02;
    for (const auto& field : fields)
        newest = std::max(newest, field.since);
    return newest;
}

template <class Record>
SettingsVersion oldestVersion(std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields)
{
    SettingsVersion oldest = newestVersion<Record>(fields);
    for (const auto& field : fields)
        oldest = std::min(oldest, field.since);
    return oldest;
}

// The lowest version whose fields hold the whole record: the oldest one, or the newest
// version of a field that differs from the record's default or, kept whole in UTF-8,
// holds a text its line cannot.
template <class Record>
SettingsVersion versionToWrite(const Record& record, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields)
{
    const Record defaults {};
    SettingsVersion version = oldestVersion<Record>(fields);
    for (const auto& field : fields) {
        if (field.since > version && settings_detail::fieldNeeded(record, defaults, field))
            version = field.since;
    }
    return version;
}

// The version whose fields a file with this first line holds, as far as this list knows
// them: the one the line names, the newest of the list for a newer one, and the oldest
// for a line that names none (or one older than every field).
template <class Record>
SettingsVersion versionToRead(std::string_view rawFirstLine, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields)
{
    const SettingsVersion oldest = oldestVersion<Record>(fields);
    const std::optional<SettingsVersion> named = settings_detail::versionOfLine(rawFirstLine);
    if (!named)
        return oldest;
    return std::clamp(*named, oldest, newestVersion<Record>(fields));
}

// The whole file, in the version versionToWrite gives. False (bytes cleared) when a text
// without a UTF-8 twin cannot be a Windows-1252 line; the offending character goes to
// `unencodable`.
template <class Record>
bool encodeFields(const Record& record, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields, std::string& bytes,
    std::string* unencodable = nullptr)
{
    using namespace settings_detail;
    const SettingsVersion version = versionToWrite<Record>(record, fields);
    std::string out = identificationLine(version);
    out += "\r\n";
    for (const auto& field : fields) {
        if (field.since > version)
            continue;
        const bool ok = std::visit(Overloaded {
                                       [&](std::int32_t Record::*m) {
                                           appendU32(out, static_cast<std::uint32_t>(record.*m));
                                           return true;
                                       },
                                       [&](PackedColor Record::*m) {
                                           appendU32(out, record.*m);
                                           return true;
                                       },
                                       [&](float Record::*m) {
                                           appendU32(out, bitsOf(record.*m));
                                           return true;
                                       },
                                       [&](std::string Record::*m) {
                                           if (field.utf8) {
                                               appendUtf8Text(out, record.*m);
                                               return true;
                                           }
                                           if (hasUtf8Twin<Record>(field, fields)) {
                                               out += fallbackLine(record.*m);
                                               out += "\r\n";
                                               return true;
                                           }
                                           return appendLine(out, record.*m, unencodable);
                                       },
                                   },
            field.member);
        if (!ok) {
            bytes.clear();
            return false;
        }
    }
    bytes = std::move(out);
    return true;
}

// A record from the defaults, with the fields the file's version holds read from it;
// nothing when the first line does not begin as an identification line. `missing`, when
// given, gets the names of the version's fields the file ended before or in, in file
// order: a file cut short reads them as zeros.
template <class Record>
std::optional<Record> decodeFields(std::string_view bytes, std::type_identity_t<std::span<const SettingsFieldOf<Record>>> fields,
    std::vector<std::string>* missing = nullptr)
{
    using namespace settings_detail;
    FieldReader in(bytes);
    const std::string_view firstLine = in.rawLine();
    if (!beginsAsIdentificationLine(firstLine))
        return std::nullopt;
    const SettingsVersion version = versionToRead<Record>(firstLine, fields);
    Record record {};
    for (const auto& field : fields) {
        if (field.since > version)
            continue;
        const std::size_t shortBefore = in.shortReads();
        std::visit(Overloaded {
                       [&](std::int32_t Record::*m) { record.*m = static_cast<std::int32_t>(in.u32()); },
                       [&](PackedColor Record::*m) { record.*m = in.u32(); },
                       [&](float Record::*m) { record.*m = floatOfBits(in.u32()); },
                       [&](std::string Record::*m) {
                           if (!field.utf8)
                               record.*m = in.line();
                           else if (std::optional<std::string> whole = in.utf8Text())
                               record.*m = std::move(*whole);
                           else
                               record.*m = cleanText(record.*m); // the line's, as the field would be
                           if (field.utf8 || hasUtf8Twin<Record>(field, fields))
                               cutToLength(record.*m, kMaxTextBytes);
                       },
                   },
            field.member);
        if (missing && in.shortReads() != shortBefore)
            missing->emplace_back(field.name);
    }
    return record;
}

} // namespace lumivex
