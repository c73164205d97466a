/*
 * Carries out the menu's file commands once a path is chosen. Each save first runs the chosen path
 * through savePath, which applies the command's extension rule. It then calls the settings or
 * bitmap writer, which reports a reason and a failure kind through out-parameters. A false return
 * becomes a result whose message starts with the command's own sentence. Loading uses the chosen
 * path as it is. checkSaveTarget applies the same rule and sentence, so its path and message match
 * what the later save would report.
 */
#include "files/FileCommands.h"

#include "files/AtomicFile.h"
#include "files/Bitmap.h"
#include "files/PathRules.h"
#include "files/SettingsFile.h"
#include "texts/UserText.h"

namespace lumivex {

namespace {

// The message is the sentence alone when the reason is empty, otherwise the sentence, a line break
// and the reason. The returned path is the one the command actually used.
FileCommandResult failed(std::string path, const std::string& sentence, const std::string& reason, Failure failure)
{
    FileCommandResult result;
    result.ok = false;
    result.failure = failure;
    result.message = reason.empty() ? sentence : sentence + "\n" + reason;
    result.path = std::move(path);
    return result;
}

// The chosen path comes back unchanged for AsGiven, for an item with no command, or for a command
// with no extension (the load). Otherwise the extension is compared exactly: "bild.BMP" with "bmp"
// becomes "bild.BMP.bmp".
std::string savePath(int item, const std::string& chosenPath, ExtensionRule rule)
{
    const FileCommandSpec* command = fileCommand(item);
    if (rule == ExtensionRule::AsGiven || !command || !command->extension)
        return chosenPath;
    return ensureExtension(chosenPath, command->extension);
}

// The first sentence of a failed save's message.
std::string saveFailure(int item, const std::string& path)
{
    // Image saves use the same first sentence as an export, through saveImageFailure.
    if (item == kMenuSaveImage)
        return saveImageFailure(path);
    return userText("Die Datei %1 konnte nicht gespeichert werden.", { quotedText(path) });
}

} // namespace

std::string cutFileNote(const std::string& path, const std::vector<std::string>& missingFields)
{
    // The fields by the names settings files and the command line give them.
    return userText("Die Datei %1 endet zu fr\u00FCh. Es fehlten %2; sie sind 0.",
        { quotedText(path), listText(missingFields, Conjunction::And) });
}

std::string saveImageFailure(const std::string& path)
{
    return userText("Das Bild konnte nicht in der Datei %1 gespeichert werden.", { quotedText(path) });
}

const FileCommandSpec* fileCommand(int item)
{
    for (const FileCommandSpec& command : kFileCommands)
        if (command.item == item)
            return &command;
    return nullptr;
}

FileCommandResult loadSettingsCommand(const std::string& chosenPath, SceneParams& params,
    std::vector<std::string>* missingFields)
{
    std::string reason;
    // File is the kind reported unless loadSettings writes another one.
    Failure failure = Failure::File;
    if (!loadSettings(chosenPath, params, &reason, &failure, missingFields))
        return failed(chosenPath, userText("Die Datei %1 konnte nicht geladen werden.", { quotedText(chosenPath) }), reason, failure);
    return { true, chosenPath, {} };
}

FileCommandResult saveSettingsCommand(const std::string& chosenPath, const SceneParams& params, ExtensionRule rule)
{
    // The path after the rule is both written and returned, so the caller learns the name that was
    // actually used.
    const std::string path = savePath(kMenuSaveSettings, chosenPath, rule);
    std::string reason;
    Failure failure = Failure::File;
    if (!saveSettings(path, params, &reason, &failure))
        return failed(path, saveFailure(kMenuSaveSettings, path), reason, failure);
    return { true, path, {} };
}

FileCommandResult saveImageCommand(const std::string& chosenPath, const Layer& presented, int width, int height,
    ExtensionRule rule)
{
    const std::string path = savePath(kMenuSaveImage, chosenPath, rule);
    std::string reason;
    Failure failure = Failure::File;
    if (!exportBitmap(path, width, height, presented, &reason, &failure))
        return failed(path, saveFailure(kMenuSaveImage, path), reason, failure);
    return { true, path, {} };
}

FileCommandResult saveImageCommand(const std::string& chosenPath, int width, int height, const BitmapRowSource& rows,
    ExtensionRule rule)
{
    const std::string path = savePath(kMenuSaveImage, chosenPath, rule);
    std::string reason;
    Failure failure = Failure::File;
    if (!exportBitmap(path, width, height, rows, &reason, &failure))
        return failed(path, saveFailure(kMenuSaveImage, path), reason, failure);
    return { true, path, {} };
}

FileCommandResult checkSaveTarget(int item, const std::string& chosenPath, ExtensionRule rule)
{
    const std::string path = savePath(item, chosenPath, rule);
    std::string reason;
    // A path that cannot take a file is always reported as a File failure, with the same sentence
    // the real save would give.
    if (!checkWritable(path, &reason))
        return failed(path, saveFailure(item, path), reason, Failure::File);
    return { true, path, {} };
}

} // namespace lumivex
