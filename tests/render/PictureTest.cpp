#include "render/Picture.h"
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace lumivex {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

SceneParams sceneOfSize(int width, int height, std::string text = "Lumivex")
{
    SceneParams params;
    params.width = width;
    params.height = height;
    params.text = std::move(text);
    return params;
}

int channel(std::uint32_t p, int c)
{
    return static_cast<int>((p >> (8 * c)) & 0xFFu);
}

// A picture as rows of RGBA words, with a BMP-friendly view for compareFrames (the
// alpha byte is dropped there, so alpha is compared on its own).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<RgbaPixel> pixels;
    RgbaPixel at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Layer colourView(const Picture& p)
{
    Layer layer(std::max(p.width, 1), std::max(p.height, 1));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            layer.row(y)[x] = p.at(x, y) & kChannelMask;
    return layer;
}

Layer alphaView(const Picture& p)
{
    Layer layer(std::max(p.width, 1), std::max(p.height, 1));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            layer.row(y)[x] = alphaOf(p.at(x, y)) * 0x010101u;
    return layer;
}

// Empty when both pictures agree in colour and alpha; else compareFrames' message.
std::string comparePictures(const Picture& expected, const Picture& actual, const std::string& name)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return name + ": sizes differ";
    const std::string colour = compareFrames(colourView(expected), colourView(actual), name + "-colour");
    if (!colour.empty())
        return colour;
    return compareFrames(alphaView(expected), alphaView(actual), name + "-alpha");
}

// The picture rendered by `renderer`, asked for in pieces of `piece` rows, top-down or
// bottom-up.
Picture renderPicture(PictureRenderer& renderer, int piece = 0, bool bottomUp = false)
{
    Picture p;
    p.width = renderer.width();
    p.height = renderer.height();
    p.pixels.assign(static_cast<std::size_t>(p.width) * p.height, 0xDEADBEEFu);
    if (piece <= 0)
        piece = p.height;
    for (int k = 0; k * piece < p.height; ++k) {
        const int first = bottomUp ? std::max(p.height - (k + 1) * piece, 0) : k * piece;
        const int count = bottomUp ? p.height - k * piece - first : std::min(piece, p.height - first);
        EXPECT_TRUE(renderer.renderRows(first, count, p.pixels.data() + static_cast<std::size_t>(first) * p.width))
            << "rows " << first << " + " << count;
    }
    return p;
}

Picture renderPicture(const SceneParams& params, const SceneFont* font, const PictureOptions& options)
{
    PictureRenderer renderer(params, font, options);
    return renderPicture(renderer);
}

// The preview's reduction of a frame: pixel (i, j) the per-channel (a + b + c + d + 2) / 4
// of frame columns 2i - 1, 2i and rows 2j - 1, 2j, where -1 reads 0; alpha 255.
Picture previewReduction(const Layer& frame)
{
    Picture p;
    p.width = frame.width() / 2;
    p.height = frame.height() / 2;
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
            const int xs[] = { std::max(2 * i - 1, 0), 2 * i };
            const int ys[] = { std::max(2 * j - 1, 0), 2 * j };
            RgbaPixel out = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int sum = 2;
                for (const int y : ys)
                    for (const int x : xs)
                        sum += channel(frame.pixel(x, y), c);
                out |= static_cast<RgbaPixel>(sum / 4) << (8 * c);
            }
            p.pixels.push_back(out);
        }
    return p;
}

// The same rule for any s on an opaque frame: the s x s block from column s*i - s/2 and
// row s*j - s/2 on, positions before the frame's first read the first, halves up.
Picture opaqueReduction(const Layer& frame, int s)
{
    Picture p;
    p.width = frame.width() / s;
    p.height = frame.height() / s;
    for (int j = 0; j < p.height; ++j)
        for (int i = 0; i < p.width; ++i) {
            RgbaPixel out = 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                int sum = s * s / 2;
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx)
                        sum += channel(frame.pixel(std::max(s * i - s / 2 + dx, 0), std::max(s * j - s / 2 + dy, 0)), c);
                out |= static_cast<RgbaPixel>(sum / (s * s)) << (8 * c);
            }
            p.pixels.push_back(out);
        }
    return p;
}

Layer referenceFrame(const SceneParams& params, const SceneFont* font, const FrameLayout& layout)
{
    Canvas canvas;
    renderReference(canvas, params, font, layout);
    return canvas.layer(FrameLayer);
}

// A box font for frame pixels at factor f = s*k/2 of a font of the preview's frame.
BoxFont scaledBoxFont(int advance, int cell, int top, int bottom, int sk)
{
    return BoxFont(advance * sk / 2, cell * sk / 2, top * sk / 2, bottom * sk / 2);
}

// ---------------------------------------------------------------------------------
// The frame at any layout against the step-by-step reference.

