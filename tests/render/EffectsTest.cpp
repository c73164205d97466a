// The effects: the outline's disc against a slow dilation, the shadow's place, opacity
// and alpha, the blurs' totals, the softening that starts at the floor, and a picture
// at 3x that matches the picture at 1x.
#include "effects/Effects.h"
#include "tests/support/FieldChange.h"
#include "pixels/Layer.h"
#include "render/Picture.h"
#include "pictures/PictureFile.h"
#include "frame/Profiles.h"
#include "render/RenderFrame.h"
#include "core/SceneFont.h"
#include "core/SceneParams.h"
#include "core/TextMask.h"
#include "tests/support/BoxFont.h"
#include "tests/support/FrameDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace lumivex {
namespace {

// Every glyph a box 18 x 32 pixels in a 20 x 40 cell (at the preview's frame scale).
BoxFont boxFontAt(int f) { return BoxFont(20 * f, 40 * f, 4 * f, 36 * f); }

SceneParams smallScene()
{
    SceneParams p;
    p.width = 90;
    p.height = 50;
    p.text = "ab";
    return p;
}

struct Rendered {
    Layer frame;
    RenderScratch scratch;
};

void render(Rendered& r, const SceneParams& p, const SceneFont& font, const FrameLayout& layout)
{
    ASSERT_TRUE(renderFrameOf(r.frame, r.scratch, p, &font, layout));
}

// The text as the stencil holds it: frame columns, the rows above the floor (and
// extraRows below it, which the rim reads).
std::vector<std::uint8_t> textMask(const Rendered& r, const SceneFont& font, const SceneParams& p, int extraRows = 0)
{
    const FrameLayout& layout = r.scratch.plan.layout;
    TextMask mask;
    EXPECT_TRUE(mask.create(layout.width, layout.floorRow + extraRows));
    font.paintMask(mask, static_cast<int>(r.scratch.plan.stencilX), r.scratch.plan.stencilY, p.text);
    std::vector<std::uint8_t> out(
        static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.floorRow + extraRows));
    for (int y = 0; y < layout.floorRow + extraRows; ++y)
        std::copy_n(mask.row(y), layout.width, out.begin() + static_cast<std::ptrdiff_t>(y) * layout.width);
    return out;
}

// Marks within the Euclidean distance `radius` of a mark, tried pair by pair.
std::vector<std::uint8_t> slowDilation(const std::vector<std::uint8_t>& mask, int width, int height, int radius)
{
    std::vector<std::uint8_t> out(mask.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int dy = -radius; dy <= radius && !out[static_cast<std::size_t>(y * width + x)]; ++dy)
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx;
                    const int sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= width || sy >= height || dx * dx + dy * dy > radius * radius)
                        continue;
                    if (mask[static_cast<std::size_t>(sy * width + sx)]) {
                        out[static_cast<std::size_t>(y * width + x)] = 1;
                        break;
                    }
                }
    return out;
}

TEST(EffectsTest, DiscDilationMatchesThePairwiseOne)
{
    constexpr int w = 53;
    constexpr int h = 37;
    std::mt19937 random(7);
    std::vector<std::uint8_t> mask(w * h, 0);
    for (auto& m : mask)
        m = random() % 23 == 0 ? 1 : 0;
    mask[0] = 1; // a corner, and a long run on the last row
    std::fill_n(mask.begin() + (h - 1) * w + 10, 30, std::uint8_t { 1 });
    std::vector<std::uint16_t> distances;
    // The mask kept as runs down its columns, added in pieces of every kind (rows
    // without a mark passed as none); its rows come back as they were.
    std::vector<std::uint8_t> tall(static_cast<std::size_t>(w) * (h + 9), 0);
    std::copy(mask.begin(), mask.end(), tall.begin() + 4 * w);
    MaskColumns columns;
    ASSERT_TRUE(columns.start(w));
    columns.addRows(nullptr, 0, 4);
    for (int y = 4, piece = 1; y < 4 + h; y += piece, piece = piece % 5 + 2)
        columns.addRows(tall.data() + static_cast<std::size_t>(y) * w, w, std::min(piece, 4 + h - y));
    columns.addRows(nullptr, 0, 2);
    ASSERT_TRUE(columns.finish());
    EXPECT_EQ(columns.height(), h + 6);
    std::vector<int> sites;
    std::vector<double> bounds;
    // Small radii put the disc together row by row, large ones from the distance transform;
    // any row of the columns' dilation, from any row on, is the same.
    for (int radius : { 0, 1, 2, 3, 5, 8, 13, 24, 25, 31, 40, 70 }) {
        SCOPED_TRACE(radius);
        std::vector<std::uint8_t> out(w * h, 0xAA);
        dilateDisc(mask.data(), w, w, h, radius, out.data(), w, distances);
        const std::vector<std::uint8_t> expected = slowDilation(mask, w, h, radius);
        EXPECT_EQ(out, expected);
        const auto cap = static_cast<std::uint16_t>(radius + 1);
        std::vector<std::uint16_t> d(w);
        std::vector<std::uint8_t> marks(w);
        std::vector<std::uint8_t> row(w);
        for (int from : { 0, h / 2, h - 1 }) {
            columns.seek(4 + from);
            for (int y = from; y < h; ++y) {
                columns.row(d.data(), cap, marks.data());
                ASSERT_TRUE(std::equal(marks.begin(), marks.end(), mask.begin() + y * w)) << y;
                dilateRow(d.data(), w, radius, row.data(), sites, bounds);
                ASSERT_TRUE(std::equal(row.begin(), row.end(), expected.begin() + y * w)) << y;
            }
        }
    }
}

