#include "frame/Profiles.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "tests/support/FailingAllocation.h"
#include "tests/support/FrameDiff.h"
#include "tests/support/ReferencePass.h"
#include "tests/support/BoxFont.h"
#include "text/FreeTypeFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

PackedColor rgb(int r, int g, int b)
{
    return packColor(r, g, b);
}

// True when every pixel of row y has colour c.
bool rowIs(const Layer& layer, int y, PackedColor c)
{
    for (int x = 0; x < layer.width(); ++x)
        if (layer.pixel(x, y) != c)
            return false;
    return true;
}

// Every pixel of a painted row has the same colour; returns it.
PackedColor rowColour(const Layer& layer, int y)
{
    const PackedColor c = layer.pixel(0, y);
    EXPECT_TRUE(rowIs(layer, y, c)) << "row " << y << " is not one colour";
    return c;
}

// The background sample the reflection blends with on frame row Y: truncated.
PackedColor backgroundSample(const SceneParams& params, int frameRow)
{
    const float t = static_cast<float>(frameRow / (params.height * 2.0));
    const float u = static_cast<float>(1.0 - t);
    auto channel = [&](int top, int bottom) { return static_cast<int>(top * double(u) + bottom * double(t)); };
    return rgb(channel(redOf(params.backgroundTop), redOf(params.backgroundBottom)),
        channel(greenOf(params.backgroundTop), greenOf(params.backgroundBottom)),
        channel(blueOf(params.backgroundTop), blueOf(params.backgroundBottom)));
}

SceneParams sceneOfSize(int width, int height, std::string text = "Lumivex")
{
    SceneParams params;
    params.width = width;
    params.height = height;
    params.text = std::move(text);
    return params;
}

// The one-pass frame of a fresh render; fails the test when no frame comes out.
Layer renderFast(const SceneParams& params, const SceneFont* font)
{
    Layer frame;
    RenderScratch scratch;
    EXPECT_TRUE(renderFrame(frame, scratch, params, font));
    return frame;
}

// The frame of the step-by-step reference pass.
Layer renderSteps(const SceneParams& params, const SceneFont* font)
{
    Canvas canvas;
    renderReference(canvas, params, font);
    return canvas.layer(FrameLayer);
}

// ---------------------------------------------------------------------------------
// Background (the reference's steps; the one-pass frame is compared with them below).

TEST(RenderFrameTest, GradientRows)
{
    const SceneParams params = sceneOfSize(50, 200);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawBackground(canvas, params);
    const Layer& gradient = canvas.layer(GradientLayer);
    ASSERT_EQ(gradient.height(), 400);
    EXPECT_TRUE(rowIs(gradient, 0, rgb(240, 240, 240)));
    EXPECT_TRUE(rowIs(gradient, 1, rgb(240, 240, 240)));
    EXPECT_TRUE(rowIs(gradient, 200, rgb(176, 176, 176)));
    EXPECT_TRUE(rowIs(gradient, 399, rgb(112, 112, 112)));
    EXPECT_EQ(gradient.keyColor(), 0u);
    // Every row is one colour and the channels never rise from top to bottom.
    int previous = 255;
    for (int y = 0; y < gradient.height(); ++y) {
        const PackedColor c = rowColour(gradient, y);
        EXPECT_LE(redOf(c), previous);
        previous = redOf(c);
    }

    // Distinct channels, each mixed on its own; and the top byte takes no part.
    SceneParams mixed = params;
    mixed.backgroundTop = 0xFF0000FF;   // red 255
    mixed.backgroundBottom = 0xAAFF0000; // blue 255
    drawBackground(canvas, mixed);
    EXPECT_TRUE(rowIs(gradient, 0, rgb(255, 0, 0)));
    EXPECT_TRUE(rowIs(gradient, 200, rgb(128, 0, 128))); // 127.5 to even on both
    EXPECT_TRUE(rowIs(gradient, 399, rgb(1, 0, 254)));
}

// ---------------------------------------------------------------------------------
// Glass bands.

struct BandCase {
    const char* name;
    int cellHeight;
    float elevation;
    int firstPainted; // -1: nothing painted
    int lastPainted;
    bool skipsOddRows; // ties in the lower loop leave odd rows black
};

void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.name;
}

class GlassBandsTest : public testing::TestWithParam<BandCase> {};

