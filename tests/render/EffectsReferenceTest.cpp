// The composition with effects against the per-pixel reference (tests/support/
// EffectsReference.h): whole frames and frames composed in strips, on a table of named
// scenes and on random ones. On a difference the expected, actual and difference images
// are written next to the test's output.
#include "pictures/BackgroundPicture.h"
#include "pictures/PictureFile.h"
#include "effects/Effects.h"
#include "render/RenderFrame.h"
#include "core/SceneParams.h"
#include "tests/support/BoxFont.h"
#include "tests/support/EffectsReference.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace lumivex {
namespace {

// A small picture to cover the frame with: a pattern of colours, with alpha or without.
std::shared_ptr<const DecodedPicture> patternPicture(int w, int h, bool alpha)
{
    auto d = std::make_shared<DecodedPicture>();
    d->width = w;
    d->height = h;
    d->hasAlpha = alpha;
    d->pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = alpha ? static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) : 255u;
            d->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)]
                = static_cast<std::uint32_t>((x * 13) & 0xFF) | (static_cast<std::uint32_t>((y * 7 + 40) & 0xFF) << 8)
                | (0x80u << 16) | (a << 24);
        }
    return d;
}

// The blurs the reference shares with the effects, against plain window means: each
// value the mean of the 2r + 1 values of its window, those beyond the plane 0.
TEST(EffectsBuildingBlocks, BoxBlurIsThreeWindowMeansAcrossAndDown)
{
    std::mt19937 rng(5);
    std::vector<float> line;
    for (double sigma : { 0.5, 1.0, 2.5, 7.0 }) {
        SCOPED_TRACE(sigma);
        const BoxPasses passes = boxPassesFor(sigma);
        constexpr int w = 23;
        constexpr int h = 17;
        std::vector<float> plane(w * h);
        for (float& v : plane)
            v = rng() % 3 == 0 ? static_cast<float>(rng() % 256) : 0.0f;
        std::vector<double> expected(plane.begin(), plane.end());
        auto at = [&](const std::vector<double>& v, int x, int y) {
            return x < 0 || y < 0 || x >= w || y >= h ? 0.0 : v[static_cast<std::size_t>(y * w + x)];
        };
        for (int across = 1; across >= 0; --across)
            for (int r : passes.radius) {
                std::vector<double> next(expected.size());
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        double sum = 0.0;
                        for (int d = -r; d <= r; ++d)
                            sum += across ? at(expected, x + d, y) : at(expected, x, y + d);
                        next[static_cast<std::size_t>(y * w + x)] = sum / (2 * r + 1);
                    }
                expected = next;
            }
        boxBlur(plane.data(), w, w, h, passes, line);
        for (std::size_t i = 0; i < plane.size(); ++i)
            ASSERT_NEAR(plane[i], expected[i], 1e-3) << i;
    }
}

// The softening: row j's window reaches R(j) = round(radius * j / (rampRows - 1)) pixels
// each way, twice across and then twice down, as a mean over 2R(j) + 1 values.
TEST(EffectsBuildingBlocks, SoftenRowsIsTwoGrowingWindowMeansAcrossAndDown)
{
    std::mt19937 rng(6);
    constexpr int w = 19;
    for (const auto& [rows, blurRadius, rampRows] : { std::tuple { 14, 4, 14 }, std::tuple { 9, 7, 20 }, std::tuple { 5, 1, 5 } }) {
        // Plain copies: the lambdas below capture them.
        const int h = rows;
        const int radius = blurRadius;
        const int ramp = rampRows;
        SCOPED_TRACE(testing::Message() << h << " rows, radius " << radius << ", ramp " << ramp);
        std::vector<float> plane(static_cast<std::size_t>(4 * w * h));
        for (float& v : plane)
            v = rng() % 4 == 0 ? static_cast<float>(rng() % 256) : 0.0f;
        std::vector<double> expected(plane.begin(), plane.end());
        auto reach = [&](int j) { return static_cast<int>(std::lround(static_cast<double>(radius) * j / (ramp - 1))); };
        auto at = [&](const std::vector<double>& v, int x, int y, int c) {
            return x < 0 || y < 0 || x >= w || y >= h ? 0.0 : v[static_cast<std::size_t>(4 * (y * w + x) + c)];
        };
        for (int across : { 1, 1, 0, 0 }) {
            std::vector<double> next(expected);
            for (int y = 0; y < h; ++y) {
                const int r = reach(y);
                for (int x = 0; x < w && r > 0; ++x)
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0.0;
                        for (int d = -r; d <= r; ++d)
                            sum += across ? at(expected, x + d, y, c) : at(expected, x, y + d, c);
                        next[static_cast<std::size_t>(4 * (y * w + x) + c)] = sum / (2 * r + 1);
                    }
            }
            expected = next;
        }
        std::vector<double> sums;
        softenRows(plane.data(), w, h, radius, ramp, sums);
        for (std::size_t i = 0; i < plane.size(); ++i)
            ASSERT_NEAR(plane[i], expected[i], 1e-3) << i;
    }
}