TEST(EffectsTest, OutlineCoversExactlyThePixelsWithinItsWidth)
{
    const BoxFont font = boxFontAt(1);
    for (int width : { 1, 3, 7 }) {
        SCOPED_TRACE(width);
        SceneParams p = smallScene();
        p.outlineWidth = width;
        p.outlineColor = 0x00FF00;
        Rendered r;
        render(r, p, font, previewLayout(p));
        const FrameLayout& layout = r.scratch.plan.layout;
        const std::vector<std::uint8_t> text = textMask(r, font, p);
        const std::vector<std::uint8_t> disc = slowDilation(text, layout.width, layout.floorRow, 2 * width);
        const PackedColor bottom = p.backgroundBottom;
        int outlined = 0;
        for (int y = 0; y < layout.floorRow; ++y)
            for (int x = 0; x < layout.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * layout.width + x);
                const PackedColor band = r.scratch.plan.bandRows[static_cast<std::size_t>(y)];
                const bool glass = text[i] && band != bottom;
                const PackedColor pixel = r.frame.row(y)[x];
                ASSERT_EQ(pixel == 0x00FF00u, disc[i] && !glass) << x << ", " << y;
                if (glass) {
                    ASSERT_EQ(pixel, band) << x << ", " << y;
                }
                outlined += pixel == 0x00FF00u;
            }
        EXPECT_GT(outlined, 0);
        // Mirrored with the text: just below the floor, beside a glyph, the outline's
        // colour shows through the fade (green above red there).
        const int floor = layout.floorRow;
        int mirrored = 0;
        for (int x = 0; x < layout.width; ++x) {
            const std::size_t i = static_cast<std::size_t>((floor - 1) * layout.width + x);
            const PackedColor pixel = r.frame.row(floor)[x];
            if (disc[i] && !text[i] && greenOf(pixel) > redOf(pixel) + 40)
                ++mirrored;
        }
        EXPECT_GT(mirrored, 0);
    }
}

// Effects whose strength is 0 leave the frame exactly as it is without them, whatever
// their other fields hold; an outline of width 0 draws nothing even where other effects
// are on.
TEST(EffectsTest, EffectsAtZeroLeaveTheFrameAsItIs)
{
    const BoxFont font = boxFontAt(1);
    const SceneParams plain = smallScene();
    Rendered expected;
    render(expected, plain, font, previewLayout(plain));

    SceneParams off = plain;
    off.outlineColor = 0x00FF00;
    off.shadowColor = 0x123456;
    off.shadowOffsetX = -17;
    off.shadowBlur = 30;
    Rendered same;
    render(same, off, font, previewLayout(off));
    EXPECT_EQ(compareFrames(expected.frame, same.frame, "effectsAtZero"), "");

    // Softening on, outline width 0: above the floor the frame is today's, pixel for pixel.
    SceneParams soft = off;
    soft.reflectionSoftening = 5;
    Rendered softened;
    render(softened, soft, font, previewLayout(soft));
    const int floor = softened.scratch.plan.layout.floorRow;
    for (int y = 0; y < floor; ++y)
        for (int x = 0; x < softened.frame.width(); ++x)
            ASSERT_EQ(softened.frame.row(y)[x], expected.frame.row(y)[x]) << x << ", " << y;
    for (int y = 0; y < softened.frame.height(); ++y)
        for (int x = 0; x < softened.frame.width(); ++x)
            ASSERT_NE(softened.frame.row(y)[x], 0x00FF00u);
}

