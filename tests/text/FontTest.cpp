// The FreeType text rasteriser: em heights, face choice, metrics and exact painting.

#include "FontTestSupport.h"
#include "text/FreeTypeFont.h"
#include "pixels/Layer.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"
#include "core/Utf8.h"
#include "tests/support/FrameDiff.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace lumivex {
namespace {

using test::countColor;
using test::filledLayer;
using test::kBackground;
using test::kInk;
using test::makeFont;

// Both style bits at once, for the cases that ask for a face that is bold and italic together.
constexpr std::int32_t kBoldItalic = FontStyleBold | FontStyleItalic;

// Wraps appendUtf8 so that one code point becomes its own string; the million-character test
// builds its text by appending these pieces one after another.
std::string encodeUtf8(char32_t cp)
{
    std::string out;
    appendUtf8(out, cp);
    return out;
}

// Rows of the layer whose pixels in [x0, x1) are all `c`.
std::vector<int> solidRows(const Layer& layer, int x0, int x1, PackedColor c)
{
    // Rows are collected top to bottom, so front() is the topmost solid row. If x0 >= x1 the inner
    // loop never runs, and every row counts as solid.
    std::vector<int> rows;
    for (int y = 0; y < layer.height(); ++y) {
        bool solid = true;
        // The `&& solid` in the condition ends the scan of a row at its first pixel of another
        // colour.
        for (int x = x0; x < x1 && solid; ++x)
            solid = layer.pixel(x, y) == c;
        if (solid)
            rows.push_back(y);
    }
    return rows;
}

// ---------------------------------------------------------------- em height

TEST(FontEmHeight, PointsToPixelsHalvesAwayFromZero)
{
    // The expected values fit size * dpi / 18, rounded half away from zero. For example, 7 * 96 /
    // 18 = 37.33 gives 37, and 1 * 9 / 18 = 0.5 gives 1.
    struct Case {
        std::int32_t size;
        int dpi;
        std::int64_t em;
    };
    // INT32_MAX * 96 / 18 = 11453246117.33 is far outside 32 bits, so these last two rows fail
    // unless the result is computed and returned in 64 bits.
    const Case cases[] = {
        { 30, 96, 160 },
        { 30, 120, 200 },
        { 7, 96, 37 },    // 37.33
        { 1, 9, 1 },      // 0.5 -> 1
        { -1, 9, -1 },    // -0.5 -> -1
        { 1, 96, 5 },     // 5.33
        { 2, 87, 10 },    // 9.67
        { 0, 96, 0 },
        { -30, 96, -160 },
        { INT32_MAX, 96, 11453246117 }, // needs the 64-bit product
        { INT32_MIN, 120, -14316557653 },
    };
    // Each case prints its own size and dpi when it fails, so the failing row can be found.
    for (const Case& c : cases)
        EXPECT_EQ(fontEmHeight(c.size, c.dpi), c.em) << c.size << " pt at " << c.dpi << " dpi";
}

TEST(FontEmHeight, ExtremeResolutionStaysDefined)
{
    // the 64-bit product itself would overflow here; the result saturates instead
    EXPECT_GT(fontEmHeight(INT32_MAX, INT_MAX), 0);
    // Only the signs are checked, so any saturated value of the right sign passes.
    EXPECT_LT(fontEmHeight(INT32_MIN, INT_MAX), 0);
}

// ---------------------------------------------------------------- UTF-8

TEST(FontUtf8, DecodesAndReplacesMalformedBytes)
{
    // The input bytes and the code points they must decode to.
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    // Read together, the rows require one U+FFFD for each byte of a broken sequence, not one per
    // sequence. A byte that cannot continue the sequence, such as the '(' here, is decoded again
    // as itself.
    const Case cases[] = {
        { "Ab", U"Ab" },
        { "\xC3\x96l", U"\u00D6l" },
        { "\xE2\x82\xAC", U"\u20AC" },
        { "\xF0\x9F\x98\x80", U"\U0001F600" },
        { "\x80", U"\uFFFD" },                                  // stray continuation
        { "\xC0\xAF", U"\uFFFD\uFFFD" },                        // overlong
        { "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD" },              // overlong, 3 bytes
        { "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD" },              // surrogate
        { "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },    // above U+10FFFF
        { "\xE2\x82", U"\uFFFD\uFFFD" },                        // truncated at the end
        { "\xE2(\xAC", U"\uFFFD(\uFFFD" },                      // broken in the middle
        { "a\xFF" "b", U"a\uFFFDb" },
        { std::string("x\0y", 3), std::u32string(U"x\0y", 3) }, // NUL is a character
    };
    // PrintToString escapes the bytes, so a failure shows the raw input and not mojibake.
    for (const Case& c : cases)
        EXPECT_EQ(decodeUtf8(c.bytes), c.expected) << testing::PrintToString(c.bytes);
}

// ---------------------------------------------------------------- face choice

TEST(FontFaceChoice, WeightWordsOfFamilyNames)
{
    // The family name to parse, and the weight its words name; nullopt where no word names a
    // weight.
    struct Case {
        const char* name;
        std::optional<int> weight;
    };
    // The rows require whole-word matching that ignores case. Space, hyphen and underscore all
    // separate words. "Ultra Bold" and "Extra Light" count as one weight, and with two weight
    // words the later one decides.
    const Case cases[] = {
        { "Arial Black", FC_WEIGHT_BLACK },
        { "Foo Heavy", FC_WEIGHT_HEAVY },
        { "Foo ExtraBold", FC_WEIGHT_EXTRABOLD },
        { "Foo Ultra Bold", FC_WEIGHT_ULTRABOLD },
        { "Foo Extra-Bold", FC_WEIGHT_EXTRABOLD },
        { "Foo Bold", FC_WEIGHT_BOLD },
        { "Foo Semibold", FC_WEIGHT_SEMIBOLD },
        { "Foo Demi", FC_WEIGHT_DEMIBOLD },
        { "Foo Medium", FC_WEIGHT_MEDIUM },
        { "Foo Light", FC_WEIGHT_LIGHT },
        { "Foo Thin", FC_WEIGHT_THIN },
        { "Foo Hairline", FC_WEIGHT_THIN },
        { "Foo ExtraBlack", FC_WEIGHT_EXTRABLACK },
        { "Foo Ultra Black", FC_WEIGHT_ULTRABLACK },
        { "Foo Extra Light", FC_WEIGHT_EXTRALIGHT },
        { "Foo Book", FC_WEIGHT_BOOK },
        { "Foo Bold Light", FC_WEIGHT_LIGHT }, // the last weight word wins
        { "Foo_Black", FC_WEIGHT_BLACK },
        { "foo BLACK", FC_WEIGHT_BLACK },
        { "Arial", std::nullopt },
        { "Blackadder ITC", std::nullopt }, // words, not parts of words
        { "Foo Italic Mono", std::nullopt }, // names of other properties are no weights
        { "Foo Normal", std::nullopt },      // a width, not a weight
        { "", std::nullopt },
    };
    // The name is printed on failure, because the rows share one loop.
    for (const Case& c : cases)
        EXPECT_EQ(fontWeightFromName(c.name), c.weight) << c.name;
}

TEST(FontFaceChoice, InstalledFamiliesAreTakenAsTheyAre)
{
    // The lower-case spelling must still find the installed family, so the lookup ignores the case
    // of the family name.
    for (const char* name : { "DejaVu Sans", "dejavu sans", "Lato" }) {
        const auto choice = resolveFontFace(name, 0);
        ASSERT_TRUE(choice) << name;
        EXPECT_FALSE(choice->substituted) << name;
        // With no style bits set, an installed family gives its regular face, with nothing
        // synthesised.
        EXPECT_EQ(choice->weight, FC_WEIGHT_REGULAR) << name;
        EXPECT_FALSE(choice->embolden || choice->oblique) << name;
    }
    // An installed family that has a bold face must use it, not embolden the regular one.
    const auto bold = resolveFontFace("DejaVu Sans", FontStyleBold);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->weight, FC_WEIGHT_BOLD);
    EXPECT_FALSE(bold->embolden);
    // For bold italic the answer must be a face with its own slant; an oblique made from an
    // upright face does not pass.
    const auto boldItalic = resolveFontFace("DejaVu Sans", kBoldItalic);
    ASSERT_TRUE(boldItalic);
    EXPECT_EQ(boldItalic->weight, FC_WEIGHT_BOLD);
    EXPECT_NE(boldItalic->slant, FC_SLANT_ROMAN);
    EXPECT_FALSE(boldItalic->embolden || boldItalic->oblique);
}

TEST(FontFaceChoice, MissingFamiliesBecomeASansOfTheNamedWeight)
{
    // minWeight is a lower bound, because the substitute may come out heavier than the weight the
    // name or style asks for.
    struct Case {
        const char* name;
        std::int32_t style;
        int minWeight;
    };
    // The weight comes either from a weight word in the missing name or from the bold bit; the
    // last row has neither and only needs regular.
    const Case cases[] = {
        { "Arial Black", 0, FC_WEIGHT_BLACK },
        { "Arial Black", kBoldItalic, FC_WEIGHT_BLACK },
        { "No Such Family Bold", 0, FC_WEIGHT_BOLD },
        { "No Such Family Semibold", 0, FC_WEIGHT_SEMIBOLD },
        { "No Such Family", FontStyleBold, FC_WEIGHT_BOLD },
        { "No Such Family", 0, FC_WEIGHT_REGULAR },
    };
    // Every row must still give a face: a missing family is replaced, never refused.
    for (const Case& c : cases) {
        const auto choice = resolveFontFace(c.name, c.style);
        ASSERT_TRUE(choice) << c.name;
        // substituted marks that the named family was not found.
        EXPECT_TRUE(choice->substituted) << c.name;
        EXPECT_GE(choice->weight, c.minWeight) << c.name;
        EXPECT_FALSE(choice->embolden) << c.name << ": an installed face of that weight exists";
        // The italic bit must give a slant by either route: a slanted face or a synthesised
        // oblique. Without the bit, neither may appear.
        EXPECT_EQ(choice->slant != FC_SLANT_ROMAN || choice->oblique, (c.style & FontStyleItalic) != 0) << c.name;
    }
    // Lato Black is installed with the program: the default family gets heavy lettering
    const auto standIn = resolveFontFace("Arial Black", 0);
    ASSERT_TRUE(standIn);
    EXPECT_EQ(standIn->family, "Lato");
    EXPECT_EQ(standIn->weight, FC_WEIGHT_BLACK);
}

TEST(FontFaceChoice, AnswersStayTheSameWhenAskedAgain)
{
    // more names and styles than are remembered, the styles of one name one after the
    // other: a remembered answer must belong to exactly the name and style asked for
    const char* names[] = { "DejaVu Sans", "dejavu sans", "DejaVu Sans Light", "Lato", "Arial Black", "No Such Family",
        "No Such Family Bold", "Foo Semibold" };
    // The underline bit is included so the test also checks that a style bit with no bearing on
    // face choice still gets an answer of its own.
    const std::int32_t styles[] = { 0, FontStyleBold, FontStyleItalic, kBoldItalic, FontStyleUnderline };
    // The answers are stored name-major, style-minor, in the order they were asked.
    std::vector<std::optional<FontFaceChoice>> first;
    for (const char* name : names) {
        for (const std::int32_t style : styles) {
            first.push_back(resolveFontFace(name, style));
            const auto& choice = first.back();
            ASSERT_TRUE(choice) << name << " style " << style;
            // value_or(0) treats a name without a weight word as light, so only the bold bit can
            // make such a name heavy.
            const bool heavy = (style & FontStyleBold) || fontWeightFromName(name).value_or(0) >= FC_WEIGHT_BOLD;
            // Heaviness may come from a real face of bold weight or more, or from emboldening.
            EXPECT_EQ(choice->weight >= FC_WEIGHT_BOLD || choice->embolden, heavy) << name << " style " << style;
            EXPECT_EQ(choice->slant != FC_SLANT_ROMAN || choice->oblique, (style & FontStyleItalic) != 0)
                << name << " style " << style;
        }
    }
    // Both rounds walk names and styles in reverse, and i counts down from the end. Each pair
    // therefore meets the answer it got first, and the pair asked longest ago is asked again
    // first.
    for (int round = 0; round < 2; ++round) {
        std::size_t i = first.size();
        for (auto name = std::rbegin(names); name != std::rend(names); ++name) {
            for (auto style = std::rbegin(styles); style != std::rend(styles); ++style)
                EXPECT_EQ(resolveFontFace(*name, *style), first[--i]) << *name << " style " << *style;
        }
    }
}

// The family named here exists but has no bold or italic face, so each missing style has to be
// made from the one face there is.
TEST(FontFaceChoice, MissingBoldOrItalicFacesAreSynthesised)
{
    // "DejaVu Sans Light" has one upright light face and nothing else
    const auto bold = resolveFontFace("DejaVu Sans Light", FontStyleBold);
    ASSERT_TRUE(bold);
    // The family was found, so nothing is substituted even though the style is synthesised.
    EXPECT_FALSE(bold->substituted);
    // Bold is made by emboldening, and asking for bold alone must not also slant the face.
    EXPECT_TRUE(bold->embolden);
    EXPECT_FALSE(bold->oblique);
    const auto italic = resolveFontFace("DejaVu Sans Light", FontStyleItalic);
    ASSERT_TRUE(italic);
    // Italic is made by an oblique slant, and asking for italic alone must not also embolden the
    // face.
    EXPECT_TRUE(italic->oblique);
    EXPECT_FALSE(italic->embolden);
}

// ---------------------------------------------------------------- metrics

TEST(FontMetrics, DefaultFontCell)
{
    // Em 160 is what fontEmHeight gives for 30 pt at 96 dpi (30 * 96 / 18).
    const auto font = makeFont("Arial Black", 0, 160);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->emHeight(), 160);
    const TextSize size = font->measureText("Lumivex");
    // The printed line and the recorded property only report the cell for a reader of the test
    // log; no check depends on them.
    std::cout << "[ cell     ] \"Lumivex\" at em 160 in " << font->face().family << " weight "
              << font->face().weight << ": " << size.width << " x " << size.height << " (ascent "
              << font->ascent() << ", descent " << font->descent() << ")\n";
    RecordProperty("LumivexCellHeight", size.height);
    // The cell height is exactly ascent plus descent, with no line gap added.
    EXPECT_EQ(size.height, font->ascent() + font->descent());
    // The cell must lie between one and two em heights.
    EXPECT_GE(size.height, 160);
    EXPECT_LE(size.height, 2 * 160);
    EXPECT_GT(font->ascent(), font->descent());
    // Every character of the text is ASCII, so each byte is its own code point and the advances
    // can be summed byte by byte.
    int sum = 0;
    for (char c : std::string("Lumivex"))
        sum += font->advanceOf(static_cast<unsigned char>(c));
    EXPECT_EQ(size.width, sum);
    // 7 * 160 / 3 = 373, so the mean advance must exceed a third of the em.
    EXPECT_GT(size.width, 7 * 160 / 3);
    // the cell height is the same for every non-empty text, and nothing for none
    EXPECT_EQ(font->measureText(".").height, size.height);
    EXPECT_EQ(font->measureText("\xC3\x96g|").height, size.height);
    EXPECT_EQ(font->measureText(""), (TextSize { 0, 0 }));
}