struct LayoutCase {
    const char* name;
    int width;
    int height;
    int scale;
    int supersample;
    std::function<void(SceneParams&)> change;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaledFrameTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ScaledFrameTest, MatchesTheReferenceWholeAndInStrips)
{
    const LayoutCase& c = GetParam();
    SceneParams params = sceneOfSize(c.width, c.height, "Lumi vex");
    c.change(params);
    const int sk = c.scale * c.supersample;
    const BoxFont font = scaledBoxFont(12, 40, 6, 36, sk);
    const FrameLayout layout = scaledLayout(params, c.scale, c.supersample, false);
    ASSERT_EQ(layout.width, params.width * sk);
    ASSERT_EQ(layout.height, params.height * sk);
    EXPECT_EQ(layout.rimShift, 2 * sk);

    const Layer expected = referenceFrame(params, &font, layout);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrameOf(frame, scratch, params, &font, layout));
    EXPECT_EQ(compareFrames(expected, frame, std::string("scaled-") + c.name), "");

    // Strips of several heights, each its own mask: they cut through the text, the
    // floor and the reflection.
    for (const int strip : { 1, 3, 7, 16, 29 }) {
        Layer pieces(layout.width, layout.height);
        ASSERT_TRUE(prepareFrame(scratch, params, &font, layout));
        for (int y = 0; y < layout.height; y += strip)
            ASSERT_TRUE(composeFrameRows(scratch, params, &font, y, std::min(y + strip, layout.height), pieces.row(y),
                static_cast<std::size_t>(layout.width), strip == 16));
        EXPECT_EQ(compareFrames(expected, pieces, std::string("strips-") + c.name + "-" + std::to_string(strip)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ScaledFrameTest,
    testing::Values(LayoutCase { "preview", 40, 30, 1, 2, [](SceneParams&) {} },
        LayoutCase { "s1", 40, 30, 1, 1, [](SceneParams&) {} },
        // An odd frame height: one reflection row more than text rows, mirroring nothing.
        LayoutCase { "s1oddHeight", 41, 31, 1, 1, [](SceneParams&) {} },
        LayoutCase { "k3s1", 13, 11, 3, 1, [](SceneParams& p) { p.textElevation = 1.3f; } },
        LayoutCase { "k2s2", 30, 20, 2, 2, [](SceneParams&) {} },
        LayoutCase { "k1s4", 30, 20, 1, 4, [](SceneParams& p) { p.reflectionFadeStep = 0.02f; } },
        LayoutCase { "k3s4", 12, 9, 3, 4, [](SceneParams& p) { p.textElevation = 0.3f; } },
        LayoutCase { "k2s8", 8, 6, 2, 8, [](SceneParams& p) { p.textElevation = 1.9f; } },
        LayoutCase { "blackRim", 30, 20, 2, 1,
            [](SceneParams& p) {
                p.textColor = 0;
                p.backgroundTop = 0;
            } },
        LayoutCase { "negativeFade", 30, 20, 3, 2, [](SceneParams& p) { p.reflectionFadeStep = -0.01f; } }),
    [](const testing::TestParamInfo<LayoutCase>& param) { return param.param.name; });

TEST(ScaledFrame, LayoutScalesEveryLength)
{
    SceneParams params = sceneOfSize(800, 200);
    const FrameLayout preview = previewLayout(params);
    const FrameLayout same = scaledLayout(params, 1, 2, false);
    EXPECT_EQ(same.width, preview.width);
    EXPECT_EQ(same.height, preview.height);
    EXPECT_EQ(same.floorRow, 200);
    EXPECT_EQ(same.centreColumn, 800);
    EXPECT_EQ(same.rimShift, 4);
    EXPECT_EQ(same.fadeStep, params.reflectionFadeStep);

    const FrameLayout big = scaledLayout(params, 3, 4, true);
    EXPECT_EQ(big.width, 9600);
    EXPECT_EQ(big.height, 2400);
    EXPECT_EQ(big.floorRow, 1200);
    EXPECT_EQ(big.centreColumn, 4800);
    EXPECT_EQ(big.rimShift, 24);
    EXPECT_EQ(big.fadeStep, static_cast<float>(static_cast<double>(0.007f) / 6.0));
    EXPECT_TRUE(big.transparent);

    // s = 1, k = 1: half the preview's frame; odd sides round the floor and centre down.
    params.width = 7;
    params.height = 5;
    const FrameLayout half = scaledLayout(params, 1, 1, false);
    EXPECT_EQ(half.floorRow, 2);
    EXPECT_EQ(half.centreColumn, 3);
    EXPECT_EQ(half.rimShift, 2);
    EXPECT_EQ(half.fadeStep, 0.014f);

    for (const auto& [scale, supersample] : { std::pair { 0, 2 }, { 17, 2 }, { 1, 3 }, { 1, 0 }, { 1, 16 } })
        EXPECT_EQ(scaledLayout(params, scale, supersample, false).width, 0) << scale << " " << supersample;
    params.width = kMaxPictureSide + 1;
    EXPECT_EQ(scaledLayout(params, 1, 8, false).width, 0);
}

// Random scenes at random scales against the reference: frames whole and in strips.
TEST(ScaledFrame, RandomScenesMatchTheReference)
{
    std::mt19937 rng(515);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
    const int supersamples[] = { 1, 2, 4, 8 };
    RenderScratch scratch;
    for (int round = 0; round < 120; ++round) {
        const int s = supersamples[pick(0, 3)];
        const int k = pick(1, s == 8 ? 2 : 4);
        SceneParams params = sceneOfSize(pick(1, 24), pick(1, 16), pick(0, 5) == 0 ? "" : "AgW x");
        params.backgroundTop = static_cast<PackedColor>(rng());
        params.backgroundBottom = pick(0, 4) == 0 ? 0 : static_cast<PackedColor>(rng());
        params.textColor = static_cast<PackedColor>(rng());
        params.textElevation = real(-0.5f, 2.5f);
        params.reflectionFadeStep = pick(0, 3) == 0 ? real(-0.1f, 0.6f) : real(0.001f, 0.0316f);
        const int cell = pick(0, 30) * s * k;
        const BoxFont font(pick(0, 12) * s * k, cell, pick(0, cell / 3), cell - pick(0, cell / 3));
        const FrameLayout layout = scaledLayout(params, k, s, false);
        ASSERT_GT(layout.width, 0);

        const Layer expected = referenceFrame(params, &font, layout);
        ASSERT_TRUE(prepareFrame(scratch, params, &font, layout));
        Layer pieces(layout.width, layout.height);
        const int strip = pick(1, layout.height);
        for (int y = 0; y < layout.height; y += strip)
            ASSERT_TRUE(composeFrameRows(scratch, params, &font, y, std::min(y + strip, layout.height), pieces.row(y),
                static_cast<std::size_t>(layout.width), false));
        ASSERT_EQ(compareFrames(expected, pieces, "randomScaled-" + std::to_string(round)), "")
            << "round " << round << ": k " << k << ", s " << s << ", strip " << strip;
    }
}

// A transparent frame is the opaque frame with the gradient taken out: transparent
// exactly where the opaque frame shows its gradient, rim and glass opaque with their own
// colours, the reflection with partial alpha.
TEST(ScaledFrame, TransparentFrameIsTheOpaqueOneWithoutTheGradient)
{
    for (const auto& [k, s] : { std::pair { 1, 2 }, { 2, 1 }, { 1, 4 }, { 3, 2 } }) {
        SCOPED_TRACE(testing::Message() << "k " << k << ", s " << s);
        SceneParams params = sceneOfSize(40, 30, "Wg x");
        params.textColor = 0x2080F0; // no band or rim colour is a grey of the gradient
        params.textElevation = 1.1f;
        const BoxFont font(9 * s * k, 21 * s * k, 2, 21 * s * k - 2);
        const FrameLayout opaqueLayout = scaledLayout(params, k, s, false);
        const FrameLayout clearLayout = scaledLayout(params, k, s, true);
        Layer opaque;
        Layer clear;
        RenderScratch scratch;
        ASSERT_TRUE(renderFrameOf(opaque, scratch, params, &font, opaqueLayout));
        ASSERT_TRUE(renderFrameOf(clear, scratch, params, &font, clearLayout));
        int partial = 0;
        int solid = 0;
        for (int y = 0; y < opaque.height(); ++y) {
            const PackedColor gradient
                = gradientColorOver(y, opaqueLayout.height, params.backgroundTop, params.backgroundBottom) & kChannelMask;
            for (int x = 0; x < opaque.width(); ++x) {
                const PackedColor o = opaque.pixel(x, y);
                const PackedColor c = clear.pixel(x, y);
                ASSERT_EQ(o == gradient, c == 0) << x << "," << y;
                if (c == 0)
                    continue;
                const int alpha = channel(c, 3);
                if (y < opaqueLayout.floorRow) {
                    ASSERT_EQ(c, o | 0xFF000000u) << x << "," << y;
                    ++solid;
                } else {
                    ASSERT_GT(alpha, 0) << x << "," << y;
                    partial += alpha < 255 ? 1 : 0;
                }
            }
        }
        EXPECT_GT(solid, 100);
        EXPECT_GT(partial, 100);
    }
}

// ---------------------------------------------------------------------------------
// The picture at the preview's size is the preview.

struct SceneCase {
    const char* name;
    std::function<void(SceneParams&)> change;
};

void PrintTo(const SceneCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreviewPictureTest : public testing::TestWithParam<SceneCase> {};

TEST_P(PreviewPictureTest, IsTheFrameReducedAsThePreviewReducesIt)
{
    SceneParams params = sceneOfSize(201, 75);
    GetParam().change(params);
    const BoxFont font(30, 60, 10, 52);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, params, &font));
    const Picture expected = previewReduction(frame);

    PictureRenderer renderer(params, &font, PictureOptions {});
    ASSERT_EQ(renderer.width(), 201);
    ASSERT_EQ(renderer.height(), 75);
    EXPECT_EQ(comparePictures(expected, renderPicture(renderer), std::string("preview-") + GetParam().name), "");
    // In strips that cut the text and the reflection, asked for bottom-up in pieces.
    renderer.setStripRows(7);
    EXPECT_EQ(comparePictures(expected, renderPicture(renderer, 5, true), std::string("previewStrips-") + GetParam().name),
        "");
}

INSTANTIATE_TEST_SUITE_P(Scenes, PreviewPictureTest,
    testing::Values(SceneCase { "defaults", [](SceneParams&) {} },
        SceneCase { "highText", [](SceneParams& p) { p.textElevation = 1.4f; } },
        SceneCase { "onTheFloor", [](SceneParams& p) { p.textElevation = 0.0f; } },
        SceneCase { "cutAtTheLeft", [](SceneParams& p) { p.text = "MMMMMMMMMMMMM"; } },
        SceneCase { "blackBottom", [](SceneParams& p) { p.backgroundBottom = 0; } },
        SceneCase { "brightColours",
            [](SceneParams& p) {
                p.textColor = 0xFF10E0F0;
                p.backgroundTop = 0x00FF00;
                p.backgroundBottom = 0x0000FF;
            } },
        SceneCase { "emptyText", [](SceneParams& p) { p.text.clear(); } }),
    [](const testing::TestParamInfo<SceneCase>& param) { return param.param.name; });

TEST(PreviewPicture, RandomScenesAndTheRealFont)
{
    const std::unique_ptr<SceneFont> real = buildSceneFont("DejaVu Sans", FontStyleBold, fontEmHeight(8, 96));
    std::mt19937 rng(99);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (int round = 0; round < 60; ++round) {
        SceneParams params = sceneOfSize(pick(1, 90), pick(1, 50), round % 3 ? "Glas Äpfel" : "Wg|");
        params.textElevation = std::uniform_real_distribution<float>(-0.5f, 2.5f)(rng);
        params.backgroundTop = static_cast<PackedColor>(rng());
        params.backgroundBottom = static_cast<PackedColor>(rng());
        const BoxFont box(pick(0, 20), pick(0, 60), pick(0, 10), -1);
        const SceneFont* font = real && round % 2 ? real.get() : &box;
        Layer frame;
        RenderScratch scratch;
        ASSERT_TRUE(renderFrame(frame, scratch, params, font));
        PictureRenderer renderer(params, font, PictureOptions {});
        renderer.setStripRows(pick(1, params.height));
        ASSERT_EQ(comparePictures(previewReduction(frame), renderPicture(renderer, pick(1, 9)),
                      "randomPreview-" + std::to_string(round)),
            "")
            << "round " << round;
    }
}

// Every k and s: the frame of the layout reduced by s as the preview reduces by 2.
TEST(ScaledPicture, IsTheScaledFrameReduced)
{
    SceneParams params = sceneOfSize(23, 17, "Lu mi");
    for (const int s : { 1, 2, 4, 8 })
        for (const int k : { 1, 2, 3 }) {
            SCOPED_TRACE(testing::Message() << "k " << k << ", s " << s);
            const BoxFont font = scaledBoxFont(8, 24, 4, 20, s * k);
            Layer frame;
            RenderScratch scratch;
            ASSERT_TRUE(renderFrameOf(frame, scratch, params, &font, scaledLayout(params, k, s, false)));
            PictureRenderer renderer(params, &font, PictureOptions { k, s, false });
            ASSERT_EQ(renderer.width(), 23 * k);
            ASSERT_EQ(renderer.height(), 17 * k);
            renderer.setStripRows(5);
            EXPECT_EQ(comparePictures(opaqueReduction(frame, s), renderPicture(renderer, 3),
                          "scaled-k" + std::to_string(k) + "s" + std::to_string(s)),
                "");
        }
}

// ---------------------------------------------------------------------------------
// Strips: any strip height, any order, equals one call for the whole picture.

struct StripCase {
    int scale;
    int supersample;
    bool transparent;
};

class StripTest : public testing::TestWithParam<StripCase> {};

TEST_P(StripTest, PiecesEqualTheWhole)
{
    const StripCase& c = GetParam();
    SceneParams params = sceneOfSize(37, 29, "Strip");
    params.textElevation = 0.9f; // the cell reaches below the floor
    const BoxFont font = scaledBoxFont(10, 30, 3, 28, c.scale * c.supersample);
    const PictureOptions options { c.scale, c.supersample, c.transparent };
    const Picture whole = renderPicture(params, &font, options);
    ASSERT_EQ(whole.height, 29 * c.scale);

    const int height = whole.height;
    // Strip heights that cut through the text, the floor (row height/2) and the
    // reflection, pieces asked for in both directions and one row at a time at random.
    for (const int strip : { 1, 2, 5, 13, height / 2, height / 2 + 1, height }) {
        for (const int piece : { 1, 4, 11 }) {
            PictureRenderer renderer(params, &font, options);
            renderer.setStripRows(strip);
            const std::string name = "strip" + std::to_string(strip) + "-piece" + std::to_string(piece);
            ASSERT_EQ(comparePictures(whole, renderPicture(renderer, piece, false), name + "-down"), "");
            ASSERT_EQ(comparePictures(whole, renderPicture(renderer, piece, true), name + "-up"), "");
        }
        PictureRenderer renderer(params, &font, options);
        renderer.setStripRows(strip);
        std::vector<int> order(static_cast<std::size_t>(height));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(strip)));
        Picture shuffled = whole;
        for (const int row : order)
            ASSERT_TRUE(renderer.renderRows(row, 1, shuffled.pixels.data() + static_cast<std::size_t>(row) * whole.width));
        ASSERT_EQ(comparePictures(whole, shuffled, "strip" + std::to_string(strip) + "-shuffled"), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Options, StripTest,
    testing::Values(StripCase { 1, 2, false }, StripCase { 1, 2, true }, StripCase { 2, 1, false },
        StripCase { 3, 4, true }, StripCase { 2, 8, false }, StripCase { 1, 8, true }),
    [](const testing::TestParamInfo<StripCase>& param) {
        return "k" + std::to_string(param.param.scale) + "s" + std::to_string(param.param.supersample)
            + (param.param.transparent ? "transparent" : "opaque");
    });

TEST(PictureRows, RequestsOutsideThePictureAreRefused)
{
    const BoxFont font(10, 30);
    PictureRenderer renderer(sceneOfSize(20, 10), &font, PictureOptions { 2, 2, false });
    std::vector<RgbaPixel> rows(40 * 20);
    EXPECT_TRUE(renderer.renderRows(0, 20, rows.data()));
    EXPECT_TRUE(renderer.renderRows(5, 0, rows.data()));
    EXPECT_FALSE(renderer.renderRows(-1, 1, rows.data()));
    EXPECT_FALSE(renderer.renderRows(19, 2, rows.data()));
    EXPECT_FALSE(renderer.renderRows(0, -1, rows.data()));
    EXPECT_FALSE(renderer.renderRows(std::numeric_limits<int>::max(), 1, rows.data()));
}

// ---------------------------------------------------------------------------------
// Scale.

TEST(ScaledPicture, ThreeTimesLargerReducedByThreeMatchesTheSmallOne)
{
    // Box glyphs scaled by the same factor stand on the same places at both scales; the
    // k = 3 picture differs from the k = 1 picture only where the arithmetic cannot make
    // it equal: its bands are worked out over three times as many rows (the profile is
    // sampled more finely), and each picture's pixel blocks sit half a frame pixel up
    // and left of their own pixel grid, which is a sixth of a small pixel apart after
    // the blocks of 3 x 3 are lined up as closely as whole pixels allow.
    SceneParams params = sceneOfSize(160, 60, "Glas");
    params.textElevation = 0.9f;
    const BoxFont small = scaledBoxFont(24, 40, 6, 36, 2);
    const BoxFont large = scaledBoxFont(24, 40, 6, 36, 6);
    const Picture one = renderPicture(params, &small, PictureOptions { 1, 2, false });
    const Picture three = renderPicture(params, &large, PictureOptions { 3, 2, false });
    ASSERT_EQ(three.width, 3 * one.width);

    // Small pixel (i, j) against the mean of large rows and columns 3i - 1 .. 3i + 1.
    long total = 0;
    long within = 0;
    long sumOfDifferences = 0;
    int plainColumnsChecked = 0;
    for (int i = 0; i < one.width; ++i) {
        bool plainColumn = true; // no text, rim or reflection anywhere in the column
        for (int j = 0; j < one.height && plainColumn; ++j)
            for (int dx = -1; dx <= 1; ++dx)
                plainColumn = plainColumn && one.at(std::clamp(i + dx, 0, one.width - 1), j) == one.at(0, j);
        for (int j = 0; j < one.height; ++j) {
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                int sum = 4;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += channel(three.at(std::max(3 * i + dx, 0), std::max(3 * j + dy, 0)), c);
                const int difference = std::abs(sum / 9 - channel(one.at(i, j), c));
                worst = std::max(worst, difference);
                sumOfDifferences += difference;
            }
            ++total;
            within += worst <= 24 ? 1 : 0;
            if (plainColumn && i > 0) {
                ASSERT_LE(worst, 1) << "gradient column " << i << ", row " << j;
            }
        }
        plainColumnsChecked += plainColumn ? 1 : 0;
    }
    EXPECT_GT(plainColumnsChecked, 10);
    // Sharp band and glyph edges move by a sixth of a pixel: a few pixels along them
    // differ more, the picture as a whole hardly.
    EXPECT_GE(within, total * 97 / 100);
    // (Measured: 98 % within 24 levels, a mean difference of 1.8 levels per channel.)
    EXPECT_LT(static_cast<double>(sumOfDifferences) / (3.0 * total), 2.5);

    // A flat background has nothing to move: the gradient columns are equal exactly.
    params.backgroundTop = params.backgroundBottom;
    const Picture flatOne = renderPicture(params, &small, PictureOptions { 1, 2, false });
    const Picture flatThree = renderPicture(params, &large, PictureOptions { 3, 2, false });
    for (int j = 0; j < flatOne.height; ++j) {
        ASSERT_EQ(flatOne.at(0, j), flatThree.at(0, 3 * j));
        ASSERT_EQ(flatOne.at(0, j), flatThree.at(2, 3 * j + 2));
    }
}

