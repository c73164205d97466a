#include "FontResolution.h"

#include "core/SceneParams.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace lumivex {

namespace {

// ---------------------------------------------------------------- RAII handles

struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;

// ---------------------------------------------------------------- fontconfig

// fontconfig is initialised once for the process and its configuration is kept; the
// queries below are serialised, since fonts are built on the render worker while the
// user-interface thread may build one too (tests, a second canvas).
std::mutex g_fcMutex;
FcConfig* g_fcConfig = nullptr;

FcConfig* fontconfig()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (FcInit())
            g_fcConfig = FcConfigReference(nullptr);
    });
    return g_fcConfig;
}

const FcChar8* fcString(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

std::optional<int> patternInt(const FcPattern* p, const char* object)
{
    int value = 0;
    if (FcPatternGetInteger(p, object, 0, &value) != FcResultMatch)
        return std::nullopt;
    return value;
}

std::string patternString(const FcPattern* p, const char* object, int n = 0)
{
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s)
        return {};
    return reinterpret_cast<const char*>(s);
}

bool hasFamily(const FcPattern* p, const char* family)
{
    for (int n = 0;; ++n) {
        FcChar8* s = nullptr;
        if (FcPatternGetString(p, FC_FAMILY, n, &s) != FcResultMatch || !s)
            return false;
        if (FcStrCmpIgnoreCase(s, fcString(family)) == 0)
            return true;
    }
}

// A query pattern, substituted the way fontconfig does before matching. The name is
// passed as a C string: anything after an embedded NUL is not part of it.
FcPatternPtr makeQuery(FcConfig* config, const char* family, int weight, bool italic)
{
    FcPatternPtr pattern(FcPatternCreate());
    if (!pattern)
        return nullptr;
    const bool ok = FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family))
        && FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight)
        && FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN)
        && FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    if (!ok || !FcConfigSubstitute(config, pattern.get(), FcMatchPattern))
        return nullptr;
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

bool usableFace(const FcPattern* font)
{
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
        return false;
    return !patternString(font, FC_FILE).empty();
}

// Stand-ins for a missing family are sans faces. fontconfig has no sans/serif property,
// so serif, monospaced, math and symbol faces are told apart by their spacing and names.
bool isPlainSans(const FcPattern* font)
{
    if (!usableFace(font))
        return false;
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO)
        return false;
    for (int n = 0;; ++n) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, n, &family) != FcResultMatch || !family)
            break;
        const auto contains = [family](const char* word) {
            return FcStrStrIgnoreCase(family, fcString(word)) != nullptr;
        };
        if (contains("Mono") || contains("Math") || contains("Symbol") || (contains("Serif") && !contains("Sans")))
            return false;
    }
    return true;
}

FontFaceChoice choiceFrom(const FcPattern* font, int requestedWeight, bool italic, bool substituted)
{
    FontFaceChoice choice;
    choice.file = patternString(font, FC_FILE);
    choice.faceIndex = patternInt(font, FC_INDEX).value_or(0);
    choice.family = patternString(font, FC_FAMILY);
    choice.weight = patternInt(font, FC_WEIGHT).value_or(FC_WEIGHT_REGULAR);
    choice.slant = patternInt(font, FC_SLANT).value_or(FC_SLANT_ROMAN);
    choice.requestedWeight = requestedWeight;
    choice.substituted = substituted;
    // Bold is made up only where the face is clearly lighter than a semibold; a black
    // or heavy face asked for bold is left as it is.
    choice.embolden = requestedWeight >= FC_WEIGHT_BOLD && choice.weight < FC_WEIGHT_DEMIBOLD;
    choice.oblique = italic && choice.slant == FC_SLANT_ROMAN;
    return choice;
}

