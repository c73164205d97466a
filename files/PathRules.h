#pragma once
// File names and their extensions: the one rule for what a name's extension is, and the
// extensions the program knows. Any thread.
//
// The extension is the part after the last dot of the file's own name (after the last
// '/' or '\\'). It is compared in one of two ways: byte for byte (the save commands,
// which append their extension unless the name ends in exactly it) or with ASCII letters
// in any case (what a name is taken to be: the export's format, a dropped file).

#include <array>
#include <string>
#include <string_view>

namespace lumivex {

// The settings file's ("Bilddaten").
inline constexpr const char* kSettingsExtension = "lvx";
// The pictures a background can be read from, as the file chooser and a drop know them.
inline constexpr std::array<const char*, 4> kPictureExtensions { "png", "jpg", "jpeg", "bmp" };

enum class LetterCase { Exact, Any };

// Characters after the last dot of the file's own name; empty when that name has no dot.
std::string extensionPart(const std::string& path);

// Whether the extension is `extension`, compared as `letterCase` says.
bool hasExtension(const std::string& path, std::string_view extension, LetterCase letterCase);

// path unchanged when its extension is exactly `extension`, else path + "." + extension.
std::string ensureExtension(const std::string& path, const std::string& extension);

// Whether the path names a settings file or a picture by its extension, in any case.
bool isSettingsFileName(const std::string& path);
bool isPictureFileName(const std::string& path);

} // namespace lumivex