// The shadow of the box glyphs, unblurred: a frame pixel of an output pixel's block (the
// 2 x 2 frame pixels from column 2i - 1 and row 2j - 1 that the reduction averages) that
// lies wholly in the silhouette, moved by the offset, is the shadow's colour at full
// opacity and the half mix at 50 %; one wholly outside is the gradient.
TEST(EffectsTest, ShadowLiesAtItsOffsetWithItsOpacity)
{
    const BoxFont font = boxFontAt(1);
    struct Case {
        int dx, dy, opacity;
    };
    for (const Case c : { Case { 7, 5, 100 }, Case { -9, 20, 100 }, Case { 4, -3, 50 } }) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << ", " << c.opacity);
        SceneParams p = smallScene();
        p.shadowOpacity = c.opacity;
        p.shadowBlur = 0;
        p.shadowOffsetX = c.dx;
        p.shadowOffsetY = c.dy;
        p.shadowColor = 0x0000C0;
        Rendered r;
        render(r, p, font, previewLayout(p));
        const FrameLayout& layout = r.scratch.plan.layout;
        const std::vector<std::uint8_t> text = textMask(r, font, p, layout.rimShift);
        auto glyphAt = [&](int x, int y, int below) {
            return x >= 0 && y >= 0 && x < layout.width && y < layout.floorRow + below
                && text[static_cast<std::size_t>(y * layout.width + x)];
        };
        auto textAt = [&](int x, int y) { return glyphAt(x, y, 0); };
        // Whatever lies over the shadow: the glass, the rim (whose glyphs reach below the
        // floor by its shift), the reflection.
        auto covered = [&](int x, int y) {
            return textAt(x, y) || (y < layout.floorRow && glyphAt(x - layout.rimShift, y + layout.rimShift, layout.rimShift))
                || (y >= layout.floorRow && textAt(x, 2 * layout.floorRow - 1 - y));
        };
        int full = 0;
        int none = 0;
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x) {
                if (covered(x, y))
                    continue;
                const int bx = ((x + 1) / 2 - c.dx) * 2 - 1;
                const int by = ((y + 1) / 2 - c.dy) * 2 - 1;
                const int inside = textAt(bx, by) + textAt(bx + 1, by) + textAt(bx, by + 1) + textAt(bx + 1, by + 1);
                const PackedColor gradient = r.scratch.plan.gradientRows[static_cast<std::size_t>(y)];
                const PackedColor pixel = r.frame.row(y)[x];
                if (inside == 4) {
                    ++full;
                    if (c.opacity == 100) {
                        ASSERT_EQ(pixel, 0x0000C0u) << x << ", " << y;
                    } else {
                        const int a = (255 * c.opacity + 50) / 100;
                        auto mix = [&](int under, int colour) { return (under * (255 - a) + colour * a) / 255.0; };
                        ASSERT_NEAR(redOf(pixel), mix(redOf(gradient), redOf(p.shadowColor)), 1.0) << x << ", " << y;
                        ASSERT_NEAR(greenOf(pixel), mix(greenOf(gradient), greenOf(p.shadowColor)), 1.0);
                        ASSERT_NEAR(blueOf(pixel), mix(blueOf(gradient), blueOf(p.shadowColor)), 1.0);
                    }
                } else if (inside == 0) {
                    // Wholly outside the moved silhouette (its neighbours too, blur 0).
                    bool near = false;
                    for (int ny = -2; ny <= 3 && !near; ++ny)
                        for (int nx = -2; nx <= 3 && !near; ++nx)
                            near = textAt(bx + nx, by + ny);
                    if (near)
                        continue;
                    ++none;
                    ASSERT_EQ(pixel, gradient) << x << ", " << y;
                }
            }
        EXPECT_GT(full, 100);
        EXPECT_GT(none, 100);
    }
}

TEST(EffectsTest, BlurKeepsTheSilhouettesWeight)
{
    std::vector<float> line;
    for (double sigma : { 0.8, 1.0, 3.0, 6.0, 15.0 }) {
        SCOPED_TRACE(sigma);
        const BoxPasses passes = boxPassesFor(sigma);
        double variance = 0;
        for (int r : passes.radius)
            variance += ((2.0 * r + 1) * (2.0 * r + 1) - 1) / 12.0;
        EXPECT_NEAR(variance, sigma * sigma, 0.3 * sigma * sigma + 0.5);

        const int pad = passes.reach();
        const int w = 30 + 2 * pad;
        const int h = 20 + 2 * pad;
        std::vector<float> plane(static_cast<std::size_t>(w * h), 0.0f);
        double before = 0;
        for (int y = pad; y < pad + 20; ++y)
            for (int x = pad; x < pad + 30; ++x)
                if ((x * 7 + y * 3) % 5 < 3) {
                    plane[static_cast<std::size_t>(y * w + x)] = 255.0f;
                    before += 255.0;
                }
        boxBlur(plane.data(), static_cast<std::size_t>(w), w, h, passes, line);
        const double after = std::accumulate(plane.begin(), plane.end(), 0.0);
        EXPECT_NEAR(after, before, before * 1e-5);
        // Spread beyond the silhouette, and softened within it.
        EXPECT_GT(plane[static_cast<std::size_t>((pad - 1) * w + pad + 10)], 0.0f);
        EXPECT_LT(*std::max_element(plane.begin(), plane.end()), 255.0f);
    }
    std::vector<float> none(12, 3.0f);
    boxBlur(none.data(), 4, 4, 3, boxPassesFor(0.0), line);
    EXPECT_EQ(none, std::vector<float>(12, 3.0f));
}

