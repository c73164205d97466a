// The English of the German texts in pictures/.
#include "texts/EnglishTexts.h"

namespace lumivex {

namespace {

constexpr TextPair kTable[] = {
    { "Die Bilddatei wurde nicht gefunden.",
        "The picture file was not found." },
    { "Die Bilddatei ist keine gewöhnliche Datei.",
        "The picture file is not a regular file." },
    { "Die Bilddatei kann nicht gelesen werden.",
        "The picture file cannot be read." },
    { "Die Bilddatei ist größer als %1 GiB.",
        "The picture file is larger than %1 GiB." },
    { "Die Bilddatei ist leer.",
        "The picture file is empty." },
    { "Die Datei ist kein PNG-, JPEG- oder BMP-Bild.",
        "The file is not a PNG, JPEG or BMP picture." },
    { "Das Bild ist beschädigt oder unvollständig.",
        "The picture is damaged or incomplete." },
    { "Diese Art von JPEG-Bild wird nicht unterstützt.",
        "This kind of JPEG picture is not supported." },
    { "Ein progressives JPEG-Bild dieser Größe wird nicht unterstützt.",
        "A progressive JPEG picture of this size is not supported." },
    { "Diese Art von BMP-Bild wird nicht unterstützt.",
        "This kind of BMP picture is not supported." },
    { "Das Bild ist zu groß (höchstens %1 Pixel je Seite und %2 MiB).",
        "The picture is too large (at most %1 pixels per side and %2 MiB)." },
    { "Das Bild kann nicht gelesen werden.",
        "The picture cannot be read." },
};

} // namespace

// A span over the whole table; englishTexts joins it with the other folders' tables.
const std::span<const TextPair> kEnglishPictures { kTable };

} // namespace lumivex