TEST_P(GlassBandsTest, PaintsTheCellRows)
{
    const BandCase& c = GetParam();
    SceneParams params = sceneOfSize(20, 200);
    params.textElevation = c.elevation;
    params.brightnessDown = 0.1f; // keeps every lower band clear of black
    const BoxFont font(5, c.cellHeight);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawGlassBands(canvas, params, &font);
    const Layer& glass = canvas.layer(GlassLayer);
    EXPECT_EQ(glass.keyColor(), params.backgroundBottom);
    const int lowerStart = c.firstPainted < 0 ? 0 : c.lastPainted - (c.lastPainted - c.firstPainted) / 2;
    for (int y = 0; y < glass.height(); ++y) {
        const PackedColor colour = rowColour(glass, y);
        bool painted = c.firstPainted >= 0 && y >= c.firstPainted && y <= c.lastPainted;
        if (painted && c.skipsOddRows && y > lowerStart && y % 2 == 1)
            painted = false;
        EXPECT_EQ(colour != 0u, painted) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, GlassBandsTest,
    testing::Values(
        // Upper rows 100..150, lower 150..200; row 200 is the floor.
        BandCase { "th100", 100, 1.0f, 100, 199, false },
        // Upper 19..132, lower 132..245.
        BandCase { "th226", 226, 0.8f, 19, 199, false },
        // Upper 99..149; the lower rows are all ties: 150, 150, 152, 152, ...
        BandCase { "th101", 101, 1.0f, 99, 199, true },
        // The cell starts on the floor: nothing lies on the layer.
        BandCase { "onFloor", 100, 0.0f, -1, -1, false },
        BandCase { "empty", 0, 1.0f, -1, -1, false }),
    [](const testing::TestParamInfo<BandCase>& param) { return param.param.name; });

TEST(RenderFrameTest, BandColoursOfTheDefaultScene)
{
    const SceneParams params = sceneOfSize(20, 200);
    const BoxFont font(5, 226);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawGlassBands(canvas, params, &font);
    const Layer& glass = canvas.layer(GlassLayer);
    for (const int y : { 19, 20, 21 })
        EXPECT_EQ(rowColour(glass, y), rgb(255, 255, 255)) << y;
    for (const int y : { 130, 131 })
        EXPECT_EQ(rowColour(glass, y), rgb(144, 32, 32)) << y;
    // The lower loop paints row 132 again, darkened by 0.6 Dv.
    EXPECT_EQ(rowColour(glass, 132), rgb(75, 16, 16));
    EXPECT_EQ(rowColour(glass, 18), 0u);

    // th = 100: row 150 keeps the lower loop's first colour.
    const BoxFont small(5, 100);
    SceneParams level = params;
    level.textElevation = 1.0f;
    rebuildLayers(canvas, params.width, params.height);
    drawGlassBands(canvas, level, &small);
    EXPECT_EQ(rowColour(glass, 150), rgb(75, 16, 16));
    EXPECT_EQ(rowColour(glass, 100), rgb(255, 255, 255));
}

// ---------------------------------------------------------------------------------
// Stencil and rim.

TEST(RenderFrameTest, StencilRimAndMirror)
{
    SceneParams params = sceneOfSize(50, 40, "AB");
    params.textElevation = 1.0f;
    // Cells of 10 x 20; glyphs in columns 1..8 of each cell.
    const BoxFont font(10, 20);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawStencilAndRim(canvas, params, &font);

    const PackedColor stencil = stencilColor(params.backgroundBottom);
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop);
    EXPECT_EQ(stencil, rgb(111, 112, 112));
    EXPECT_EQ(rim, rgb(154, 109, 109));

    // The stencil's cell starts at (50 - 10, 40 - 20); the rim's 4 right and 4 up.
    const Layer& s = canvas.layer(StencilLayer);
    const Layer& r = canvas.layer(RimLayer);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) {
            const bool textAt = x >= 40 && x < 60 && (x - 40) % 10 >= 1 && (x - 40) % 10 <= 8 && y >= 20;
            const bool rimAt = x >= 44 && x < 64 && (x - 44) % 10 >= 1 && (x - 44) % 10 <= 8 && y >= 16 && y < 36;
            ASSERT_EQ(s.pixel(x, y), textAt ? stencil : params.backgroundBottom) << x << "," << y;
            ASSERT_EQ(r.pixel(x, y), rimAt ? rim : 0u) << x << "," << y;
        }
    EXPECT_EQ(s.keyColor(), stencil);
    EXPECT_EQ(r.keyColor(), 0u);

    const Layer& m = canvas.layer(MirrorLayer);
    EXPECT_EQ(m.keyColor(), stencil);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ(m.pixel(x, y), s.pixel(x, 39 - y));
}

TEST(RenderFrameTest, StencilColourOfBlackBackgroundIsWhite)
{
    SceneParams params = sceneOfSize(50, 40, "A");
    params.backgroundBottom = 0;
    const BoxFont font(10, 20);
    Canvas canvas;
    renderReference(canvas, params, &font);
    const Layer& s = canvas.layer(StencilLayer);
    EXPECT_EQ(s.keyColor(), 0xFFFFFFu);
    EXPECT_EQ(s.pixel(46, 30), 0xFFFFFFu); // inside the glyph
    // The glass text still comes through: the glyph shows its band, not the gradient.
    EXPECT_NE(canvas.layer(FrameLayer).pixel(46, 30), canvas.layer(GradientLayer).pixel(46, 30));
    const Layer frame = renderFast(params, &font);
    EXPECT_EQ(compareFrames(canvas.layer(FrameLayer), frame, "blackBackgroundStencil"), "");
}

TEST(RenderFrameTest, BlackRimColourVanishes)
{
    SceneParams params = sceneOfSize(50, 40, "A");
    params.textColor = 0;
    params.backgroundTop = 0;
    params.textElevation = 1.0f;
    const BoxFont font(10, 20);
    // The rim's own rows above the text are the gradient, in the reference and in the
    // one-pass frame.
    Canvas canvas;
    renderReference(canvas, params, &font);
    const Layer frame = renderFast(params, &font);
    for (int y = 0; y < 20; ++y) {
        const PackedColor gradient = gradientColor(y, params.height, params.backgroundTop, params.backgroundBottom);
        EXPECT_TRUE(rowIs(canvas.layer(FrameLayer), y, gradient)) << y;
        EXPECT_TRUE(rowIs(frame, y, gradient)) << y;
    }
}