// A transparent picture keeps the shadow as alpha: the shadow's colour premultiplied by
// its opacity where the silhouette covers, nothing where nothing is.
TEST(EffectsTest, ShadowCarriesItsAlphaInATransparentFrame)
{
    const BoxFont font = boxFontAt(1);
    SceneParams p = smallScene();
    p.text = "a";
    p.shadowOpacity = 60;
    p.shadowBlur = 0;
    p.shadowOffsetX = 20; // clear of the glyph
    p.shadowOffsetY = 0;
    p.shadowColor = 0x0000FF;
    Rendered r;
    render(r, p, font, scaledLayout(p, 1, 2, true));
    const FrameLayout& layout = r.scratch.plan.layout;
    const std::vector<std::uint8_t> text = textMask(r, font, p);
    const auto glyph = std::find(text.begin(), text.end(), 1) - text.begin();
    const int gx = static_cast<int>(glyph % layout.width) + 8;
    const int gy = static_cast<int>(glyph / layout.width) + 8;
    EXPECT_EQ(r.frame.row(gy)[gx] >> 24, 255u); // the glass is opaque
    const PackedColor shadow = r.frame.row(gy)[gx + 40];
    const std::uint32_t alpha = (255 * 60 + 50) / 100;
    EXPECT_EQ(shadow >> 24, alpha);
    EXPECT_EQ(shadow & 0xFFFFFFu, (255u * alpha + 127) / 255);
    EXPECT_EQ(r.frame.row(1)[1], 0u);
    EXPECT_EQ(r.frame.row(layout.height - 1)[layout.width - 1], 0u);
}

// Softening: row 0 (the floor) keeps its pixels, and the blur widens with every row.
TEST(EffectsTest, SofteningGrowsFromNothingAtTheFloor)
{
    constexpr int w = 61;
    constexpr int h = 25;
    std::vector<float> plane(4 * w * h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int c = 0; c < 4; ++c)
            plane[static_cast<std::size_t>(4 * (y * w + 30) + c)] = 255.0f;
    const std::vector<float> before = plane;
    std::vector<double> sums;
    softenRows(plane.data(), w, h, 9, h, sums);
    EXPECT_TRUE(std::equal(plane.begin(), plane.begin() + 4 * w, before.begin()));
    int previous = 1;
    for (int y = 1; y < h; ++y) {
        int spread = 0;
        for (int x = 0; x < w; ++x)
            spread += plane[static_cast<std::size_t>(4 * (y * w + x) + 3)] > 0.01f;
        EXPECT_GE(spread, previous) << y;
        previous = spread;
    }
    EXPECT_GT(previous, 20);

    // A plane cut short below its content, where the blur ends, gives the same rows as
    // the whole plane: the ramp follows rampRows, not the plane's height.
    std::vector<float> whole(4 * w * h, 0.0f);
    for (int y = 0; y < 5; ++y)
        whole[static_cast<std::size_t>(4 * (y * w + 30) + 3)] = 255.0f;
    constexpr int cut = 5 + 2 * 3 + 1;
    std::vector<float> part(whole.begin(), whole.begin() + 4 * w * cut);
    softenRows(whole.data(), w, h, 3, h, sums);
    softenRows(part.data(), w, cut, 3, h, sums);
    for (std::size_t i = 0; i < part.size(); ++i)
        ASSERT_NEAR(part[i], whole[i], 1e-3f) << i;
    for (std::size_t i = part.size(); i < whole.size(); ++i)
        ASSERT_NEAR(whole[i], 0.0f, 1e-3f) << i;

    // In a ring of rows the softening gives the same floats bit for bit, on random planes
    // of every ramp (a radius beyond rampRows - 1 takes the sums of every row).
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(0.0f, 255.0f);
    struct Ring {
        int width, height, radius, rampRows;
    };
    for (const Ring& c : { Ring { 7, 40, 3, 40 }, Ring { 5, 30, 9, 60 }, Ring { 3, 50, 49, 50 }, Ring { 4, 12, 30, 12 },
             Ring { 9, 250, 1, 300 }, Ring { 6, 2, 5, 6 } }) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " radius " << c.radius << " ramp " << c.rampRows);
        std::vector<float> all(static_cast<std::size_t>(4 * c.width * c.height));
        for (float& v : all)
            v = random() % 3 == 0 ? value(random) : 0.0f;
        std::vector<float> ringed = all;
        std::vector<float> ring;
        softenRows(all.data(), c.width, c.height, c.radius, c.rampRows, sums);
        softenRowsInRing(ringed.data(), c.width, c.height, c.radius, c.rampRows, sums, ring);
        ASSERT_EQ(std::memcmp(all.data(), ringed.data(), all.size() * sizeof(float)), 0);
        if (c.radius < c.rampRows && c.radius + 2 < c.height) {
            EXPECT_LT(ring.size(), all.size()) << "a ring, not the whole plane";
        }
    }

    // In the frame: on the floor's row the softened reflection is the sharp one averaged
    // over each block of the reduction (columns 2i - 1 and 2i; the floor's row is the
    // only one of its block below the floor); far from it, pixels beside the mirrored
    // glyph change.
    const BoxFont font = boxFontAt(1);
    SceneParams p = smallScene();
    p.textElevation = 1.0f;
    Rendered sharp;
    render(sharp, p, font, previewLayout(p));
    p.reflectionSoftening = 10;
    Rendered soft;
    render(soft, p, font, previewLayout(p));
    const int floor = soft.scratch.plan.layout.floorRow;
    ASSERT_EQ(floor % 2, 0);
    for (int x = 1; x + 1 < soft.frame.width(); x += 2) {
        for (int shift : { 0, 8, 16 }) {
            const int mean = static_cast<int>((sharp.frame.row(floor)[x] >> shift) & 0xFF)
                + static_cast<int>((sharp.frame.row(floor)[x + 1] >> shift) & 0xFF);
            ASSERT_NEAR((soft.frame.row(floor)[x] >> shift) & 0xFF, mean / 2.0, 1.0) << x;
            ASSERT_EQ(soft.frame.row(floor)[x], soft.frame.row(floor)[x + 1]) << x;
        }
    }
    int changedFar = 0;
    const int far = floor + 30;
    for (int x = 0; x < soft.frame.width(); ++x)
        changedFar += soft.frame.row(far)[x] != sharp.frame.row(far)[x];
    EXPECT_GT(changedFar, 20);
}

