/*
 * Checks CoverPicture, which scales a decoded picture by the larger of the two size ratios so that
 * it fills the frame, cuts the overflow evenly at both sides, and hands out premultiplied rows.
 * Its output is compared with a slow double-precision reference and with cases whose result is
 * known exactly. Further checks show that rows made in strips match rows kept whole, and that a
 * failed allocation leaves the object usable. BackgroundCache is driven through a decoder of the
 * test's own that counts its calls, to show when a file is decoded again: once per file until its
 * modification time or inode changes, with one picture kept, refusals remembered and missing files
 * retried. resolvePicturePath is checked on its own at the end.
 */
#include "pictures/BackgroundPicture.h"
#include "tests/support/FrameDiff.h"

#include "tests/files/TempFolder.h"
#include "tests/support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace lumivex {
namespace {

// Packs the channels into one 32-bit word with red in the lowest byte and alpha in the highest.
// rgba(0x10, 0x20, 0x30, 255) is 0xFF302010, the form in which the frame's pixels are compared.
constexpr std::uint32_t rgba(int r, int g, int b, int a)
{
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16
        | static_cast<std::uint32_t>(a) << 24;
}

// Reads channel c back out of such a word: 0 red, 1 green, 2 blue, 3 alpha.
int channel(std::uint32_t word, int c) { return static_cast<int>((word >> (8 * c)) & 0xFFu); }

// Calls colour once per pixel, row by row, so a colour function that draws from a random generator
// fills pixels in that order. hasAlpha turns on at the first pixel whose alpha is not 255 and
// never turns off.
template <typename Colour>
std::shared_ptr<const DecodedPicture> makePicture(int width, int height, Colour colour)
{
    auto picture = std::make_shared<DecodedPicture>();
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t word = colour(x, y);
            picture->pixels[static_cast<std::size_t>(y) * width + x] = word;
            picture->hasAlpha = picture->hasAlpha || (word >> 24) != 255;
        }
    }
    return picture;
}

std::shared_ptr<const DecodedPicture> solidPicture(int width, int height, std::uint32_t colour)
{
    return makePicture(width, height, [colour](int, int) { return colour; });
}

// Every row of the frame, read in one call.
std::vector<std::uint32_t> wholeFrame(CoverPicture& cover)
{
    // rows reports the distance between rows in pitch, counted in pixels since it is added to a
    // PackedColor pointer. It may exceed the width, so only the first frameWidth pixels of each
    // row are copied.
    std::size_t pitch = 0;
    const PackedColor* rows = cover.rows(0, cover.frameHeight(), pitch);
    if (!rows) {
        // A non-fatal failure; the empty result then fails the caller's later size or content
        // checks.
        ADD_FAILURE() << "no rows";
        return {};
    }
    std::vector<std::uint32_t> frame;
    for (int y = 0; y < cover.frameHeight(); ++y)
        frame.insert(frame.end(), rows + y * pitch, rows + y * pitch + cover.frameWidth());
    return frame;
}

std::vector<std::uint32_t> coverFrame(std::shared_ptr<const DecodedPicture> picture, int width, int height)
{
    CoverPicture cover(std::move(picture), width, height);
    return wholeFrame(cover);
}

// The straight colour's premultiplied value, rounded.
int premultiplied(int c, int a) { return static_cast<int>(std::lround(c * a / 255.0)); }

// ---- A slow reference: every output pixel as the direct double sum over the picture ----

// Weight of every source pixel for output position `pos` along one axis.
std::vector<double> referenceWeights(int size, double scale, double offset, int pos)
{
    // One weight per source pixel along the axis, most of them zero.
    std::vector<double> weights(static_cast<std::size_t>(size), 0.0);
    // Shrinking uses a box filter. Output pixel pos covers the source span from (pos + offset) /
    // scale to (pos + 1 + offset) / scale, and each source pixel weighs its overlap with that
    // span, normalised to sum 1. For shrink-2.5 (25 columns into 10, scale 0.4, offset 0), pixel 0
    // covers 0 to 2.5, giving 1, 1 and 0.5, then 0.4, 0.4 and 0.2.
    if (scale < 1.0) {
        const double from = (pos + offset) / scale;
        const double to = (pos + 1 + offset) / scale;
        double total = 0.0;
        for (int i = 0; i < size; ++i) {
            weights[i] = std::max(0.0, std::min(to, i + 1.0) - std::max(from, 1.0 * i));
            total += weights[i];
        }
        for (double& w : weights)
            w /= total;
    } else {
        // Enlarging or same size uses a tent around the source position of the output pixel's
        // centre, clamped so that edge pixels repeat. For copy-half-offset (9x12 into 9x7) the
        // scale is 1 and the row offset 2.5, so row y sits at y + 2.5 and takes half of row y + 2
        // and half of row y + 3.
        const double centre = std::clamp((pos + 0.5 + offset) / scale - 0.5, 0.0, size - 1.0);
        for (int i = 0; i < size; ++i)
            weights[i] = std::max(0.0, 1.0 - std::abs(centre - i));
    }
    return weights;
}