enum class Backdrop { Gradient, Picture, PictureWithAlpha };

// The frame through the fast path twice, as a whole (after another render on the same
// scratch) and in strips of `stripRows` rows, each compared with the reference.
void expectFastPathMatches(const SceneParams& params, const SceneFont& font, const FrameLayout& layout,
    Backdrop backdrop, int stripRows, const std::string& name)
{
    ASSERT_GT(layout.width, 0) << name;
    std::unique_ptr<CoverPicture> cover;
    ReferencePicture picture;
    const int s = std::max(layout.pictureScale, 1);
    if (backdrop != Backdrop::Gradient) {
        // A picture of another aspect than the frame's, through the cover scaling.
        const int pw = layout.width / s;
        const int ph = layout.height / s;
        cover = std::make_unique<CoverPicture>(
            patternPicture(pw / 2 + 3, ph / 3 + 2, backdrop == Backdrop::PictureWithAlpha), pw, ph);
        picture = readBackground(*cover, pw, ph);
        ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph)) << name;
    }
    const Layer expected = renderEffectsReference(params, &font, layout, cover ? &picture : nullptr);
    ASSERT_TRUE(expected.valid()) << name;

    Layer frame;
    RenderScratch scratch;
    SceneParams other = params;
    other.text = "xyz";
    other.shadowOffsetX = -other.shadowOffsetX;
    ASSERT_TRUE(renderFrameOf(frame, scratch, other, &font, layout));
    ASSERT_TRUE(renderFrameOf(frame, scratch, params, &font, layout, cover.get()));
    EXPECT_EQ(compareFrames(expected, frame, name), "");

    Layer strips;
    ASSERT_TRUE(strips.create(layout.width, layout.height));
    RenderScratch stripScratch;
    ASSERT_TRUE(prepareFrame(stripScratch, params, &font, layout));
    for (int y = 0; y < layout.height; y += stripRows)
        ASSERT_TRUE(composeFrameRows(stripScratch, params, &font, y, std::min(y + stripRows, layout.height), strips.row(y),
            static_cast<std::size_t>(layout.width), false, nullptr, cover.get()));
    EXPECT_EQ(compareFrames(expected, strips, name + "-strips"), "");
}

struct EffectScene {
    const char* name;
    std::function<void(SceneParams&)> change;
    int scale = 0; // 0: the preview's frame; else a picture's at this scale k ...
    int supersample = 2; // ... and this supersampling s
    bool transparent = false;
    Backdrop backdrop = Backdrop::Gradient;
    // The box font's cell at the preview's scale (20 wide, the glyph from row 4 to 4 rows
    // above its end), scaled with the frame.
    int cellHeight = 40;
};

void PrintTo(const EffectScene& c, std::ostream* os)
{
    *os << c.name;
}

void allEffects(SceneParams& p)
{
    p.outlineWidth = 2;
    p.outlineColor = 0x20E020;
    p.shadowOpacity = 70;
    p.shadowBlur = 4;
    p.shadowOffsetX = 3;
    p.shadowOffsetY = 4;
    p.shadowColor = 0x401010;
    p.reflectionSoftening = 6;
}

void sharpEffects(SceneParams& p)
{
    allEffects(p);
    p.reflectionSoftening = 0;
}

class EffectSceneTest : public testing::TestWithParam<EffectScene> {};