// The stand-in for a family that is not installed: among the faces fontconfig ranks for
// "sans-serif" at the wanted weight and slant, the first sans whose weight is exactly the
// wanted one, else the best-ranked sans (bold or italic then synthesised as needed).
FcPatternPtr substituteFace(FcConfig* config, int weight, bool italic)
{
    FcPatternPtr query = makeQuery(config, "sans-serif", weight, italic);
    if (!query)
        return nullptr;
    FcResult result = FcResultNoMatch;
    FcFontSetPtr sorted(FcFontSort(config, query.get(), FcFalse, nullptr, &result));
    if (!sorted)
        return nullptr;
    const FcPattern* exact = nullptr;
    const FcPattern* closest = nullptr;
    for (int i = 0; i < sorted->nfont; ++i) {
        const FcPattern* font = sorted->fonts[i];
        if (!isPlainSans(font))
            continue;
        if (!closest)
            closest = font;
        int fontWeight = 0;
        if (FcPatternGetInteger(font, FC_WEIGHT, 0, &fontWeight) == FcResultMatch && fontWeight == weight) {
            exact = font;
            break;
        }
    }
    const FcPattern* chosen = exact ? exact : closest;
    if (!chosen)
        return nullptr;
    return FcPatternPtr(FcPatternDuplicate(chosen));
}

// fontconfig's best face for a query, as the face itself describes it. FcFontMatch would
// also apply the configuration's font rules, which report a light face asked for bold as
// bold (and embolden it); the face's own weight and slant tell what must be synthesised.
FcPatternPtr bestFace(FcConfig* config, const FcPattern* query)
{
    FcResult result = FcResultNoMatch;
    FcFontSetPtr sorted(FcFontSort(config, const_cast<FcPattern*>(query), FcTrue, nullptr, &result));
    if (!sorted || sorted->nfont < 1)
        return nullptr;
    return FcPatternPtr(FcPatternDuplicate(sorted->fonts[0]));
}

} // namespace

namespace {

// Weight words of family names that fontconfig's own constants lack.
struct WeightWord {
    const char* word;
    int weight;
};
constexpr std::array<WeightWord, 4> kExtraWeightWords = { {
    { "demi", FC_WEIGHT_DEMIBOLD },
    { "hairline", FC_WEIGHT_THIN },
    { "extrablack", FC_WEIGHT_EXTRABLACK },
    { "ultrablack", FC_WEIGHT_ULTRABLACK },
} };

// The weight one word names, in any case: fontconfig's weight constants ("black",
// "semibold", ...) and the few words above.
std::optional<int> weightOfWord(const std::string& word)
{
    const FcConstant* constant = FcNameGetConstant(fcString(word.c_str()));
    if (constant && std::strcmp(constant->object, FC_WEIGHT) == 0)
        return constant->value;
    for (const WeightWord& extra : kExtraWeightWords) {
        if (FcStrCmpIgnoreCase(fcString(word.c_str()), fcString(extra.word)) == 0)
            return extra.weight;
    }
    return std::nullopt;
}

} // namespace

std::optional<int> fontWeightFromName(std::string_view fontName)
{
    // Words are split at blanks, hyphens and underscores; two neighbours are also read
    // joined, so "Ultra Bold" and "UltraBold" read alike.
    std::vector<std::string> words;
    std::string word;
    for (char c : fontName) {
        if (c == ' ' || c == '-' || c == '_' || c == '\t') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));

    // The last weight word wins ("Foo Bold Light" is a light cut of "Foo Bold").
    std::optional<int> weight;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i + 1 < words.size()) {
            if (auto joined = weightOfWord(words[i] + words[i + 1])) {
                weight = joined;
                ++i;
                continue;
            }
        }
        if (auto single = weightOfWord(words[i]))
            weight = single;
    }
    return weight;
}

