#pragma once
// Looks ("Vorlagen"): the colours and effects of a picture, kept apart from what it says.
// A look is a settings file; applying it takes only its look fields (the background's
// and the glass's colours, the brightness, the reflection and the effects) and keeps the
// user's text, font, typography, size and background picture.
//
// The shipped looks are installed with the program (<prefix>/share/lumivex/looks, found
// beside the running program's folder); the user's own are in
// $XDG_DATA_HOME/lumivex/looks (~/.local/share/lumivex/looks), one settings file each,
// named by the look. A shipped look has an id (its file's name, the same in every
// language, what --look takes) and a title in the user's language; an own look's name is
// both.
//
// Everything here runs on the caller's thread and reads the folders anew on each call.

#include "core/SceneParams.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumivex {

// Whether the field of this name (kSettingsFields) belongs to a look.
bool isLookField(std::string_view name);

// `record` with the look fields of `look`.
SceneParams withLook(const SceneParams& record, const SceneParams& look);

// The record a look file holds: the defaults with the look fields of `record`, so that
// no text, font or path of the user's goes into it.
SceneParams lookRecord(const SceneParams& record);

struct LookFolders {
    std::string shipped; // empty: none
    std::string own;     // empty: none (no home folder)
};

// The shipped folder beside the running program (<bin>/../share/lumivex/looks) and the
// user's folder from XDG_DATA_HOME or HOME.
LookFolders defaultLookFolders();

struct Look {
    std::string id;    // shipped: the file's name without ".lvx"; own: the name
    std::string title; // shipped: in the user's language; own: the name
    bool own = false;
    std::string path;  // the settings file
    SceneParams params;
};

struct LookShelf {
    std::vector<Look> looks;           // the shipped ones in their order, then the own ones by name
    std::vector<std::string> problems; // for the user: files that were skipped, and why
};

// Every look the folders hold. A file that is no settings file, cannot be read or is too
// large is skipped and named in `problems`; so is a shipped look whose file is missing.
LookShelf readLooks(const LookFolders& folders);

// The look whose id or title is `name` (shipped ones first); nullptr for none.
const Look* findLook(const LookShelf& shelf, std::string_view name);

// Empty when `name` can name an own look; otherwise why not, for the user: it must not be
// empty, start or end with a blank, hold "/", a control character or malformed UTF-8,
// be "." or "..", be longer than 100 bytes, or be a shipped look's id or title.
std::string ownLookNameProblem(std::string_view name);

// Stores lookRecord(record) as the own look `name` (atomically, the folder made when
// missing); an existing own look of that name is replaced only with `replace`. False with
// a message for the user in `error`.
bool saveOwnLook(const LookFolders& folders, std::string_view name, const SceneParams& record, bool replace,
    std::string* error);

// Renames an own look; an own look of the new name is never replaced. False with a message.
bool renameOwnLook(const LookFolders& folders, const Look& look, std::string_view newName, std::string* error);

// Removes an own look's file. False with a message.
bool deleteOwnLook(const Look& look, std::string* error);

} // namespace lumivex