TEST(FontMetrics, CellFollowsTheWindowsAscentAndDescent)
{
    // DejaVu Sans: 2048 units per em, usWinAscent 1901, usWinDescent 483
    const auto font = makeFont("DejaVu Sans", 0, 2048);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->ascent(), 1901);
    EXPECT_EQ(font->descent(), 483);
    // Ascent and descent scale by em / units per em. At em 100 that gives 1901 * 100 / 2048 =
    // 92.82 and 483 * 100 / 2048 = 23.58, which must come out as 93 and 24.
    const auto small = makeFont("DejaVu Sans", 0, 100);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->ascent(), 93);  // 92.82
    EXPECT_EQ(small->descent(), 24); // 23.58
}

TEST(FontMetrics, BoldIsWiderAndItalicDiffers)
{
    const std::string text = "Lumivex";
    // The second family in the list has only one face, so here the bold and the italic are
    // synthesised.
    for (const char* family : { "DejaVu Sans", "DejaVu Sans Light", "Lato" }) {
        const auto regular = makeFont(family, 0, 60);
        const auto bold = makeFont(family, FontStyleBold, 60);
        const auto italic = makeFont(family, FontStyleItalic, 60);
        ASSERT_TRUE(regular && bold && italic) << family;
        // Bold must widen the advance sum.
        EXPECT_GT(bold->measureText(text).width, regular->measureText(text).width) << family;

        // Italic is compared by its pixels, not its width, because slanting need not change the
        // advances.
        Layer upright = filledLayer(600, 120);
        Layer slanted = filledLayer(600, 120);
        regular->paintText(upright, 10, 10, text, kInk);
        italic->paintText(slanted, 10, 10, text, kInk);
        EXPECT_NE(upright.pixels(), slanted.pixels()) << family;
        EXPECT_GT(countColor(slanted, kInk), 0u) << family;
    }
}