// ---------------------------------------------------------------------------------
// Reflection.

struct ReflectionRow {
    int row;
    PackedColor colour;
};

struct ReflectionCase {
    const char* name;
    int cellHeight;
    float elevation;
    float fadeStep;
    std::vector<ReflectionRow> rows;
};

void PrintTo(const ReflectionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReflectionTest : public testing::TestWithParam<ReflectionCase> {};

TEST_P(ReflectionTest, RowsAndFade)
{
    const ReflectionCase& c = GetParam();
    SceneParams params = sceneOfSize(20, 200);
    params.textElevation = c.elevation;
    params.reflectionFadeStep = c.fadeStep;
    const BoxFont font(5, c.cellHeight);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawReflection(canvas, params, &font);
    const Layer& reflection = canvas.layer(ReflectionLayer);
    EXPECT_EQ(reflection.keyColor(), params.backgroundBottom);
    for (const ReflectionRow& r : c.rows)
        EXPECT_EQ(rowColour(reflection, r.row), r.colour) << "row " << r.row;
}

INSTANTIATE_TEST_SUITE_P(Figures, ReflectionTest,
    testing::Values(
        // Row 0: fade 0.007, band black, sample 176. Row 50 ends with fade 0.364,
        // band (144, 32, 32), sample 160. Row 100: 102 steps, white band, sample 144.
        ReflectionCase { "th100", 100, 1.0f, 0.007f,
            { { 0, rgb(1, 1, 1) }, { 50, rgb(150, 79, 79) }, { 100, rgb(176, 176, 176) }, { 101, 0 }, { 199, 0 } } },
        // The first 45 steps fall above the layer: row 0 is the 46th, fade 0.322.
        ReflectionCase { "th226", 226, 0.8f, 0.007f, { { 0, rgb(57, 57, 57) }, { 182, 0 } } },
        // Fade 0.5 on the first row, 1.0 from then on.
        ReflectionCase { "halfStep", 100, 1.0f, 0.5f, { { 0, rgb(88, 88, 88) }, { 1, rgb(175, 175, 175) } } },
        // No fade: the mirrored bands themselves.
        ReflectionCase { "noFade", 100, 1.0f, 0.0f, { { 50, rgb(144, 32, 32) }, { 100, rgb(255, 255, 255) } } },
        // A negative step drives the blend below 0; the channels borrow when packed.
        ReflectionCase { "negativeStep", 100, 1.0f, -0.007f,
            { { 0, packColor(-1, -1, -1) & kChannelMask } } },
        ReflectionCase { "empty", 0, 1.0f, 0.007f, { { 0, 0 }, { 100, 0 } } }),
    [](const testing::TestParamInfo<ReflectionCase>& param) { return param.param.name; });

TEST(RenderFrameTest, ReflectionReachesTheBackground)
{
    // th = 226, e = 0.8: the fade reaches 1.0 at the 143rd step, on row 96, and every
    // later row (up to row 181) is its background sample.
    SceneParams params = sceneOfSize(20, 200);
    const BoxFont font(5, 226);
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawReflection(canvas, params, &font);
    const Layer& reflection = canvas.layer(ReflectionLayer);
    for (int y = 96; y <= 181; ++y)
        EXPECT_EQ(rowColour(reflection, y), backgroundSample(params, y + 200)) << y;

    // With a fade of 0.5 every row after the first is its sample.
    params.reflectionFadeStep = 0.5f;
    params.textElevation = 1.0f;
    const BoxFont level(5, 100);
    rebuildLayers(canvas, params.width, params.height);
    drawReflection(canvas, params, &level);
    for (int y = 1; y <= 100; ++y)
        EXPECT_EQ(rowColour(reflection, y), backgroundSample(params, y + 200)) << y;
}

// ---------------------------------------------------------------------------------
// The one-pass frame against the reference.

struct SceneCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    int advance;
    int cellHeight;
};

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComposedFrameTest : public testing::TestWithParam<SceneCase> {};