// The exact premultiplied value of every channel of every output pixel (4 per pixel).
std::vector<double> referenceCover(const DecodedPicture& picture, int width, int height)
{
    // The larger ratio makes the picture cover the frame on both axes; the overflow on the other
    // axis is split evenly, so ox and oy are half of it. For shrink-2.5 the scale is max(0.4, 0.2)
    // = 0.4, the rows scale to 8 and oy is 2.
    const double scale = std::max(1.0 * width / picture.width, 1.0 * height / picture.height);
    const double ox = (picture.width * scale - width) / 2;
    const double oy = (picture.height * scale - height) / 2;
    std::vector<double> out(static_cast<std::size_t>(width) * height * 4, 0.0);
    for (int y = 0; y < height; ++y) {
        const std::vector<double> wy = referenceWeights(picture.height, scale, oy, y);
        for (int x = 0; x < width; ++x) {
            const std::vector<double> wx = referenceWeights(picture.width, scale, ox, x);
            double* o = &out[(static_cast<std::size_t>(y) * width + x) * 4];
            for (int j = 0; j < picture.height; ++j) {
                if (wy[j] == 0.0)
                    continue;
                for (int i = 0; i < picture.width; ++i) {
                    // The weights are separable: a source pixel's weight is its row weight times
                    // its column weight.
                    const double w = wy[j] * wx[i];
                    if (w == 0.0)
                        continue;
                    const std::uint32_t p = picture.pixels[static_cast<std::size_t>(j) * picture.width + i];
                    const int a = channel(p, 3);
                    for (int c = 0; c < 3; ++c)
                        o[c] += w * channel(p, c) * a / 255.0;
                    o[3] += w * a;
                }
            }
        }
    }
    return out;
}

// Gives opaque words when withAlpha is false. Otherwise a quarter are fully transparent with their
// colour bits left in, a quarter are opaque, and half keep the random alpha.
std::uint32_t randomWord(std::mt19937& random, bool withAlpha)
{
    const std::uint32_t word = static_cast<std::uint32_t>(random());
    if (!withAlpha)
        return word | 0xFF000000u;
    switch (random() % 4) {
    case 0:
        return word & 0x00FFFFFFu; // transparent, with colour behind it
    case 1:
        return word | 0xFF000000u;
    default:
        return word;
    }
}

// A picture size and the frame it must cover; name goes into the failure trace.
struct Scaling {
    const char* name;
    int pictureWidth, pictureHeight, frameWidth, frameHeight;
};

// Shrinking by uneven factors, enlarging, copies with half-pixel offsets, extreme shapes.
const Scaling kScalings[] = {
    { "shrink-2.5", 25, 20, 10, 4 },
    { "shrink-uneven", 37, 29, 11, 7 },
    { "shrink-tall", 13, 61, 9, 9 },
    { "shrink-many-taps", 97, 83, 9, 5 },
    { "shrink-sums-in-parts", 300, 200, 5, 3 },
    { "enlarge-3", 5, 4, 15, 9 },
    { "enlarge-uneven", 7, 6, 23, 31 },
    { "copy-half-offset", 9, 12, 9, 7 },
    { "copy-crop", 12, 9, 7, 9 },
    { "one-pixel", 1, 1, 5, 3 },
    { "line-into-frame", 1, 40, 12, 5 },
    { "wide-into-tall", 40, 3, 4, 17 },
};

TEST(CoverPictureTest, MatchesTheDirectSumOverThePicture)
{
    // A fixed seed, so the same pictures are drawn on every run and a failure repeats.
    std::mt19937 random(7);
    for (const Scaling& scaling : kScalings) {
        for (const bool withAlpha : { false, true }) {
            SCOPED_TRACE(std::string(scaling.name) + (withAlpha ? " with alpha" : " opaque"));
            const auto picture = makePicture(scaling.pictureWidth, scaling.pictureHeight,
                [&](int, int) { return randomWord(random, withAlpha); });
            const std::vector<std::uint32_t> frame = coverFrame(picture, scaling.frameWidth, scaling.frameHeight);
            const std::vector<double> exact = referenceCover(*picture, scaling.frameWidth, scaling.frameHeight);
            ASSERT_EQ(frame.size() * 4, exact.size());
            int wrong = 0;
            // Checking stops after the pixel in which the fifth mismatch is reported, which keeps
            // the output short when a scaling is wrong throughout.
            for (std::size_t i = 0; i < frame.size() && wrong < 5; ++i) {
                for (int c = 0; c < 4; ++c) {
                    // Rounded: within half a step, up to the float sums' rounding.
                    const double expected = withAlpha || c < 3 ? exact[i * 4 + c] : 255.0;
                    // The frame holds rounded integers, so each may be off by half a step plus a
                    // small margin for the float sums' own rounding.
                    if (std::abs(channel(frame[i], c) - expected) > 0.5 + 1e-3) {
                        ++wrong;
                        ADD_FAILURE() << "pixel " << i % scaling.frameWidth << "," << i / scaling.frameWidth
                                      << " channel " << c << ": " << channel(frame[i], c) << ", exactly " << expected;
                    }
                }
            }
        }
    }
}

// The level of a band picture along one axis: 0 in the first quarter, 255 in the last,
// 128 between.
int bandLevel(int pos, int size)
{
    // For size 64: positions 0 to 15 give 0, 48 to 63 give 255, and the rest give 128.
    return pos < size / 4 ? 0 : (pos >= size - size / 4 ? 255 : 128);
}

