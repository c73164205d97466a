// The English of the German texts in vector/.
#include "texts/EnglishTexts.h"

namespace lumivex {

namespace {

constexpr TextPair kTable[] = {
    { "Die Datei konnte nicht geschrieben werden.",
        "The file could not be written." },
    { "Schatten und weiche Spiegelung eines Bildes dieser Gr\u00F6\u00DFe sind nicht m\u00F6glich (h\u00F6chstens %1 GiB f\u00FCr ihre Ebenen).",
        "Shadows and a soft reflection are not possible for a picture of this size (at most %1 GiB for their layers)." },
};

} // namespace

const std::span<const TextPair> kEnglishVector { kTable };

} // namespace lumivex
