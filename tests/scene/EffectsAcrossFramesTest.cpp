// The effects across every way a frame is made: strips of one row, rows one by one,
// streamed frames, the tiniest frames at the largest scales, values beyond the ranges, and
// the edges of the frame (glyphs beyond them still cast their shadow and outline in).
#include "scene/Effects.h"
#include "scene/Layer.h"
#include "scene/Picture.h"
#include "scene/PictureFile.h"
#include "scene/Profiles.h"
#include "scene/RenderFrame.h"
#include "scene/SceneFont.h"
#include "scene/SceneParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>
#include <string>

namespace lumivex {
namespace {

BoxFont boxFontAt(int f) { return BoxFont(20 * f, 40 * f, 4 * f, 36 * f); }

SceneParams scene()
{
    SceneParams p;
    p.width = 90;
    p.height = 50;
    p.text = "ab";
    return p;
}

std::shared_ptr<const DecodedPicture> pattern(int w, int h, bool alpha)
{
    auto d = std::make_shared<DecodedPicture>();
    d->width = w;
    d->height = h;
    d->hasAlpha = alpha;
    d->pixels.resize(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t a = alpha ? static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) : 255u;
            d->pixels[static_cast<std::size_t>(y) * w + x]
                = static_cast<std::uint32_t>((x * 13) & 0xFF) | (static_cast<std::uint32_t>((y * 7) & 0xFF) << 8)
                | (0x80u << 16) | (a << 24);
        }
    return d;
}

// Strips of one output row give the picture rendered in one strip, for every s, k,
// transparency, background and odd size; the tiniest sizes and text off every side must
// not read or write outside anything (run under the address sanitizer).
TEST(EffectsAcrossFrames, StripsOfOneRowEqualTheWholePicture)
{
    std::mt19937 random(11);
    int cases = 0;
    for (int s : { 1, 2, 4, 8 })
        for (int k : { 1, 2, 3 })
            for (int variant = 0; variant < 6; ++variant) {
                SceneParams p = scene();
                p.width = 1 + static_cast<int>(random() % 60);
                p.height = 1 + static_cast<int>(random() % 40);
                if (variant == 0) {
                    p.width = 1;
                    p.height = 1;
                }
                p.text = variant % 2 ? "abcdefghijk" : "a";
                p.textElevation = std::vector<float> { 0.8f, 2.5f, -0.3f, 0.0f, 1.0f, 0.5f }[static_cast<std::size_t>(variant)];
                p.outlineWidth = static_cast<int>(random() % 6);
                p.outlineColor = 0x20E020;
                p.shadowOpacity = static_cast<int>(random() % 101);
                p.shadowBlur = static_cast<int>(random() % 8);
                p.shadowOffsetX = static_cast<int>(random() % 101) - 50;
                p.shadowOffsetY = static_cast<int>(random() % 101) - 50;
                p.reflectionSoftening = static_cast<int>(random() % 9);
                const bool transparent = variant == 3;
                const bool background = variant == 4 || variant == 5;
                const BoxFont font(20 * s * k / 2 + 1, 40 * s * k / 2 + 1, 2, 40 * s * k / 2 - 2);
                SCOPED_TRACE(testing::Message() << "s " << s << " k " << k << " variant " << variant << " " << p.width
                                                << "x" << p.height);
                PictureRenderer whole(p, &font, { k, s, transparent });
                PictureRenderer strips(p, &font, { k, s, transparent });
                if (background) {
                    whole.setBackground(pattern(p.width * k, p.height * k, variant == 5));
                    strips.setBackground(pattern(p.width * k, p.height * k, variant == 5));
                }
                const int w = whole.width();
                const int h = whole.height();
                ASSERT_GT(w, 0);
                whole.setStripRows(h);
                strips.setStripRows(1);
                std::vector<RgbaPixel> a(static_cast<std::size_t>(w) * h), b(a.size());
                ASSERT_TRUE(whole.renderRows(0, h, a.data()));
                for (int y = h; y-- > 0;)
                    ASSERT_TRUE(strips.renderRows(y, 1, b.data() + static_cast<std::size_t>(y) * w));
                ASSERT_EQ(a, b);
                ++cases;
            }
    EXPECT_EQ(cases, 72);
}

// A frame composed one frame row at a time equals the whole frame (preview layout).
TEST(EffectsAcrossFrames, FrameRowsOneByOneEqualTheWholeFrame)
{
    const BoxFont font = boxFontAt(1);
    for (bool transparent : { false, true }) {
        SceneParams p = scene();
        p.outlineWidth = 3;
        p.shadowOpacity = 80;
        p.shadowBlur = 5;
        p.reflectionSoftening = 7;
        const FrameLayout layout = scaledLayout(p, 1, 2, transparent);
        Layer frame;
        RenderScratch scratch;
        ASSERT_TRUE(renderFrameOf(frame, scratch, p, &font, layout));
        RenderScratch rows;
        ASSERT_TRUE(prepareFrame(rows, p, &font, layout));
        std::vector<PackedColor> out(static_cast<std::size_t>(layout.width));
        for (int y = 0; y < layout.height; ++y) {
            ASSERT_TRUE(composeFrameRows(rows, p, &font, y, y + 1, out.data(), out.size(), false));
            for (int x = 0; x < layout.width; ++x)
                ASSERT_EQ(out[static_cast<std::size_t>(x)], frame.row(y)[x]) << x << ", " << y;
        }
    }
}

// Values a file brings beyond the ranges render as the nearest value in range.
TEST(EffectsAcrossFrames, ValuesBeyondTheRangesRenderAsTheirLimits)
{
    const BoxFont font = boxFontAt(1);
    SceneParams wild = scene();
    wild.outlineWidth = INT_MAX;
    wild.shadowOffsetX = INT_MIN;
    wild.shadowOffsetY = INT_MAX;
    wild.shadowBlur = INT_MAX;
    wild.shadowOpacity = INT_MAX;
    wild.reflectionSoftening = INT_MAX;
    wild.outlineColor = 0xFF123456;
    wild.shadowColor = 0xAB654321;
    SceneParams held = wild;
    held.outlineWidth = 20;
    held.shadowOffsetX = -50;
    held.shadowOffsetY = 50;
    held.shadowBlur = 30;
    held.shadowOpacity = 100;
    held.reflectionSoftening = 30;
    held.outlineColor = 0x123456;
    held.shadowColor = 0x654321;
    Layer a, b;
    RenderScratch sa, sb;
    ASSERT_TRUE(renderFrame(a, sa, wild, &font));
    ASSERT_TRUE(renderFrame(b, sb, held, &font));
    EXPECT_EQ(a.pixels(), b.pixels());
    wild.outlineWidth = INT_MIN;
    wild.shadowOpacity = INT_MIN;
    wild.reflectionSoftening = INT_MIN;
    wild.shadowBlur = INT_MIN;
    SceneParams none = scene();
    ASSERT_TRUE(renderFrame(a, sa, wild, &font));
    ASSERT_TRUE(renderFrame(b, sb, none, &font));
    EXPECT_EQ(a.pixels(), b.pixels());
}

// Every effect at its limit on the tiniest frames at the largest scales, text off every
// side (the address sanitizer watches).
TEST(EffectsAcrossFrames, LimitsOnTinyFramesAtLargeScales)
{
    int rendered = 0;
    for (int s : { 1, 2, 4, 8 })
        for (int k : { 1, 16 })
            for (auto [w, h] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 3, 1 }, std::pair { 5, 7 } })
                for (float elevation : { 0.8f, 40.0f, -40.0f })
                    for (bool transparent : { false, true }) {
                        SceneParams p = scene();
                        p.width = w;
                        p.height = h;
                        p.textElevation = elevation;
                        p.text = "abcdefgh";
                        p.outlineWidth = 20;
                        p.shadowOpacity = 100;
                        p.shadowBlur = 30;
                        p.shadowOffsetX = (s + k) % 2 ? 50 : -50;
                        p.shadowOffsetY = (s + k) % 2 ? -50 : 50;
                        p.reflectionSoftening = 30;
                        const BoxFont font(3 * s * k, 7 * s * k, 1, 6 * s * k);
                        PictureRenderer r(p, &font, { k, s, transparent });
                        if (!transparent && w == 5)
                            r.setBackground(pattern(w * k, h * k, true));
                        r.setStripRows(1);
                        std::vector<RgbaPixel> out(static_cast<std::size_t>(r.width()) * r.height());
                        for (int y = 0; y < r.height(); ++y)
                            ASSERT_TRUE(r.renderRows(y, 1, out.data() + static_cast<std::size_t>(y) * r.width()));
                        ++rendered;
                    }
    EXPECT_EQ(rendered, 192);
}