TEST(CoverPictureTest, KeepsTheMiddleAndCutsWhatReachesPast)
{
    // Red follows the picture's columns and green its rows: ends 0 and 255, middle 128.
    struct Case {
        const char* name;
        int pictureWidth, pictureHeight, frameWidth, frameHeight;
        bool cutsColumns, cutsRows;
    };
    // cutsColumns or cutsRows marks the axis that reaches past the frame. In the first case the
    // scale is max(16/64, 32/16) = 2 and the picture becomes 128 wide. The centred 16 columns come
    // from source columns 28 to 35, all in the 128 band, so every red value is 128.
    const Case cases[] = {
        { "wide picture, tall frame", 64, 16, 16, 32, true, false },
        { "tall picture, wide frame", 16, 64, 32, 16, false, true },
        { "wide picture, wider frame", 64, 32, 128, 16, false, true },
        { "tall picture, taller frame", 32, 64, 16, 128, true, false },
        { "wide picture shrunk into a square", 256, 64, 16, 16, true, false },
        { "tall picture shrunk into a square", 64, 256, 16, 16, false, true },
        { "same shape, shrunk", 64, 32, 32, 16, false, false },
        { "same shape, enlarged", 16, 8, 48, 24, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = makePicture(c.pictureWidth, c.pictureHeight, [&](int x, int y) {
            return rgba(bandLevel(x, c.pictureWidth), bandLevel(y, c.pictureHeight), 40, 255);
        });
        const std::vector<std::uint32_t> frame = coverFrame(picture, c.frameWidth, c.frameHeight);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(c.frameWidth) * c.frameHeight);
        const auto at = [&](int x, int y) { return frame[static_cast<std::size_t>(y) * c.frameWidth + x]; };
        for (int y = 0; y < c.frameHeight; ++y) {
            for (int x = 0; x < c.frameWidth; ++x) {
                // On a cut axis only the middle band survives, so that channel is 128 everywhere;
                // blue is 40 throughout.
                if (c.cutsColumns) {
                    ASSERT_EQ(channel(at(x, y), 0), 128) << x << "," << y;
                }
                if (c.cutsRows) {
                    ASSERT_EQ(channel(at(x, y), 1), 128) << x << "," << y;
                }
                ASSERT_EQ(channel(at(x, y), 2), 40) << x << "," << y;
            }
        }
        const int right = c.frameWidth - 1;
        const int bottom = c.frameHeight - 1;
        // On an axis that is not cut the whole picture fits, so the first and last pixels show the
        // end bands exactly and the middle shows 128.
        if (!c.cutsColumns) {
            EXPECT_EQ(channel(at(0, bottom / 2), 0), 0);
            EXPECT_EQ(channel(at(right, bottom / 2), 0), 255);
            EXPECT_EQ(channel(at(right / 2, bottom / 2), 0), 128);
        }
        if (!c.cutsRows) {
            EXPECT_EQ(channel(at(right / 2, 0), 1), 0);
            EXPECT_EQ(channel(at(right / 2, bottom), 1), 255);
            EXPECT_EQ(channel(at(right / 2, bottom / 2), 1), 128);
        }
    }
}

TEST(CoverPictureTest, SameSizeWithWholeOffsetsIsAnExactCopy)
{
    struct Case {
        int pictureWidth, pictureHeight, frameWidth, frameHeight, offsetX, offsetY;
    };
    // Each case has scale 1 and whole-pixel offsets. 200x50 into 100x50 gives max(0.5, 1) = 1 and
    // offsetX (200 − 100) / 2 = 50, so the frame holds the picture's columns 50 to 149.
    const Case cases[] = {
        { 200, 50, 100, 50, 50, 0 },
        { 50, 200, 50, 100, 0, 50 },
        { 60, 60, 60, 20, 0, 20 },
        { 60, 60, 20, 60, 20, 0 },
        { 31, 17, 31, 17, 0, 0 },
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictureWidth) + "x" + std::to_string(c.pictureHeight) + " into "
            + std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
        const auto picture = makePicture(c.pictureWidth, c.pictureHeight, [&](int, int) { return randomWord(random, true); });
        const std::vector<std::uint32_t> frame = coverFrame(picture, c.frameWidth, c.frameHeight);
        for (int y = 0; y < c.frameHeight; ++y) {
            for (int x = 0; x < c.frameWidth; ++x) {
                // No filtering is expected: each frame pixel is the shifted source pixel,
                // premultiplied and rounded.
                const std::uint32_t p = picture->pixels[static_cast<std::size_t>(y + c.offsetY) * c.pictureWidth + x + c.offsetX];
                const int a = channel(p, 3);
                const std::uint32_t expected = rgba(premultiplied(channel(p, 0), a), premultiplied(channel(p, 1), a),
                    premultiplied(channel(p, 2), a), a);
                ASSERT_EQ(frame[static_cast<std::size_t>(y) * c.frameWidth + x], expected) << x << "," << y;
            }
        }
    }
}