TEST(FontMetrics, StyleBitsOutsideTheTableChangeNothing)
{
    const std::string text = "Lumivex";
    // Every bit outside the five known flags is set. With a signed 32-bit value this includes the
    // sign bit.
    const std::int32_t unknownBits
        = ~(FontStyleUnderline | FontStyleStrikeOut | FontStyleHighQuality | FontStyleBold | FontStyleItalic);
    // The check runs once with no style and once with a style that changes the face and draws a
    // bar.
    for (const std::int32_t style : { 0, FontStyleBold | FontStyleUnderline }) {
        const auto plain = makeFont("Arial Black", style, 50);
        const auto noisy = makeFont("Arial Black", style | unknownBits, 50);
        ASSERT_TRUE(plain && noisy);
        // TextSize compares as a whole, so width and height must both match.
        EXPECT_EQ(noisy->measureText(text), plain->measureText(text));
        Layer a = filledLayer(400, 100);
        Layer b = filledLayer(400, 100);
        plain->paintText(a, 3, 4, text, kInk);
        noisy->paintText(b, 3, 4, text, kInk);
        // An empty report means the two pictures agree pixel for pixel.
        EXPECT_EQ(compareFrames(a, b, "unknownStyleBits-" + std::to_string(style)), "");
    }
}

// ---------------------------------------------------------------- painting

struct StyleCase {
    // The family name to resolve.
    const char* family;
    // The style bits it is resolved with.
    std::int32_t style;
};

// Parameterised over family and style, so every combination runs the same exactness check.
class FontPaintStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(FontPaintStyles, GlyphPixelsAreExactlyTheColour)
{
    // The copy keeps the case's family and style for the rest of the test.
    const StyleCase c = GetParam();
    const auto font = makeFont(c.family, c.style, 90);
    ASSERT_TRUE(font);
    Layer layer = filledLayer(900, 200);
    // the top byte is not part of the colour
    font->paintText(layer, 7, 20, "Lumivex \xC3\x96g@", kInk | 0xFF000000u);
    // Counted without the top byte, so a pixel that kept it would not count as ink.
    const std::size_t ink = countColor(layer, kInk);
    const std::size_t background = countColor(layer, kBackground);
    // A lower bound, so a text that painted almost nothing cannot pass by accident.
    EXPECT_GT(ink, 1000u);
    // Every pixel must be either exactly the ink or untouched background, so any anti-aliased
    // blend fails here.
    EXPECT_EQ(ink + background, layer.pixels().size()) << "blended or stray pixels";
}

// The cases cover the high-quality bit, both bars, synthesised bold italic with and without that
// bit, and a second family with only a bar.
INSTANTIATE_TEST_SUITE_P(Styles, FontPaintStyles,
    testing::Values(StyleCase { "Arial Black", 0 }, StyleCase { "Arial Black", FontStyleHighQuality },
        StyleCase { "Arial Black", kBoldItalic | FontStyleUnderline | FontStyleStrikeOut | FontStyleHighQuality },
        StyleCase { "DejaVu Sans", 0 }, StyleCase { "DejaVu Sans", FontStyleBold },
        StyleCase { "DejaVu Sans", FontStyleItalic | FontStyleHighQuality }, StyleCase { "DejaVu Sans Light", kBoldItalic },
        StyleCase { "DejaVu Sans Light", kBoldItalic | FontStyleHighQuality }, StyleCase { "Lato", FontStyleUnderline },
        StyleCase { "Lato", FontStyleStrikeOut }));

