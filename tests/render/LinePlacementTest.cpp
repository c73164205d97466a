// Where the lines of a text stand: the block centred as a single line is, each line
// aligned in it, the last line where a single line stands and the others above it; each
// line a glass cell of its own; the reflection nearest the floor mirrors the last line.

#include "frame/FramePlan.h"
#include "render/RenderFrame.h"
#include "tests/support/BoxFont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumivex {
namespace {

// A 200 x 150 preview: a frame of 400 x 300, the text centred on column 200 over the
// floor under row 149. Box glyphs 10 wide fill their whole 20-row cell, columns 1 to 8.
SceneParams scene(std::string text)
{
    SceneParams params;
    params.width = 200;
    params.height = 150;
    params.text = std::move(text);
    return params;
}

FramePlan planned(const SceneParams& params, const SceneFont& font)
{
    FramePlan plan;
    EXPECT_TRUE(planFrame(plan, params, &font, previewLayout(params)));
    return plan;
}

struct PlacementCase {
    const char* name;
    std::int32_t alignment;
    float spacing;
    std::vector<std::int64_t> lefts; // pen start of each line
    std::vector<std::int64_t> tops;  // cell top of each line
};

class LinePlacementTest : public testing::TestWithParam<PlacementCase> {};

// "SUMMER", "SALE", "S": 60, 40 and 10 pixels; the block is 60 wide from column 170.
// The last cell's top is round(150 - 20 * 0.8) = 134.
TEST_P(LinePlacementTest, LinesStandWhereTheirWidthsPutThem)
{
    const PlacementCase& c = GetParam();
    const BoxFont font(10, 20);
    SceneParams params = scene("SUMMER\nSALE\nS");
    params.textAlignment = c.alignment;
    params.lineSpacing = c.spacing;
    FramePlan plan = planned(params, font);
    ASSERT_EQ(plan.lineCount(), 3u);
    EXPECT_EQ(plan.textWidth, 60);
    EXPECT_EQ(plan.stencilX, 170);
    for (std::size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(plan.lineLeft(line), c.lefts[line]);
        EXPECT_EQ(plan.lineTop(line), c.tops[line]);
    }

    // The glyphs stand there: the mask of the whole text holds each line's first box
    // from its pen + 1, and nothing at the pen itself.
    ASSERT_TRUE(paintStripMasks(plan, &font, 0, 300));
    const int shift = plan.layout.rimShift;
    for (std::size_t line = 0; line < 3; ++line) {
        SCOPED_TRACE(line);
        const std::uint8_t* row = maskRow(plan.mask, plan.maskTop, c.tops[line] + 10);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row[c.lefts[line] + shift], 0);
        EXPECT_EQ(row[c.lefts[line] + shift + 1], 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Alignments, LinePlacementTest,
    testing::Values(PlacementCase { "centred", 1, 1.0f, { 170, 180, 195 }, { 94, 114, 134 } },
        PlacementCase { "left", 0, 1.0f, { 170, 170, 170 }, { 94, 114, 134 } },
        PlacementCase { "right", 2, 1.0f, { 170, 190, 220 }, { 94, 114, 134 } },
        // A value no control offers is centred, as the file's reader leaves it.
        PlacementCase { "unknownAlignment", 7, 1.0f, { 170, 180, 195 }, { 94, 114, 134 } },
        // 1.5 * 20 = 30 rows a line; 0.75 * 20 = 15; 3 * 0.55 * 20 = 33 (one line: 11).
        PlacementCase { "wide", 1, 1.5f, { 170, 180, 195 }, { 74, 104, 134 } },
        PlacementCase { "tight", 1, 0.75f, { 170, 180, 195 }, { 104, 119, 134 } },
        PlacementCase { "roundedAsAWhole", 1, 0.55f, { 170, 180, 195 }, { 112, 123, 134 } },
        // Out of range: held to 0.5 and 3.0.
        PlacementCase { "belowTheRange", 1, 0.1f, { 170, 180, 195 }, { 114, 124, 134 } },
        PlacementCase { "aboveTheRange", 1, 9.0f, { 170, 180, 195 }, { 14, 74, 134 } }),
    [](const testing::TestParamInfo<PlacementCase>& param) { return param.param.name; });

// Each line has the bands of a single line: the same colour on the same row of its cell,
// whatever spacing puts the cells where.
TEST(LineBandsTest, EveryLineHasTheBandsOfTheLast)
{
    const BoxFont font(10, 20);
    for (const float spacing : { 1.0f, 1.35f, 2.0f }) {
        SCOPED_TRACE(spacing);
        SceneParams params = scene("AB\nCD\nEF");
        params.lineSpacing = spacing;
        params.textElevation = 1.0f;
        const FramePlan plan = planned(params, font);
        const std::int64_t last = plan.lineTop(2);
        int distinct = 0;
        for (int r = 0; r < 20; ++r) {
            const PackedColor band = plan.bandRows[static_cast<std::size_t>(last + r)];
            EXPECT_EQ(plan.bandRows[static_cast<std::size_t>(plan.lineTop(0) + r)], band) << "row " << r;
            EXPECT_EQ(plan.bandRows[static_cast<std::size_t>(plan.lineTop(1) + r)], band) << "row " << r;
            distinct += r > 0 && band != plan.bandRows[static_cast<std::size_t>(last + r - 1)];
        }
        EXPECT_GT(distinct, 5) << "the cell has bands, not one colour";
        // Between two cells spaced apart no band reaches.
        if (spacing >= 1.35f) {
            EXPECT_EQ(plan.bandRows[static_cast<std::size_t>(plan.lineTop(1) - 2)], 0u);
        }
    }
}

// The reflection's first row mirrors the last line's lowest glyph row: the columns of
// its boxes, not those of a longer line above it.
TEST(LineReflectionTest, TheFirstReflectedRowMirrorsTheLastLine)
{
    const BoxFont font(10, 20);
    SceneParams params = scene("SUMMER\nSALE");
    params.textElevation = 1.0f; // the last cell ends on the floor
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
    const int floor = 150;
    // The gradient's colour at the row, and where the row differs from it.
    const auto inkRuns = [&](int y) {
        std::vector<int> starts;
        const PackedColor gradient = frame.row(y)[0];
        for (int x = 1; x < frame.width(); ++x)
            if (frame.row(y)[x] != gradient && frame.row(y)[x - 1] == gradient)
                starts.push_back(x);
        return starts;
    };
    // SALE is 40 wide and centred in SUMMER's 60: its boxes begin at 181, 191, 201, 211.
    EXPECT_EQ(inkRuns(floor), (std::vector<int> { 181, 191, 201, 211 }));
    EXPECT_EQ(inkRuns(floor - 1), (std::vector<int> { 181, 191, 201, 211 }));
    // Above the last line's cell stands SUMMER (rows 110 to 129); frame row floor + r
    // mirrors row floor - 1 - r.
    EXPECT_EQ(inkRuns(floor + 24), (std::vector<int> { 171, 181, 191, 201, 211, 221 }));
}

} // namespace
} // namespace lumivex
