// The vector picture rasterised by librsvg (SVG) and poppler (PDF) against the render
// pass's own picture at the same factor with smoothing 2 and the same font: at most 2
// levels of mean difference per channel and at least 98 % of the pixels within 24 levels,
// over a table of scenes. On a mismatch the expected, actual and difference images are
// written beside the test.

#include "VectorTestSupport.h"

#include "tests/support/FrameDiff.h"

#include <functional>
#include <iostream>
#include <tuple>

namespace lumivex::test {
namespace {

// Compares the vector output with the raster pass for every scene in `kCases`, in both formats.
// Each case edits default `SceneParams`, then sets the factor, the transparency and an optional
// background picture on the request, and builds the font at the case factor. `rasterPicture` gives
// the expected pixels, and `rasterised` turns the vector bytes into a PNG of width and height
// times the factor. `compareWithin` judges the pair and fills `Closeness`, which is printed
// whether the comparison passed or failed. `Background` selects the scene's own gradient, or one
// of two generated pictures of different size.
enum class Background { Gradient, SmallPicture, LargePicture };

struct RenderCase {
    const char* name;
    std::function<void(SceneParams&)> change;
    int factor = 1;
    bool transparent = false;
    Background background = Background::Gradient;
};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// This turns on outline, shadow and reflection softening together; `outlineAndShadow` then
// switches the softening back off.
void everyEffect(SceneParams& p)
{
    p.outlineWidth = 3;
    p.outlineColor = 0xFFC000; // blue-ish: red 00, green C0, blue FF
    p.shadowOpacity = 60;
    p.shadowBlur = 8;
    p.shadowOffsetX = 6;
    p.shadowOffsetY = 6;
    p.reflectionSoftening = 12;
}

void outlineAndShadow(SceneParams& p)
{
    everyEffect(p);
    p.reflectionSoftening = 0;
}

void threeLines(SceneParams& p, TextAlignment alignment)
{
    p.text = "Lumivex\nGlas und Licht\nSpiegel";
    p.height = 360;
    p.fontSize = 16;
    p.textAlignment = static_cast<std::int32_t>(alignment);
}

// A picture with smooth ramps, hard-edged squares and (when asked) a translucent band, so
// that both its placement and its smoothing show.
std::shared_ptr<const DecodedPicture> testPicture(int width, int height, bool alpha)
{
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = width;
    picture->height = height;
    picture->hasAlpha = alpha;
    picture->pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red ramps from 0 to 255 across the width; `max(..., 1)` keeps a one-pixel-wide
            // picture from dividing by zero. With width 80, x = 79 gives 255.
            const std::uint32_t r = static_cast<std::uint32_t>(255 * x / std::max(width - 1, 1));
            const std::uint32_t g = static_cast<std::uint32_t>(255 * y / std::max(height - 1, 1));
            // This makes a checkerboard of 8 columns by 4 rows; with width 80, x = 10 falls in
            // column 1.
            const bool square = ((x * 8 / width) + (y * 4 / height)) % 2 == 0;
            const std::uint32_t b = square ? 200u : 40u;
            // Only when alpha is asked for does the lower half, below `height / 2`, become half
            // transparent.
            const std::uint32_t a = alpha && y > height / 2 ? 128u : 255u;
            // Shifts bind tighter than `|`, so the pixel is red in the low byte, then green, blue
            // and alpha in the top byte, stored row by row.
            picture->pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]
                = r | g << 8 | b << 16 | a << 24;
        }
    return picture;
}