TEST_P(ComposedFrameTest, MatchesTheReferencePass)
{
    const SceneCase& c = GetParam();
    SceneParams params = sceneOfSize(200, 150);
    c.change(params);
    const BoxFont font(c.advance, c.cellHeight, c.cellHeight / 6, c.cellHeight - c.cellHeight / 8);
    const Layer expected = renderSteps(params, &font);

    // Another size first, then the scene twice on the same frame and scratch: nothing
    // of an earlier render may stay.
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, sceneOfSize(90, 70), &font));
    ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
    EXPECT_EQ(compareFrames(expected, frame, std::string("scene-") + c.name), "");
    ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
    EXPECT_EQ(compareFrames(expected, frame, std::string("scene-") + c.name + "-again"), "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, ComposedFrameTest,
    testing::Values(SceneCase { "defaults", [](SceneParams&) {}, 30, 120 },
        SceneCase { "highText", [](SceneParams& p) { p.textElevation = 1.4f; }, 30, 90 },
        SceneCase { "wideText", [](SceneParams& p) { p.text = "Lumivex Lumivex Lumivex"; }, 40, 100 },
        // The cell starts above the layer: the text reaches stencil row 0, and its mirror,
        // little faded, the frame's last row.
        SceneCase { "cutAtTheTop",
            [](SceneParams& p) {
                p.textElevation = 2.0f;
                p.reflectionFadeStep = 0.001f;
            },
            30, 120 },
        // The cell starts on the floor: only the top rows of the rim show.
        SceneCase { "onTheFloor", [](SceneParams& p) { p.textElevation = 0.0f; }, 30, 120 },
        // The cell reaches just below the floor: the rim's last rows come from glyph rows
        // the stencil cuts off.
        SceneCase { "rimBelowTheFloor", [](SceneParams& p) { p.textElevation = 0.02f; }, 30, 120 },
        // The text's left edge lies off the layer: the rim's first columns come from
        // glyph columns the stencil cuts off.
        SceneCase { "cutAtTheLeft", [](SceneParams& p) { p.text = "MMMMMMMMMMMMM"; }, 33, 120 },
        // The stencil's text colour is black, the key colour of the rim and gradient.
        SceneCase { "blackStencilText", [](SceneParams& p) { p.backgroundBottom = 0x000001; }, 30, 120 },
        SceneCase { "blackBottom", [](SceneParams& p) { p.backgroundBottom = 0; }, 30, 120 },
        SceneCase { "blackRim",
            [](SceneParams& p) {
                p.textColor = 0;
                p.backgroundTop = 0xFF000000;
            },
            30, 120 },
        SceneCase { "blackGradient",
            [](SceneParams& p) {
                p.backgroundTop = 0;
                p.backgroundBottom = 0;
            },
            30, 120 },
        SceneCase { "bandEqualsBottom",
            [](SceneParams& p) {
                p.textColor = 0x707070;
                p.brightnessUp = 0.0f;
            },
            30, 120 },
        // Ties leave every other lower band row unpainted: black text rows.
        SceneCase { "unpaintedBandRows", [](SceneParams& p) { p.textElevation = 1.0f; }, 30, 101 },
        SceneCase { "brightColours",
            [](SceneParams& p) {
                p.textColor = 0xFF10E0F0;
                p.backgroundTop = 0x00FF00;
                p.backgroundBottom = 0x0000FF;
            },
            30, 120 },
        SceneCase { "negativeFade", [](SceneParams& p) { p.reflectionFadeStep = -0.01f; }, 30, 120 },
        SceneCase { "emptyText", [](SceneParams& p) { p.text.clear(); }, 30, 120 },
        // Several lines: each a glass cell of its own, the last where the single line
        // stands, the block centred and each line aligned in it.
        SceneCase { "twoLines", [](SceneParams& p) { p.text = "SUMMER\nSALE"; }, 20, 40 },
        SceneCase { "threeLinesLeft",
            [](SceneParams& p) {
                p.text = "Wide line\nab\nmiddle";
                p.textAlignment = 0;
            },
            14, 30 },
        SceneCase { "threeLinesRight",
            [](SceneParams& p) {
                p.text = "ab\nWide line\nc";
                p.textAlignment = 2;
            },
            14, 31 },
        // Cells closer than their height: the lower line's bands and mirror win.
        SceneCase { "tightLines",
            [](SceneParams& p) {
                p.text = "AAAA\nBB\nCCCCCC";
                p.lineSpacing = 0.5f;
                p.textElevation = 0.3f;
                p.reflectionFadeStep = 0.002f;
            },
            16, 37 },
        SceneCase { "wideLinesReflected",
            [](SceneParams& p) {
                p.text = "one\ntwo";
                p.lineSpacing = 1.7f;
                p.textElevation = 0.4f;
                p.reflectionFadeStep = 0.003f;
            },
            16, 25 },
        // An empty line keeps its space; a spacing no control offers is held to the range.
        SceneCase { "emptyLineAndSpacingOfAFile",
            [](SceneParams& p) {
                p.text = "top\n\nbottom\n";
                p.lineSpacing = 0.0f;
            },
            12, 20 },
        SceneCase { "linesAboveTheLayer",
            [](SceneParams& p) {
                p.text = "1\n2\n3\n4\n5\n6\n7\n8\n9";
                p.lineSpacing = 1.3f;
            },
            18, 33 }),
    [](const testing::TestParamInfo<SceneCase>& param) { return param.param.name; });

