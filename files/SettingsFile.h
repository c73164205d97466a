#pragma once
// The settings file (extension "lvx"): an identification line, then the fields of
// SceneParams in a fixed order, text lines ended by CR LF in Windows-1252 and 32-bit
// little-endian numbers, floats bit for bit. The effects' fields follow only when one of
// them differs from its default ("Version 0.3"); otherwise the file is the older
// "Version 0.2" one. The fields, their versions and encodings are listed once, in
// SettingsFields.h.
//
// Both functions run on the caller's thread. On failure they return false and, when
// `error` is given, store a short German reason for the user.

#include "core/Failure.h"
#include "core/SceneParams.h"

#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

// Refused when a settings file is larger than this.
constexpr std::size_t kMaxSettingsFileSize = 1024 * 1024;

// The whole file as bytes. Characters Windows-1252 cannot hold are reported through
// `unencodable` (the first one met, as UTF-8) and the result is then not to be written.
bool encodeSettings(const SceneParams& params, std::string& bytes, std::string* unencodable = nullptr);

// Nothing unless the first line begins with "Bilddaten für Lumivex" (Windows-1252), as
// every file the writer made does: an empty file or one of another kind is no settings
// file. After that line the fields are read with the lenient rules (any line ending, a
// zero byte ends a line, missing bytes read as zero, fields newer than the file's version
// keep their defaults); no value is rejected.
std::optional<SceneParams> decodeSettings(std::string_view bytes);

// Whether every field of the file is the same in both records, floats bit for bit (NaN
// equals itself, -0.0 differs from 0.0): what a save and load must keep.
bool sameSettings(const SceneParams& a, const SceneParams& b);

// Writes through a temporary file in the same folder renamed over the target: true only
// when the whole file is in place; otherwise the old file is untouched. `failure` gets
// NotStorable for a character the file cannot hold, File for the file's own trouble.
bool saveSettings(const std::string& path, const SceneParams& params, std::string* error = nullptr,
    Failure* failure = nullptr);

// Reads into a fresh record and hands it over whole on success; a missing, unreadable,
// non-regular or too large file, and one that decodeSettings refuses ("Die Datei ist
// keine Lumivex-Bilddaten."), leaves `params` as it was and returns false. `failure` gets
// NotSettingsFile for a file decodeSettings refuses, File for the others.
bool loadSettings(const std::string& path, SceneParams& params, std::string* error = nullptr,
    Failure* failure = nullptr);

} // namespace lumivex
