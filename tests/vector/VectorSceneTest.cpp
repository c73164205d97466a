// The scene a vector file is written from: glyph outlines that cover the pixels the font
// paints, glyphs standing where the frame's plan puts them, and gradients that give back
// the plan's row colours at every output row, at any factor.

#include "vector/VectorScene.h"

#include "core/TextMask.h"
#include "frame/FramePlan.h"
#include "render/Picture.h"
#include "tests/support/BoxFont.h"
#include "text/FreeTypeFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace lumivex {
namespace {

template <typename Case>
std::string nameOf(const testing::TestParamInfo<Case>& c)
{
    return c.param.name;
}

// An outline as straight edges (curves cut into short chords), to sample its non-zero
// winding at points.
class Edges final : public GlyphPathSink {
public:
    void moveTo(double x, double y) override
    {
        m_x = m_startX = x;
        m_y = m_startY = y;
    }
    void lineTo(double x, double y) override
    {
        m_edges.push_back({ m_x, m_y, x, y });
        m_x = x;
        m_y = y;
    }
    void quadTo(double cx, double cy, double x, double y) override
    {
        const double x0 = m_x, y0 = m_y;
        for (int i = 1; i <= kSteps; ++i) {
            const double t = static_cast<double>(i) / kSteps;
            const double u = 1.0 - t;
            lineTo(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
        }
    }
    void cubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override
    {
        const double x0 = m_x, y0 = m_y;
        for (int i = 1; i <= kSteps; ++i) {
            const double t = static_cast<double>(i) / kSteps;
            const double u = 1.0 - t;
            lineTo(u * u * u * x0 + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * x,
                u * u * u * y0 + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * y);
        }
    }
    void close() override { lineTo(m_startX, m_startY); }

    bool inside(double px, double py) const
    {
        int winding = 0;
        for (const auto& e : m_edges) {
            const double cross = (e[2] - e[0]) * (py - e[1]) - (px - e[0]) * (e[3] - e[1]);
            if (e[1] <= py && e[3] > py && cross > 0)
                ++winding;
            else if (e[3] <= py && e[1] > py && cross < 0)
                --winding;
        }
        return winding != 0;
    }
    bool empty() const { return m_edges.empty(); }

private:
    static constexpr int kSteps = 64;
    std::vector<std::array<double, 4>> m_edges;
    double m_x = 0, m_y = 0, m_startX = 0, m_startY = 0;
};

struct OutlineCase {
    const char* name;
    const char* fontName;
    std::int32_t style;
    const char* text;
    int em;
    bool synthesised; // bold and slant are made by the font, not the face
};

void PrintTo(const OutlineCase& c, std::ostream* os) { *os << c.name; }

class GlyphOutlineTest : public testing::TestWithParam<OutlineCase> {};

// Sampled at pixel centres, the outline sets the pixels the font's monochrome glyph has
// (FreeType's dropout control may add a few where a stroke is thinner than a pixel).
TEST_P(GlyphOutlineTest, CoversThePixelsOfTheGlyph)
{
    const OutlineCase& c = GetParam();
    const std::unique_ptr<SceneFont> built = buildSceneFont(c.fontName, c.style, c.em);
    const auto* font = dynamic_cast<const FreeTypeFont*>(built.get());
    ASSERT_TRUE(font);
    if (c.synthesised) {
        ASSERT_TRUE(font->faceChoice(0)->embolden) << "the case needs a face without its own bold";
        ASSERT_TRUE(font->faceChoice(0)->oblique) << "the case needs a face without its own italic";
    }
    const std::shared_ptr<const SetText> set = font->setText(c.text, {});
    std::set<std::uint64_t> seen;
    int glyphs = 0;
    for (const LineGlyph& g : font->lineGlyphs(*set, 0)) {
        if (!seen.insert(g.key).second)
            continue;
        Edges outline;
        ASSERT_TRUE(font->glyphPath(g.key, outline));
        const auto bits = font->glyphBitsOf(static_cast<std::size_t>(g.key >> 32), static_cast<std::uint32_t>(g.key));
        ASSERT_TRUE(bits) << "a glyph with ink has bits";
        ++glyphs;
        int ink = 0;
        int differ = 0;
        // The bitmap and a margin round it; its row r is r - top rows below the baseline.
        for (int r = -2; r < bits->rows + 2; ++r)
            for (int col = -2; col < bits->width + 2; ++col) {
                const bool bit = r >= 0 && r < bits->rows && col >= 0 && col < bits->width
                    && (bits->bits[static_cast<std::size_t>(r * bits->pitch + col / 8)] >> (7 - col % 8) & 1) != 0;
                const bool in = outline.inside(bits->left + col + 0.5, r - bits->top + 0.5);
                ink += bit;
                differ += bit != in;
            }
        EXPECT_GT(ink, 0);
        EXPECT_LE(differ, std::max(2, ink / 100)) << "glyph " << (g.key & 0xFFFFFFFFu) << " of face " << (g.key >> 32)
                                                   << ": " << differ << " of " << ink << " pixels differ";
    }
    EXPECT_GT(glyphs, 0);
    // A key no line gave has no outline.
    Edges none;
    EXPECT_FALSE(font->glyphPath(std::uint64_t { 77 } << 32, none));
}

INSTANTIATE_TEST_SUITE_P(Faces, GlyphOutlineTest,
    testing::Values(OutlineCase { "default_face", "Arial Black", 0, "Lumivex", 160, false },
        OutlineCase { "default_face_small", "Arial Black", 0, "Lumivex", 23, false },
        OutlineCase { "monochrome_hinting", "DejaVu Sans", FontStyleHighQuality, "Glas & Licht", 57, false },
        OutlineCase { "synthetic_bold_and_slant", "Lohit Devanagari", FontStyleBold | FontStyleItalic,
            "\u0928\u092E\u0938\u094D\u0924\u0947", 96, true },
        OutlineCase { "fallback_face", "Arial Black", 0, "\u05E9\u05DC\u05D5\u05DD", 120, false }),
    nameOf<OutlineCase>);

// With the box font every glyph is a box: the scene's boxes where it stands are exactly
// the pixels the plan marks as text.
TEST(VectorSceneTest, GlyphsStandWhereThePlanMarksThem)
{
    const BoxFont font(21, 60, 7, 49);
    for (const std::int32_t alignment : { 0, 1, 2 }) {
        SceneParams params;
        params.width = 160;
        params.height = 200;
        params.text = "abc\nde\nfghij";
        params.textAlignment = alignment;
        params.letterSpacing = 150;
        VectorScene scene;
        ASSERT_EQ(buildVectorScene(scene, params, &font, {}), SceneOutcome::Made);
        FramePlan plan;
        const FrameLayout layout = scaledLayout(params, 1, 2, false);
        ASSERT_TRUE(planFrame(plan, params, &font, layout));
        TextMask marked;
        ASSERT_TRUE(marked.create(layout.width, layout.floorRow));
        markLines(marked, plan, font, 0, 0);
        ASSERT_EQ(scene.glyphs.size(), 1u);
        const GlyphOutline& box = scene.glyphs[0];
        std::vector<std::uint8_t> drawn(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.floorRow));
        for (const GlyphPlacement& p : scene.placements)
            for (int y = std::max(0, static_cast<int>(p.y + box.top)); y < std::min(layout.floorRow, static_cast<int>(p.y + box.bottom)); ++y)
                for (int x = std::max(0, static_cast<int>(p.x + box.left)); x < std::min(layout.width, static_cast<int>(p.x + box.right)); ++x)
                    drawn[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width) + static_cast<std::size_t>(x)] = 1;
        int differ = 0;
        int ink = 0;
        for (int y = 0; y < layout.floorRow; ++y)
            for (int x = 0; x < layout.width; ++x) {
                const bool m = marked.row(y)[x] != 0;
                ink += m;
                differ += m != (drawn[static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width) + static_cast<std::size_t>(x)] != 0);
            }
        EXPECT_GT(ink, 0);
        EXPECT_EQ(differ, 0) << "alignment " << alignment;
    }
}