// Random scenes at small sizes, where every edge of the layers is near: box fonts of
// random advance, cell and glyph rows, colours with top bytes and key-colour clashes,
// factors, elevations and fade steps inside and outside the controls' ranges. One frame
// and one scratch serve every render, as in the worker.
TEST(RandomScenes, OnePassFrameMatchesTheReferencePass)
{
    std::mt19937 rng(20261212);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
    const PackedColor palette[] = { 0, 0x000001, 0x000100, 0x707070, 0x70706F, 0xFFFFFF, 0xFF000000, 0x202090 };
    auto colour = [&] {
        if (pick(0, 2) == 0)
            return palette[static_cast<std::size_t>(pick(0, static_cast<int>(std::size(palette)) - 1))];
        return static_cast<PackedColor>(rng());
    };
    const char* const pieces[] = { "A", "g", " ", "Ä", "€", "x", "W", "\n" };

    Layer frame;
    RenderScratch scratch;
    for (int round = 0; round < 400; ++round) {
        SceneParams params = sceneOfSize(pick(1, 40), pick(1, 30), "");
        for (int n = pick(0, 5); n > 0; --n)
            params.text += pieces[static_cast<std::size_t>(pick(0, static_cast<int>(std::size(pieces)) - 1))];
        params.backgroundTop = colour();
        params.backgroundBottom = colour();
        params.textColor = pick(0, 4) == 0 ? params.backgroundBottom : colour();
        params.brightnessUp = pick(0, 3) == 0 ? real(-1.0f, 2.0f) : real(0.0f, 1.0f);
        params.brightnessDown = pick(0, 3) == 0 ? real(-1.0f, 2.0f) : real(0.0f, 1.0f);
        params.textElevation = pick(0, 3) == 0 ? real(-1.0f, 3.0f) : real(0.0f, 2.0f);
        params.reflectionFadeStep = pick(0, 3) == 0 ? real(-0.1f, 0.7f) : real(0.001f, 0.0316f);
        params.textAlignment = pick(-1, 3);
        params.lineSpacing = pick(0, 5) == 0 ? real(-1.0f, 5.0f) : real(0.5f, 3.0f);
        const int cell = pick(0, 80);
        const int glyphTop = pick(0, cell);
        const BoxFont font(pick(0, 14), cell, glyphTop, pick(0, 3) == 0 ? -1 : pick(glyphTop, cell));

        const Layer expected = renderSteps(params, &font);
        ASSERT_TRUE(renderFrame(frame, scratch, params, &font)) << "round " << round;
        const std::string diff = compareFrames(expected, frame, "random-" + std::to_string(round));
        ASSERT_EQ(diff, "") << "round " << round << ": " << params.width << "x" << params.height << ", text \""
                            << params.text << "\", cell " << cell << ", elevation " << params.textElevation;
    }
}

TEST(RandomScenes, RealFontFramesMatchTheReferencePass)
{
    const SceneParams defaults;
    const std::unique_ptr<SceneFont> font
        = buildSceneFont(defaults.fontName, defaults.fontStyle, fontEmHeight(defaults.fontSize, 96));
    if (!font)
        GTEST_SKIP() << "no font could be built";
    EXPECT_EQ(compareFrames(renderSteps(defaults, font.get()), renderFast(defaults, font.get()), "realFont-defaults"),
        "");

    // Small sizes with a small font, the text cut and moved about.
    const std::unique_ptr<SceneFont> small
        = buildSceneFont("DejaVu Sans", FontStyleBold | FontStyleItalic | FontStyleUnderline, fontEmHeight(6, 96));
    ASSERT_TRUE(small);
    std::mt19937 rng(7);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    Layer frame;
    RenderScratch scratch;
    for (int round = 0; round < 60; ++round) {
        SceneParams params = sceneOfSize(pick(1, 60), pick(1, 40), round % 2 ? "Glas Äpfel" : "Wg|");
        params.textElevation = std::uniform_real_distribution<float>(-0.5f, 2.5f)(rng);
        params.backgroundBottom = round % 5 == 0 ? 0 : 0x707070;
        ASSERT_TRUE(renderFrame(frame, scratch, params, small.get()));
        const std::string diff = compareFrames(renderSteps(params, small.get()), frame, "realFont-" + std::to_string(round));
        ASSERT_EQ(diff, "") << "round " << round;
    }
}

TEST(RenderFrameTest, FramesWrittenAroundTheCacheMatchTheReferencePass)
{
    // A frame just above the size from which rows are streamed, wider than one piece of
    // a streamed row, with text across it.
    SceneParams params = sceneOfSize(1600, 1000, "Lumivex Lumivex Lumivex Lumivex");
    ASSERT_GT(std::size_t { 16 } * 1600 * 1000, kStreamedFrameBytes);
    const BoxFont font(97, 700, 100, 650);
    EXPECT_EQ(compareFrames(renderSteps(params, &font), renderFast(params, &font), "streamed"), "");
}

// What must hold of any composed frame, checked against the painted layers of the
// reference's steps: the glass text shows the band colour of its row, the rim its
// colour, the reflection lies below the floor on the mirrored text only, and every
// other pixel is the gradient. Returns the number of text pixels seen.
int expectSceneHoldsTogether(const SceneParams& params, const SceneFont* font)
{
    const int h = params.height;
    const int fw = 2 * params.width;
    Canvas painted;
    rebuildLayers(painted, params.width, params.height);
    drawStencilAndRim(painted, params, font);
    drawBackground(painted, params);
    drawGlassBands(painted, params, font);
    drawReflection(painted, params, font);
    const Layer frame = renderFast(params, font);

    EXPECT_EQ(frame.width(), fw);
    EXPECT_EQ(frame.height(), 2 * h);
    const Layer& gradient = painted.layer(GradientLayer);
    const Layer& stencil = painted.layer(StencilLayer);
    const Layer& glass = painted.layer(GlassLayer);
    const Layer& mirror = painted.layer(MirrorLayer);
    const Layer& reflection = painted.layer(ReflectionLayer);
    const Layer& rim = painted.layer(RimLayer);
    const PackedColor textMark = stencilColor(params.backgroundBottom) & kChannelMask;
    const PackedColor bottom = params.backgroundBottom & kChannelMask;
    int textPixels = 0;
    int plainColumns = 0;
    for (int x = 0; x < fw; ++x) {
        bool columnHasText = false;
        for (int y = 0; y < h; ++y) {
            const bool text = stencil.pixel(x, y) == textMark;
            const bool rimHere = rim.pixel(x, y) != 0;
            columnHasText = columnHasText || text || rimHere;
            // Above the floor: glass text over rim over gradient.
            PackedColor above = gradient.pixel(x, y);
            if (rimHere)
                above = rim.pixel(x, y);
            if (text && glass.pixel(0, y) != bottom) {
                above = glass.pixel(0, y); // the band colour of the row
                ++textPixels;
            }
            if (frame.pixel(x, y) != above) {
                ADD_FAILURE() << "above the floor at " << x << "," << y;
                return textPixels;
            }
            // Below the floor: the reflection on the mirrored text only.
            PackedColor below = gradient.pixel(x, h + y);
            if (mirror.pixel(x, y) == textMark && reflection.pixel(0, y) != bottom)
                below = reflection.pixel(0, y);
            if (frame.pixel(x, h + y) != below) {
                ADD_FAILURE() << "below the floor at " << x << "," << h + y;
                return textPixels;
            }
        }
        if (!columnHasText) {
            ++plainColumns;
            for (int y = 0; y < 2 * h; ++y)
                if (frame.pixel(x, y) != gradient.pixel(0, y)) {
                    ADD_FAILURE() << "column " << x << " is not the gradient at row " << y;
                    return textPixels;
                }
        }
    }
    EXPECT_GT(plainColumns, 0);
    return textPixels;
}

