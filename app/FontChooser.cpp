#include "FontChooser.h"

#include "core/Color.h"
#include "text/FreeTypeFont.h"

#include <QFontDatabase>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace lumivex {

namespace {

// fontconfig's weights (FC_WEIGHT_*) beside the toolkit's, lightest first.
struct WeightPair {
    int fontconfig;
    int toolkit;
};
constexpr WeightPair kWeights[] = {
    { 0, QFont::Thin },
    { 40, QFont::ExtraLight },
    { 50, QFont::Light },
    { 80, QFont::Normal },
    { 100, QFont::Medium },
    { 180, QFont::DemiBold },
    { 200, QFont::Bold },
    { 205, QFont::ExtraBold },
    { 210, QFont::Black },
};

int toolkitWeight(int fontconfigWeight)
{
    const WeightPair* nearest = &kWeights[0];
    for (const WeightPair& pair : kWeights)
        if (std::abs(pair.fontconfig - fontconfigWeight) < std::abs(nearest->fontconfig - fontconfigWeight))
            nearest = &pair;
    return nearest->toolkit;
}

int fontconfigWeight(int toolkitWeight)
{
    const WeightPair* nearest = &kWeights[0];
    for (const WeightPair& pair : kWeights)
        if (std::abs(pair.toolkit - toolkitWeight) < std::abs(nearest->toolkit - toolkitWeight))
            nearest = &pair;
    return nearest->fontconfig;
}

// The family's styles of the given slant, nearest to a weight first. Faces name their
// styles differently ("Regular", "Book", "Oblique", ...); among equals a common name comes
// first, then the plainest (shortest).
QStringList stylesByNearness(const QString& family, int weight, bool italic)
{
    static const QStringList kCommonNames { "Regular", "Normal", "Book", "Roman", "Standard", "Bold", "Italic",
        "Oblique", "Bold Italic", "Bold Oblique" };
    using Rank = std::tuple<int, bool, qsizetype, QString>;
    std::vector<Rank> ranked;
    for (const QString& style : QFontDatabase::styles(family)) {
        // Oblique counts as italic here; QFontDatabase::italic() knows italic alone.
        if (QFontDatabase::font(family, style, 12).italic() != italic)
            continue;
        ranked.emplace_back(std::abs(QFontDatabase::weight(family, style) - weight),
            !kCommonNames.contains(style, Qt::CaseInsensitive), style.size(), style);
    }
    std::sort(ranked.begin(), ranked.end());
    QStringList styles;
    for (const Rank& rank : ranked)
        styles << std::get<QString>(rank);
    return styles;
}

// The style's words that name a cut of its own ("Black", "Light", "Condensed"): the style
// name without the words of the style bits.
QString cutOfStyle(const QString& styleName)
{
    static const QStringList kStyleBitWords { "Regular", "Normal", "Book", "Roman", "Standard", "Bold", "Italic",
        "Oblique" };
    QStringList words = styleName.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf([](const QString& word) { return kStyleBitWords.contains(word, Qt::CaseInsensitive); });
    return words.join(QLatin1Char(' '));
}

std::int32_t fontStyleOf(const QFont& font)
{
    std::int32_t style = 0;
    if (font.weight() >= QFont::DemiBold)
        style |= FontStyleBold;
    if (font.italic())
        style |= FontStyleItalic;
    if (font.underline())
        style |= FontStyleUnderline;
    if (font.strikeOut())
        style |= FontStyleStrikeOut;
    return style;
}

// The face name of a chosen font. A cut beyond regular and bold ("Lato" in its style
// "Black") is a family of its own for the render ("Lato Black", as the face's own legacy
// name says); the family alone would render the nearest of regular and bold instead. The
// longer name is taken when it is installed and resolves no farther from the chosen
// weight.
std::string faceNameOf(const QFont& font, std::int32_t style)
{
    std::string name = font.family().toStdString();
    if (const QString cut = cutOfStyle(font.styleName()); !cut.isEmpty()) {
        const std::string cutName = name + " " + cut.toStdString();
        const int wanted = fontconfigWeight(font.weight());
        const std::optional<FontFaceChoice> plain = resolveFontFace(name, style);
        const std::optional<FontFaceChoice> ofCut = resolveFontFace(cutName, style);
        if (ofCut && !ofCut->substituted
            && (!plain || std::abs(ofCut->weight - wanted) <= std::abs(plain->weight - wanted)))
            name = cutName;
    }
    return name;
}

} // namespace

void applyChosenFont(const QFont& font, SceneParams& params)
{
    const double points = font.pointSizeF();
    params.fontSize = points > 0 ? truncateToInt(points) : 0;
    params.fontStyle = fontStyleOf(font);
    params.fontName = faceNameOf(font, params.fontStyle);
}

QFont fontForChooser(const SceneParams& params)
{
    QFont font;
    if (params.fontSize > 0)
        font.setPointSize(params.fontSize);
    // The chooser opens on the face the render uses: the family fontconfig resolved the
    // name to (a stand-in for a family that is not installed), in that face's weight and
    // slant. Accepted unchanged it then changes nothing but what the user changed.
    const std::optional<FontFaceChoice> face = resolveFontFace(params.fontName, params.fontStyle);
    if (!face) {
        font.setFamily(QString::fromStdString(params.fontName));
        return font;
    }
    const QString family = QString::fromStdString(face->family);
    int weight = toolkitWeight(face->weight);
    if (face->embolden)
        weight = std::max(weight, static_cast<int>(QFont::Bold));
    const bool italic = face->slant > 0 || face->oblique; // fontconfig's roman slant is 0
    font.setFamily(family);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    // Of the styles nearest in weight, the first that comes back to this very face when
    // accepted ("Condensed Bold" rather than "Bold" for a condensed face); else the nearest.
    const QStringList styles = stylesByNearness(family, weight, italic);
    QString chosen = styles.value(0);
    for (const QString& style : styles) {
        const QFont candidate = QFontDatabase::font(family, style, 12);
        const std::int32_t bits = fontStyleOf(candidate);
        const std::optional<FontFaceChoice> back = resolveFontFace(faceNameOf(candidate, bits), bits);
        if (back && back->file == face->file && back->faceIndex == face->faceIndex) {
            chosen = style;
            break;
        }
    }
    if (!chosen.isEmpty())
        font.setStyleName(chosen);
    return font;
}

QColor colorForChooser(PackedColor value)
{
    if (value == 0xFFFFFFFFu)
        return QColor(Qt::black);
    return QColor(redOf(value), greenOf(value), blueOf(value));
}

} // namespace lumivex