// A shadow that lies wholly above the floor (moved up, unblurred) leaves every row below
// the floor as the picture without effects has it: over the gradient, over a picture,
// transparent.
TEST(EffectsAcrossFrames, ShadowAboveTheFloorLeavesTheReflectionAloneEverywhere)
{
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        SceneParams p = scene();
        p.textElevation = 1.0f;
        const bool transparent = variant == 2;
        const BoxFont font = boxFontAt(1);
        auto run = [&](const SceneParams& q) {
            PictureRenderer r(q, &font, { 1, 2, transparent });
            if (variant == 1)
                r.setBackground(pattern(q.width, q.height, false));
            std::vector<RgbaPixel> out(static_cast<std::size_t>(r.width()) * r.height());
            EXPECT_TRUE(r.renderRows(0, r.height(), out.data()));
            return out;
        };
        const std::vector<RgbaPixel> before = run(p);
        p.shadowOpacity = 100;
        p.shadowBlur = 0;
        p.shadowOffsetX = 0;
        p.shadowOffsetY = -30;
        const std::vector<RgbaPixel> after = run(p);
        int differ = 0, most = 0;
        for (std::size_t i = static_cast<std::size_t>(p.width) * (p.height / 2 + 1); i < after.size(); ++i)
            if (after[i] != before[i]) {
                ++differ;
                for (int sh : { 0, 8, 16, 24 })
                    most = std::max(most, std::abs(int((after[i] >> sh) & 0xFF) - int((before[i] >> sh) & 0xFF)));
            }
        EXPECT_EQ(differ, 0) << "largest channel difference " << most;
    }
}
// A shadow (blur 0, full opacity) cast by a glyph that reaches past the frame's left
// edge is as dark in the picture's first column as in its second and third.
TEST(EffectsAcrossFrames, ShadowIsWholeAtTheFramesEdge)
{
    for (int dx : { 0, 3 })
    for (int s : { 2, 4, 8 }) {
        SCOPED_TRACE(testing::Message() << "s " << s << " dx " << dx);
        SceneParams p = scene();
        p.height = 100;
        p.text = "abcdefghij"; // wider than the frame, a glyph box over the left edge
        p.textElevation = 2.0f;
        p.shadowOpacity = 100;
        p.shadowBlur = 0;
        p.shadowOffsetX = dx; // 3: the shadow of the glyph left of the frame moves into it
        p.shadowOffsetY = 12; // its lower part shows beneath the glyphs, above the floor
        p.shadowColor = 0x000000;
        const BoxFont font(20 * s / 2, 40 * s / 2, 4 * s / 2, 36 * s / 2);
        PictureRenderer r(p, &font, { 1, s, false });
        std::vector<RgbaPixel> out(static_cast<std::size_t>(r.width()) * r.height());
        ASSERT_TRUE(r.renderRows(0, r.height(), out.data()));
        // The first glyph box spans the frame's first 4 columns and more to the left; its
        // shadow, 3 columns right, covers columns 0 to 7 wherever it shows below the glyphs.
        int black = 0;
        for (int y = 0; y < r.height(); ++y) {
            const RgbaPixel* row = out.data() + static_cast<std::size_t>(y) * r.width();
            if (row[4 - dx] != 0xFF000000u || row[7 - dx] != 0xFF000000u)
                continue;
            ++black;
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(row[x], 0xFF000000u) << x << ", " << y;
        }
        EXPECT_GT(black, 3);
    }
}
// A glyph that ends just above the frame still has its outline reach into the frame.
TEST(EffectsAcrossFrames, OutlineOfAGlyphJustAboveTheFrameReachesIntoIt)
{
    const BoxFont font = boxFontAt(1);
    SceneParams p = scene();
    p.text.resize(1); // "a"
    p.outlineWidth = 3; // 6 frame pixels
    p.outlineColor = 0x00FF00;
    int lowestGlyphRow = 0;
    int tried = 0;
    for (float e : { 2.15f, 2.1f, 2.2f }) {
        p.textElevation = e;
        Layer frame;
        RenderScratch scratch;
        ASSERT_TRUE(renderFrame(frame, scratch, p, &font));
        // Where the glyph box ends: paint it into a tall mask.
        TextMask mask;
        ASSERT_TRUE(mask.create(frame.width(), 400));
        font.paintMask(mask, static_cast<int>(scratch.stencilX), scratch.stencilY + 200, p.text);
        const TextMask::RowSpan rows = mask.paintedRows();
        lowestGlyphRow = rows.end - 1 - 200; // frame row of the glyph's last row
        SCOPED_TRACE(testing::Message() << "elevation " << e << " glyph's last row " << lowestGlyphRow);
        if (lowestGlyphRow >= 0 || lowestGlyphRow < -5)
            continue;
        ++tried;
        int green = 0;
        for (int x = 0; x < frame.width(); ++x)
            green += frame.row(0)[x] == 0x00FF00u;
        EXPECT_GT(green, 10);
    }
    EXPECT_GT(tried, 0);
}
// A frame large enough to be written around the cache equals the same rows written plainly.
TEST(EffectsAcrossFrames, StreamedFrameEqualsPlainRows)
{
    SceneParams p = scene();
    p.width = 1800;
    p.height = 1000;
    p.text = "abcdefghij";
    p.outlineWidth = 4;
    p.shadowOpacity = 70;
    p.reflectionSoftening = 9;
    const BoxFont font = boxFontAt(8);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, p, &font));
    const FrameLayout layout = previewLayout(p);
    RenderScratch rows;
    ASSERT_TRUE(prepareFrame(rows, p, &font, layout));
    std::vector<PackedColor> out(static_cast<std::size_t>(layout.width) * 64);
    for (int y = 0; y < layout.height; y += 64) {
        const int last = std::min(y + 64, layout.height);
        ASSERT_TRUE(composeFrameRows(rows, p, &font, y, last, out.data(), static_cast<std::size_t>(layout.width), false));
        for (int t = y; t < last; ++t)
            ASSERT_TRUE(std::equal(out.begin() + static_cast<std::ptrdiff_t>(t - y) * layout.width,
                out.begin() + static_cast<std::ptrdiff_t>(t - y + 1) * layout.width, frame.row(t)))
                << t;
    }
}
} // namespace
} // namespace lumivex