TEST(FontPaint, InkStaysInsideTheCell)
{
    // Em 100 keeps the layer small while capitals still reach high in the cell.
    const auto font = makeFont("Arial Black", 0, 100);
    ASSERT_TRUE(font);
    const TextSize size = font->measureText("Lumivex");
    // A 100-pixel margin on two sides, so ink outside the cell would still land on the layer and
    // be seen.
    Layer layer = filledLayer(size.width + 100, size.height + 100);
    // x and y are inside that margin, so the cell starts away from the layer's edges.
    const int x = 50, y = 40;
    font->paintText(layer, x, y, "Lumivex", kInk);
    // Sentinels that any inked row replaces; the assertion after the scan catches a layer with no
    // ink at all.
    int top = INT_MAX, bottom = INT_MIN;
    for (int row = 0; row < layer.height(); ++row) {
        for (int col = 0; col < layer.width(); ++col) {
            if (layer.pixel(col, row) == kInk) {
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    ASSERT_LE(top, bottom);
    // The ink must stay within the cell's rows [y, y + height).
    EXPECT_GE(top, y);
    EXPECT_LT(bottom, y + size.height);
    // capitals reach well up towards the top of the cell, the baseline is at y + ascent
    EXPECT_LT(top, y + font->ascent() / 2);
    // Some glyph reaches down to the baseline row, y + ascent - 1, or below it.
    EXPECT_GE(bottom, y + font->ascent() - 1);
}

TEST(FontPaint, UnderlineAndStrikeOutAreSolidBarsAcrossTheAdvance)
{
    const std::string text = "Lumivex";
    const int x = 20, y = 10;
    struct Case {
        std::int32_t style;
        bool below; // under the baseline (underline) or above it (strike-out)
    };
    for (const char* family : { "Arial Black", "DejaVu Sans" }) {
        const auto plain = makeFont(family, 0, 80);
        ASSERT_TRUE(plain);
        // The advance sum of the text without bars, which the bars must match.
        const int width = plain->measureText(text).width;
        Layer plainLayer = filledLayer(width + 60, 160);
        plain->paintText(plainLayer, x, y, text, kInk);
        // Without a style no row is solid ink across the whole advance, so any solid row found
        // later comes from a bar.
        EXPECT_TRUE(solidRows(plainLayer, x, x + width, kInk).empty()) << family;

        for (const Case c : { Case { FontStyleUnderline, true }, Case { FontStyleStrikeOut, false } }) {
            const auto font = makeFont(family, c.style, 80);
            ASSERT_TRUE(font);
            // A bar must not change the advance.
            ASSERT_EQ(font->measureText(text).width, width);
            Layer layer = filledLayer(width + 60, 160);
            font->paintText(layer, x, y, text, kInk);
            const std::vector<int> rows = solidRows(layer, x, x + width, kInk);
            ASSERT_FALSE(rows.empty()) << family << " style " << c.style;
            // The baseline is the cell top plus the ascent.
            const int baseline = y + font->ascent();
            for (int row : rows) {
                // Underline rows lie between the baseline and the cell's bottom; strike-out rows
                // lie below the cell's top and above the baseline.
                if (c.below) {
                    EXPECT_GE(row, baseline) << family;
                    EXPECT_LT(row, y + font->measureText(text).height) << family;
                } else {
                    EXPECT_LT(row, baseline) << family;
                    EXPECT_GT(row, y) << family;
                }
            }
            // the bar ends with the advance width
            EXPECT_EQ(layer.pixel(x + width, rows.front()), plainLayer.pixel(x + width, rows.front()));
        }
    }
}

TEST(FontPaint, SubstituteForArialBlackIsHeavierThanRegularSans)
{
    const auto heavy = makeFont("Arial Black", 0, 80);
    const auto regular = makeFont("DejaVu Sans", 0, 80);
    ASSERT_TRUE(heavy && regular);
    const std::string text = "Lumivex Glass";
    // Ink per pixel of each text's own cell, so a wider text does not gain just by covering more
    // area.
    const auto coverage = [&](const FreeTypeFont& font) {
        const TextSize size = font.measureText(text);
        Layer layer = filledLayer(size.width, size.height);
        font.paintText(layer, 0, 0, text, kInk);
        return static_cast<double>(countColor(layer, kInk)) / static_cast<double>(layer.pixels().size());
    };
    // The substitute must cover more than 1.4 times as much of its cell as a regular sans does.
    EXPECT_GT(coverage(*heavy), 1.4 * coverage(*regular));
}

TEST(FontPaint, ClippedPaintingMatchesTheUnclippedPicture)
{
    const auto font = makeFont("Arial Black", FontStyleUnderline | FontStyleStrikeOut, 70);
    ASSERT_TRUE(font);
    const std::string text = "Wavy jig";
    // With the margin added, the most negative offsets (-600 and -500) still put the pen at or
    // right of column 0 and row 0 in the big layer. The big picture is painted without clipping on
    // its left and top and serves as the reference.
    const int w = 160, h = 60, margin = 800;
    struct Case {
        int x, y;
    };
    // The positions cut the text at each corner and edge, put it just past the right or bottom
    // edge, put it far above, and put it fully inside.
    const Case cases[] = {
        { -30, -40 }, { w - 20, h - 10 }, { -250, 0 }, { w + 5, 0 }, { 0, h + 5 }, { 0, -500 },
        { -5, 20 }, { 40, -10 }, { -600, -600 }, { 100, 50 },
    };
    for (const Case& c : cases) {
        Layer big = filledLayer(w + 2 * margin, h + 2 * margin);
        font->paintText(big, c.x + margin, c.y + margin, text, kInk);
        Layer small = filledLayer(w, h);
        font->paintText(small, c.x, c.y, text, kInk);
        // The small layer is compared with the matching window of the big one: pixel (x, y)
        // against (x + margin, y + margin).
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                mismatches += small.pixel(x, y) != big.pixel(x + margin, y + margin);
        }
        EXPECT_EQ(mismatches, 0) << "at " << c.x << ", " << c.y;
    }
    // huge offsets paint nothing and do not overflow
    Layer layer = filledLayer(w, h);
    // Extreme origins: INT_MAX plus the ascent overflows int, so the painter has to work in a
    // wider type or clip before adding.
    for (const Case c : { Case { INT_MIN, 0 }, Case { INT_MAX, 0 }, Case { 0, INT_MIN }, Case { 0, INT_MAX } })
        font->paintText(layer, c.x, c.y, text, kInk);
    // The whole layer must still be background afterwards.
    EXPECT_EQ(countColor(layer, kBackground), layer.pixels().size());
}

TEST(FontPaint, EmptyTextAndEmptyLayerPaintNothing)
{
    // Bars are on, so even the bar drawing must skip an empty text.
    const auto font = makeFont("Arial Black", FontStyleUnderline | FontStyleStrikeOut, 40);
    ASSERT_TRUE(font);
    Layer layer = filledLayer(100, 60);
    font->paintText(layer, 0, 0, "", kInk);
    EXPECT_EQ(countColor(layer, kBackground), layer.pixels().size());
    // A default Layer is not valid, and painting into it must leave it that way.
    Layer empty;
    font->paintText(empty, 0, 0, "Lumivex", kInk);
    EXPECT_FALSE(empty.valid());
}

// ---------------------------------------------------------------- fast painters

// Text as it was always set, one pixel at a time: a glyph per code point from the chosen
// face's character map, every set bit as FreeType renders it, placed at the pen on the
// baseline, the pen advancing by advanceOf, and the bars across the advance. What a line
// of Windows-1252 characters the face maps must still look like.
void codePointPaint(const FreeTypeFont& font, Layer& layer, int x, int y, std::string_view text, PackedColor color)
{
    // Glyphs are cached per code point. nullopt records that glyphBits had none, so that lookup is
    // not repeated, and the pen still advances past such a character.
    std::map<char32_t, std::optional<FreeTypeFont::GlyphBits>> glyphs;
    // Clips in 64 bits, so a pen that has run past the int range drops pixels instead of wrapping.
    const auto set = [&](std::int64_t px, std::int64_t py) {
        if (px >= 0 && py >= 0 && px < layer.width() && py < layer.height())
            layer.row(static_cast<int>(py))[px] = color;
    };
    // The baseline is computed in 64 bits, because y plus the ascent can exceed int.
    const std::int64_t baseline = std::int64_t { y } + font.ascent();
    std::int64_t pen = x;
    for (std::size_t pos = 0; pos < text.size();) {
        // nextCodePoint moves pos past the bytes it decoded.
        const char32_t cp = nextCodePoint(text, pos);
        auto found = glyphs.find(cp);
        if (found == glyphs.end())
            found = glyphs.emplace(cp, font.glyphBits(cp)).first;
        if (const auto& g = found->second) {
            for (int r = 0; r < g->rows; ++r) {
                for (int c = 0; c < g->width; ++c) {
                    // The glyph is one bit per pixel, pitch bytes per row, leftmost pixel in the
                    // high bit. Column 10 of row r, for example, is byte r * pitch + 1, mask 0x20.
                    if (g->bits[static_cast<std::size_t>(r * g->pitch + c / 8)] & (0x80u >> (c % 8)))
                        set(pen + g->left + c, baseline - g->top + r);
                }
            }
        }
        pen += font.advanceOf(cp);
    }
    // The bars are drawn after all glyphs, across [x, pen), so they span the whole advance. A face
    // without a bar gives an empty optional and is skipped.
    for (const auto& bar : { font.underlineBar(), font.strikeOutBar() }) {
        if (!bar)
            continue;
        for (std::int64_t row = baseline + bar->top; row < baseline + bar->top + bar->height; ++row) {
            for (std::int64_t col = x; col < pen; ++col)
                set(col, row);
        }
    }
}

// The pixels a mask marks, as a layer: kInk where marked, kBackground elsewhere.
Layer maskAsLayer(const TextMask& mask)
{
    // Starts as background, so unmarked pixels match a layer that paintText never touched.
    Layer layer = filledLayer(mask.width(), mask.height());
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // Any nonzero mark counts as ink.
            if (mask.row(y)[x])
                layer.row(y)[x] = kInk;
        }
    }
    return layer;
}