TEST(RenderFrameTest, DefaultSceneHoldsTogether)
{
    const SceneParams params = sceneOfSize(800, 200);
    const BoxFont font(150, 226, 40, 190);
    // Seven glyphs of 148 x 141 pixels above the floor.
    EXPECT_EQ(expectSceneHoldsTogether(params, &font), 7 * 148 * 141);
}

TEST(RenderFrameTest, DefaultSceneWithTheRealFontHoldsTogether)
{
    const SceneParams params = sceneOfSize(800, 200);
    const std::unique_ptr<SceneFont> font
        = buildSceneFont(params.fontName, params.fontStyle, fontEmHeight(params.fontSize, 96));
    if (!font)
        GTEST_SKIP() << "no font could be built";
    EXPECT_GT(expectSceneHoldsTogether(params, font.get()), 10000);

    SceneParams styled = params;
    styled.text = "Glas Äpfel 0123 ÿ";
    styled.fontStyle = FontStyleBold | FontStyleItalic | FontStyleUnderline | FontStyleStrikeOut;
    styled.textElevation = 1.1f;
    const std::unique_ptr<SceneFont> styledFont
        = buildSceneFont(styled.fontName, styled.fontStyle, fontEmHeight(styled.fontSize, 120));
    ASSERT_TRUE(styledFont);
    EXPECT_GT(expectSceneHoldsTogether(styled, styledFont.get()), 10000);
}

TEST(RenderFrameTest, HugeRealFontFinishes)
{
    // The largest em height the font gives, far higher than the frame, with elevations
    // that put the text inside, above and below the layers.
    const std::unique_ptr<SceneFont> font = buildSceneFont("DejaVu Sans", 0, fontEmHeight(100000, 96));
    if (!font)
        GTEST_SKIP() << "no font could be built";
    for (const float elevation : { 0.8f, 1e30f, -1e30f, kNaN }) {
        SCOPED_TRACE(elevation);
        SceneParams params = sceneOfSize(300, 100, "Wg");
        params.textElevation = elevation;
        const Layer frame = renderFast(params, font.get());
        EXPECT_EQ(frame.width(), 600);
        EXPECT_EQ(frame.height(), 200);
    }
}

TEST(RenderFrameTest, TextOnTheFloorLeavesOnlyTheRimTop)
{
    SceneParams params = sceneOfSize(100, 80);
    params.textElevation = 0.0f;
    const BoxFont font(20, 50);
    const Layer frame = renderFast(params, &font);
    const PackedColor rim = rimColor(params.textColor, params.backgroundTop);
    int rimPixels = 0;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 200; ++x) {
            if (frame.pixel(x, y) == gradientColor(y, 80, params.backgroundTop, params.backgroundBottom))
                continue;
            ASSERT_TRUE(y >= 76 && y < 80) << x << "," << y;
            ASSERT_EQ(frame.pixel(x, y), rim);
            ++rimPixels;
        }
    EXPECT_GT(rimPixels, 0);
}

TEST(RenderFrameTest, RimRowIsRoundedOnItsOwn)
{
    // Rounding h - th*e - 4 gives 4 less than rounding h - th*e almost always, but not
    // here: th*e is exactly 0.5 - 2^-53, so the stencil's cell starts at row 1 (0.5 + 2^-53
    // rounds up), while 0.5 + 2^-53 - 4 is stored as -3.5, which rounds to -4, five rows
    // higher. The stencil has no text on its single row; the rim shows glyph row 4.
    SceneParams params = sceneOfSize(10, 1, "A");
    params.textElevation = std::ldexp(4405103.0f, -53);
    const BoxFont font(9, 1022359665, 4, 10);
    ASSERT_EQ(static_cast<double>(1022359665) * params.textElevation, 0.5 - std::ldexp(1.0, -53));

    // What the frame must be: the gradient and the rim; the glass text and reflection have
    // no stencil text to show through (the band steps are too long to run here).
    Canvas canvas;
    rebuildLayers(canvas, params.width, params.height);
    drawStencilAndRim(canvas, params, &font);
    drawBackground(canvas, params);
    canvas.setBlitTarget(FrameLayer);
    canvas.blitKeyed(GradientLayer, 0, 0);
    canvas.blitKeyed(RimLayer, 0, 0);
    const Layer& expected = canvas.layer(FrameLayer);
    ASSERT_EQ(expected.pixel(10 - 4 + 4 + 1, 0), rimColor(params.textColor, params.backgroundTop));

    EXPECT_EQ(compareFrames(expected, renderFast(params, &font), "rimRoundedOnItsOwn"), "");
}

