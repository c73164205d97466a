// Text as people write it: kerning and ligatures, letter spacing, joining scripts,
// bidirectional text, combining marks, fallback faces, several lines, and the lines
// that must look as they always did.

#include "FontTestSupport.h"
#include "text/FontResolution.h"
#include "text/FreeTypeFont.h"
#include "text/TextRuns.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"
#include "core/Utf8.h"
#include "pixels/Layer.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lumivex {
namespace {

using test::countColor;
using test::filledLayer;
using test::kInk;
using test::makeFont;

// Letter spacing zero with the second field set; the tests below show that this field turns on
// kerning and ligatures, while a default Typography leaves both off.
constexpr Typography kKerning { 0, true };

std::vector<std::int64_t> widthsOf(const FreeTypeFont& font, const std::string& text, const Typography& typography)
{
    // The set holds one width per line of the text, split at newlines, so "\n\nx" gives three
    // entries. The vector is copied out by value, so the result does not depend on the set
    // outliving this call.
    return font.setText(text, typography)->lineWidths;
}

std::vector<FreeTypeFont::SetGlyph> glyphsOf(const FreeTypeFont& font, const std::string& text,
    const Typography& typography = {}, std::size_t line = 0)
{
    // The set from setText lives until the end of this full expression, and the glyphs of `line`
    // are returned by value before it goes.
    return font.glyphsOf(*font.setText(text, typography), line);
}

// The glyph the font sets for one character alone, as the face the text takes it from.
std::pair<std::size_t, std::uint32_t> glyphOf(const FreeTypeFont& font, char32_t c)
{
    std::string text;
    appendUtf8(text, c);
    const auto glyphs = glyphsOf(font, text);
    // A character that does not set as exactly one glyph (none, or a cluster of several) gives
    // {SIZE_MAX, 0}. No real face index equals SIZE_MAX, so a comparison against it fails instead
    // of matching some real glyph.
    return glyphs.size() == 1 ? std::pair { glyphs[0].face, glyphs[0].glyph } : std::pair { SIZE_MAX, 0u };
}

// Whether an installed face of the family exists (resolution takes it as it is).
bool installed(const char* family)
{
    const auto choice = resolveFontFace(family, 0);
    return choice && !choice->substituted;
}

// Ink of a layer: the box [left, right) x [top, bottom) of the pixels in kInk.
struct InkBox {
    // The sentinels make empty() true until a pixel is seen: left INT_MAX is greater than right
    // INT_MIN. One ink pixel at column 5 makes left 5 and right 6.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    bool empty() const { return left > right; }
};

// Only columns in [x0, x1), clipped to the layer, are scanned, while every row is. With the
// defaults the whole layer is scanned.
InkBox inkBox(const Layer& layer, int x0 = 0, int x1 = INT_MAX)
{
    InkBox box;
    for (int y = 0; y < layer.height(); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, layer.width()); ++x) {
            if (layer.pixel(x, y) == kInk) {
                box.left = std::min(box.left, x);
                // Right and bottom are one past the last ink pixel. Ink at columns 5 to 7 gives
                // left 5 and right 8, so right - left is the width, 3.
                box.right = std::max(box.right, x + 1);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y + 1);
            }
        }
    }
    return box;
}

Layer painted(const FreeTypeFont& font, const std::string& text, int w, int h, int x, int y)
{
    // The background differs from kInk, so inkBox and countColor, which test for kInk exactly, see
    // only pixels that paintText wrote in kInk.
    Layer layer = filledLayer(w, h);
    font.paintText(layer, x, y, text, kInk);
    return layer;
}

// ---------------------------------------------------------------- the parts of a line

