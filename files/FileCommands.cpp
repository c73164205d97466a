#include "files/FileCommands.h"

#include "files/Bitmap.h"
#include "files/PathRules.h"
#include "files/SettingsFile.h"

namespace lumivex {

namespace {

FileCommandResult failed(std::string path, const std::string& sentence, const std::string& reason)
{
    FileCommandResult result;
    result.ok = false;
    result.message = reason.empty() ? sentence : sentence + "\n" + reason;
    result.path = std::move(path);
    return result;
}

std::string quoted(const std::string& path)
{
    return "\u201E" + path + "\u201C";
}

} // namespace

const FileCommandSpec* fileCommand(int item)
{
    for (const FileCommandSpec& command : kFileCommands)
        if (command.item == item)
            return &command;
    return nullptr;
}

FileCommandResult loadSettingsCommand(const std::string& chosenPath, SceneParams& params)
{
    std::string reason;
    if (!loadSettings(chosenPath, params, &reason))
        return failed(chosenPath, "Die Datei " + quoted(chosenPath) + " konnte nicht geladen werden.", reason);
    return { true, chosenPath, {} };
}

FileCommandResult saveSettingsCommand(const std::string& chosenPath, const SceneParams& params)
{
    const std::string path = ensureExtension(chosenPath, fileCommand(kMenuSaveSettings)->extension);
    std::string reason;
    if (!saveSettings(path, params, &reason))
        return failed(path, "Die Datei " + quoted(path) + " konnte nicht gespeichert werden.", reason);
    return { true, path, {} };
}

FileCommandResult saveImageCommand(const std::string& chosenPath, const Layer& presented, int width, int height)
{
    const std::string path = ensureExtension(chosenPath, fileCommand(kMenuSaveImage)->extension);
    std::string reason;
    if (!exportBitmap(path, width, height, presented, &reason))
        return failed(path, "Das Bild konnte nicht in der Datei " + quoted(path) + " gespeichert werden.", reason);
    return { true, path, {} };
}

} // namespace lumivex