namespace {

// Whether any face fontconfig knows has the family. Asking this of the font sets directly
// costs a string comparison per face; a sorted query costs a match score per face.
bool familyInstalled(FcConfig* config, const char* family)
{
    for (const FcSetName set : { FcSetSystem, FcSetApplication }) {
        const FcFontSet* fonts = FcConfigGetFonts(config, set);
        if (!fonts)
            continue;
        for (int i = 0; i < fonts->nfont; ++i) {
            if (hasFamily(fonts->fonts[i], family))
                return true;
        }
    }
    return false;
}

// The weight a missing family stands in with: the one its name asks for, at least bold
// when bold is asked for.
int standInWeight(const std::string& fontName, bool bold)
{
    int weight = fontWeightFromName(fontName).value_or(FC_WEIGHT_REGULAR);
    if (bold)
        weight = std::max(weight, static_cast<int>(FC_WEIGHT_BOLD));
    return weight;
}

// The face choice from fontconfig's answers; called with g_fcMutex held.
std::optional<FontFaceChoice> resolveUncached(FcConfig* config, const std::string& fontName, bool bold, bool italic)
{
    const int styleWeight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    // fontconfig answers every query with some face; only a face of the asked family
    // counts as the family being installed. When no face has it, the best face for the
    // name cannot either, and the query is skipped.
    if (!fontName.empty() && familyInstalled(config, fontName.c_str())) {
        FcPatternPtr query = makeQuery(config, fontName.c_str(), styleWeight, italic);
        if (query) {
            FcPatternPtr match = bestFace(config, query.get());
            if (match && usableFace(match.get()) && hasFamily(match.get(), fontName.c_str()))
                return choiceFrom(match.get(), styleWeight, italic, false);
        }
    }

    // Not installed: a sans of the weight the name asks for (bold makes it at least bold).
    const int weight = standInWeight(fontName, bold);
    FcPatternPtr stand = substituteFace(config, weight, italic);
    if (!stand || !usableFace(stand.get())) {
        // last resort
        FcPatternPtr query = makeQuery(config, "DejaVu Sans", std::max(weight, static_cast<int>(FC_WEIGHT_BOLD)), italic);
        if (!query)
            return std::nullopt;
        stand = bestFace(config, query.get());
        if (!stand || !usableFace(stand.get()))
            return std::nullopt;
    }
    return choiceFrom(stand.get(), weight, italic, true);
}

// Faces resolved before, newest last. fontconfig's configuration and font sets are fixed
// once loaded (nothing here rescans them), so a query asked again has the same answer.
// Guarded by g_fcMutex.
struct ResolvedFace {
    std::string fontName;
    bool bold = false;
    bool italic = false;
    std::optional<FontFaceChoice> choice;
};
constexpr std::size_t kResolvedFaces = 16;
// Never destroyed: a render may still resolve a face while the process exits.
std::vector<ResolvedFace>& g_resolvedFaces = *new std::vector<ResolvedFace>;

} // namespace

std::optional<FontFaceChoice> resolveFontFace(const std::string& fontName, std::int32_t fontStyle)
{
    FcConfig* config = fontconfig();
    if (!config)
        return std::nullopt;
    const bool bold = (fontStyle & FontStyleBold) != 0;
    const bool italic = (fontStyle & FontStyleItalic) != 0;

    std::lock_guard lock(g_fcMutex);
    for (const ResolvedFace& known : g_resolvedFaces) {
        if (known.bold == bold && known.italic == italic && known.fontName == fontName)
            return known.choice;
    }
    std::optional<FontFaceChoice> choice = resolveUncached(config, fontName, bold, italic);
    if (g_resolvedFaces.size() == kResolvedFaces)
        g_resolvedFaces.erase(g_resolvedFaces.begin());
    g_resolvedFaces.push_back({ fontName, bold, italic, choice });
    return choice;
}

// ---------------------------------------------------------------- fallback faces

struct FallbackFaces::Data {
    FcFontSetPtr sorted;                 // owns the patterns the charsets belong to
    std::vector<FontFaceChoice> faces;
    std::vector<const FcCharSet*> charsets;
};

FallbackFaces::FallbackFaces(std::unique_ptr<Data> data)
    : m_data(std::move(data))
{
}

FallbackFaces::~FallbackFaces() = default;

std::size_t FallbackFaces::size() const { return m_data->faces.size(); }

const FontFaceChoice& FallbackFaces::face(std::size_t i) const { return m_data->faces[i]; }