TEST(CoverPictureTest, OneColourStaysExactlyThatColourAtEveryScale)
{
    // Extremes on both sides: lines thousands of pixels long, a 1x1 frame, large enlargements, and
    // shrinks with hundreds of source pixels per output pixel on each axis.
    const Scaling scalings[] = {
        { "1x1 into 1x1", 1, 1, 1, 1 },
        { "1x1 into a frame", 1, 1, 801, 203 },
        { "line into a wide frame", 1, 16384, 800, 200 },
        { "line into a tall frame", 16384, 1, 200, 800 },
        { "odd enlargement", 3, 7, 1000, 3 },
        { "odd shrink", 997, 13, 5, 5 },
        { "shrink by 3.3", 1000, 330, 303, 100 },
        { "shrink to one pixel", 1000, 1000, 1, 1 },
        { "shrink of thousands of taps", 2048, 2048, 3, 3 },
        { "enlargement by 6", 640, 480, 3840, 2160 },
        { "nearly the same size", 101, 99, 100, 100 },
    };
    // The colours include alpha 128, 1 and 0; at alpha 0 the expected word is all zero, whatever
    // colour was stored.
    const std::uint32_t colours[] = { rgba(0, 0, 0, 255), rgba(255, 255, 255, 255), rgba(17, 200, 93, 255),
        rgba(254, 1, 128, 255), rgba(200, 100, 50, 128), rgba(255, 255, 255, 1), rgba(90, 91, 92, 0) };
    for (const Scaling& scaling : scalings) {
        for (const std::uint32_t colour : colours) {
            SCOPED_TRACE(std::string(scaling.name) + " colour " + std::to_string(colour));
            const int a = channel(colour, 3);
            // rgba(200, 100, 50, 128) is expected as 100, 50, 25 and 128: 200 × 128 / 255 = 100.4,
            // 100 gives 50.2 and 50 gives 25.1, each then rounded.
            const std::uint32_t expected = rgba(premultiplied(channel(colour, 0), a),
                premultiplied(channel(colour, 1), a), premultiplied(channel(colour, 2), a), a);
            CoverPicture cover(solidPicture(scaling.pictureWidth, scaling.pictureHeight, colour), scaling.frameWidth,
                scaling.frameHeight);
            // hasAlpha follows the picture: it is set for any alpha other than 255, including 0
            // and 1.
            EXPECT_EQ(cover.hasAlpha(), a != 255);
            const std::vector<std::uint32_t> frame = wholeFrame(cover);
            ASSERT_EQ(frame.size(), static_cast<std::size_t>(scaling.frameWidth) * scaling.frameHeight);
            const auto wrong = std::find_if(frame.begin(), frame.end(), [&](std::uint32_t p) { return p != expected; });
            // *wrong is read only when the expectation fails, that is when wrong is not end.
            EXPECT_TRUE(wrong == frame.end()) << "pixel " << (wrong - frame.begin()) << " is " << std::hex << *wrong
                                              << " instead of " << expected;
        }
    }
}

TEST(CoverPictureTest, HalvingACheckerboardGivesItsExactMean)
{
    const std::uint32_t light = rgba(10, 200, 31, 255);
    const std::uint32_t dark = rgba(50, 100, 91, 255);
    const std::uint32_t mean = rgba(30, 150, 61, 255);
    // Halving 16x12 into 8x6 is a scale of exactly 0.5, so each frame pixel averages a 2x2 block
    // of two light and two dark pixels: (10 + 50) / 2 = 30, (200 + 100) / 2 = 150, (31 + 91) / 2 =
    // 61.
    const auto checkerboard = makePicture(16, 12, [&](int x, int y) { return (x + y) % 2 ? light : dark; });
    const std::vector<std::uint32_t> frame = coverFrame(checkerboard, 8, 6);
    ASSERT_EQ(frame.size(), 48u);
    for (std::size_t i = 0; i < frame.size(); ++i)
        EXPECT_EQ(frame[i], mean) << i;

    // Stripes along one axis: the mean across them, the stripes' own colour along them.
    const auto stripes = makePicture(16, 12, [&](int x, int) { return x % 2 ? light : dark; });
    // Each 2x2 block still holds one light and one dark column, so the mean is the same.
    for (const std::uint32_t p : coverFrame(stripes, 8, 6))
        EXPECT_EQ(p, mean);
}

TEST(CoverPictureTest, EnlargingRunsSteadilyFromEndColourToEndColour)
{
    const std::uint32_t left = rgba(20, 230, 0, 255);
    const std::uint32_t right = rgba(220, 30, 255, 255);
    // Along the columns (2x2 into 100x100) and along the rows (1x2 into 7x100, the
    // columns cut).
    struct Case {
        bool alongRows;
        int pictureWidth, pictureHeight, frameWidth, frameHeight;
    };
    // In the 2x2 case the scale is 50. In the reference, the first pixel's centre maps to 0.5 / 50
    // − 0.5, clamped to 0, and the last to 1.49, clamped to 1, so both ends must be the end
    // colours exactly. In the 1x2 case the scale is max(7, 50) = 50, and the single column is only
    // widened.
    for (const Case& c : { Case { false, 2, 2, 100, 100 }, Case { true, 1, 2, 7, 100 } }) {
        SCOPED_TRACE(c.alongRows ? "along the rows" : "along the columns");
        const auto picture = makePicture(c.pictureWidth, c.pictureHeight,
            [&](int x, int y) { return (c.alongRows ? y : x) == 0 ? left : right; });
        const std::vector<std::uint32_t> frame = coverFrame(picture, c.frameWidth, c.frameHeight);
        const int length = c.alongRows ? c.frameHeight : c.frameWidth;
        for (int other = 0; other < (c.alongRows ? c.frameWidth : c.frameHeight); ++other) {
            const auto at = [&](int pos) {
                return c.alongRows ? frame[static_cast<std::size_t>(pos) * c.frameWidth + other]
                                   : frame[static_cast<std::size_t>(other) * c.frameWidth + pos];
            };
            ASSERT_EQ(at(0), left);
            ASSERT_EQ(at(length - 1), right);
            for (int pos = 1; pos < length; ++pos) {
                // From the left colour to the right one, red rises, green falls and blue rises, so
                // each step may only move in those directions.
                ASSERT_GE(channel(at(pos), 0), channel(at(pos - 1), 0)) << pos;
                ASSERT_LE(channel(at(pos), 1), channel(at(pos - 1), 1)) << pos;
                ASSERT_GE(channel(at(pos), 2), channel(at(pos - 1), 2)) << pos;
            }
            // Something in between, not a step.
            const std::uint32_t middle = at(length / 2);
            // The middle pixel must lie strictly between the ends in red, so an abrupt switch from
            // one colour to the other fails.
            EXPECT_GT(channel(middle, 0), 20);
            EXPECT_LT(channel(middle, 0), 220);
        }
    }
}