TEST(TextRuns, GraphemeClusters)
{
    struct Case {
        std::u32string line;
        // One flag per code point: 1 where a grapheme cluster begins, 0 where the code point
        // extends the cluster before it.
        std::vector<std::uint8_t> starts;
    };
    const Case cases[] = {
        { U"abc", { 1, 1, 1 } },
        { U"e\u0301x", { 1, 0, 1 } },
        { U"e\u0301\u0323\u0308", { 1, 0, 0, 0 } },
        { U"\u0915\u094D\u0937\u093F", { 1, 0, 1, 0 } },         // ka virama ssa i: the virama extends ka
        { U"\U0001F469\u200D\U0001F4BB!", { 1, 0, 0, 1 } },       // joined by ZWJ, then "!"
        { U"a\u200D b", { 1, 0, 1, 1 } },                        // a joiner joins pictographs only
        { U"\u2764\uFE0F", { 1, 0 } },                             // variation selector
        { U"\U0001F1E9\U0001F1EA\U0001F1E6", { 1, 0, 1 } },       // a flag, then a lone indicator
        { U"\u1100\u1161\u11A8\uAC00", { 1, 0, 0, 1 } },          // jamo of one syllable, then a syllable
        { U"\t\u0301", { 1, 1 } },                                 // nothing extends a control
        { U"\u0301a", { 1, 1 } },
        { U"", {} },
    };
    // The empty line must give an empty vector; no flag is produced for a line with no code
    // points.
    for (const Case& c : cases)
        EXPECT_EQ(graphemeStarts(c.line), c.starts) << testing::PrintToString(std::vector<char32_t>(c.line.begin(), c.line.end()));
}

