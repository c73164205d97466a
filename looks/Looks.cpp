/*
 * Splits a scene record's fields into those a look sets (colors, outline, shadow, reflection) and
 * those it leaves to the user (size, text, font), and keeps the look files that carry them.
 * defaultLookFolders finds the shipped and own folders, readLooks loads shipped looks in gallery
 * order and then own ones sorted by name, collecting a problem line for each file it passes over
 * instead of failing, and findLook searches the resulting shelf. Saving writes only a look's
 * fields through lookRecord. Every own name is checked by ownLookNameProblem before it is saved,
 * renamed or read, so no path leaves the own folder.
 */
#include "looks/Looks.h"

#include "core/RecordFields.h"
#include "files/AtomicFile.h"
#include "files/SettingsFile.h"
#include "texts/TextMark.h"
#include "texts/UserText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace lumivex {

namespace {

// The fields of a look, and those it leaves to the user. Every field of the record is in
// one of the lists, so a new field must be given its side.
constexpr auto kLookFields = std::to_array<std::string_view>({ "backgroundTop", "backgroundBottom", "textColor",
    "textElevation", "reflectionFadeStep", "brightnessUp", "brightnessDown", "outlineWidth", "outlineColor",
    "shadowOffsetX", "shadowOffsetY", "shadowBlur", "shadowColor", "shadowOpacity", "reflectionSoftening" });
// The fields withLook keeps from the record rather than taking them from the look.
constexpr auto kUserFields = std::to_array<std::string_view>({ "width", "height", "backgroundImagePath", "text",
    "fontName", "fontSize", "fontStyle", "textAlignment", "lineSpacing", "letterSpacing", "kerning", "unicodeText" });

// The loop fails for a field in both lists or in neither; the count check then catches a list
// entry that names no field, or one given twice, since either makes the sum larger than
// kSettingsFields.
constexpr bool everyFieldHasItsSide()
{
    for (const SettingsField& field : kSettingsFields) {
        const std::string_view name = field.name;
        const bool look = std::find(kLookFields.begin(), kLookFields.end(), name) != kLookFields.end();
        const bool user = std::find(kUserFields.begin(), kUserFields.end(), name) != kUserFields.end();
        if (look == user)
            return false;
    }
    return kLookFields.size() + kUserFields.size() == kSettingsFields.size();
}
// Evaluated at compile time, so a field added to kSettingsFields without a side stops the build.
static_assert(everyFieldHasItsSide(), "a field of the record is neither a look's nor the user's");

// The shipped looks in the gallery's order: the file's name and the title.
struct ShippedLook {
    const char* id;
    const char* title;
};
// The id is the file's name without kLookExtension; the title passes through userText when loaded,
// while findLook and ownLookNameProblem also compare the untranslated title.
constexpr auto kShippedLooks = std::to_array<ShippedLook>({
    { "clear-glass", LUMIVEX_TEXT("Klarglas") },
    { "ice", LUMIVEX_TEXT("Eis") },
    { "ocean", LUMIVEX_TEXT("Ozean") },
    { "emerald", LUMIVEX_TEXT("Smaragd") },
    { "amber", LUMIVEX_TEXT("Bernstein") },
    { "sunset", LUMIVEX_TEXT("Abendrot") },
    { "paper", LUMIVEX_TEXT("Papier") },
    { "chrome", LUMIVEX_TEXT("Chrom") },
    { "gold", LUMIVEX_TEXT("Gold") },
    { "ruby", LUMIVEX_TEXT("Rubin") },
    { "midnight", LUMIVEX_TEXT("Mitternacht") },
    { "graphite", LUMIVEX_TEXT("Graphit") },
    { "neon-pink", LUMIVEX_TEXT("Neon Pink") },
    { "neon-green", LUMIVEX_TEXT("Neon Gr\u00FCn") },
});

constexpr const char* kLookExtension = ".lvx";
// Counts bytes, not characters: a name of umlauts reaches the limit at 50 of them.
constexpr std::size_t kMaxLookNameBytes = 100;

// Each SettingsField holds a member pointer in a variant; the visit assigns that member whatever
// its type.
void copyLookFields(SceneParams& to, const SceneParams& from)
{
    for (const SettingsField& field : kSettingsFields)
        if (isLookField(field.name))
            std::visit([&](auto member) { to.*member = from.*member; }, field.member);
}

// Joins without any check; callers pass shipped ids or names that passed ownLookNameProblem, which
// forbids '/'.
std::string lookPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    path += '/';
    path += name;
    path += kLookExtension;
    return path;
}