// How far a 3x picture, reduced by 3, lies from the 1x picture: the mean difference per
// channel, and the number of channels off by more than 40.
struct ScaleDifference {
    double mean = 0;
    int far = 0;
};

ScaleDifference threeTimesAgainstOnce(
    const SceneParams& p, const SceneParams& once, std::vector<RgbaPixel>* large = nullptr)
{
    const BoxFont one = boxFontAt(1);
    const BoxFont three = boxFontAt(3);
    PictureRenderer small(once, &one, { 1, 2, false });
    PictureRenderer big(p, &three, { 3, 2, false });
    EXPECT_EQ(big.width(), 3 * small.width());
    const int w = small.width();
    const int h = small.height();
    std::vector<RgbaPixel> a(static_cast<std::size_t>(w * h));
    std::vector<RgbaPixel> b(static_cast<std::size_t>(9 * w * h));
    EXPECT_TRUE(small.renderRows(0, h, a.data()));
    EXPECT_TRUE(big.renderRows(0, 3 * h, b.data()));
    ScaleDifference result;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int shift : { 0, 8, 16 }) {
                int sum = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx)
                        sum += static_cast<int>((b[static_cast<std::size_t>((3 * y + dy) * 3 * w + 3 * x + dx)] >> shift) & 0xFF);
                const double d = std::abs(sum / 9.0 - static_cast<double>((a[static_cast<std::size_t>(y * w + x)] >> shift) & 0xFF));
                result.mean += d;
                result.far += d > 40.0;
            }
    result.mean /= 3.0 * w * h;
    if (large)
        *large = std::move(b);
    return result;
}

// Every length scales with the picture: a 3x picture with every effect, reduced by 3,
// lies as close to the 1x picture as the pictures without effects do (their glass bands
// round to rows of their own); and strips of any height give the same picture.
TEST(EffectsTest, PictureAtThreeTimesMatchesTheOneTimesPicture)
{
    SceneParams p = smallScene();
    const ScaleDifference plain = threeTimesAgainstOnce(p, p);
    p.outlineWidth = 2;
    p.outlineColor = 0x20E020;
    p.shadowOpacity = 70;
    p.shadowBlur = 4;
    p.shadowOffsetX = 3;
    p.shadowOffsetY = 4;
    p.reflectionSoftening = 6;
    std::vector<RgbaPixel> whole;
    const ScaleDifference effects = threeTimesAgainstOnce(p, p, &whole);
    EXPECT_LT(effects.mean, plain.mean + 1.0) << plain.mean;
    EXPECT_LT(effects.far, plain.far + 90) << plain.far;

    // Lengths that did not grow with the picture would match a 1x picture whose lengths
    // are a third: that one lies further off.
    SceneParams third = p;
    third.outlineWidth = 1;
    third.shadowBlur = 1;
    third.shadowOffsetX = 1;
    third.shadowOffsetY = 1;
    third.reflectionSoftening = 2;
    EXPECT_GT(threeTimesAgainstOnce(p, third).mean, effects.mean + 1.0);

    const BoxFont three = boxFontAt(3);
    PictureRenderer strips(p, &three, { 3, 2, false });
    strips.setStripRows(7);
    const int w = strips.width();
    const int h = strips.height();
    std::vector<RgbaPixel> c(whole.size());
    for (int y = 0; y < h; y += 11)
        ASSERT_TRUE(strips.renderRows(y, std::min(11, h - y), c.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w)));
    EXPECT_EQ(comparePixels(whole, c, w, "effectsPictureInStrips"), "");
}

