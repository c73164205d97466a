#pragma once
// The three file commands of the menu "Datei", without the toolkit: what each command
// does once the user has chosen a path, and the message when it fails, in the language of
// texts/Language.h. The program adds the file chooser and the message box; the
// command-line renderer and the tests call the same functions.
//
// Each runs on the caller's thread and returns only when the file is closed.

#include "files/Bitmap.h"
#include "files/PathRules.h"
#include "pixels/Layer.h"
#include "core/Failure.h"
#include "core/SceneParams.h"

#include <array>
#include <string>
#include <vector>

namespace lumivex {

inline constexpr int kMenuLoadSettings = 2;
inline constexpr int kMenuSaveSettings = 3;
inline constexpr int kMenuSaveImage = 4;

enum class ChooserMode { Open, Save };

struct FileCommandSpec {
    int item;
    const char* title;       // the command's text, also the chooser's title
    ChooserMode mode;
    const char* offeredName; // pre-filled in the chooser's name field
    const char* nameFilter;  // the one type entry
    const char* extension;   // appended unless the name ends in it; nullptr: no rule
};

inline constexpr std::array<FileCommandSpec, 3> kFileCommands { {
    { kMenuLoadSettings, "Bilddaten laden", ChooserMode::Open, "Unbenennt.lvx", "*.lvx", nullptr },
    { kMenuSaveSettings, "Bilddaten speichern", ChooserMode::Save, "Unbenennt.lvx", "*.lvx", kSettingsExtension },
    { kMenuSaveImage, "Bild speichern", ChooserMode::Save, "Unbenennt.bmp", "*.bmp", "bmp" },
} };

// The first sentence of every message about a picture that could not be saved in `path`
// (the command "Bild speichern", an export), in the language of texts/Language.h.
std::string saveImageFailure(const std::string& path);

// The command of a menu item; nullptr for any other number.
const FileCommandSpec* fileCommand(int item);

struct FileCommandResult {
    bool ok = true;
    std::string path;    // the path the command used, after the extension rule
    // When !ok: for the user, in the language of texts/Language.h: the sentence that names
    // the file, then on a line of its own the reason (one line).
    std::string message;
    // What failed when !ok (None when ok); callers decide by it, never by the message.
    // A cancelled export is Cancelled with an empty message.
    Failure failure = Failure::None;
};

// What to tell the user of a settings file cut short (a load that named missing
// fields): one sentence naming the file and the fields, in the language of
// texts/Language.h.
std::string cutFileNote(const std::string& path, const std::vector<std::string>& missingFields);

// Whether a save applies the command's extension rule. The menu does; the command-line
// renderer writes exactly the path it was given, as command-line tools do.
enum class ExtensionRule { Append, AsGiven };

// "Bilddaten laden": reads the file into a fresh record and hands it to `params` whole
// only on success; on failure `params` is untouched. No extension rule. On success
// `missingFields`, when given, names what a file cut short lacked (empty for a whole one).
FileCommandResult loadSettingsCommand(const std::string& chosenPath, SceneParams& params,
    std::vector<std::string>* missingFields = nullptr);

// "Bilddaten speichern": the extension rule ("lvx"), then the settings file, written
// atomically.
FileCommandResult saveSettingsCommand(const std::string& chosenPath, const SceneParams& params,
    ExtensionRule rule = ExtensionRule::Append);

// "Bild speichern": the extension rule ("bmp"), then the top-left width x height of the
// presented picture as a BMP file, written atomically.
FileCommandResult saveImageCommand(const std::string& chosenPath, const Layer& presented, int width, int height,
    ExtensionRule rule = ExtensionRule::Append);

// The same with the picture's rows taken from `rows` (a renderer that has no presented
// picture, only a frame it reduces row by row).
FileCommandResult saveImageCommand(const std::string& chosenPath, int width, int height,
    const BitmapRowSource& rows, ExtensionRule rule = ExtensionRule::Append);

// What a save command (kMenuSaveSettings or kMenuSaveImage) would say about the path
// before anything is made: ok, or the command's own message when the path cannot take a
// file (no such folder, no permission, a folder of that name). For work that comes
// before the write and is wasted when the write cannot happen.
FileCommandResult checkSaveTarget(int item, const std::string& chosenPath, ExtensionRule rule = ExtensionRule::Append);

} // namespace lumivex
