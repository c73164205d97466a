// The English of the German texts in looks/.
#include "texts/EnglishTexts.h"

namespace lumivex {

namespace {

constexpr TextPair kTable[] = {
    { "Klarglas", "Clear glass" },
    { "Eis", "Ice" },
    { "Ozean", "Ocean" },
    { "Smaragd", "Emerald" },
    { "Bernstein", "Amber" },
    { "Abendrot", "Sunset" },
    { "Papier", "Paper" },
    { "Chrom", "Chrome" },
    { "Gold", "Gold" },
    { "Rubin", "Ruby" },
    { "Mitternacht", "Midnight" },
    { "Graphit", "Graphite" },
    { "Neon Pink", "Neon pink" },
    { "Neon Gr\u00FCn", "Neon green" },
    { "Der Ordner %1 f\u00FCr eigene Vorlagen konnte nicht angelegt werden.",
        "The folder %1 for your own looks could not be made." },
    { "Die Vorlage %1 wird \u00FCbergangen: %2",
        "The look %1 is skipped: %2" },
    { "Die Vorlage %1 wird \u00FCbergangen: Ihr Name taugt nicht als Name einer Vorlage.",
        "The look %1 is skipped: its name cannot name a look." },
    { "Eine Vorlage braucht einen Namen.",
        "A look needs a name." },
    { "Der Name einer Vorlage hat h\u00F6chstens %1 Bytes.",
        "A look's name has at most %1 bytes." },
    { "Der Name %1 taugt nicht als Name einer Vorlage: keine Schr\u00E4gstriche, Steuerzeichen oder Leerzeichen am Anfang und Ende.",
        "The name %1 cannot name a look: no slashes, control characters, or blanks at its start or end." },
    { "%1 ist der Name einer mitgelieferten Vorlage.",
        "%1 is the name of a look that comes with Lumivex." },
    { "Eigene Vorlagen brauchen einen Ordner: XDG_DATA_HOME oder HOME ist nicht gesetzt.",
        "Your own looks need a folder: neither XDG_DATA_HOME nor HOME is set." },
    { "Eine eigene Vorlage %1 gibt es schon.",
        "You already have a look named %1." },
    { "Die Vorlage %1 konnte nicht gespeichert werden.",
        "The look %1 could not be saved." },
    { "Eine mitgelieferte Vorlage l\u00E4sst sich nicht umbenennen.",
        "A look that comes with Lumivex cannot be renamed." },
    { "Die Vorlage %1 konnte nicht umbenannt werden.",
        "The look %1 could not be renamed." },
    { "Eine mitgelieferte Vorlage l\u00E4sst sich nicht l\u00F6schen.",
        "A look that comes with Lumivex cannot be deleted." },
    { "Die Vorlage %1 konnte nicht gel\u00F6scht werden.",
        "The look %1 could not be deleted." },
};

} // namespace

// A span over the whole array, its length taken from the array, so an added entry needs no count
// kept by hand. englishTexts copies this span's entries into the joined list.
const std::span<const TextPair> kEnglishLooks { kTable };

} // namespace lumivex