// The effects' layers are kept from one render to the next while nothing they depend on
// changes: renders in a row, each after another change, equal renders from scratch.
TEST(EffectsTest, RendersInARowEqualRendersAfreshAfterEveryChange)
{
    const BoxFont font = boxFontAt(1);
    const BoxFont other(14, 30, 2, 27);
    SceneParams p = smallScene();
    p.outlineWidth = 2;
    p.shadowOpacity = 70;
    p.shadowBlur = 3;
    p.reflectionSoftening = 4;
    using Change = void (*)(SceneParams&);
    const std::vector<std::pair<const char*, Change>> changes = {
        { "nothing", [](SceneParams&) {} },
        { "shadow offset", [](SceneParams& q) { q.shadowOffsetX = -11; } },
        { "shadow blur", [](SceneParams& q) { q.shadowBlur = 9; } },
        { "opacity", [](SceneParams& q) { q.shadowOpacity = 30; } },
        { "shadow colour", [](SceneParams& q) { q.shadowColor = 0x4080C0; } },
        { "outline width", [](SceneParams& q) { q.outlineWidth = 5; } },
        { "outline colour", [](SceneParams& q) { q.outlineColor = 0x102030; } },
        { "softening", [](SceneParams& q) { q.reflectionSoftening = 12; } },
        { "text colour", [](SceneParams& q) { q.textColor = 0x10A010; } },
        { "brightness", [](SceneParams& q) { q.brightnessUp = 0.2f; } },
        { "fade", [](SceneParams& q) { q.reflectionFadeStep = 0.02f; } },
        { "background", [](SceneParams& q) { q.backgroundBottom = 0x203040; } },
        { "elevation", [](SceneParams& q) { q.textElevation = 1.1f; } },
        { "text", [](SceneParams& q) { q.text = "abc"; } },
        { "size", [](SceneParams& q) { q.width = 70; } },
        { "shadow off", [](SceneParams& q) { q.shadowOpacity = 0; } },
        { "outline off", [](SceneParams& q) { q.outlineWidth = 0; } },
        { "all back on", [](SceneParams& q) { q.outlineWidth = 1; q.shadowOpacity = 100; } },
    };
    Rendered kept;
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change(p);
        render(kept, p, font, previewLayout(p));
        Rendered fresh;
        render(fresh, p, font, previewLayout(p));
        ASSERT_EQ(compareFrames(fresh.frame, kept.frame, std::string("keptEffects-") + name), "");
    }
    // Every field of the record's list, each changed on its own: a field the caches do not
    // know of would leave a layer made from the record before it.
    for (const SettingsField& field : kSettingsFields) {
        SCOPED_TRACE(field.name);
        changeField(p, field);
        render(kept, p, font, previewLayout(p));
        Rendered fresh;
        render(fresh, p, font, previewLayout(p));
        ASSERT_EQ(kept.frame.pixels(), fresh.frame.pixels());
    }
    // Another font at the same size, and a transparent frame of the same record.
    render(kept, p, other, previewLayout(p));
    Rendered fresh;
    render(fresh, p, other, previewLayout(p));
    EXPECT_EQ(compareFrames(fresh.frame, kept.frame, "keptEffects-otherFont"), "");
    render(kept, p, other, scaledLayout(p, 1, 2, true));
    Rendered transparent;
    render(transparent, p, other, scaledLayout(p, 1, 2, true));
    EXPECT_EQ(compareFrames(transparent.frame, kept.frame, "keptEffects-transparent"), "");
}

// A background picture of one colour, already covering the frame.
class SolidBackground final : public FrameBackground {
public:
    SolidBackground(int width, int height, PackedColor colour)
        : m_width(width)
        , m_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour | 0xFF000000u)
    {
    }
    bool hasAlpha() const override { return false; }
    const PackedColor* rows(int first, int, std::size_t& pitch) override
    {
        pitch = static_cast<std::size_t>(m_width);
        return m_pixels.data() + static_cast<std::size_t>(first) * pitch;
    }

private:
    int m_width;
    std::vector<PackedColor> m_pixels;
};

// Over a background picture the effects lie where they lie over the gradient: the
// picture where nothing else is, the shadow over it, the outline over the shadow.
TEST(EffectsTest, EffectsLieOverABackgroundPictureAsOverTheGradient)
{
    const BoxFont font = boxFontAt(1);
    SceneParams p = smallScene();
    p.outlineWidth = 2;
    p.outlineColor = 0x00FF00;
    p.shadowOpacity = 100;
    p.shadowBlur = 0;
    p.shadowColor = 0x0000C0;
    p.shadowOffsetX = 7;
    p.shadowOffsetY = 5;
    Rendered overGradient;
    render(overGradient, p, font, previewLayout(p));
    SolidBackground picture(p.width, p.height, 0x336699);
    Layer frame;
    RenderScratch scratch;
    ASSERT_TRUE(renderFrame(frame, scratch, p, &font, &picture));
    int shadowed = 0;
    int outlined = 0;
    int bare = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const PackedColor was = overGradient.frame.row(y)[x];
            const PackedColor now = frame.row(y)[x];
            if (was == overGradient.scratch.plan.gradientRows[static_cast<std::size_t>(y)]) {
                ASSERT_EQ(now, 0x336699u) << x << ", " << y;
                ++bare;
            } else if (was == 0x0000C0u || was == 0x00FF00u) {
                ASSERT_EQ(now, was) << x << ", " << y;
                shadowed += was == 0x0000C0u;
                outlined += was == 0x00FF00u;
            }
        }
    EXPECT_GT(shadowed, 100);
    EXPECT_GT(outlined, 100);
    EXPECT_GT(bare, 1000);
}