// Whether the bytes are UTF-8 without malformed sequences.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4;
        // anything else, such as a lone continuation byte 10xxxxxx, gives 0. Example: 0xC3 >> 5 is
        // 6, so "ü" (C3 BC) takes two bytes.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the text fails here.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += length;
    }
    return true;
}

// Always false, so a caller can write return fail(...); with a null error the message is dropped.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// "Die Vorlage „x“ …" failures that carry the system's reason.
std::string withReason(std::string sentence, int errorNumber, FileAction action)
{
    // Sentence and reason are split at a line break; oneLine in PictureJob turns such a break into
    // a space.
    sentence += '\n';
    sentence += describeFileError(errorNumber, action);
    return sentence;
}

bool makeFolder(const std::string& folder, std::string* error)
{
    std::error_code code;
    // The error_code overload does not throw, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, code);
    if (code)
        return fail(error, withReason(userText("Der Ordner %1 f\u00FCr eigene Vorlagen konnte nicht angelegt werden.",
                                          { quotedText(folder) }),
                               code.value(), FileAction::Write));
    return true;
}

} // namespace

bool isLookField(std::string_view name)
{
    return std::find(kLookFields.begin(), kLookFields.end(), name) != kLookFields.end();
}

SceneParams withLook(const SceneParams& record, const SceneParams& look)
{
    SceneParams result = record;
    copyLookFields(result, look);
    return result;
}

SceneParams lookRecord(const SceneParams& record)
{
    return withLook(SceneParams {}, record);
}

LookFolders defaultLookFolders()
{
    LookFolders folders;
    std::error_code code;
    // The shipped folder is share/lumivex/looks beside the binary's folder: /usr/bin/lumivex gives
    // /usr/share/lumivex/looks. If the link can't be read, shipped stays empty and readLooks loads
    // no shipped look.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", code);
    if (!code)
        folders.shipped = (program.parent_path().parent_path() / "share" / "lumivex" / "looks").string();
    // With neither variable usable, own stays empty; readLooks then reads no own looks and
    // saveOwnLook refuses with its message.
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // As the XDG base directories have it: a relative XDG_DATA_HOME is ignored.
    if (data && data[0] == '/')
        folders.own = std::string(data) + "/lumivex/looks";
    else if (home && home[0] == '/')
        folders.own = std::string(home) + "/.local/share/lumivex/looks";
    return folders;
}

LookShelf readLooks(const LookFolders& folders)
{
    LookShelf shelf;
    // A file that fails to load becomes one problem line and is left out of the shelf; the rest
    // still load.
    const auto load = [&shelf](const std::string& path, Look look) {
        std::string reason;
        if (!loadSettings(path, look.params, &reason)) {
            shelf.problems.push_back(userText("Die Vorlage %1 wird \u00FCbergangen: %2", { quotedText(path), reason }));
            return;
        }
        look.path = path;
        shelf.looks.push_back(std::move(look));
    };
    if (!folders.shipped.empty())
        for (const ShippedLook& shipped : kShippedLooks)
            load(lookPath(folders.shipped, shipped.id), Look { shipped.id, userText(shipped.title), false, {}, {} });

    if (folders.own.empty())
        return shelf;
    std::error_code code;
    std::vector<std::string> names;
    // With the error_code form a missing or unreadable folder ends the loop quietly, without a
    // problem line.
    for (std::filesystem::directory_iterator it(folders.own, code), end; !code && it != end; it.increment(code)) {
        const std::string file = it->path().filename().string();
        // A file named only ".lvx" would give an empty name, so it is skipped.
        if (file.size() <= std::string_view(kLookExtension).size() || !file.ends_with(kLookExtension))
            continue;
        names.push_back(file.substr(0, file.size() - std::string_view(kLookExtension).size()));
    }
    // Byte order, so own looks appear in the same order whatever order the directory lists them
    // in.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // A file whose name could not be saved, such as one equal to a shipped id, is reported and
        // not loaded.
        if (!ownLookNameProblem(name).empty()) {
            shelf.problems.push_back(userText("Die Vorlage %1 wird \u00FCbergangen: Ihr Name taugt nicht als Name einer Vorlage.",
                { quotedText(lookPath(folders.own, name)) }));
            continue;
        }
        // An own look's id and title are both its name.
        load(lookPath(folders.own, name), Look { name, name, true, {}, {} });
    }
    return shelf;
}

const Look* findLook(const LookShelf& shelf, std::string_view name)
{
    // Ids first, then titles, then the untranslated shipped titles: "Eis" finds the shipped look
    // "ice" even when its shown title is a translation.
    for (const Look& look : shelf.looks)
        if (look.id == name)
            return &look;
    for (const Look& look : shelf.looks)
        if (look.title == name)
            return &look;
    // A shipped look's German title in any language, as the program's own language.
    for (const ShippedLook& shipped : kShippedLooks)
        if (name == shipped.title)
            for (const Look& look : shelf.looks)
                if (!look.own && look.id == shipped.id)
                    return &look;
    return nullptr;
}