bool FallbackFaces::hasChar(std::size_t i, char32_t codePoint) const
{
    // a read of the set alone: safe from any number of threads
    return FcCharSetHasChar(m_data->charsets[i], static_cast<FcChar32>(codePoint)) == FcTrue;
}

namespace {

// Outline faces only: colour-bitmap (emoji) faces have no outlines to render to one bit.
bool usableFallback(const FcPattern* font)
{
    if (!usableFace(font))
        return false;
    FcBool outline = FcTrue;
    if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline)
        return false;
    FcBool color = FcFalse;
    return !(FcPatternGetBool(font, FC_COLOR, 0, &color) == FcResultMatch && color);
}

// The sorted fallback faces for a family (nullptr: the stand-in sans) at a weight;
// called with g_fcMutex held.
std::unique_ptr<FallbackFaces::Data> sortFallbacks(FcConfig* config, const char* family, int weight, bool italic)
{
    auto data = std::make_unique<FallbackFaces::Data>();
    FcPatternPtr query(FcPatternCreate());
    if (!query)
        return data;
    bool ok = FcPatternAddString(query.get(), FC_FAMILY, fcString(family ? family : "sans-serif"))
        && FcPatternAddInteger(query.get(), FC_WEIGHT, weight)
        && FcPatternAddInteger(query.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN)
        && FcPatternAddBool(query.get(), FC_SCALABLE, FcTrue);
    // the user's languages, so that a character several scripts share (Han) takes the
    // face of the reader's
    if (FcStrSet* langs = FcGetDefaultLangs()) {
        if (FcStrList* list = FcStrListCreate(langs)) {
            while (const FcChar8* lang = FcStrListNext(list))
                ok = ok && FcPatternAddString(query.get(), FC_LANG, lang);
            FcStrListDone(list);
        }
        FcStrSetDestroy(langs);
    }
    if (!ok || !FcConfigSubstitute(config, query.get(), FcMatchPattern))
        return data;
    FcDefaultSubstitute(query.get());
    FcResult result = FcResultNoMatch;
    data->sorted.reset(FcFontSort(config, query.get(), FcFalse, nullptr, &result));
    if (!data->sorted)
        return data;
    for (int i = 0; i < data->sorted->nfont; ++i) {
        const FcPattern* font = data->sorted->fonts[i];
        FcCharSet* charset = nullptr;
        if (!usableFallback(font) || FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
            continue;
        data->faces.push_back(choiceFrom(font, weight, italic, false));
        data->charsets.push_back(charset);
    }
    return data;
}

// Fallback lists sorted before, by the installed family asked for (empty for the
// stand-in sans of every missing one), weight and italic. Guarded by g_fcMutex; never
// destroyed, since a render may still set text while the process exits.
using FallbackKey = std::tuple<std::string, int, bool>;
std::map<FallbackKey, std::shared_ptr<const FallbackFaces>>& g_fallbacks
    = *new std::map<FallbackKey, std::shared_ptr<const FallbackFaces>>;

} // namespace

std::shared_ptr<const FallbackFaces> fallbackFaces(const std::string& fontName, std::int32_t fontStyle)
{
    const bool bold = (fontStyle & FontStyleBold) != 0;
    const bool italic = (fontStyle & FontStyleItalic) != 0;
    FcConfig* config = fontconfig();
    std::lock_guard lock(g_fcMutex);
    if (!config)
        return std::make_shared<const FallbackFaces>(std::make_unique<FallbackFaces::Data>());
    // the query resolveFontFace asks: the family itself where it is installed, else the
    // sans of the weight the name asks for
    const bool installed = !fontName.empty() && familyInstalled(config, fontName.c_str());
    const int weight = installed ? (bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR) : standInWeight(fontName, bold);
    auto& known = g_fallbacks[FallbackKey { installed ? fontName : std::string(), weight, italic }];
    if (!known)
        known = std::make_shared<const FallbackFaces>(
            sortFallbacks(config, installed ? fontName.c_str() : nullptr, weight, italic));
    return known;
}

} // namespace lumivex