// A body made band by band (as a big picture's is) gives the frame the whole body gives,
// pixel for pixel: every outline radius (the whole body puts small discs together row by
// row, the bands always take the distance transform), shadow and softening (their sums
// fed band by band, the softening in a ring of rows), transparent frames, a picture
// under them, glyphs above the frame, strips top-down and bottom-up, bands of one row.
TEST(EffectsTest, BodyInBandsEqualsTheWholeBody)
{
    struct Case {
        const char* name;
        int s, k;
        int outline, opacity, blur, softening;
        float elevation;
        bool transparent, picture;
        std::size_t bandBytes;
        int strip; // rows per strip; below 0 bottom-up
    };
    const Case cases[] = {
        { "outline only, mirrored", 2, 1, 2, 0, 0, 0, 0.8f, false, false, 1, 3 },
        { "every effect", 2, 1, 3, 70, 4, 6, 0.8f, false, false, 700, -5 },
        { "wide outline, distance transform", 2, 1, 13, 50, 2, 0, 0.8f, false, false, 900, 7 },
        { "glyphs only, shadow and softening", 2, 1, 0, 80, 6, 9, 0.8f, false, false, 1, -1 },
        { "transparent", 4, 1, 2, 60, 3, 5, 0.8f, true, false, 1500, -4 },
        { "over a picture", 2, 2, 1, 90, 5, 4, 0.8f, false, true, 2000, 9 },
        { "text above the frame", 2, 1, 4, 100, 1, 3, 2.5f, false, false, 1, -2 },
        { "transparent outline, mirrored", 4, 1, 5, 0, 0, 0, 0.5f, true, false, 600, 11 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneParams p = smallScene();
        p.text = "abc";
        p.outlineWidth = c.outline;
        p.outlineColor = 0x20E020;
        p.shadowOpacity = c.opacity;
        p.shadowBlur = c.blur;
        p.shadowOffsetX = 4;
        p.shadowOffsetY = -3;
        p.reflectionSoftening = c.softening;
        p.textElevation = c.elevation;
        const FrameLayout layout = scaledLayout(p, c.k, c.s, c.transparent);
        const BoxFont font(20 * c.s * c.k / 2 + 1, 40 * c.s * c.k / 2 + 1, 2, 40 * c.s * c.k / 2 - 2);
        SolidBackground cover(layout.width / layout.pictureScale, layout.height / layout.pictureScale, 0x336699);
        FrameBackground* background = c.picture ? &cover : nullptr;
        Layer whole;
        RenderScratch kept;
        ASSERT_TRUE(renderFrameOf(whole, kept, p, &font, layout, background));
        ASSERT_FALSE(kept.effectLayers.banded);

        RenderScratch banded;
        banded.effectLayers.wholeBodyBytes = 0;
        banded.effectLayers.bandBytes = c.bandBytes;
        ASSERT_TRUE(prepareFrame(banded, p, &font, layout));
        ASSERT_TRUE(banded.effectLayers.banded);
        ASSERT_GT(banded.effectLayers.bodyHeight, 2 * banded.effectLayers.bandRows)
            << "several bands of " << banded.effectLayers.bodyWidth;
        const int rows = std::abs(c.strip);
        const auto width = static_cast<std::size_t>(layout.width);
        std::vector<PackedColor> strip(width * static_cast<std::size_t>(rows));
        for (int n = 0; n * rows < layout.height; ++n) {
            const int first = c.strip > 0 ? n * rows : std::max(layout.height - (n + 1) * rows, 0);
            const int last = c.strip > 0 ? std::min(first + rows, layout.height) : layout.height - n * rows;
            ASSERT_TRUE(composeFrameRows(banded, p, &font, first, last, strip.data(), width, false, nullptr, background));
            for (int y = first; y < last; ++y)
                ASSERT_TRUE(std::equal(whole.row(y), whole.row(y) + width, strip.data() + (y - first) * width))
                    << "row " << y;
        }
    }
}

// A picture whose outline would take gigabytes held whole renders, a band at a time, in
// memory of the frame's width, as the same picture without effects does; only the
// blurred layers keep a limit, and a picture beyond it fails as beyond that limit (not as
// memory running out), without taking the memory.
TEST(EffectsTest, LargePicturesOutlineInBandsAndNameTheirLimit)
{
    SceneParams p;
    p.width = 2000;
    p.height = 500;
    p.text = std::string(190, 'x');
    p.outlineWidth = 20;
    p.outlineColor = 0x00FF00;
    // Flat glyphs (few rows to paint, so that the test stays quick), a wide outline.
    const BoxFont huge(20 * 64, 40 * 64, 4 * 64, 6 * 64);
    const int w = 2000 * 16;
    std::vector<RgbaPixel> row(static_cast<std::size_t>(w));
    {
        SceneParams plain = p;
        plain.outlineWidth = 0;
        PictureRenderer renderer(plain, &huge, { 16, 8, false });
        renderer.setStripRows(1);
        EXPECT_TRUE(renderer.renderRows(0, 1, row.data()));
    }
    PictureRenderer outlined(p, &huge, { 16, 8, false });
    ASSERT_EQ(outlined.width(), w);
    outlined.setStripRows(1);
    int green = 0;
    for (int y = 3000; y < 4000; y += 50) {
        ASSERT_TRUE(outlined.renderRows(y, 1, row.data())) << y;
        green += static_cast<int>(std::count(row.begin(), row.end(), 0xFF00FF00u));
    }
    EXPECT_GT(green, w) << "the outline is there";
    EXPECT_LT(outlined.workingBytes(), std::size_t { 128 } << 20);
    EXPECT_FALSE(outlined.effectsOverLimit());

    // Its softened reflection would take more than the limit.
    p.reflectionSoftening = 30;
    PictureRenderer softened(p, &huge, { 16, 8, false });
    softened.setStripRows(1);
    EXPECT_FALSE(softened.renderRows(0, 1, row.data()));
    EXPECT_TRUE(softened.effectsOverLimit());
    EXPECT_LT(softened.workingBytes(), std::size_t { 128 } << 20);
}

// The effects across every way a frame is made: strips of one row, rows one by one,
// streamed frames, the tiniest frames at the largest scales, values beyond the ranges, and
// the edges of the frame (glyphs beyond them still cast their shadow and outline in).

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
TEST(EffectsTest, StripsOfOneRowEqualTheWholePicture)
{
    std::mt19937 random(11);
    int cases = 0;
    for (int s : { 1, 2, 4, 8 })
        for (int k : { 1, 2, 3 })
            for (int variant = 0; variant < 6; ++variant) {
                SceneParams p = smallScene();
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
                ASSERT_EQ(comparePixels(a, b, w,
                              "effectRowStrips-s" + std::to_string(s) + "k" + std::to_string(k) + "v" + std::to_string(variant)),
                    "");
                ++cases;
            }
    EXPECT_EQ(cases, 72);
}

// A frame composed one frame row at a time equals the whole frame (preview layout).
TEST(EffectsTest, FrameRowsOneByOneEqualTheWholeFrame)
{
    const BoxFont font = boxFontAt(1);
    for (bool transparent : { false, true }) {
        SceneParams p = smallScene();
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
TEST(EffectsTest, ValuesBeyondTheRangesRenderAsTheirLimits)
{
    const BoxFont font = boxFontAt(1);
    SceneParams wild = smallScene();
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
    EXPECT_EQ(compareFrames(b, a, "valuesBeyondTheRanges-held"), "");
    wild.outlineWidth = INT_MIN;
    wild.shadowOpacity = INT_MIN;
    wild.reflectionSoftening = INT_MIN;
    wild.shadowBlur = INT_MIN;
    SceneParams none = smallScene();
    ASSERT_TRUE(renderFrame(a, sa, wild, &font));
    ASSERT_TRUE(renderFrame(b, sb, none, &font));
    EXPECT_EQ(compareFrames(b, a, "valuesBeyondTheRanges-off"), "");
}

// Every effect at its limit on the tiniest frames at the largest scales, text off every
// side (the address sanitizer watches).
TEST(EffectsTest, LimitsOnTinyFramesAtLargeScales)
{
    int rendered = 0;
    for (int s : { 1, 2, 4, 8 })
        for (int k : { 1, 16 })
            for (auto [w, h] : { std::pair { 1, 1 }, std::pair { 1, 2 }, std::pair { 3, 1 }, std::pair { 5, 7 } })
                for (float elevation : { 0.8f, 40.0f, -40.0f })
                    for (bool transparent : { false, true }) {
                        SceneParams p = smallScene();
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
TEST(EffectsTest, ShadowAboveTheFloorLeavesTheReflectionAloneEverywhere)
{
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        SceneParams p = smallScene();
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
TEST(EffectsTest, ShadowIsWholeAtTheFramesEdge)
{
    for (int dx : { 0, 3 })
    for (int s : { 2, 4, 8 }) {
        SCOPED_TRACE(testing::Message() << "s " << s << " dx " << dx);
        SceneParams p = smallScene();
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
TEST(EffectsTest, OutlineOfAGlyphJustAboveTheFrameReachesIntoIt)
{
    const BoxFont font = boxFontAt(1);
    SceneParams p = smallScene();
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
        font.paintMask(mask, static_cast<int>(scratch.plan.stencilX), scratch.plan.stencilY + 200, p.text);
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
TEST(EffectsTest, StreamedFrameEqualsPlainRows)
{
    SceneParams p = smallScene();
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