void writePpm(const Layer& layer, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    // A binary P6 header of width, height and maxval 255, then three bytes per pixel: red, green,
    // blue. The top byte is dropped.
    out << "P6\n" << layer.width() << ' ' << layer.height() << "\n255\n";
    for (PackedColor p : layer.pixels()) {
        const char rgb[3] = { static_cast<char>(redOf(p)), static_cast<char>(greenOf(p)), static_cast<char>(blueOf(p)) };
        out.write(rgb, 3);
    }
}

// Empty when the layers agree; otherwise how many pixels differ and where the expected,
// actual and difference images (red where they differ) were written.
std::string compareLayers(const Layer& expected, const Layer& actual, const std::string& name)
{
    // Equal pixel vectors write no files and return empty, the value callers treat as agreement.
    if (expected.pixels() == actual.pixels())
        return {};
    // The difference image starts as all zero, black, so only differing pixels stand out.
    Layer diff = filledLayer(expected.width(), expected.height(), 0);
    std::size_t count = 0;
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            if (expected.pixel(x, y) != actual.pixel(x, y)) {
                diff.row(y)[x] = 0x0000FF;
                ++count;
            }
        }
    }
    // The name keeps the files of different cases and positions apart in the test temp directory.
    const std::string base = testing::TempDir() + "font-" + name;
    writePpm(expected, base + "-expected.ppm");
    writePpm(actual, base + "-actual.ppm");
    writePpm(diff, base + "-diff.ppm");
    std::ostringstream message;
    message << count << " pixels differ; see " << base << "-{expected,actual,diff}.ppm";
    return message.str();
}

// Random texts from pieces: ASCII, umlauts, combining marks, runs of zero-advance marks,
// blanks, a character no face maps, and what the font shapes or takes from other faces:
// Hebrew, Arabic, Devanagari, Han; and line breaks.
std::vector<std::string> randomTexts(std::uint32_t seed, int count)
{
    // The pieces are concatenated at random, so marks can land at a text's start, after a space or
    // on other scripts.
    const std::vector<std::string> pieces = {
        "L", "u", "m", "i", "v", "e", "x", "W", "g", "j", "Q", "@", "|", "1", ".", " ", "  ",
        "\xC3\x84", "\xC3\xB6", "\xC3\x9C", "\xC3\x9F", "\xC3\xA9",                      // Ä ö Ü ß é
        "\xCC\x81", "\xCC\x88", "\xCC\xA7",                                              // acute, diaeresis, cedilla
        "o\xCC\x80\xCC\x81\xCC\x88\xCC\x80", "\xCC\x81\xCC\x81\xCC\x81",                 // zero-advance runs
        "\xEE\x80\x80",                                                                  // private use, unmapped
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",              // Hebrew, Arabic
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF", "\xE4\xB8\xAD\xE6\x96\x87", "\n", // Devanagari, Han
    };
    // A fixed seed keeps the texts the same from run to run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    // 1 to 14 pieces per random text.
    std::uniform_int_distribution<int> length(1, 14);
    // Two fixed texts always come first, so a count of 2 or less still returns both of them.
    std::vector<std::string> texts = { "Lumivex", "\xC3\x84gyptische Gr\xC3\xBC\xC3\x9F" "e" };
    while (static_cast<int>(texts.size()) < count) {
        std::string text;
        for (int n = length(random); n > 0; --n)
            text += pieces[pick(random)];
        texts.push_back(text);
    }
    return texts;
}