// The row colours a gradient has to give back: frame rows [begin, end) of `colour`
// reduced to output rows, each the mean of its two frame rows that belong (rows above the
// frame read row 0).
StopColour reducedRow(int j, int begin, int end, const std::function<PackedColor(int)>& colour)
{
    double sum[3] = { 0, 0, 0 };
    int n = 0;
    for (const int y : { std::max(2 * j - 1, 0), 2 * j }) {
        if (y < begin || y >= end)
            continue;
        const PackedColor c = colour(y);
        sum[0] += redOf(c);
        sum[1] += greenOf(c);
        sum[2] += blueOf(c);
        ++n;
    }
    return { sum[0] / n, sum[1] / n, sum[2] / n, 1.0 };
}

double channelDifference(const StopColour& a, const StopColour& b)
{
    return std::max({ std::fabs(a.red - b.red), std::fabs(a.green - b.green), std::fabs(a.blue - b.blue) });
}

struct StopsCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    int factor;
};

void PrintTo(const StopsCase& c, std::ostream* os) { *os << c.name; }

class SceneStopsTest : public testing::TestWithParam<StopsCase> {};

TEST_P(SceneStopsTest, GradientsGiveBackTheRowsOfThePlan)
{
    const StopsCase& c = GetParam();
    SceneParams params;
    c.change(params);
    const std::unique_ptr<SceneFont> font = buildSceneFont(params.fontName, params.fontStyle,
        pictureEmHeight(params.fontSize, 96, PictureOptions { c.factor, 2, false }));
    ASSERT_TRUE(font);
    SceneRequest request;
    request.factor = c.factor;
    VectorScene scene;
    ASSERT_EQ(buildVectorScene(scene, params, font.get(), request), SceneOutcome::Made);
    FramePlan plan;
    ASSERT_TRUE(planFrame(plan, params, font.get(), scaledLayout(params, c.factor, 2, false)));
    const int floor = plan.layout.floorRow;
    ASSERT_FALSE(scene.glass.empty());
    ASSERT_FALSE(scene.reflectionStops.empty());

    // The glass, over the rows of the text's ink above the floor.
    const int top = std::max(0, static_cast<int>(std::ceil(scene.ink.top)));
    for (int j = top / 2 + 1; 2 * j - 1 < floor; ++j) {
        const StopColour expected
            = reducedRow(j, 0, floor, [&](int y) { return plan.bandRows[static_cast<std::size_t>(y)]; });
        EXPECT_LE(channelDifference(colourAt(scene.glass, j + 0.5), expected), 2.0) << "glass, output row " << j;
    }
    // The reflection, over the rows the mirrored ink reaches.
    const int bottom = std::min(plan.layout.height, 2 * floor - top);
    for (int j = (floor + 1) / 2; 2 * j + 1 <= bottom; ++j) {
        const StopColour expected = reducedRow(j, floor, plan.layout.height,
            [&](int y) { return plan.reflectionRows[static_cast<std::size_t>(y - floor)]; });
        EXPECT_LE(channelDifference(colourAt(scene.reflectionStops, j + 0.5), expected), 2.0)
            << "reflection, output row " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneStopsTest,
    testing::Values(StopsCase { "default", [](SceneParams&) {}, 1 }, StopsCase { "default_k3", [](SceneParams&) {}, 3 },
        StopsCase { "default_k16", [](SceneParams&) {}, 16 },
        StopsCase { "bright_text_fast_fade", [](SceneParams& p) {
                       p.textColor = 0xE0E0FF;
                       p.brightnessUp = 0.2f;
                       p.reflectionFadeStep = 0.03f;
                   }, 2 },
        StopsCase { "low_text_odd_size", [](SceneParams& p) { p.fontSize = 23; p.textElevation = 0.55f; }, 5 },
        StopsCase { "close_lines", [](SceneParams& p) {
                       p.text = "Glas\nLicht";
                       p.fontSize = 14;
                       p.lineSpacing = 0.7f;
                   }, 2 }),
    nameOf<StopsCase>);

} // namespace
} // namespace lumivex