TEST_P(EffectSceneTest, FastPathMatchesTheReference)
{
    const EffectScene& c = GetParam();
    SceneParams p;
    p.width = 100;
    p.height = 64;
    p.text = "abc";
    c.change(p);
    const FrameLayout layout = c.scale == 0 && !c.transparent ? previewLayout(p)
                                                              : scaledLayout(p, std::max(c.scale, 1), c.supersample, c.transparent);
    const int f = std::max(layout.pixelScale / 2, 1);
    const BoxFont font(20 * f, c.cellHeight * f, 4 * f, (c.cellHeight - 4) * f);
    expectFastPathMatches(p, font, layout, c.backdrop, 7, std::string("effects-") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Scenes, EffectSceneTest,
    testing::Values(EffectScene { "outline", [](SceneParams& p) { p.outlineWidth = 3; } },
        // Beyond the radius where the disc is put together row by row.
        EffectScene { "wideOutline", [](SceneParams& p) { p.outlineWidth = 13; } },
        EffectScene { "sharpShadow",
            [](SceneParams& p) {
                p.shadowOpacity = 100;
                p.shadowBlur = 0;
                p.shadowOffsetX = 7;
                p.shadowOffsetY = 5;
            } },
        EffectScene { "blurredShadow",
            [](SceneParams& p) {
                p.shadowOpacity = 60;
                p.shadowBlur = 6;
                p.shadowOffsetX = -4;
                p.shadowOffsetY = 9;
                p.shadowColor = 0x0000C0;
            } },
        // Glyphs beyond the frame's sides and top cast their shadow and outline into it.
        EffectScene { "fromBeyondTheEdges",
            [](SceneParams& p) {
                p.text = "abcdefghij";
                p.textElevation = 2.0f;
                p.outlineWidth = 2;
                p.shadowOpacity = 100;
                p.shadowBlur = 3;
                p.shadowOffsetX = 12;
                p.shadowOffsetY = 30;
            } },
        EffectScene { "softening", [](SceneParams& p) { p.reflectionSoftening = 8; } },
        EffectScene { "softeningHighText",
            [](SceneParams& p) {
                p.reflectionSoftening = 5;
                p.textElevation = 1.2f;
                p.reflectionFadeStep = 0.02f;
            } },
        EffectScene { "allTogether", allEffects },
        EffectScene { "allSharp", sharpEffects },
        EffectScene { "transparent", allEffects, 1, 2, true },
        EffectScene { "transparentSharp", sharpEffects, 1, 2, true },
        EffectScene { "scaled3x", allEffects, 3, 2 },
        EffectScene { "supersampled4", allEffects, 1, 4 },
        EffectScene { "supersampled1", sharpEffects, 2, 1 },
        EffectScene { "transparentScaled", allEffects, 2, 4, true },
        EffectScene { "picture", sharpEffects, 1, 2, false, Backdrop::Picture },
        EffectScene { "pictureWithAlpha", sharpEffects, 1, 2, false, Backdrop::PictureWithAlpha },
        EffectScene { "pictureSoftened", allEffects, 2, 2, false, Backdrop::PictureWithAlpha },
        // Ties leave every other lower band row unpainted (an odd cell): black rows;
        // over a black bottom, the key colour, they show no text, and the outline shows
        // in its place, sharp or softened.
        EffectScene { "unpaintedRows",
            [](SceneParams& p) {
                sharpEffects(p);
                p.textElevation = 1.0f;
            },
            0, 2, false, Backdrop::Gradient, 41 },
        EffectScene { "unpaintedRowsOverBlack",
            [](SceneParams& p) {
                sharpEffects(p);
                p.backgroundBottom = 0;
                p.textElevation = 1.0f;
            },
            0, 2, false, Backdrop::Gradient, 41 },
        EffectScene { "unpaintedRowsOverBlackSoftened",
            [](SceneParams& p) {
                allEffects(p);
                p.backgroundBottom = 0;
                p.textElevation = 1.0f;
            },
            0, 2, false, Backdrop::Gradient, 41 },
        // The band of the key colour shows no glass: the outline covers the glyphs.
        EffectScene { "bandEqualsBottom",
            [](SceneParams& p) {
                sharpEffects(p);
                p.textColor = 0x707070;
                p.brightnessUp = 0.0f;
            } },
        EffectScene { "noText",
            [](SceneParams& p) {
                allEffects(p);
                p.text.clear();
            } },
        // Mirrored rows of the key colour show no text; with no outline under them the
        // softened reflection takes nothing there, whatever colour the outline would have.
        EffectScene { "softenedKeyRowsWithoutOutline",
            [](SceneParams& p) {
                p.backgroundTop = 0;
                p.backgroundBottom = 0;
                p.textColor = 0;
                p.reflectionSoftening = 4;
                p.shadowOpacity = 80;
                p.shadowOffsetY = 12;
            } },
        // The rim and every effect follow every line.
        EffectScene { "twoLines",
            [](SceneParams& p) {
                allEffects(p);
                p.text = "ab\nc";
                p.textElevation = 0.3f;
                p.reflectionFadeStep = 0.003f;
            },
            0, 2, false, Backdrop::Gradient, 20 },
        EffectScene { "tightLinesScaledRight",
            [](SceneParams& p) {
                allEffects(p);
                p.text = "a\nbcd\n\nef";
                p.lineSpacing = 0.6f;
                p.textAlignment = 2;
                p.textElevation = 0.5f;
            },
            2, 2, false, Backdrop::PictureWithAlpha, 14 },
        EffectScene { "linesTransparentLeft",
            [](SceneParams& p) {
                sharpEffects(p);
                p.text = "abc\nd";
                p.textAlignment = 0;
                p.lineSpacing = 1.4f;
                p.textElevation = 0.4f;
            },
            1, 2, true, Backdrop::Gradient, 18 }),
    [](const testing::TestParamInfo<EffectScene>& param) { return param.param.name; });

// Random scenes at small sizes and scales: effects, colours, elevations, fades, layouts
// and backdrops drawn from a fixed seed, strips of random height.
TEST(RandomEffectScenes, FastPathMatchesTheReference)
{
    std::mt19937 rng(20240611);
    std::mt19937 lineRng(20261213);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto real = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
    const PackedColor palette[] = { 0, 0x707070, 0xFFFFFF, 0x202090, 0x20E020 };
    auto colour = [&] {
        if (pick(0, 2) == 0)
            return palette[static_cast<std::size_t>(pick(0, static_cast<int>(std::size(palette)) - 1))];
        return static_cast<PackedColor>(rng()) & 0xFFFFFFu;
    };
    for (int round = 0; round < 120; ++round) {
        SceneParams p;
        p.width = pick(1, 48);
        p.height = pick(1, 36);
        p.text = std::string(static_cast<std::size_t>(pick(0, 4)), 'x');
        // Several lines from a generator of their own, so that the scenes above stay.
        if (std::uniform_int_distribution<int>(0, 3)(lineRng) == 0) {
            p.text += '\n' + std::string(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 3)(lineRng)), 'x');
            p.textAlignment = std::uniform_int_distribution<int>(0, 2)(lineRng);
            p.lineSpacing = std::uniform_real_distribution<float>(0.3f, 2.0f)(lineRng);
        }
        p.backgroundTop = colour();
        p.backgroundBottom = colour();
        p.textColor = pick(0, 5) == 0 ? p.backgroundBottom : colour();
        p.textElevation = real(-0.3f, 2.5f);
        p.reflectionFadeStep = pick(0, 3) == 0 ? real(-0.05f, 0.3f) : real(0.001f, 0.04f);
        const int layoutKind = pick(0, 3);
        const int k = layoutKind == 0 ? 1 : pick(1, 2);
        const int s = layoutKind == 0 ? 2 : std::vector<int> { 1, 2, 4 }[static_cast<std::size_t>(pick(0, 2))];
        const bool transparent = layoutKind == 3;
        const FrameLayout layout = layoutKind == 0 ? previewLayout(p) : scaledLayout(p, k, s, transparent);
        const int f = std::max(layout.pixelScale / 2, 1);
        p.outlineWidth = pick(0, 2) == 0 ? 0 : pick(1, std::max(1, 10 / layout.pixelScale));
        p.outlineColor = colour();
        p.shadowOpacity = pick(0, 2) == 0 ? 0 : pick(1, 100);
        p.shadowBlur = pick(0, 7);
        p.shadowOffsetX = pick(-12, 12);
        p.shadowOffsetY = pick(-12, 12);
        p.shadowColor = colour();
        p.reflectionSoftening = pick(0, 2) == 0 ? pick(1, 10) : 0;
        if (!hasEffects(p))
            p.outlineWidth = 1;
        const int cell = pick(6, 40) * f;
        const int glyphTop = pick(0, cell / 2);
        const BoxFont font(pick(3, 14) * f, cell, glyphTop, pick(glyphTop + 1, cell));
        const Backdrop backdrop = transparent || pick(0, 2) != 0
            ? Backdrop::Gradient
            : (pick(0, 1) ? Backdrop::Picture : Backdrop::PictureWithAlpha);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << p.width << "x" << p.height << " k " << k
                                        << " s " << s << (transparent ? " transparent" : "") << ", text \""
                                        << p.text << "\", elevation " << p.textElevation << ", outline "
                                        << p.outlineWidth << ", shadow " << p.shadowOpacity << "/" << p.shadowBlur
                                        << " at " << p.shadowOffsetX << "," << p.shadowOffsetY << ", softening "
                                        << p.reflectionSoftening);
        expectFastPathMatches(p, font, layout, backdrop, pick(1, 20), "randomEffects-" + std::to_string(round));
        if (HasFailure())
            break;
    }
}

} // namespace
} // namespace lumivex