// name becomes the test's suffix and the prefix of its image files.
struct FastPaintCase {
    const char* name;
    const char* family;
    std::int32_t style;
    // em is 64-bit, the type makeFont takes.
    std::int64_t em;
};

class FontFastPaint : public testing::TestWithParam<FastPaintCase> {};

// paintText against the one-pixel-at-a-time reference, and paintMask against the pixels
// paintText set, for random texts at positions that clip at every edge of a layer
// smaller than the text.
TEST_P(FontFastPaint, PaintAndMaskMatchTheReference)
{
    // The case's font settings, copied for the whole test.
    const FastPaintCase c = GetParam();
    const auto font = makeFont(c.family, c.style, c.em);
    ASSERT_TRUE(font);
    constexpr int kWidth = 320, kHeight = 120;
    // Seeded from the style, so each instance gets its own positions and a rerun repeats them.
    std::mt19937 random(static_cast<std::uint32_t>(c.style) * 7919u + 17u);
    int compared = 0;
    // 14 texts per instance, seeded one above the style.
    for (const std::string& text : randomTexts(static_cast<std::uint32_t>(c.style) + 1u, 14)) {
        const TextSize size = font->measureText(text);
        // From fully off the left or top edge to fully off the right or bottom.
        std::uniform_int_distribution<int> anyX(-size.width, kWidth);
        std::uniform_int_distribution<int> anyY(-size.height, kHeight);
        const int midX = (kWidth - size.width) / 2, midY = (kHeight - size.height) / 2;
        // Centred, at the origin, half across each of the four edges, with only 3 pixels showing
        // at the top-left or the bottom-right, and two random spots.
        const std::vector<std::pair<int, int>> positions = {
            { midX, midY }, { 0, 0 }, { -size.width / 2, midY }, { kWidth - size.width / 2, midY },
            { midX, -size.height / 2 }, { midX, kHeight - size.height / 2 }, { -size.width + 3, -size.height + 3 },
            { kWidth - 3, kHeight - 3 }, { anyX(random), anyY(random) }, { anyX(random), anyY(random) },
        };
        for (const auto& [x, y] : positions) {
            Layer expected = filledLayer(kWidth, kHeight);
            // The reference painted pixel by pixel, against which paintText is judged.
            test::referencePaint(*font, expected, x, y, text, kInk);
            Layer painted = filledLayer(kWidth, kHeight);
            font->paintText(painted, x, y, text, kInk);
            // The mask has the layer's size and must be created before painting; creation failing
            // ends the test.
            TextMask mask;
            ASSERT_TRUE(mask.create(kWidth, kHeight));
            font->paintMask(mask, x, y, text);

            const std::string where = testing::PrintToString(text) + " at " + std::to_string(x) + ", "
                + std::to_string(y);
            const std::string name = std::string(c.name) + "-" + std::to_string(compared);
            const std::string paintDiff = compareLayers(expected, painted, name + "-paint");
            EXPECT_TRUE(paintDiff.empty()) << "paintText, " << where << ": " << paintDiff;
            // The mask is checked against paintText's pixels, not against the reference, so it
            // must mark exactly what paintText inked.
            const std::string maskDiff = compareLayers(painted, maskAsLayer(mask), name + "-mask");
            EXPECT_TRUE(maskDiff.empty()) << "paintMask, " << where << ": " << maskDiff;
            // paintedRows may cover extra rows, but no mark may lie outside the rows it reports.
            for (int row = 0; row < kHeight; ++row) {
                if (!mask.paintedRows().contains(row)) {
                    for (int col = 0; col < kWidth; ++col)
                        ASSERT_EQ(mask.row(row)[col], 0) << "a mark outside the painted rows, " << where;
                }
            }
            // Stops at the first mismatch, so the temp directory holds one readable set of images.
            if (!paintDiff.empty() || !maskDiff.empty())
                return; // one set of images is enough to read
            // Only positions where the reference put ink count as real comparisons; the bool adds
            // 0 or 1.
            compared += countColor(expected, kInk) > 0;
        }
    }
    // More than 40 of the 14 * 10 = 140 positions must have put ink on the layer.
    EXPECT_GT(compared, 40) << "too few positions put ink on the layer to compare anything";
}

// Em 160 is the default font (fontSize 30 at 96 dpi). DejaVu Sans Light has neither a
// bold nor an italic face, so both are synthesised there.
INSTANTIATE_TEST_SUITE_P(Styles, FontFastPaint,
    testing::Values(FastPaintCase { "plain", "Arial Black", 0, 160 },
        FastPaintCase { "bold", "Arial Black", FontStyleBold, 160 },
        FastPaintCase { "italic", "Arial Black", FontStyleItalic, 160 },
        FastPaintCase { "underline", "Arial Black", FontStyleUnderline, 160 },
        FastPaintCase { "strikeout", "Arial Black", FontStyleStrikeOut, 160 },
        FastPaintCase { "proof", "Arial Black", FontStyleHighQuality, 160 },
        FastPaintCase { "all", "Arial Black",
            kBoldItalic | FontStyleUnderline | FontStyleStrikeOut | FontStyleHighQuality, 160 },
        FastPaintCase { "small", "Arial Black", FontStyleUnderline, 13 },
        FastPaintCase { "synthesised", "DejaVu Sans Light", kBoldItalic, 160 },
        FastPaintCase { "synthesisedProof", "DejaVu Sans Light", kBoldItalic | FontStyleHighQuality, 90 }),
    [](const testing::TestParamInfo<FastPaintCase>& testInfo) { return std::string(testInfo.param.name); });

// A line of Windows-1252 characters that the chosen face maps, at the default
// typography, is set as it always was: one glyph per character from the cmap, each
// advancing by its own rounded advance, no kerning and no ligature.
struct PlainLineCase {
    // The case's suffix for test and image names.
    const char* name;
    // The family name to resolve.
    const char* family;
    // The style bits it is resolved with.
    std::int32_t style;
    // The em height in pixels.
    int em;
};

class FontPlainLines : public testing::TestWithParam<PlainLineCase> {};

TEST_P(FontPlainLines, AreSetGlyphByGlyphAsAlways)
{
    const PlainLineCase& c = GetParam();
    const auto font = makeFont(c.family, c.style, c.em);
    ASSERT_TRUE(font);
    // The texts hold pairs a shaper could kern and letter runs it could join into ligatures; both
    // must still come out one glyph per character.
    for (const char* text : { "Lumivex", "AVATAR Typo", "fi fl ffi office", "\xC3\x84pfel & \xC3\x96l f\xC3\xBCr 3\xE2\x82\xAC \xE2\x80\x93 \xC2\xABok\xC2\xBB",
             "W. Wg| T,j" }) {
        // Each text is named in the trace, so a failure tells which line broke.
        SCOPED_TRACE(text);
        Layer expected = filledLayer(900, 200);
        codePointPaint(*font, expected, 7, 20, text, kInk);
        Layer painted = filledLayer(900, 200);
        font->paintText(painted, 7, 20, text, kInk);
        // A lower bound, so a pair of empty pictures cannot agree by accident.
        EXPECT_GT(countColor(expected, kInk), 100u);
        EXPECT_EQ(compareLayers(expected, painted, std::string("plain-") + c.name), "");
        // The width is summed one code point at a time; measureText must give exactly this sum.
        std::int64_t width = 0;
        for (std::size_t pos = 0; pos < std::string_view(text).size();)
            width += font->advanceOf(nextCodePoint(text, pos));
        EXPECT_EQ(font->measureText(text).width, width);
    }
}

