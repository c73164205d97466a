#pragma once
// Font resolution through fontconfig: the face a family name and a style stand for.
// fontconfig is set up once for the process; queries are serialised, so any thread may
// resolve a face (the render worker and the user-interface thread do).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumivex {

// The face a font name and style resolve to.
struct FontFaceChoice {
    std::string file;          // font file of the face
    int faceIndex = 0;         // FC_INDEX: face (and named instance) inside the file
    std::string family;        // first family name of the face
    int weight = 0;            // fontconfig weight of the face (FC_WEIGHT_*)
    int slant = 0;             // fontconfig slant of the face (FC_SLANT_*)
    int requestedWeight = 0;   // fontconfig weight that was asked for
    bool substituted = false;  // the requested family is not installed
    bool embolden = false;     // bold is synthesised (the face is lighter than asked)
    bool oblique = false;      // italic is synthesised (the face is upright)

    bool operator==(const FontFaceChoice&) const = default;
};

// fontconfig weight that the words of a family name ask for ("Arial Black" -> black,
// "Foo Semibold" -> demibold), or nullopt when the name names no weight.
std::optional<int> fontWeightFromName(std::string_view fontName);

// Picks the face for a family name and the FontStyleBold and FontStyleItalic bits of a
// font style. A family that is not installed resolves to a sans-serif face of the weight
// its name asks for. nullopt when fontconfig offers no usable face at all. Answers are
// kept for the process (fontconfig's font sets do not change while it runs), so asking
// again for a recent name and style costs no query.
std::optional<FontFaceChoice> resolveFontFace(const std::string& fontName, std::int32_t fontStyle);

// The faces that stand in for characters a font's chosen face lacks: every installed
// outline face fontconfig sorts for the font name and style (the query resolveFontFace
// asks, with the user's languages), best first, colour-bitmap faces left out. Each
// face's choice says what to synthesise for the style, as resolveFontFace would. The
// list is immutable and may be read by any number of threads at once; hasChar is a look-up
// in the face's character set, never a fontconfig query.
class FallbackFaces {
public:
    struct Data; // fontconfig's sorted faces, made by fallbackFaces
    explicit FallbackFaces(std::unique_ptr<Data> data);
    ~FallbackFaces();
    FallbackFaces(const FallbackFaces&) = delete;
    FallbackFaces& operator=(const FallbackFaces&) = delete;

    std::size_t size() const;
    const FontFaceChoice& face(std::size_t i) const;
    // Whether face i maps the character to a glyph.
    bool hasChar(std::size_t i, char32_t codePoint) const;

private:
    std::unique_ptr<Data> m_data;
};

// The fallback faces of a font name and style. Sorted once per name and style for the
// process and kept (fontconfig's font sets do not change while it runs); any thread may
// ask. Never nullptr: without fontconfig the list is empty.
std::shared_ptr<const FallbackFaces> fallbackFaces(const std::string& fontName, std::int32_t fontStyle);

} // namespace lumivex