TEST(TextRuns, VisualOrderOfRuns)
{
    struct Case {
        // Levels are the embedding levels of the runs in logical order. Order lists the run
        // indices from left to right.
        std::vector<std::uint8_t> levels;
        std::vector<std::size_t> order;
    };
    // With { 1, 2, 2, 1 } the whole line at level 1 reverses to 3,2,1,0. The level-2 runs 1 and 2
    // are then reversed again, which restores 1,2 and gives 3,1,2,0.
    const Case cases[] = {
        { { 0, 0, 0 }, { 0, 1, 2 } },
        { { 1, 1, 1 }, { 2, 1, 0 } },
        { { 0, 1, 1, 0 }, { 0, 2, 1, 3 } },
        { { 1, 2, 1 }, { 2, 1, 0 } },          // numbers in a right-to-left line keep their place between
        { { 1, 2, 2, 1 }, { 3, 1, 2, 0 } },    // ... and their own order
        { { 0, 1, 2, 1, 0 }, { 0, 3, 2, 1, 4 } },
        { {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(visualOrder(c.levels), c.order) << testing::PrintToString(c.levels);
}

// ---------------------------------------------------------------- kerning, ligatures, spacing

TEST(TextTypography, KerningNarrowsPairsAndLigaturesJoinOnlyWithIt)
{
    for (const char* family : { "DejaVu Sans", "Lato" }) {
        const auto font = makeFont(family, 0, 100);
        ASSERT_TRUE(font) << family;
        for (const char* pair : { "AV", "To", "Wa" }) {
            // The width must be strictly narrower with kerning. A face whose kern pairs left these
            // widths equal would fail the test.
            EXPECT_LT(widthsOf(*font, pair, kKerning)[0], widthsOf(*font, pair, {})[0]) << family << " " << pair;
        }
        // "fi" is one glyph where ligatures are on, two where they are off or letters spaced
        EXPECT_EQ(glyphsOf(*font, "fi", kKerning).size(), 1u) << family;
        EXPECT_EQ(glyphsOf(*font, "fi").size(), 2u) << family;
        // Spacing of even one unit keeps f and i as two glyphs, although the second field is set.
        EXPECT_EQ(glyphsOf(*font, "fi", { 1, true }).size(), 2u) << family;
        // The middle "fi" ligates and both x glyphs stay: x, fi, x gives three glyphs.
        EXPECT_EQ(glyphsOf(*font, "xfix", kKerning).size(), 3u) << family;
    }
}

TEST(TextTypography, SameTextAndTypographyGiveTheSameSet)
{
    const auto font = makeFont("DejaVu Sans", 0, 40);
    ASSERT_TRUE(font);
    const auto first = font->setText("AV fi", kKerning);
    // This compares the returned handles, not their contents. Equality means the same text and
    // typography reused the earlier set instead of building a new one.
    EXPECT_EQ(font->setText("AV fi", kKerning), first);
    const auto plain = font->setText("AV fi", {});
    EXPECT_NE(plain, first);
    // Kerning narrows "AV", so the plain set differs in its widths, not only in identity.
    EXPECT_NE(plain->lineWidths, first->lineWidths);
}

TEST(TextTypography, LetterSpacingWidensEachLineByItsClustersLessOne)
{
    struct Case {
        const char* family;
        std::string text;
        // A line's spacing gaps are counted between these clusters, not between code points or
        // glyphs.
        std::vector<std::int64_t> clusters; // grapheme clusters of each line
    };
    const Case cases[] = {
        { "DejaVu Sans", "SUMMER\nSALE", { 6, 4 } },
        { "DejaVu Sans", "e\xCC\x81t\xC3\xA9", { 3 } },                                   // e + acute is one
        { "DejaVu Sans", "AVATAR fi", { 9 } },
        { "DejaVu Sans", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", { 9 } }, // lam-alef is one glyph
        { "DejaVu Sans", "\n\nx", { 0, 0, 1 } },
        { "Lato", "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF \xE4\xB8\xAD\xE6\x96\x87", { 5 } }, // fallback faces
        { "Lato", "a\xCC\x81\xCC\x81\xCC\x81\xE2\x80\x8D b", { 3 } },
    };
    for (const Case& c : cases) {
        const auto font = makeFont(c.family, 0, 64);
        ASSERT_TRUE(font) << c.family;
        const std::vector<std::int64_t> plain = widthsOf(*font, c.text, {});
        ASSERT_EQ(plain.size(), c.clusters.size()) << c.text;
        for (const std::int32_t spacing : { -100, 37, 250, 500 }) {
            // Spacing is in thousandths of the em, here 64 px. For example, 37 gives 2.368,
            // rounded to 2; 250 gives 16; 500 gives 32; -100 gives -6.4, rounded to -6.
            const auto pixels = static_cast<std::int64_t>(std::lround(spacing * 64 / 1000.0));
            const std::vector<std::int64_t> spaced = widthsOf(*font, c.text, { spacing, false });
            ASSERT_EQ(spaced.size(), plain.size());
            for (std::size_t line = 0; line < plain.size(); ++line) {
                // Spacing goes between clusters, not after the last one, so n clusters gain n-1
                // gaps. The max keeps an empty line at zero gaps instead of -1. A 6-cluster line
                // at 250 widens by 5 * 16 = 80.
                const std::int64_t gaps = std::max<std::int64_t>(c.clusters[line] - 1, 0);
                EXPECT_EQ(spaced[line], plain[line] + gaps * pixels)
                    << testing::PrintToString(c.text) << " line " << line << " spacing " << spacing;
            }
        }
    }
}

// ---------------------------------------------------------------- scripts and directions

TEST(TextScripts, ArabicLettersJoin)
{
    const auto font = makeFont("DejaVu Sans", 0, 60);
    ASSERT_TRUE(font);
    // the glyphs with ink: the ZERO WIDTH NON-JOINERs become blank glyphs
    const auto inked = [&](const std::string& text) {
        std::vector<std::uint32_t> out;
        for (const auto& g : glyphsOf(*font, text)) {
            EXPECT_EQ(g.face, 0u) << "DejaVu Sans has Arabic";
            const auto bits = font->glyphBitsOf(g.face, g.glyph);
            // A glyph counts as inked only if it has bits and any byte is nonzero. The blank ZWNJ
            // glyphs drop out, so both lists keep exactly one entry per letter.
            if (bits && std::any_of(bits->bits.begin(), bits->bits.end(), [](unsigned char b) { return b != 0; }))
                out.push_back(g.glyph);
        }
        return out;
    };
    const std::string zwnj = "\xE2\x80\x8C";
    const std::string beh = "\xD8\xA8", yeh = "\xD9\x8A", teh = "\xD8\xAA", seen = "\xD8\xB3", meem = "\xD9\x85";
    for (const auto& letters : { std::vector { beh, yeh, teh }, std::vector { seen, yeh, meem, beh } }) {
        std::string joined, apart;
        for (const std::string& letter : letters) {
            // The non-joiner goes only between letters, never before the first, so no letter is
            // cut off from a neighbour that it would otherwise join.
            apart += (apart.empty() ? "" : zwnj) + letter;
            joined += letter;
        }
        const auto joinedGlyphs = inked(joined);
        const auto apartGlyphs = inked(apart);
        // The counts must match first, so that the index-by-index comparison below pairs each
        // letter with its own isolated form.
        ASSERT_EQ(joinedGlyphs.size(), letters.size());
        ASSERT_EQ(apartGlyphs.size(), letters.size());
        // every letter of the joined word takes a joining form (the last one its final
        // form, the others initial or medial), none the isolated form it takes alone
        for (std::size_t i = 0; i < letters.size(); ++i)
            EXPECT_NE(joinedGlyphs[i], apartGlyphs[i]) << "letter " << i;
    }
}

TEST(TextScripts, BidiOrdersRunsVisually)
{
    struct Case {
        const char* logical;
        const char* visual; // the same characters from left to right
    };
    const Case cases[] = {
        { "\xD7\x90\xD7\x91\xD7\x92", "\xD7\x92\xD7\x91\xD7\x90" },                                 // אבג
        { "abc \xD7\x90\xD7\x91\xD7\x92 123", "abc 123 \xD7\x92\xD7\x91\xD7\x90" },                 // numbers after Hebrew join its run
        { "abc \xD7\x90\xD7\x91\xD7\x92 x 123", "abc \xD7\x92\xD7\x91\xD7\x90 x 123" },
        { "\xD7\x90 12 \xD7\x91", "\xD7\x91 12 \xD7\x90" },                                         // numbers stay left to right
        { "\xD7\x90\xD7\x91 abc de \xD7\x92", "\xD7\x92 abc de \xD7\x91\xD7\x90" },                 // a right-to-left line
        { "abc \xD7\x90\xD7\x91 ", "abc \xD7\x91\xD7\x90 " },                                       // the trailing blank stays at the end
    };
    const auto font = makeFont("DejaVu Sans", 0, 40);
    ASSERT_TRUE(font);
    for (const Case& c : cases) {
        std::vector<std::pair<std::size_t, std::uint32_t>> expected;
        for (const char32_t ch : decodeUtf8(c.visual))
            expected.push_back(glyphOf(*font, ch));
        std::vector<std::pair<std::size_t, std::uint32_t>> actual;
        // Starting at INT64_MIN lets the first glyph pass. GE allows equal pens, so glyphs of zero
        // advance still keep the order.
        std::int64_t lastX = INT64_MIN;
        for (const auto& g : glyphsOf(*font, c.logical)) {
            actual.emplace_back(g.face, g.glyph);
            EXPECT_GE(g.x, lastX) << c.logical << ": pens run left to right";
            lastX = g.x;
        }
        EXPECT_EQ(actual, expected) << c.logical;
    }
}

TEST(TextScripts, CombiningMarksLandWhereThePrecomposedLettersHaveThem)
{
    struct Case {
        const char* family;
        const char* decomposed;
        const char* precomposed;
    };
    const Case cases[] = {
        { "DejaVu Sans", "e\xCC\x81", "\xC3\xA9" },
        { "DejaVu Sans", "A\xCC\x8A", "\xC3\x85" },
        { "DejaVu Sans", "e\xCC\x81\xCC\xA3", "\xE1\xBA\xB9\xCC\x81" },   // marks in either order: the same letter
        { "Lato", "e\xCC\x81", "\xC3\xA9" },
        { "Lato", "n\xCC\x83x", "\xC3\xB1x" },
        { "Arial Black", "o\xCC\x88", "\xC3\xB6" },
    };
    for (const Case& c : cases) {
        const auto font = makeFont(c.family, 0, 90);
        ASSERT_TRUE(font) << c.family;
        // Both spellings are painted on the same layer size at the same origin, so their ink boxes
        // are directly comparable.
        const Layer a = painted(*font, c.decomposed, 300, 200, 20, 30);
        const Layer b = painted(*font, c.precomposed, 300, 200, 20, 30);
        const InkBox boxA = inkBox(a), boxB = inkBox(b);
        ASSERT_FALSE(boxA.empty() || boxB.empty()) << c.decomposed;
        // Each edge may differ by at most 2 pixels, which leaves room for a mark positioned by the
        // face's anchors instead of taken from a precomposed glyph.
        EXPECT_LE(std::abs(boxA.left - boxB.left), 2) << c.family << " " << c.decomposed;
        EXPECT_LE(std::abs(boxA.right - boxB.right), 2) << c.family << " " << c.decomposed;
        EXPECT_LE(std::abs(boxA.top - boxB.top), 2) << c.family << " " << c.decomposed;
        EXPECT_LE(std::abs(boxA.bottom - boxB.bottom), 2) << c.family << " " << c.decomposed;
    }
    // a letter no face has precomposed: the mark's ink is centred over the base's
    const auto font = makeFont("DejaVu Sans", 0, 90);
    ASSERT_TRUE(font);
    const Layer base = painted(*font, "x", 300, 200, 20, 60);
    const Layer marked = painted(*font, "x\xCC\x81", 300, 200, 20, 60);
    const InkBox letter = inkBox(base);
    InkBox mark;
    // Only rows above the bare letter's top ink are scanned, so the marked painting's pixels there
    // belong to the acute alone. Only left and right are set, and that is all empty() and the
    // centre need.
    for (int y = 0; y < letter.top; ++y) {
        for (int x = 0; x < marked.width(); ++x) {
            if (marked.pixel(x, y) == kInk) {
                mark.left = std::min(mark.left, x);
                mark.right = std::max(mark.right, x + 1);
            }
        }
    }
    ASSERT_FALSE(mark.empty()) << "the acute stands above the x";
    const double markCentre = (mark.left + mark.right) / 2.0, letterCentre = (letter.left + letter.right) / 2.0;
    // The centres may differ by at most 30% of the letter's ink width. A letter 40 px wide allows
    // 12 px.
    EXPECT_LE(std::abs(markCentre - letterCentre), 0.3 * (letter.right - letter.left));
}

// ---------------------------------------------------------------- fallback faces

TEST(TextFallback, CharactersTheFaceLacksComeFromTheFirstFaceThatHasThem)
{
    struct Case {
        const char* text;
        const char* family; // of the face the characters come from
    };
    const Case cases[] = {
        { "\xE4\xB8\xAD", "WenQuanYi Micro Hei" },                                 // 中
        { "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF", "Lohit Devanagari" }, // a conjunct
        { "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "DejaVu Sans" },                     // Hebrew
    };
    // The test runs at both the regular and the bold style, so the fallback faces are checked at
    // each weight.
    for (const std::int32_t style : { 0, static_cast<std::int32_t>(FontStyleBold) }) {
        const auto font = makeFont("Lato", style, 60);
        ASSERT_TRUE(font);
        for (const Case& c : cases) {
            if (!installed(c.family)) {
                // GTEST_SKIP returns from the whole test, so one missing family also skips the
                // cases and styles that follow.
                GTEST_SKIP() << c.family << " is not installed (packages.txt: fonts-wqy-microhei, fonts-lohit-deva)";
            }
            const auto glyphs = glyphsOf(*font, c.text);
            ASSERT_FALSE(glyphs.empty()) << c.text;
            for (const auto& g : glyphs) {
                // Face index 0 is the face chosen for Lato, so a nonzero index means the glyph
                // came from a fallback face.
                EXPECT_NE(g.face, 0u) << c.text << ": Lato has no such letters";
                // Glyph 0 is the missing glyph, as the next test shows, so a real glyph must be
                // nonzero.
                EXPECT_NE(g.glyph, 0u) << c.text;
                const FontFaceChoice* face = font->faceChoice(g.face);
                ASSERT_NE(face, nullptr);
                EXPECT_EQ(face->family, c.family) << c.text;
                // bold as resolution would make it for that face
                const auto resolved = resolveFontFace(face->family, style);
                ASSERT_TRUE(resolved);
                // Emboldening is compared only when resolution picks the same file. A family with
                // its own bold file resolves to a different file and needs no synthetic bold.
                if (resolved->file == face->file) {
                    EXPECT_EQ(face->embolden, resolved->embolden) << c.text;
                }
            }
            const Layer layer = painted(*font, c.text, 400, 120, 10, 10);
            // More than 50 ink pixels at em 60 is only a coarse check that visible glyphs were
            // painted.
            EXPECT_GT(countColor(layer, kInk), 50u) << c.text;
            // the cell is the chosen face's whatever face the glyphs come from
            EXPECT_EQ(font->measureText(c.text).height, font->cellHeight());
        }
    }
}

TEST(TextFallback, ACharacterNoFaceHasShowsTheChosenFacesMissingGlyph)
{
    for (const char* family : { "Lato", "DejaVu Sans" }) {
        const auto font = makeFont(family, 0, 60);
        ASSERT_TRUE(font);
        for (const char* text : { "\xF4\x8F\xBF\xBD", "\xEE\x80\x80", "\xF0\xB1\x8D\x90" }) { // U+10FFFD, U+E000, U+31350
            const auto glyphs = glyphsOf(*font, text);
            ASSERT_EQ(glyphs.size(), 1u) << text;
            // When no face has the character, the glyph falls back to the chosen face, index 0,
            // rather than to any fallback face.
            EXPECT_EQ(glyphs[0].face, 0u) << family;
            EXPECT_EQ(glyphs[0].glyph, 0u) << family;
            const auto notdef = font->glyphBitsOf(0, 0);
            ASSERT_TRUE(notdef) << family << " draws its missing glyph";
            const Layer layer = painted(*font, text, 200, 120, 10, 10);
            const InkBox box = inkBox(layer);
            ASSERT_FALSE(box.empty());
            // The painted ink box must be exactly the size of the missing glyph's bitmap, so
            // nothing else was drawn and the bitmap was not scaled.
            EXPECT_EQ(box.right - box.left, notdef->width) << family;
            EXPECT_EQ(box.bottom - box.top, notdef->rows) << family;
            // Every unmapped character must paint exactly like U+10FFFD. In the first iteration
            // this compares the painting with itself.
            EXPECT_EQ(compareFrames(painted(*font, "\xF4\x8F\xBF\xBD", 200, 120, 10, 10), layer, "notdef"), "");
        }
    }
}

TEST(TextFallback, TheOrderIsSortedOnceAndSharedAcrossThreads)
{
    // fallbackFaces returns a shared pointer. The equality checks below compare pointers, so
    // "sorted once" means every caller gets this same object.
    const auto first = fallbackFaces("DejaVu Sans", FontStyleBold);
    ASSERT_GT(first->size(), 0u);
    // what any thread gets is the list sorted the first time
    std::vector<std::shared_ptr<const FallbackFaces>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&got, t] { got[t] = fallbackFaces(t % 2 ? "Lato" : "DejaVu Sans", FontStyleBold); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[2], first);
    // Slot 1 asked for Lato, so it must hold the same object that a later call for Lato returns.
    EXPECT_EQ(got[1], fallbackFaces("Lato", FontStyleBold));
    // missing families share the stand-in's list; colour-bitmap faces are never in it
    EXPECT_EQ(fallbackFaces("No Such Family", 0), fallbackFaces("Nor This One", 0));
    for (std::size_t i = 0; i < first->size(); ++i)
        EXPECT_FALSE(first->face(i).file.empty());
    // the first face is the family asked for, at the weight asked for
    EXPECT_EQ(first->face(0).family, "DejaVu Sans");
    // Weight is compared with what resolveFontFace gives for bold, so the first fallback face
    // matches the face that resolution would choose.
    EXPECT_EQ(first->face(0).weight, resolveFontFace("DejaVu Sans", FontStyleBold)->weight);
}

TEST(TextFallback, InkBoundsHoldEveryGlyph)
{
    // marks stacked high, descending conjuncts, tall fallback glyphs: a line's ink never
    // leaves its cell widened by inkAbove and inkBelow
    const char* texts[] = {
        "o\xCC\x81\xCC\x81\xCC\x81\xCC\x81", "a\xCC\xA3\xCC\xA3\xCC\xA3\xCC\xA3 \xC3\x85",
        "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA5\x83 \xE4\xB8\xAD", "\xD8\xA8\xD9\x90\xD9\x91 Q|",
    };
    for (const char* family : { "DejaVu Sans", "Lato" }) {
        const auto font = makeFont(family, 0, 50);
        ASSERT_TRUE(font);
        for (const char* text : texts) {
            // The set of each text carries inkAbove and inkBelow, the amounts by which its ink may
            // pass the cell's top and bottom.
            const auto set = font->setText(text, {});
            // Painting 150 px down leaves room above the line for ink that rises above its cell.
            const int top = 150;
            const Layer layer = painted(*font, text, 600, 400, 10, top);
            const InkBox box = inkBox(layer);
            ASSERT_FALSE(box.empty()) << text;
            EXPECT_GE(box.top, top - set->inkAbove) << family << " " << text;
            EXPECT_LE(box.bottom, top + font->cellHeight() + set->inkBelow) << family << " " << text;
        }
    }
}

// ---------------------------------------------------------------- lines

TEST(TextLines, LinesAreSetAndPaintedAsTheyAreAlone)
{
    struct Case {
        const char* family;
        std::int32_t style;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { "Arial Black", 0, "SUMMER\nSALE", { "SUMMER", "SALE" } },
        { "DejaVu Sans", FontStyleUnderline, "a\n\nb\xCC\x81 \xD7\x90\xD7\x91", { "a", "", "b\xCC\x81 \xD7\x90\xD7\x91" } },
        { "Lato", FontStyleItalic, "\xE4\xB8\xAD\n\nfi AV\n", { "\xE4\xB8\xAD", "", "fi AV", "" } },
    };
    for (const Case& c : cases) {
        const auto font = makeFont(c.family, c.style, 50);
        ASSERT_TRUE(font);
        // Three typographies are tried: none, kerning and ligatures, and spacing of 120 with
        // kerning. A line must match its standalone setting under each.
        for (const Typography typography : { Typography {}, kKerning, Typography { 120, true } }) {
            const auto set = font->setText(c.text, typography);
            // A trailing newline ends in an empty line, so "中\n\nfi AV\n" gives four widths.
            ASSERT_EQ(set->lineWidths.size(), c.lines.size()) << c.text;
            for (std::size_t line = 0; line < c.lines.size(); ++line) {
                const auto alone = font->setText(c.lines[line], typography);
                EXPECT_EQ(set->lineWidths[line], alone->lineWidths[0]) << c.text << " line " << line;
                if (c.lines[line].empty()) {
                    EXPECT_EQ(set->lineWidths[line], 0);
                }
                // line `line` painted at a place equals the line painted alone there
                Layer inText = filledLayer(400, 120);
                Layer byItself = filledLayer(400, 120);
                font->paintLine(inText, *set, line, 17, 9, kInk);
                font->paintLine(byItself, *alone, 0, 17, 9, kInk);
                EXPECT_EQ(compareFrames(byItself, inText, "line" + std::to_string(line)), "") << c.text;
                // The same comparison is repeated on masks, painted without a colour.
                TextMask maskInText, maskByItself;
                // Both masks are created before painting, and the check stops if either create
                // call fails.
                ASSERT_TRUE(maskInText.create(400, 120) && maskByItself.create(400, 120));
                font->paintLine(maskInText, *set, line, 17, 9);
                font->paintLine(maskByItself, *alone, 0, 17, 9);
                // Each row is compared over the layer's 400 entries, starting from the pointer
                // that row() returns.
                for (int y = 0; y < 120; ++y)
                    ASSERT_TRUE(std::equal(maskInText.row(y), maskInText.row(y) + 400, maskByItself.row(y))) << y;
            }
        }
    }
}

// ---------------------------------------------------------------- what stays as it was

TEST(TextCompatibility, NamesResolveToTheFacesTheyAlwaysDid)
{
    struct Case {
        const char* name;
        const char* file; // the end of the face's path
    };
    // Each name must resolve to a face whose path ends with the given file, whether or not the
    // family of that name is installed.
    const Case cases[] = {
        { "Arial Black", "Lato-Black.ttf" }, { "Arial", "DejaVuSans.ttf" }, { "Times New Roman", "DejaVuSans.ttf" },
        { "Courier New", "DejaVuSans.ttf" }, { "sans", "DejaVuSans.ttf" }, { "monospace", "DejaVuSans.ttf" },
        { "DejaVu Sans", "DejaVuSans.ttf" },
    };
    for (const Case& c : cases) {
        const auto choice = resolveFontFace(c.name, 0);
        ASSERT_TRUE(choice) << c.name;
        const std::string file = choice->file;
        const std::string end = c.file;
        // Checking the size first keeps the unsigned subtraction from wrapping when the path is
        // shorter than the expected end.
        EXPECT_TRUE(file.size() >= end.size() && file.compare(file.size() - end.size(), end.size(), end) == 0)
            << c.name << " resolves to " << file;
    }
}

TEST(TextCompatibility, ALetterOutsideWindows1252MovesOnlyWhatComesAfterIt)
{
    // "l" and "ł" advance alike in these faces, so the shaped line has every glyph where
    // the plain line has it
    for (const char* family : { "DejaVu Sans", "Lato", "Arial Black" }) {
        const auto font = makeFont(family, 0, 70);
        ASSERT_TRUE(font);
        const auto plain = glyphsOf(*font, "Wavy Tall Lumivex");
        const auto polish = glyphsOf(*font, "Wavy Ta\xC5\x82l Lumivex");
        // Without kerning or ligatures, swapping one letter must not change the glyph count, so
        // glyphs pair up by index.
        ASSERT_EQ(plain.size(), polish.size());
        // Shift is how much wider "ł" advances than "l". The comment above expects this to be
        // zero, but the test allows for any value.
        const std::int64_t shift = font->advanceOf(0x142) - font->advanceOf('l');
        for (std::size_t i = 0; i < plain.size(); ++i) {
            // In "Wavy Tall", index 7 is the first l of "Tall", which the Polish text replaces.
            // Glyphs up to and including 7 keep their pens, and each glyph after it moves by the
            // shift.
            EXPECT_EQ(polish[i].x, plain[i].x + (i > 7 ? shift : 0)) << family << " glyph " << i;
            // Only glyph 7, the replaced letter, may change; every other glyph must be identical.
            if (i != 7) {
                EXPECT_EQ(polish[i].glyph, plain[i].glyph) << family << " glyph " << i;
            }
        }
    }
}

} // namespace
} // namespace lumivex