// The `_k4` entries render at factor 4, so the picture is four times wider and taller.
const RenderCase kCases[] = {
    { "default", [](SceneParams&) {} },
    { "default_k4", [](SceneParams&) {}, 4 },
    { "every_effect", everyEffect },
    { "every_effect_k4", everyEffect, 4 },
    { "outline_and_shadow", outlineAndShadow },
    { "outline_and_shadow_k4", outlineAndShadow, 4 },
    { "outline", [](SceneParams& p) { p.outlineWidth = 4; p.outlineColor = 0x30E0F0; } },
    { "shadow", [](SceneParams& p) { p.shadowOpacity = 80; p.shadowBlur = 4; p.shadowOffsetX = -5; p.shadowOffsetY = 9; } },
    { "softened_reflection", [](SceneParams& p) { p.reflectionSoftening = 20; } },
    { "softened_reflection_k4", [](SceneParams& p) { p.reflectionSoftening = 20; }, 4 },
    { "transparent", [](SceneParams&) {}, 1, true },
    { "transparent_k4", [](SceneParams&) {}, 4, true },
    { "transparent_every_effect", everyEffect, 1, true },
    { "transparent_outline_and_shadow", outlineAndShadow, 1, true },
    { "picture_growing", [](SceneParams&) {}, 1, false, Background::SmallPicture },
    { "picture_growing_k4", [](SceneParams&) {}, 4, false, Background::SmallPicture },
    { "picture_shrinking", [](SceneParams&) {}, 1, false, Background::LargePicture },
    { "picture_outline_and_shadow", outlineAndShadow, 1, false, Background::SmallPicture },
    { "three_lines_left", [](SceneParams& p) { threeLines(p, TextAlignment::Left); } },
    { "three_lines_centre", [](SceneParams& p) { threeLines(p, TextAlignment::Centre); } },
    { "three_lines_right", [](SceneParams& p) { threeLines(p, TextAlignment::Right); } },
    { "three_lines_right_k4", [](SceneParams& p) { threeLines(p, TextAlignment::Right); }, 4 },
    { "right_to_left", [](SceneParams& p) { p.text = "\u05E9\u05DC\u05D5\u05DD \u05D0\u05D5\u05E8 \u0645\u0631\u062D\u0628\u0627"; } },
    { "underline_strike_out", [](SceneParams& p) { p.fontStyle = FontStyleUnderline | FontStyleStrikeOut; p.text = "Glas Licht"; } },
    { "colours_and_key_rows", [](SceneParams& p) {
         p.textColor = 0x20A0E0;
         p.backgroundTop = 0x102040;
         p.backgroundBottom = 0x000000;
         p.brightnessUp = 0.9f;
         p.reflectionFadeStep = 0.02f;
     } },
};

class VectorRenderTest : public testing::TestWithParam<std::tuple<RenderCase, VectorFormat>> {};

TEST_P(VectorRenderTest, RasterisedMatchesThePicture)
{
    const auto& [c, format] = GetParam();
    SceneParams params;
    c.change(params);
    VectorRequest request;
    request.factor = c.factor;
    request.transparent = c.transparent;
    // The small picture is 80 by 30 with a translucent band; the large one is 1300 by 420 and
    // opaque.
    if (c.background == Background::SmallPicture)
        request.background = testPicture(80, 30, true);
    else if (c.background == Background::LargePicture)
        request.background = testPicture(1300, 420, false);
    const std::unique_ptr<SceneFont> font = vectorFont(params, c.factor);
    ASSERT_TRUE(font);

    // The expected pixels use the same params, font and request as the vector file, so only the
    // renderer differs.
    const std::vector<std::uint32_t> expected = rasterPicture(params, *font, request);
    const std::string bytes = vectorBytes(format, params, *font, request);
    // An empty file would leave nothing to rasterise, so the test stops here.
    ASSERT_FALSE(bytes.empty());
    TempFolder folder;
    const int width = params.width * c.factor;
    const int height = params.height * c.factor;
    const DecodedPng actual = rasterised(format, bytes, width, height, c.transparent, folder);
    // The sizes must agree before comparing, or the comparison could index past the shorter
    // buffer.
    ASSERT_EQ(actual.pixels.size(), expected.size());

    Tolerance tolerance;
    // Alpha is compared only for transparent scenes.
    tolerance.alpha = c.transparent;
    Closeness closeness;
    const std::string name = std::string("vector-") + c.name + "-" + extensionOf(format);
    // `compareWithin` returns an empty string on a match and fills `closeness` either way.
    EXPECT_EQ(compareWithin(expected, actual.pixels, width, name, tolerance, &closeness), "");
    // The figures, for the record.
    std::cout << "[ figures  ] " << name << ": mean " << closeness.meanLevels << ", within 24: "
              << 100.0 * closeness.shareWithin << " %, worst " << closeness.worst << ", " << bytes.size() << " bytes\n";
}

std::string caseName(const testing::TestParamInfo<std::tuple<RenderCase, VectorFormat>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + extensionOf(std::get<1>(info.param));
}

// Every case is paired with both formats, giving 50 tests, each named by its case and extension.
INSTANTIATE_TEST_SUITE_P(Scenes, VectorRenderTest,
    testing::Combine(testing::ValuesIn(kCases), testing::Values(VectorFormat::Svg, VectorFormat::Pdf)), caseName);

} // namespace
} // namespace lumivex::test