TEST(CoverPictureTest, HalfTransparentPictureGivesPremultipliedColour)
{
    // A 3x3 picture of one half-transparent colour into 7x5: every pixel is the same premultiplied
    // colour, with 200 × 128 / 255 rounding to 100 and so on.
    CoverPicture cover(solidPicture(3, 3, rgba(200, 100, 50, 128)), 7, 5);
    EXPECT_TRUE(cover.hasAlpha());
    for (const std::uint32_t p : wholeFrame(cover))
        ASSERT_EQ(p, rgba(100, 50, 25, 128));

    // The same colour, opaque, leaves hasAlpha off.
    CoverPicture opaque(solidPicture(3, 3, rgba(200, 100, 50, 255)), 7, 5);
    EXPECT_FALSE(opaque.hasAlpha());
}

TEST(CoverPictureTest, TransparentPixelsLendNoColour)
{
    // Opaque red beside transparent pixels that hold green behind them: wherever the
    // two mix, the result is red at some alpha, never any green.
    const std::uint32_t red = rgba(255, 0, 0, 255);
    // Alpha 0 with full green stored: weighting by alpha must keep that green out.
    const std::uint32_t hiddenGreen = rgba(0, 255, 0, 0);
    const auto enlarge = makePicture(2, 1, [&](int x, int) { return x == 0 ? red : hiddenGreen; });
    // 9x6 into 4x2: the scale is max(4/9, 2/6) = 4/9, so each frame pixel covers 2.25 source
    // pixels per axis and takes in both red and transparent ones.
    const auto shrink = makePicture(9, 6, [&](int x, int y) { return (x + y) % 3 ? hiddenGreen : red; });
    struct Case {
        std::shared_ptr<const DecodedPicture> picture;
        int frameWidth, frameHeight;
    };
    for (const Case& c : { Case { enlarge, 40, 20 }, Case { shrink, 4, 2 } }) {
        const std::vector<std::uint32_t> frame = coverFrame(c.picture, c.frameWidth, c.frameHeight);
        bool mixed = false;
        for (const std::uint32_t p : frame) {
            ASSERT_EQ(channel(p, 1), 0);
            ASSERT_EQ(channel(p, 2), 0);
            ASSERT_EQ(channel(p, 0), channel(p, 3)); // premultiplied red: as much as there is alpha
            // At least one pixel must be a real mix, partly transparent; otherwise the check would
            // also pass on pure red or pure transparency alone.
            mixed = mixed || (channel(p, 3) > 0 && channel(p, 3) < 255);
        }
        EXPECT_TRUE(mixed);
    }
}

TEST(CoverPictureTest, RowsInStripsAndKeptWholeAreTheSame)
{
    std::mt19937 random(11);
    for (const Scaling& scaling : { Scaling { "shrink", 83, 61, 29, 37 }, Scaling { "enlarge", 9, 7, 41, 33 } }) {
        SCOPED_TRACE(scaling.name);
        const auto picture = makePicture(scaling.pictureWidth, scaling.pictureHeight, [&](int, int) { return randomWord(random, true); });
        // The expected frame comes from a separate object, so the strips below are compared with
        // rows that object made whole.
        const std::vector<std::uint32_t> expected = coverFrame(picture, scaling.frameWidth, scaling.frameHeight);
        const std::size_t width = static_cast<std::size_t>(scaling.frameWidth);

        CoverPicture strips(picture, scaling.frameWidth, scaling.frameHeight);
        // Strips of changing heights, out of order, some rows asked for twice.
        const int firsts[] = { 30, 0, 5, 12, 29, 1, 32 };
        // Some starts run past the frame's end for the larger heights (32 + 7 against 37 rows, for
        // example), so last is clamped to frameHeight.
        for (const int first : firsts) {
            for (const int height : { 1, 4, 7 }) {
                const int last = std::min(scaling.frameHeight, first + height);
                std::size_t pitch = 0;
                const PackedColor* rows = strips.rows(first, last, pitch);
                ASSERT_NE(rows, nullptr);
                // pitch is at least the width; rows are then read at multiples of pitch from the
                // returned pointer.
                ASSERT_GE(pitch, width);
                for (int y = first; y < last; ++y) {
                    ASSERT_TRUE(std::equal(rows + (y - first) * pitch, rows + (y - first) * pitch + width,
                        expected.begin() + static_cast<std::ptrdiff_t>(y * width)))
                        << "row " << y << " of strip " << first << "-" << last;
                }
            }
        }

        CoverPicture whole(picture, scaling.frameWidth, scaling.frameHeight);
        // keepWhole is asked for before any rows and must report success.
        ASSERT_TRUE(whole.keepWhole());
        std::size_t pitch = 0;
        const PackedColor* all = whole.rows(0, scaling.frameHeight, pitch);
        ASSERT_NE(all, nullptr);
        std::size_t stripPitch = 0;
        // Kept rows are pointers into the one frame.
        EXPECT_EQ(whole.rows(5, 9, stripPitch), all + 5 * pitch);
        EXPECT_EQ(stripPitch, pitch);
        for (int y = 0; y < scaling.frameHeight; ++y)
            ASSERT_TRUE(std::equal(all + y * pitch, all + y * pitch + width, expected.begin() + static_cast<std::ptrdiff_t>(y * width))) << y;
    }
}