std::string ownLookNameProblem(std::string_view name)
{
    if (name.empty())
        return userText("Eine Vorlage braucht einen Namen.");
    if (name.size() > kMaxLookNameBytes)
        return userText("Der Name einer Vorlage hat h\u00F6chstens %1 Bytes.", { std::to_string(kMaxLookNameBytes) });
    // Bytes below 0x20 and DEL count as control characters; bytes of multibyte UTF-8 are all at
    // least 0x80 and pass.
    const bool controls = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (!isUtf8(name) || controls || name.find('/') != std::string_view::npos || name == "." || name == ".."
        || name.front() == ' ' || name.back() == ' ')
        return userText("Der Name %1 taugt nicht als Name einer Vorlage: keine Schr\u00E4gstriche, Steuerzeichen "
                        "oder Leerzeichen am Anfang und Ende.",
            { quotedText(isUtf8(name) ? name : std::string_view("?")) });
    // An own name may not equal any shipped id or title, in German or translated, so it cannot
    // clash with a shipped look in findLook's lookups.
    for (const ShippedLook& shipped : kShippedLooks)
        if (name == shipped.id || name == shipped.title || name == userText(shipped.title))
            return userText("%1 ist der Name einer mitgelieferten Vorlage.", { quotedText(name) });
    return {};
}

bool saveOwnLook(const LookFolders& folders, std::string_view name, const SceneParams& record, bool replace,
    std::string* error)
{
    if (const std::string problem = ownLookNameProblem(name); !problem.empty())
        return fail(error, problem);
    if (folders.own.empty())
        return fail(error, userText("Eigene Vorlagen brauchen einen Ordner: XDG_DATA_HOME oder HOME ist nicht gesetzt."));
    if (!makeFolder(folders.own, error))
        return false;
    const std::string path = lookPath(folders.own, name);
    std::error_code code;
    // symlink_status makes a dangling symlink count as taken too; with replace the existing file
    // is overwritten.
    if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path, code)))
        return fail(error, userText("Eine eigene Vorlage %1 gibt es schon.", { quotedText(name) }));
    std::string reason;
    // lookRecord keeps only the look's fields; the user's fields go out at their SceneParams
    // defaults.
    if (!saveSettings(path, lookRecord(record), &reason))
        return fail(error, userText("Die Vorlage %1 konnte nicht gespeichert werden.", { quotedText(name) }) + "\n"
                + reason);
    return true;
}

bool renameOwnLook(const LookFolders& folders, const Look& look, std::string_view newName, std::string* error)
{
    if (!look.own)
        return fail(error, userText("Eine mitgelieferte Vorlage l\u00E4sst sich nicht umbenennen."));
    if (const std::string problem = ownLookNameProblem(newName); !problem.empty())
        return fail(error, problem);
    const std::string target = lookPath(folders.own, newName);
    // link, then unlink: never over an existing look, as rename() would.
    if (::link(look.path.c_str(), target.c_str()) != 0) {
        const int number = errno;
        if (number == EEXIST)
            return fail(error, userText("Eine eigene Vorlage %1 gibt es schon.", { quotedText(newName) }));
        return fail(error, withReason(userText("Die Vorlage %1 konnte nicht umbenannt werden.", { quotedText(look.title) }),
                               number, FileAction::Write));
    }
    // ENOENT means the old name is already gone and the look stands under its new one.
    if (::unlink(look.path.c_str()) != 0 && errno != ENOENT) {
        // On any other failure the new link is removed, so the look stays under its old name only.
        const int number = errno;
        ::unlink(target.c_str());
        return fail(error, withReason(userText("Die Vorlage %1 konnte nicht umbenannt werden.", { quotedText(look.title) }),
                               number, FileAction::Write));
    }
    return true;
}

bool deleteOwnLook(const Look& look, std::string* error)
{
    if (!look.own)
        return fail(error, userText("Eine mitgelieferte Vorlage l\u00E4sst sich nicht l\u00F6schen."));
    // A file already gone counts as deleted.
    if (::unlink(look.path.c_str()) != 0 && errno != ENOENT) {
        const int number = errno;
        return fail(error, withReason(userText("Die Vorlage %1 konnte nicht gel\u00F6scht werden.", { quotedText(look.title) }),
                               number, FileAction::Write));
    }
    return true;
}

} // namespace lumivex
