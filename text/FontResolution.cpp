#include "FontResolution.h"

#include "core/SceneParams.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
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
    int weight = fontWeightFromName(fontName).value_or(FC_WEIGHT_REGULAR);
    if (bold)
        weight = std::max(weight, static_cast<int>(FC_WEIGHT_BOLD));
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

} // namespace lumivex