TEST(ScaledPicture, EmHeightGrowsWithTheFrame)
{
    // 30 points at 96 dpi: 160 pixels in the preview's frame.
    const struct {
        int scale;
        int supersample;
        std::int64_t em;
    } cases[] = { { 1, 2, 160 }, { 2, 2, 320 }, { 1, 1, 80 }, { 3, 4, 960 }, { 16, 8, 10240 } };
    for (const auto& c : cases)
        EXPECT_EQ(pictureEmHeight(30, 96, PictureOptions { c.scale, c.supersample, false }), c.em)
            << c.scale << " " << c.supersample;
    EXPECT_EQ(pictureEmHeight(30, 96, PictureOptions {}), fontEmHeight(30, 96));
    // 7 points at 72 dpi at s = 1: 14 pixels (7 * 2), 13 * 2 / 1 = 26 ... halves away from zero.
    EXPECT_EQ(pictureEmHeight(1, 27, PictureOptions { 1, 1, false }), 1);  // 54 / 72 = 0.75
    EXPECT_EQ(pictureEmHeight(1, 18, PictureOptions { 1, 1, false }), 1);  // 36 / 72 = 0.5 up
    EXPECT_EQ(pictureEmHeight(-1, 18, PictureOptions { 1, 1, false }), -1);
}