// Letters of the other European scripts, written left to right without marks, are set
// the same way at the default typography: a Polish or Russian line as a German one.
TEST(FontPlainLines, LatinGreekAndCyrillicLettersAreSetGlyphByGlyph)
{
    const auto font = makeFont("DejaVu Sans", 0, 37);
    ASSERT_TRUE(font);
    // One text mixes ligature letters and kerning pairs with non-Latin letters, so shaping must
    // stay off there too.
    for (const char* text : { "\xC5\x81\xC3\xB3" "d\xC5\xBA D\xC4\x9B\xC4\x8D\xC3\xADn", "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE2\x84\x96 5",
             "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xC2\xAB\xD0\x81\xC2\xBB", "fi \xC5\x81" "AVA \xE2\x86\x92 To" }) {
        SCOPED_TRACE(text);
        Layer expected = filledLayer(900, 200);
        codePointPaint(*font, expected, 7, 20, text, kInk);
        Layer painted = filledLayer(900, 200);
        font->paintText(painted, 7, 20, text, kInk);
        // Ensures the comparison is not between two empty pictures.
        EXPECT_GT(countColor(expected, kInk), 100u);
        EXPECT_EQ(compareLayers(expected, painted, "plainEuropean"), "");
    }
}

// The cases cover a synthesised face with an underline and a case that combines the high-quality
// bit with strike-out.
INSTANTIATE_TEST_SUITE_P(Faces, FontPlainLines,
    testing::Values(PlainLineCase { "default", "Arial Black", 0, 40 },
        PlainLineCase { "dejaVu", "DejaVu Sans", 0, 37 },
        PlainLineCase { "serifBoldItalic", "DejaVu Serif", FontStyleBold | FontStyleItalic, 33 },
        PlainLineCase { "synthesisedUnderlined", "DejaVu Sans Light", FontStyleBold | FontStyleItalic | FontStyleUnderline, 29 },
        PlainLineCase { "lato", "Lato", FontStyleStrikeOut | FontStyleHighQuality, 45 }),
    [](const testing::TestParamInfo<PlainLineCase>& testInfo) { return std::string(testInfo.param.name); });

TEST(FontHugeGlyphs, PastTheCacheBudgetTheyMatchTheReference)
{
    // at the largest em height each of these capitals is tens of megabytes of coverage,
    // more than the cache holds; the last window shows where two glyphs and the underline
    // meet
    const auto font = makeFont("Arial Black", FontStyleUnderline, kMaxEmHeight);
    ASSERT_TRUE(font);
    const std::string text = "WMWM";
    // The advance of one W, used to place the windows within the text.
    const int advance = font->advanceOf('W');
    // In the first window the cell starts half an advance and half an ascent above and left of the
    // layer. In the second the layer's left edge is 300 pixels into the second W and its top 3000
    // rows into the cell. In the third the second and third W meet at column 300, and the
    // underline's first row lands at row 250, since y + ascent + top = 250.
    for (const auto& [x, y] : { std::pair { -advance / 2, -font->ascent() / 2 }, std::pair { -advance - 300, -3000 },
             std::pair { -2 * advance + 300, -font->ascent() - font->underlineBar()->top + 250 } }) {
        Layer expected = filledLayer(700, 500);
        codePointPaint(*font, expected, x, y, text, kInk);
        Layer painted = filledLayer(700, 500);
        font->paintText(painted, x, y, text, kInk);
        TextMask mask;
        ASSERT_TRUE(mask.create(700, 500));
        font->paintMask(mask, x, y, text);
        // Each window must hold real ink, so the comparisons are not vacuous.
        EXPECT_GT(countColor(expected, kInk), 1000u) << x << ", " << y;
        const std::string name = "huge-" + std::to_string(x) + "-" + std::to_string(y);
        const std::string paintDiff = compareLayers(expected, painted, name + "-paint");
        EXPECT_TRUE(paintDiff.empty()) << "paintText at " << x << ", " << y << ": " << paintDiff;
        const std::string maskDiff = compareLayers(painted, maskAsLayer(mask), name + "-mask");
        EXPECT_TRUE(maskDiff.empty()) << "paintMask at " << x << ", " << y << ": " << maskDiff;
    }
}

// ---------------------------------------------------------------- hostile input

TEST(FontBounds, EmHeightsOutOfRange)
{
    // An em of zero or below makes no font at all.
    for (std::int64_t em : { std::int64_t { 0 }, std::int64_t { -1 }, std::int64_t { -160 }, INT64_MIN })
        EXPECT_EQ(buildSceneFont("Arial Black", 0, em), nullptr) << em;
    // An em above the limit is clamped to kMaxEmHeight rather than refused.
    for (std::int64_t em : { std::int64_t { 100000 }, std::int64_t { 8193 }, INT64_MAX }) {
        const auto font = makeFont("Arial Black", kBoldItalic | FontStyleUnderline | FontStyleStrikeOut, em);
        ASSERT_TRUE(font) << em;
        EXPECT_EQ(font->emHeight(), kMaxEmHeight);
        const TextSize size = font->measureText("Lu");
        // The clamped cell still lies between one and two ems.
        EXPECT_GT(size.height, kMaxEmHeight);
        EXPECT_LT(size.height, 2 * kMaxEmHeight);
        // a window of 1000 x 1000 pixels from the middle of the stem of the L
        Layer layer = filledLayer(1000, 1000);
        // The baseline lands at layer row 2000, so the window shows the glyphs from 1000 to 2000
        // pixels above it.
        font->paintText(layer, 0, 2000 - font->ascent(), "Lu", kInk);
        EXPECT_GT(countColor(layer, kInk), 0u) << em;
        // Even at the largest size the pixels are pure ink or background.
        EXPECT_EQ(countColor(layer, kInk) + countColor(layer, kBackground), layer.pixels().size());
    }
    // Em 1: the test checks only that painting finishes and leaves pure ink and background.
    const auto tiny = makeFont("Arial Black", 0, 1);
    ASSERT_TRUE(tiny);
    Layer layer = filledLayer(20, 20);
    tiny->paintText(layer, 0, 0, "Lumivex", kInk);
    EXPECT_EQ(countColor(layer, kInk) + countColor(layer, kBackground), layer.pixels().size());
}