TEST(CoverPictureTest, RunningOutOfMemoryGivesNoRowsAndTheNextCallDoesAgain)
{
    // Alpha falls with x (255 − x), so the picture is not opaque and the alpha path is exercised.
    const auto picture = makePicture(30, 20, [](int x, int y) { return rgba(x * 8, y * 12, 7, 255 - x); });
    const std::vector<std::uint32_t> expected = coverFrame(picture, 13, 9);
    int failures = 0;
    // Each round builds a fresh object and arms FailingAllocation with k while rows runs, with k
    // rising each round. The loop ends at the first round in which nothing was made to fail, after
    // 49 rounds at most.
    for (int k = 1; k < 50; ++k) {
        SCOPED_TRACE(k);
        CoverPicture cover(picture, 13, 9);
        const PackedColor* rows = nullptr;
        bool failed = false;
        std::size_t pitch = 0;
        {
            const FailingAllocation failing(k);
            rows = cover.rows(0, 9, pitch);
            // triggered reports whether an allocation was made to fail inside this block;
            // wholeFrame below runs after the FailingAllocation object is gone.
            failed = failing.triggered();
        }
        if (!failed) {
            ASSERT_NE(rows, nullptr);
            break;
        }
        ++failures;
        EXPECT_EQ(rows, nullptr);
        // After a failed call, the same object must still give the full expected frame; an empty
        // string from comparePixels is the expected result.
        EXPECT_EQ(comparePixels(expected, wholeFrame(cover), 13, "cover-after-failed-allocation"), "");
    }
    // At least one allocation failure must have been caused, or nothing was tested.
    EXPECT_GT(failures, 0);
}

// ---- The cache ----------------------------------------------------------------------

// A picture file of this test's own: four bytes, the one pixel's red, green, blue and
// alpha; any other content is refused with a reason that quotes it.
class CountingDecoder {
public:
    // Counts every call and records the path it was given, missing files included.
    PictureLoad operator()(const std::string& path)
    {
        ++m_calls;
        m_paths.push_back(path);
        // A missing file gives no picture and a reason naming the path; the cache checks use this
        // to see whether the file was asked for again.
        if (!test::exists(path))
            return { nullptr, "fehlt: " + path };
        const std::string bytes = test::readBytes(path);
        if (bytes.size() != 4)
            return { nullptr, "kaputt: " + bytes };
        // Bytes go through unsigned char first: as a signed char, a byte such as 0xFF would reach
        // rgba as a negative int and set every higher bit of the word.
        return { solidPicture(1, 1, rgba(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]),
                     static_cast<unsigned char>(bytes[2]), static_cast<unsigned char>(bytes[3]))),
            {} };
    }
    int calls() const { return m_calls; }
    const std::vector<std::string>& paths() const { return m_paths; }

private:
    int m_calls = 0;
    std::vector<std::string> m_paths;
};

class BackgroundCacheTest : public ::testing::Test {
protected:
    // The cache calls back into m_decoder through this. m_decoder is declared before m_cache, so
    // it is constructed first and destroyed after the cache.
    BackgroundCacheTest()
        : m_cache([this](const std::string& path) { return m_decoder(path); })
    {
    }