// ---------------------------------------------------------------------------------
// Transparency.

struct TransparentCase {
    int scale;
    int supersample;
};

class TransparentTest : public testing::TestWithParam<TransparentCase> {};

TEST_P(TransparentTest, GlassOpaqueBackgroundClearReflectionFading)
{
    const TransparentCase& c = GetParam();
    const int sk = c.scale * c.supersample;
    SceneParams params = sceneOfSize(120, 60, "HI");
    params.textElevation = 0.8f;
    params.reflectionFadeStep = 0.01f;
    // Glyphs 46 frame pixels wide in cells of 48 x 50 at the preview's scale.
    const BoxFont font = scaledBoxFont(48, 50, 0, 50, sk);
    const Picture clear = renderPicture(params, &font, PictureOptions { c.scale, c.supersample, true });
    const Picture opaque = renderPicture(params, &font, PictureOptions { c.scale, c.supersample, false });
    const int w = clear.width;
    const int h = clear.height;

    for (const auto& [x, y] : { std::pair { 0, 0 }, { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 } })
        EXPECT_EQ(clear.at(x, y), 0u) << "corner " << x << "," << y;

    // Every fully covered pixel is the opaque picture's pixel: rim and glass are opaque.
    // Above the floor nothing is partly transparent except at the edges of the text.
    int opaquePixels = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (alphaOf(clear.at(x, y)) == 255) {
                ++opaquePixels;
                ASSERT_EQ(clear.at(x, y), opaque.at(x, y)) << x << "," << y;
            }
    EXPECT_GT(opaquePixels, w * h / 20);

    // The middle of the first glyph's stroke: glass colour, alpha 255, at the cell's
    // middle row (its band is the same colour over the whole block there, in both).
    // The text, 48 columns wide in the preview, is centred on column 60: its first glyph
    // spans columns 36 to 59. The cell's top is 30 - 25 * 0.8 = 10 rows down.
    const int cellTop = 10 * c.scale;
    const int glyphMiddleX = 48 * c.scale;
    const RgbaPixel middle = clear.at(glyphMiddleX, cellTop + 10 * c.scale);
    EXPECT_EQ(alphaOf(middle), 255);
    EXPECT_NE(middle & kChannelMask, opaque.at(0, cellTop + 10 * c.scale) & kChannelMask) << "not the gradient";

    // Below the floor, down the middle of the glyph: the reflection's alpha falls with
    // distance from the floor, from nearly opaque to gone; its colours are the bands'.
    int previous = 256;
    int first = -1;
    for (int y = h / 2 + 1; y < h; ++y) {
        const int alpha = alphaOf(clear.at(glyphMiddleX, y));
        EXPECT_LE(alpha, previous) << "row " << y;
        previous = alpha;
        if (first < 0)
            first = alpha;
    }
    EXPECT_GT(first, 200);
    EXPECT_LT(first, 255);
    EXPECT_LT(previous, first);
}