// True when every row of the frame is its gradient colour.
bool isGradientAlone(const Layer& frame, const SceneParams& params)
{
    for (int y = 0; y < frame.height(); ++y)
        if (!rowIs(frame, y, gradientColor(y, params.height, params.backgroundTop, params.backgroundBottom) & kChannelMask))
            return false;
    return frame.valid();
}

TEST(RenderFrameTest, EmptyTextIsTheGradientAlone)
{
    SceneParams params = sceneOfSize(60, 30);
    params.text.clear();
    const BoxFont font(20, 50);
    EXPECT_TRUE(isGradientAlone(renderFast(params, &font), params));
    params.text = "Lumivex";
    EXPECT_TRUE(isGradientAlone(renderFast(params, nullptr), params)) << "no font draws no text";
}

TEST(RenderFrameTest, FramesOfChangingSizesOnOneScratchEqualFreshOnes)
{
    const BoxFont font(20, 50, 5, 45);
    const int sizes[][2] = { { 300, 100 }, { 40, 30 }, { 300, 100 }, { 301, 99 }, { 1, 1 }, { 7, 200 }, { 300, 100 } };
    Layer frame;
    RenderScratch scratch;
    for (const auto& size : sizes) {
        SceneParams params = sceneOfSize(size[0], size[1]);
        params.textElevation = 0.6f;
        ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
        EXPECT_EQ(frame.width(), 2 * size[0]);
        EXPECT_EQ(frame.height(), 2 * size[1]);
        EXPECT_EQ(compareFrames(renderFast(params, &font), frame,
                      "resize-" + std::to_string(size[0]) + "x" + std::to_string(size[1])),
            "");
    }
}

// ---------------------------------------------------------------------------------
// Memory that runs out.

TEST(RenderFrameTest, AnyAllocationThatFailsLeavesNoFrame)
{
    // The k-th allocation of the render fails, for every k until a render needs no more:
    // the frame, each row table and the mask in turn. Each failure ends with no frame
    // and the scratch given back, never with a half-drawn frame that counts as done.
    SceneParams params = sceneOfSize(64, 48);
    const BoxFont font(20, 50, 5, 45);
    const Layer expected = renderSteps(params, &font);
    int failures = 0;
    for (int k = 1; k < 100; ++k) {
        SCOPED_TRACE(k);
        Layer frame(10, 10); // an earlier frame of another size
        RenderScratch scratch;
        bool complete = false;
        bool failed = false;
        {
            const FailingAllocation failing(k);
            complete = renderFrame(frame, scratch, params, &font);
            failed = failing.triggered();
        }
        if (!failed) {
            EXPECT_TRUE(complete);
            EXPECT_EQ(compareFrames(expected, frame, "allocation-none-failed"), "");
            break;
        }
        ++failures;
        EXPECT_FALSE(complete);
        EXPECT_FALSE(frame.valid());
        EXPECT_FALSE(scratch.plan.mask.valid());
        EXPECT_EQ(scratch.plan.gradientRows.capacity(), 0u);
        EXPECT_EQ(scratch.plan.bandRows.capacity(), 0u);
        EXPECT_EQ(scratch.plan.reflectionRows.capacity(), 0u);

        // The next render with memory to spare is whole again.
        ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
        EXPECT_EQ(compareFrames(expected, frame, "allocation-after-failure"), "");
    }
    // The frame, three row tables and the mask.
    EXPECT_GE(failures, 5);
}

// A font that runs out of memory while it paints its glyphs.
class OutOfMemoryFont final : public SceneFont {
public:
    int cellHeight() const override { return m_boxes.cellHeight(); }
    std::shared_ptr<const SetText> setText(std::string_view text, const Typography& typography) const override
    {
        return m_boxes.setText(text, typography);
    }
    void paintLine(Layer& layer, const SetText& set, std::size_t line, std::int64_t x, std::int64_t y,
        PackedColor color) const override
    {
        m_boxes.paintLine(layer, set, line, x, y, color);
    }
    void paintLine(TextMask&, const SetText&, std::size_t, std::int64_t, std::int64_t) const override
    {
        throw std::bad_alloc();
    }
    int ascent() const override { return m_boxes.ascent(); }
    std::vector<LineGlyph> lineGlyphs(const SetText& set, std::size_t line) const override
    {
        return m_boxes.lineGlyphs(set, line);
    }
    bool glyphPath(std::uint64_t key, GlyphPathSink& sink) const override { return m_boxes.glyphPath(key, sink); }
    std::vector<TextBar> lineBars(const SetText& set, std::size_t line) const override
    {
        return m_boxes.lineBars(set, line);
    }

private:
    BoxFont m_boxes { 20, 50 };
};

TEST(RenderFrameTest, FontOutOfMemoryLeavesNoFrame)
{
    const SceneParams params = sceneOfSize(64, 48);
    const OutOfMemoryFont font;
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, params, nullptr));
    EXPECT_FALSE(renderFrame(frame, scratch, params, &font));
    EXPECT_FALSE(frame.valid());
    EXPECT_FALSE(scratch.plan.mask.valid());
}

