#pragma once
// The settings file (extension "lvx"): an identification line, then the fields of
// SceneParams in a fixed order, text lines ended by CR LF in Windows-1252 and 32-bit
// little-endian numbers, floats bit for bit. The effects' fields follow only when one of
// them differs from its default ("Version 0.3"); the typography's fields and the text
// once more in UTF-8 (a length, then the bytes) only when a typography field differs
// from its default or the text's Windows-1252 line cannot hold it ("Version 0.4", with
// every field); otherwise the file is the older "Version 0.2" one. The fields, their
// versions and encodings are listed once, in SettingsFields.h.
//
// Both functions run on the caller's thread. On failure they return false and, when
// `error` is given, store a short reason for the user.

#include "core/Failure.h"
#include "core/Limits.h"
#include "core/SceneParams.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

// Refused when a settings file is larger than this: 8 MiB, room for the longest text
// the program takes (kMaxTextBytes of UTF-8) together with its Windows-1252 line, which
// is no longer, and the other fields. (Before texts were kept in UTF-8 it was 1 MiB.)
constexpr std::size_t kMaxSettingsFileSize = 8 * 1024 * 1024;
static_assert(kMaxSettingsFileSize >= 2 * kMaxTextBytes + 1024 * 1024);

// The whole file as bytes. False (bytes cleared), with a short reason for the user in `reason`,
// for what a file cannot hold: a text longer than kMaxTextBytes, a font name or a
// picture's path with a character Windows-1252 has no byte for, a line break or a zero
// byte (the text itself holds any character and any line), or a file that would be
// larger than kMaxSettingsFileSize.
bool encodeSettings(const SceneParams& params, std::string& bytes, std::string* reason = nullptr);

// Nothing unless the first line begins with "Bilddaten für Lumivex" (Windows-1252), as
// every file the writer made does: an empty file or one of another kind is no settings
// file. After that line the fields are read with the lenient rules (any line ending, a
// zero byte ends a line, missing bytes read as zero, fields newer than the file's version
// keep their defaults); no value is rejected. `missingFields`, when given, gets the names
// (as kSettingsFields has them) of the fields the file's version has but the file ended
// before or in: a file cut short loads, and the user is told what it lacked.
std::optional<SceneParams> decodeSettings(std::string_view bytes, std::vector<std::string>* missingFields = nullptr);

// Whether every field of the file is the same in both records, floats bit for bit (NaN
// equals itself, -0.0 differs from 0.0): what a save and load must keep.
bool sameSettings(const SceneParams& a, const SceneParams& b);

// Writes through a temporary file in the same folder renamed over the target: true only
// when the whole file is in place; otherwise the old file is untouched. `failure` gets
// NotStorable for what encodeSettings refuses, File for the file's own trouble.
bool saveSettings(const std::string& path, const SceneParams& params, std::string* error = nullptr,
    Failure* failure = nullptr);

// Reads into a fresh record and hands it over whole on success; a missing, unreadable,
// non-regular or too large file, and one that decodeSettings refuses ("Die Datei ist
// keine Lumivex-Bilddaten."), leaves `params` as it was and returns false. `failure` gets
// NotSettingsFile for a file decodeSettings refuses, File for the others. On success
// `missingFields`, when given, gets what decodeSettings names (empty for a whole file).
bool loadSettings(const std::string& path, SceneParams& params, std::string* error = nullptr,
    Failure* failure = nullptr, std::vector<std::string>* missingFields = nullptr);

} // namespace lumivex