INSTANTIATE_TEST_SUITE_P(Options, TransparentTest,
    testing::Values(TransparentCase { 1, 2 }, TransparentCase { 2, 1 }, TransparentCase { 1, 4 },
        TransparentCase { 2, 8 }),
    [](const testing::TestParamInfo<TransparentCase>& param) {
        return "k" + std::to_string(param.param.scale) + "s" + std::to_string(param.param.supersample);
    });

// No dark fringe: every output pixel's straight colour lies within the colours of the
// drawn frame pixels of its block (a premultiplied colour taken as straight would lie
// below them), and its alpha is their share of the block.
TEST(TransparentPicture, EdgesCarryPartialAlphaAndNoFringe)
{
    for (const int s : { 2, 4, 8 }) {
        SCOPED_TRACE(s);
        SceneParams params = sceneOfSize(50, 30, "Abcdef");
        params.textColor = 0x30C0F0;
        params.textElevation = 0.9f;
        const FrameLayout layout = scaledLayout(params, 1, s, true);
        // Glyph edges on odd frame columns, so that the blocks cut through them.
        const BoxFont font(11 * s / 2 + 1, 20 * s / 2 + 1, 3, 20 * s / 2 - 1);
        Layer frame;
        RenderScratch scratch;
        ASSERT_TRUE(renderFrameOf(frame, scratch, params, &font, layout));
        const Picture picture = renderPicture(params, &font, PictureOptions { 1, s, true });
        int partial = 0;
        for (int j = 0; j < picture.height; ++j)
            for (int i = 0; i < picture.width; ++i) {
                int low[3] = { 255, 255, 255 };
                int high[3] = { 0, 0, 0 };
                int alphaSum = 0;
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx) {
                        const PackedColor p = frame.pixel(std::max(s * i - s / 2 + dx, 0), std::max(s * j - s / 2 + dy, 0));
                        const int a = channel(p, 3);
                        alphaSum += a;
                        if (a == 0)
                            continue;
                        for (int c = 0; c < 3; ++c) {
                            // The straight colour of a premultiplied frame pixel, within
                            // the rounding of its 8 bits.
                            const double straight = channel(p, c) * 255.0 / a;
                            low[c] = std::min(low[c], static_cast<int>(std::floor(straight - 255.0 / a)));
                            high[c] = std::max(high[c], static_cast<int>(std::ceil(straight + 255.0 / a)));
                        }
                    }
                const RgbaPixel out = picture.at(i, j);
                ASSERT_EQ(alphaOf(out), (alphaSum + s * s / 2) / (s * s)) << i << "," << j;
                if (alphaOf(out) == 0) {
                    ASSERT_EQ(out, 0u) << i << "," << j;
                    continue;
                }
                if (alphaOf(out) < 255 && j < picture.height / 2)
                    ++partial;
                for (int c = 0; c < 3; ++c) {
                    ASSERT_GE(channel(out, c), low[c]) << i << "," << j << " channel " << c;
                    ASSERT_LE(channel(out, c), high[c]) << i << "," << j << " channel " << c;
                }
            }
        EXPECT_GT(partial, 20) << "the glyph edges should be partly transparent";
    }
}