// ---------------------------------------------------------------------------------
// Values only a settings file can bring.

struct HostileCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    int advance = 150;
    int cellHeight = 226;
    enum Expect { FrameMade, NoFrame, GradientOnly } expect = FrameMade;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileTest, FinishesWithoutHarm)
{
    const HostileCase& c = GetParam();
    SceneParams params = sceneOfSize(120, 40);
    c.change(params);
    const BoxFont font(c.advance, c.cellHeight);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, sceneOfSize(30, 20), &font)); // a frame from before must not survive
    const bool complete = renderFrame(frame, scratch, params, &font);
    switch (c.expect) {
    case HostileCase::NoFrame:
        EXPECT_FALSE(complete);
        EXPECT_FALSE(frame.valid());
        break;
    case HostileCase::GradientOnly:
        ASSERT_TRUE(complete);
        EXPECT_TRUE(isGradientAlone(frame, params));
        break;
    case HostileCase::FrameMade:
        ASSERT_TRUE(complete);
        EXPECT_EQ(frame.width(), 2 * params.width);
        EXPECT_EQ(frame.height(), 2 * params.height);
        for (const PackedColor p : frame.pixels())
            ASSERT_EQ(p & ~kChannelMask, 0u);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HostileTest,
    testing::Values(HostileCase { "zeroWidth", [](SceneParams& p) { p.width = 0; }, 150, 226, HostileCase::NoFrame },
        HostileCase { "zeroHeight", [](SceneParams& p) { p.height = 0; }, 150, 226, HostileCase::NoFrame },
        HostileCase { "negativeSize",
            [](SceneParams& p) {
                p.width = -1;
                p.height = kIntMin;
            },
            150, 226, HostileCase::NoFrame },
        HostileCase { "hugeSize",
            [](SceneParams& p) {
                p.width = kIntMax;
                p.height = kIntMax;
            },
            150, 226, HostileCase::NoFrame },
        HostileCase { "widthOverLimit", [](SceneParams& p) { p.width = kMaxPreviewSide + 1; }, 150, 226,
            HostileCase::NoFrame },
        HostileCase { "heightOverLimit", [](SceneParams& p) { p.height = kMaxPreviewSide + 1; }, 150, 226,
            HostileCase::NoFrame },
        HostileCase { "widthAtLimit",
            [](SceneParams& p) {
                p.width = kMaxPreviewSide;
                p.height = 3;
            } },
        HostileCase { "heightAtLimit",
            [](SceneParams& p) {
                p.width = 2;
                p.height = kMaxPreviewSide;
            } },
        HostileCase { "elevationNaN", [](SceneParams& p) { p.textElevation = kNaN; }, 150, 226,
            HostileCase::GradientOnly },
        HostileCase { "elevationInfinite", [](SceneParams& p) { p.textElevation = kInf; }, 150, 226,
            HostileCase::GradientOnly },
        HostileCase { "elevationMinusInfinite", [](SceneParams& p) { p.textElevation = -kInf; }, 150, 226,
            HostileCase::GradientOnly },
        HostileCase { "elevationHuge", [](SceneParams& p) { p.textElevation = 1e30f; }, 150, 226,
            HostileCase::GradientOnly },
        HostileCase { "elevationHugeNegative", [](SceneParams& p) { p.textElevation = -1e30f; }, 150, 226,
            HostileCase::GradientOnly },
        HostileCase { "factorsNaN",
            [](SceneParams& p) {
                p.brightnessUp = kNaN;
                p.brightnessDown = kNaN;
            } },
        HostileCase { "factorsNegative",
            [](SceneParams& p) {
                p.brightnessUp = -3.0f;
                p.brightnessDown = -1e30f;
            } },
        HostileCase { "factorsInfinite",
            [](SceneParams& p) {
                p.brightnessUp = kInf;
                p.brightnessDown = -kInf;
            } },
        HostileCase { "fadeNaN", [](SceneParams& p) { p.reflectionFadeStep = kNaN; } },
        HostileCase { "fadeInfinite", [](SceneParams& p) { p.reflectionFadeStep = kInf; } },
        HostileCase { "fadeMinusInfinite", [](SceneParams& p) { p.reflectionFadeStep = -kInf; } },
        HostileCase { "fadeHugeNegative", [](SceneParams& p) { p.reflectionFadeStep = -1e38f; } },
        HostileCase { "fadeTiny", [](SceneParams& p) { p.reflectionFadeStep = 1e-30f; }, 150, 100000 },
        HostileCase { "fadeTinyNegative", [](SceneParams& p) { p.reflectionFadeStep = -1e-30f; }, 150, kIntMax },
        HostileCase { "topBytes",
            [](SceneParams& p) {
                p.textColor = 0xFFFFFFFF;
                p.backgroundTop = 0xFF000000;
                p.backgroundBottom = 0xFFFFFFFF;
            } },
        HostileCase { "tallFont", [](SceneParams&) {}, 150, 100000 },
        HostileCase { "tallestFont", [](SceneParams&) {}, 150, kIntMax },
        HostileCase { "tallFontHighUp", [](SceneParams& p) { p.textElevation = 2.0f; }, kIntMax, kIntMax },
        HostileCase { "millionCharacters", [](SceneParams& p) { p.text.assign(1'000'000, 'W'); } }),
    [](const testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

} // namespace
} // namespace lumivex