    // Writes `bytes` to the file and moves its modification time `seconds` and
    // `nanoseconds` on from what it was, so that no test depends on the file system's
    // timestamp resolution.
    void rewrite(const std::string& path, const std::string& bytes, long seconds, long nanoseconds = 0)
    {
        // The old times are read first, so only the modification time moves and the access time is
        // kept.
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        test::writeBytes(path, bytes);
        timespec times[2] = { before.st_atim, before.st_mtim };
        times[1].tv_sec += seconds;
        times[1].tv_nsec += nanoseconds;
        // Carries nanoseconds past one second into the seconds: 999999999 + 1 becomes 0 with one
        // more second.
        if (times[1].tv_nsec >= 1000000000L) {
            times[1].tv_nsec -= 1000000000L;
            ++times[1].tv_sec;
        }
        // AT_FDCWD makes a relative path start from the working directory; flag 0 follows symbolic
        // links.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The colour of the frame's first pixel.
    static std::uint32_t firstPixel(CoverPicture* cover)
    {
        std::size_t pitch = 0;
        const PackedColor* rows = cover ? cover->rows(0, 1, pitch) : nullptr;
        // With no object or no rows the result is 0xDEADBEEF, a word equal to none of the colours
        // these tests expect, so the comparison fails visibly.
        return rows ? rows[0] : 0xDEADBEEFu;
    }

    test::TempFolder m_folder;
    CountingDecoder m_decoder;
    BackgroundCache m_cache;
    // Where lookup and picture write their reason; the tests reset it or check it after each call.
    std::string m_reason;
};

TEST_F(BackgroundCacheTest, SameFileIsDecodedOnceAndScaledOncePerFrameSize)
{
    const std::string path = m_folder.path("bild.raw");
    test::writeBytes(path, std::string("\x10\x20\x30\xFF", 4));
    // The arguments are the path, the base folder for relative paths, the frame width and height,
    // whether to keep every row, and the reason out. The same file at the same frame size must
    // return the same object without decoding again.
    CoverPicture* first = m_cache.lookup(path, "", 100, 50, false, m_reason);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_reason, "");
    EXPECT_EQ(firstPixel(first), rgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(m_cache.lookup(path, "", 100, 50, false, m_reason), first);
    EXPECT_EQ(m_decoder.calls(), 1);

    // A new frame size is scaled again from the picture already decoded, so there is still one
    // decode.
    CoverPicture* other = m_cache.lookup(path, "", 80, 40, false, m_reason);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->frameWidth(), 80);
    EXPECT_EQ(other->frameHeight(), 40);
    EXPECT_EQ(firstPixel(other), rgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(m_decoder.calls(), 1);

    // The decoded picture alone comes from the same cache.
    const auto picture = m_cache.picture(path, "", m_reason);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pixels.at(0), rgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(m_decoder.calls(), 1);
}

TEST_F(BackgroundCacheTest, ChangedFileIsDecodedAgain)
{
    const std::string path = m_folder.path("bild.raw");
    test::writeBytes(path, std::string("\x10\x20\x30\xFF", 4));
    ASSERT_NE(m_cache.lookup(path, "", 10, 10, false, m_reason), nullptr);

    // Same size, new contents, a later modification time.
    rewrite(path, std::string("\x40\x50\x60\xFF", 4), 10);
    // The later modification time makes the cache decode again, although the size is the same.
    EXPECT_EQ(firstPixel(m_cache.lookup(path, "", 10, 10, false, m_reason)), rgba(0x40, 0x50, 0x60, 255));
    EXPECT_EQ(m_decoder.calls(), 2);

    // A modification time a nanosecond on is a change too.
    rewrite(path, std::string("\x70\x80\x90\xFF", 4), 0, 1);
    // A one-nanosecond step is enough, so the comparison goes down to nanoseconds.
    EXPECT_EQ(firstPixel(m_cache.lookup(path, "", 10, 10, false, m_reason)), rgba(0x70, 0x80, 0x90, 255));
    EXPECT_EQ(m_decoder.calls(), 3);

    // Another file that takes the name (another inode).
    const std::string other = m_folder.path("anderes.raw");
    test::writeBytes(other, std::string("\x01\x02\x03\xFF", 4));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The new file gets exactly the old modification time and the same size, then replaces the
    // name. Only its inode differs, and the cache must still decode it.
    const timespec times[2] = { status.st_atim, status.st_mtim };
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_EQ(firstPixel(m_cache.lookup(path, "", 10, 10, false, m_reason)), rgba(1, 2, 3, 255));
    EXPECT_EQ(m_decoder.calls(), 4);
}

TEST_F(BackgroundCacheTest, OnlyTheLastPictureIsKept)
{
    const std::string a = m_folder.path("a.raw");
    const std::string b = m_folder.path("b.raw");
    test::writeBytes(a, std::string("\x10\x20\x30\xFF", 4));
    test::writeBytes(b, std::string("\x40\x50\x60\xFF", 4));
    EXPECT_EQ(firstPixel(m_cache.lookup(a, "", 4, 4, false, m_reason)), rgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(firstPixel(m_cache.lookup(b, "", 4, 4, false, m_reason)), rgba(0x40, 0x50, 0x60, 255));
    EXPECT_EQ(firstPixel(m_cache.lookup(a, "", 4, 4, false, m_reason)), rgba(0x10, 0x20, 0x30, 255));
    // Three decodes for a, b, a: only the last picture is kept, so going back to a costs a decode.
    EXPECT_EQ(m_decoder.calls(), 3);

    // release drops the kept picture, so the next lookup decodes even the same file.
    m_cache.release();
    EXPECT_NE(m_cache.lookup(a, "", 4, 4, false, m_reason), nullptr);
    EXPECT_EQ(m_decoder.calls(), 4);

    // No path: no picture, no reason, nothing decoded.
    EXPECT_EQ(m_cache.lookup("", m_folder.root(), 4, 4, false, m_reason), nullptr);
    // An empty path is not an error: the reason stays empty and the decoder is not called, even
    // with a base folder given.
    EXPECT_EQ(m_reason, "");
    EXPECT_EQ(m_cache.picture("", m_folder.root(), m_reason), nullptr);
    EXPECT_EQ(m_reason, "");
    EXPECT_EQ(m_decoder.calls(), 4);
}

TEST_F(BackgroundCacheTest, RefusedPictureIsRememberedUntilItChanges)
{
    const std::string path = m_folder.path("kaputt.raw");
    test::writeBytes(path, "abc");
    for (int i = 0; i < 3; ++i) {
        // The reason is set to something else before each call, to show that lookup overwrites it
        // with the remembered refusal.
        m_reason = "alt";
        EXPECT_EQ(m_cache.lookup(path, "", 10, 10, false, m_reason), nullptr);
        EXPECT_EQ(m_reason, "kaputt: abc");
    }
    EXPECT_EQ(m_cache.picture(path, "", m_reason), nullptr);
    EXPECT_EQ(m_reason, "kaputt: abc");
    // picture gives the same remembered refusal; one decode in all.
    EXPECT_EQ(m_decoder.calls(), 1);

    // Four bytes and a modification time 5 seconds later: the refusal is forgotten, the file
    // decodes and the reason is cleared.
    rewrite(path, "abcd", 5);
    EXPECT_NE(m_cache.lookup(path, "", 10, 10, false, m_reason), nullptr);
    EXPECT_EQ(m_reason, "");
    EXPECT_EQ(m_decoder.calls(), 2);
}

TEST_F(BackgroundCacheTest, MissingFileIsAskedForEveryTime)
{
    const std::string path = m_folder.path("fehlt.raw");
    // A missing file is not remembered: every lookup calls the decoder again, so the count rises
    // with i.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(m_cache.lookup(path, "", 10, 10, false, m_reason), nullptr);
        EXPECT_EQ(m_reason, "fehlt: " + path);
        EXPECT_EQ(m_decoder.calls(), i);
    }
    test::writeBytes(path, std::string("\x10\x20\x30\xFF", 4));
    // Once written, the file is decoded by the next lookup (call 4), and the reason is cleared.
    EXPECT_EQ(firstPixel(m_cache.lookup(path, "", 10, 10, false, m_reason)), rgba(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(m_reason, "");

    // And gone again.
    ASSERT_EQ(std::remove(path.c_str()), 0);
    EXPECT_EQ(m_cache.lookup(path, "", 10, 10, false, m_reason), nullptr);
    EXPECT_EQ(m_reason, "fehlt: " + path);
    // Removed again: lookup gives no picture although one was decoded at call 4, and the decoder
    // is asked once more.
    EXPECT_EQ(m_decoder.calls(), 5);
}

TEST_F(BackgroundCacheTest, RelativePathIsReadFromTheBaseFolder)
{
    ASSERT_EQ(::mkdir(m_folder.path("bilder").c_str(), 0755), 0);
    test::writeBytes(m_folder.path("bilder/bild.raw"), std::string("\x10\x20\x30\xFF", 4));
    // With and without a trailing slash on the base, the joined path is the same, so the second
    // lookup finds the cached picture.
    for (const std::string& base : { m_folder.root(), m_folder.root() + "/" }) {
        EXPECT_NE(m_cache.lookup("bilder/bild.raw", base, 4, 4, false, m_reason), nullptr) << base;
        EXPECT_EQ(m_reason, "");
    }
    EXPECT_EQ(m_decoder.calls(), 1);
    // The decoder gets the joined path, with a single slash between folder and name.
    EXPECT_EQ(m_decoder.paths().at(0), m_folder.root() + "/bilder/bild.raw");
}

TEST_F(BackgroundCacheTest, KeepWholeKeepsTheScaledRows)
{
    const std::string path = m_folder.path("bild.raw");
    // One pixel at alpha 0x80, covered into a 6x10 frame.
    test::writeBytes(path, std::string("\x10\x20\x30\x80", 4));
    std::size_t pitch = 0;
    CoverPicture* onDemand = m_cache.lookup(path, "", 6, 10, false, m_reason);
    ASSERT_NE(onDemand, nullptr);
    EXPECT_TRUE(onDemand->hasAlpha());
    // The pointer is kept only to compare addresses with the next call.
    const PackedColor* first = onDemand->rows(0, 1, pitch);
    EXPECT_EQ(onDemand->rows(4, 5, pitch), first); // made again into the same strip

    // Asking again with keepWhole true returns the same object rather than a new one, now keeping
    // every row.
    CoverPicture* kept = m_cache.lookup(path, "", 6, 10, true, m_reason);
    ASSERT_EQ(kept, onDemand); // the same picture, now with every row kept
    const PackedColor* all = kept->rows(0, 10, pitch);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(kept->rows(4, 5, pitch), all + 4 * pitch);
    // The last pixel, row 9 column 5: 16 × 128 / 255 = 8.03 gives 8, 32 gives 16.06 and so 16, 48
    // gives 24.09 and so 24, with alpha 0x80.
    EXPECT_EQ(all[9 * pitch + 5], rgba(8, 16, 24, 0x80));
}

TEST(ResolvePicturePathTest, RelativePathsJoinTheBaseFolder)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* resolved;
    };
    // The path is joined as text: .. stays, a trailing slash on the folder is not doubled, an
    // absolute path ignores the folder, an empty folder leaves the path alone, and an empty path
    // stays empty.
    const Case cases[] = {
        { "bild.png", "/home/anna", "/home/anna/bild.png" },
        { "bild.png", "/home/anna/", "/home/anna/bild.png" },
        { "unter/bild.png", "/home/anna", "/home/anna/unter/bild.png" },
        { "../bild.png", "/home/anna", "/home/anna/../bild.png" },
        { "bild.png", "/", "/bild.png" },
        { "bild.png", "relativ", "relativ/bild.png" },
        { "Bild \u00E4\u00F6\u00FC.png", "/home/J\u00FCrgen", "/home/J\u00FCrgen/Bild \u00E4\u00F6\u00FC.png" },
        { "/srv/bild.png", "/home/anna", "/srv/bild.png" },
        { "bild.png", "", "bild.png" },
        { "", "/home/anna", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolvePicturePath(c.path, c.folder), c.resolved) << c.path << " in " << c.folder;
}

} // namespace
} // namespace lumivex