// ---------------------------------------------------------------------------------
// Hostile values and sizes.

struct HostileCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    PictureOptions options;
    int advance = 40;
    int cellHeight = 100;
    bool usable = true;
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostilePictureTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePictureTest, FinishesWithoutHarm)
{
    const HostileCase& c = GetParam();
    SceneParams params = sceneOfSize(60, 20);
    c.change(params);
    const BoxFont font(c.advance, c.cellHeight);
    PictureRenderer renderer(params, &font, c.options);
    if (!c.usable) {
        EXPECT_EQ(renderer.width(), 0);
        EXPECT_EQ(renderer.height(), 0);
        RgbaPixel pixel = 0;
        EXPECT_FALSE(renderer.renderRows(0, 1, &pixel));
        return;
    }
    ASSERT_GT(renderer.width(), 0);
    const Picture picture = renderPicture(renderer, 3);
    // Straight colours: no channel above zero where alpha is zero; opaque pictures opaque.
    for (const RgbaPixel p : picture.pixels) {
        if (!c.options.transparent) {
            ASSERT_EQ(alphaOf(p), 255);
        } else if (alphaOf(p) == 0) {
            ASSERT_EQ(p, 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HostilePictureTest,
    testing::Values(HostileCase { "scaleZero", [](SceneParams&) {}, { 0, 2, false }, 40, 100, false },
        HostileCase { "scaleTooLarge", [](SceneParams&) {}, { 17, 2, false }, 40, 100, false },
        HostileCase { "supersampleThree", [](SceneParams&) {}, { 1, 3, false }, 40, 100, false },
        HostileCase { "supersampleSixteen", [](SceneParams&) {}, { 1, 16, false }, 40, 100, false },
        HostileCase { "zeroSize", [](SceneParams& p) { p.width = 0; }, { 1, 2, false }, 40, 100, false },
        HostileCase { "negativeSize", [](SceneParams& p) { p.height = std::numeric_limits<int>::min(); },
            { 1, 2, false }, 40, 100, false },
        HostileCase { "pictureTooWide", [](SceneParams& p) { p.width = kMaxPictureSide / 4 + 1; }, { 4, 1, false },
            40, 100, false },
        HostileCase { "hugeSize",
            [](SceneParams& p) {
                p.width = std::numeric_limits<int>::max();
                p.height = std::numeric_limits<int>::max();
            },
            { 16, 8, false }, 40, 100, false },
        HostileCase { "elevationNaN", [](SceneParams& p) { p.textElevation = kNaN; }, { 2, 4, true } },
        HostileCase { "elevationHuge", [](SceneParams& p) { p.textElevation = -1e30f; }, { 3, 2, false } },
        HostileCase { "fadeNaN", [](SceneParams& p) { p.reflectionFadeStep = kNaN; }, { 2, 2, true } },
        HostileCase { "fadeNegative", [](SceneParams& p) { p.reflectionFadeStep = -1.0f; }, { 2, 2, true } },
        HostileCase { "fadeHuge", [](SceneParams& p) { p.reflectionFadeStep = 1e38f; }, { 1, 8, true } },
        HostileCase { "tallFont", [](SceneParams&) {}, { 2, 4, true }, 40, 1'000'000 },
        HostileCase { "tallestFont", [](SceneParams& p) { p.textElevation = 0.5f; }, { 4, 8, false },
            std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        HostileCase { "tallFontTiny", [](SceneParams& p) { p.width = p.height = 1; }, { 1, 1, true }, 3,
            std::numeric_limits<int>::max() }),
    [](const testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// ---------------------------------------------------------------------------------
// Memory.

TEST(PictureMemory, AnyAllocationThatFailsIsAFailedRequestNotAWrongPicture)
{
    // The k-th allocation of a request fails, for every k until a request needs no
    // more: the row tables, the strip, the column sums, the masks in turn. The request
    // then says so; the same renderer's next request with memory to spare is whole.
    SceneParams params = sceneOfSize(40, 24, "Ab");
    params.textElevation = 0.9f;
    const BoxFont font(24, 60, 6, 54);
    for (const bool transparent : { false, true }) {
        const PictureOptions options { 2, 2, transparent };
        const Picture expected = renderPicture(params, &font, options);
        int failures = 0;
        for (int k = 1; k < 100; ++k) {
            SCOPED_TRACE(testing::Message() << "allocation " << k << (transparent ? ", transparent" : ""));
            PictureRenderer renderer(params, &font, options);
            renderer.setStripRows(10);
            Picture actual = expected;
            std::fill(actual.pixels.begin(), actual.pixels.end(), 0xDEADBEEFu);
            bool complete = false;
            bool failed = false;
            {
                const FailingAllocation failing(k);
                complete = renderer.renderRows(0, actual.height, actual.pixels.data());
                failed = failing.triggered();
            }
            if (!failed) {
                EXPECT_TRUE(complete);
                EXPECT_EQ(comparePictures(expected, actual, "allocation-none-failed"), "");
                break;
            }
            ++failures;
            EXPECT_FALSE(complete);
            ASSERT_TRUE(renderer.renderRows(0, actual.height, actual.pixels.data()));
            EXPECT_EQ(comparePictures(expected, actual, "allocation-after-failure"), "");
        }
        // Row tables, strip, sums, first block and mask at least.
        EXPECT_GE(failures, 6);
    }
}

TEST(PictureMemory, TallPictureInStripsStaysWithinTheWidthsBound)
{
    // 512 x 32768 output rows at s = 2: a frame of 1024 x 65536 pixels, 256 MiB whole.
    SceneParams params = sceneOfSize(32, 2048, "Hoch");
    const BoxFont font(16 * 16, 60 * 16, 8 * 16, 52 * 16);
    PictureRenderer renderer(params, &font, PictureOptions { 16, 2, true });
    ASSERT_EQ(renderer.height(), kMaxPictureSide);
    const std::size_t frameBytes = std::size_t { 1024 } * 65536 * 4;
    std::vector<RgbaPixel> rows(static_cast<std::size_t>(renderer.width()) * 64);
    std::size_t peak = 0;
    // Top-down, then a few rows far apart in the other direction.
    for (int y = 0; y < renderer.height(); y += 64) {
        ASSERT_TRUE(renderer.renderRows(y, 64, rows.data()));
        peak = std::max(peak, renderer.workingBytes());
    }
    for (const int y : { 32767, 20000, 16383, 3, 0 }) {
        ASSERT_TRUE(renderer.renderRows(y, 1, rows.data()));
        peak = std::max(peak, renderer.workingBytes());
    }
    // The strip (about 1 MiB of frame rows), the mask and column sums of one strip, and
    // row tables of a few words per frame row.
    const std::size_t bound = (std::size_t { 3 } << 20) + 16 * std::size_t { 65536 };
    EXPECT_LE(peak, bound);
    EXPECT_LT(peak, frameBytes / 32);
    EXPECT_GT(peak, std::size_t { 1 } << 20) << "the strip itself";

    // The widest frame: 8192 output columns at s = 4 are 32768 frame columns. A few
    // strips of it stay near the strip's size too.
    SceneParams wide = sceneOfSize(2048, 4, "Breit");
    PictureRenderer wideRenderer(wide, &font, PictureOptions { 4, 4, false });
    std::vector<RgbaPixel> wideRows(static_cast<std::size_t>(wideRenderer.width()) * 4);
    for (const int y : { 0, 7, 15 })
        ASSERT_TRUE(wideRenderer.renderRows(y, 1, wideRows.data()));
    EXPECT_LE(wideRenderer.workingBytes(), std::size_t { 8 } << 20);
}

// The process's peak resident size in bytes (VmHWM), 0 where it cannot be read.
std::size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return static_cast<std::size_t>(std::strtoull(line.c_str() + 6, nullptr, 10)) * 1024;
    return 0;
}

// Starts the peak anew at the current resident size; false where the system cannot.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

TEST(PictureMemory, LargestExportRunsInAQuarterGigabyte)
{
    // 8192 x 8192 at s = 4: a frame of 32768 x 32768 pixels, 4 GiB whole. With the real
    // font at the picture's em height where it can be built.
    const SceneParams params = sceneOfSize(2048, 2048);
    const PictureOptions options { 4, 4, false };
    std::unique_ptr<SceneFont> font
        = buildSceneFont(params.fontName, params.fontStyle, pictureEmHeight(params.fontSize, 96, options));
    if (!font)
        font = std::make_unique<BoxFont>(1200, 1800, 300, 1500);
    const bool reset = resetPeakResident();
    const std::size_t before = peakResidentBytes();
    PictureRenderer renderer(params, font.get(), options);
    ASSERT_EQ(renderer.width(), 8192);
    ASSERT_EQ(renderer.height(), 8192);
    std::vector<RgbaPixel> rows(std::size_t { 8192 } * 64);
    std::uint64_t nonGradient = 0;
    for (int y = 0; y < renderer.height(); y += 64) {
        ASSERT_TRUE(renderer.renderRows(y, 64, rows.data()));
        for (std::size_t i = 0; i < rows.size(); i += 97)
            nonGradient += rows[i] != rows[i - i % 8192] ? 1 : 0;
    }
    EXPECT_GT(nonGradient, 1000u) << "the text is in the picture";
    EXPECT_LE(renderer.workingBytes(), std::size_t { 16 } << 20);
    const std::size_t peak = peakResidentBytes();
    if (peak == 0 || !reset)
        GTEST_SKIP() << "the peak resident size of this test alone cannot be read here";
    // What the export added to the process: the renderer, the font's glyphs, the rows.
    EXPECT_LE(peak - std::min(peak, before), std::size_t { 64 } << 20) << "bytes the export added at its peak";
    // The whole process, where nothing before this test kept memory (each test runs in a
    // process of its own under ctest; earlier tests of the same process, or a sanitizer's
    // quarantine, may keep freed memory resident).
    if (before < (std::size_t { 64 } << 20)) {
        EXPECT_LE(peak, std::size_t { 256 } << 20) << "peak resident bytes";
    }
}

} // namespace
} // namespace lumivex