TEST(FontBounds, InvalidUtf8IsMeasuredAsReplacementCharacters)
{
    const auto font = makeFont("DejaVu Sans", 0, 40);
    ASSERT_TRUE(font);
    // Under the decoding rules tested above this gives 1 + 2 + 3 + 2 = 8 replacement characters.
    const std::string broken = "\xFF\xC0\xAF\xED\xA0\x80\xE2\x82";
    const int replacement = font->advanceOf(0xFFFD);
    EXPECT_GT(replacement, 0);
    // So the broken bytes must measure exactly 8 replacement advances.
    EXPECT_EQ(font->measureText(broken).width, 8 * replacement);
    Layer layer = filledLayer(500, 60);
    // A stray continuation byte after valid ASCII must still leave pure ink and background.
    font->paintText(layer, 0, 0, broken + "ok\x80", kInk);
    EXPECT_GT(countColor(layer, kInk), 0u);
    EXPECT_EQ(countColor(layer, kInk) + countColor(layer, kBackground), layer.pixels().size());
}

TEST(FontBounds, MillionCharacterTexts)
{
    const auto font = makeFont("Arial Black", FontStyleUnderline, 20);
    ASSERT_TRUE(font);
    // One million characters for each of the long texts below.
    constexpr std::size_t kCount = 1'000'000;

    // all the same
    const std::string same(kCount, 'W');
    const int w = font->advanceOf('W');
    ASSERT_GT(w, 0);
    // At em 20 a million advances still fit in int, so the sum is exact.
    EXPECT_EQ(font->measureText(same).width, static_cast<int>(kCount) * w);
    Layer layer = filledLayer(1000, 60);
    font->paintText(layer, 0, 0, same, kInk);
    // The text runs far past the 1000-pixel layer, so the underline must fill whole rows.
    const std::vector<int> bar = solidRows(layer, 0, layer.width(), kInk);
    ASSERT_FALSE(bar.empty()) << "the underline spans the layer";
    // With y = 0 the baseline is at row ascent, and the underline starts at or below it.
    EXPECT_GE(bar.front(), font->ascent());

    // all different: every scalar value from U+0020 on, surrogates left out, so every
    // script, shaped, in bidi order, much of it from fallback faces. Windows at the
    // line's start, middle and end hold what the glyphs set there paint one pixel at a
    // time: the painter finds the glyphs of a window by search along a million of them.
    std::string different;
    // No code point needs more than 4 bytes in UTF-8.
    different.reserve(4 * kCount);
    std::size_t n = 0;
    // Surrogates cannot be encoded and are skipped. The last code point is 0x20 + 1,000,000 +
    // 2,048 - 1 = U+F4A5F, inside the Unicode range.
    for (char32_t cp = 0x20; n < kCount; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        different += encodeUtf8(cp);
        ++n;
    }
    const TextSize size = font->measureText(different);
    EXPECT_GT(size.width, static_cast<int>(kCount)) << "every character but marks and joiners advances";
    // -5 shows the line's start. -width / 2 shows its middle. -(width - 900) puts the line's end
    // at column 900.
    for (const int at : { -5, -size.width / 2, -(size.width - 900) }) {
        Layer second = filledLayer(1000, 60);
        font->paintText(second, at, 3, different, kInk);
        Layer expected = filledLayer(1000, 60);
        test::referencePaint(*font, expected, at, 3, different, kInk, 20 * font->emHeight());
        EXPECT_GT(countColor(second, kInk), 0u) << at;
        EXPECT_EQ(countColor(second, kInk) + countColor(second, kBackground), second.pixels().size());
        EXPECT_EQ(compareFrames(expected, second, "millionDifferent" + std::to_string(at)), "");
    }

    // all at one place: a million marks over one letter, at a large size: the letter and
    // the first mark are composed, the rest are the two marks over it again and again
    const auto big = makeFont("Arial Black", 0, 1500);
    ASSERT_TRUE(big);
    // The acute mark must have zero advance, so all the marks stay over the one letter.
    ASSERT_EQ(big->advanceOf(0x301), 0);
    std::string marks = "o";
    // Even i gives grave and odd i gives acute, so the marks run grave, acute, grave, and so on.
    for (std::size_t i = 0; i < kCount; ++i)
        marks += (i % 2) ? "\xCC\x81" : "\xCC\x80"; // acute, grave
    // The marks add nothing to the width, which is the advance of the o alone.
    EXPECT_EQ(big->measureText(marks).width, big->advanceOf('o'));
    Layer third = filledLayer(1500, 2000);
    big->paintText(third, 100, 0, marks, kInk);
    Layer reference = filledLayer(1500, 2000);
    // The picture the million marks must equal: the o with grave, acute, grave.
    big->paintText(reference, 100, 0, "o\xCC\x80\xCC\x81\xCC\x80", kInk);
    EXPECT_GT(countColor(third, kInk), 0u);
    EXPECT_EQ(compareFrames(reference, third, "manyCombiningMarks"), "");

    // a width beyond the int range saturates
    const auto huge = makeFont("Arial Black", 0, kMaxEmHeight);
    ASSERT_TRUE(huge);
    // At the largest em a million W advances exceed INT_MAX, so the width is pinned there.
    EXPECT_EQ(huge->measureText(same).width, INT_MAX);
}

TEST(FontBounds, FontsAreIndependentAcrossThreads)
{
    // each font owns its FreeType library; building and painting on two threads at once
    // must neither crash nor change what is painted. The text is shaped and takes
    // fallback faces (Polish, Han, Hebrew), whose sorted list the threads share.
    const char* const text = "Lu\xC5\x81\xE4\xB8\xAD\xD7\xA9\xD7\x9C";
    // The expected picture is painted on the main thread before any other thread starts.
    const auto reference = makeFont("Arial Black", kBoldItalic, 50);
    ASSERT_TRUE(reference);
    Layer expected = filledLayer(400, 100);
    reference->paintText(expected, 5, 5, text, kInk);
    // Each thread writes only its own slot, so the threads share no result.
    std::vector<Layer> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The threads capture by reference, except t, which is taken by value so each keeps its
        // own index.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const auto font = makeFont("Arial Black", kBoldItalic, 50);
                // If the font cannot be built the thread leaves its slot as an empty Layer, and
                // the comparison below then fails.
                if (!font)
                    return;
                // Each of the five rounds repaints from a fresh layer; the last round's picture is
                // the one compared.
                results[static_cast<std::size_t>(t)] = filledLayer(400, 100);
                font->paintText(results[static_cast<std::size_t>(t)], 5, 5, text, kInk);
            }
        });
    }
    // Joining before comparing makes sure every write to the results has finished.
    for (std::thread& th : threads)
        th.join();
    for (std::size_t t = 0; t < results.size(); ++t)
        EXPECT_EQ(compareFrames(expected, results[t], "fontOnThread" + std::to_string(t)), "");
}

} // namespace
} // namespace lumivex
