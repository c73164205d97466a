/*
 * Checks the colour helpers of core/Color.h against fixed values: the conversions from real to
 * integer, saturation, channel extraction and clamping, and the arithmetic on packed colours. A
 * packed colour holds red in the low byte, green in the next byte and blue in the third. The
 * expected values show carries and borrows running across these bytes as plain 32-bit arithmetic.
 */
#include "core/Color.h"
#include "frame/Profiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumivex {
namespace {

// Both conversions are expected to give this value for NaN, for the infinities and for any result
// outside int32, and clampChannel maps it to 0.
constexpr std::int32_t kUndefined = std::numeric_limits<std::int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Conversion {
    double x;
    std::int32_t rounded;
    std::int32_t truncated;
};

TEST(ColorTest, RealToIntegerConversions)
{
    // Ties go to the even neighbour (2.5 → 2, 3.5 → 4, -2.5 → -2), while truncation cuts toward
    // zero. 0.49999999999999994 is the largest double below one half, where adding 0.5 and taking
    // the floor would give 1. 2147483647.5 ties up past the range, yet its truncation still fits.
    const Conversion cases[] = {
        { 2.5, 2, 2 },
        { 3.5, 4, 3 },
        { -0.5, 0, 0 },
        { -1.5, -2, -1 },
        { -2.5, -2, -2 },
        { -3.5, -4, -3 },
        { -0.49999999999999994, 0, 0 },
        { 66.5, 66, 66 },
        { 67.5, 68, 67 },
        { 2.9, 3, 2 },
        { -2.9, -3, -2 },
        { 0.49999999999999994, 0, 0 },
        { 1e-300, 0, 0 },
        { -1e-300, 0, 0 },
        { -0.5000000000000001, -1, 0 },
        { 2147483647.0, 2147483647, 2147483647 },
        { 2147483646.5, 2147483646, 2147483646 },
        // A tie that rounds up out of range, and one that rounds down into range.
        { 2147483647.5, kUndefined, 2147483647 },
        { -2147483648.5, -2147483648, -2147483648 },
        { -2147483649.0, kUndefined, kUndefined },
        { 2147483648.0, kUndefined, kUndefined },
        { 1e30, kUndefined, kUndefined },
        { 1099511627776.5, kUndefined, kUndefined },
        { -1099511627776.5, kUndefined, kUndefined },
        { -1e30, kUndefined, kUndefined },
        { kNaN, kUndefined, kUndefined },
        { kInf, kUndefined, kUndefined },
        { -kInf, kUndefined, kUndefined },
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(roundHalfEven(c.x), c.rounded);
        EXPECT_EQ(truncateToInt(c.x), c.truncated);
    }
}

TEST(ColorTest, SaturateToInt)
{
    // -2147483647 - 1 writes the int32 minimum as an int expression, because the literal
    // 2147483648 does not fit an int before it is negated.
    const struct {
        std::int64_t value;
        std::int32_t saturated;
    } cases[] = {
        { 0, 0 },
        { -7, -7 },
        { 2147483647, 2147483647 },
        { 2147483648, 2147483647 },
        { -2147483648LL, -2147483647 - 1 },
        { -2147483649LL, -2147483647 - 1 },
        { std::numeric_limits<std::int64_t>::max(), 2147483647 },
        { std::numeric_limits<std::int64_t>::min(), -2147483647 - 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(saturateToInt(c.value), c.saturated) << c.value;
}

TEST(ColorTest, ChannelsAndClamp)
{
    EXPECT_EQ(redOf(0xAB123456u), 0x56);
    EXPECT_EQ(greenOf(0xAB123456u), 0x34);
    EXPECT_EQ(blueOf(0xAB123456u), 0x12);
    EXPECT_EQ(clampChannel(-3), 0);
    EXPECT_EQ(clampChannel(0), 0);
    EXPECT_EQ(clampChannel(255), 255);
    EXPECT_EQ(clampChannel(300), 255);
    EXPECT_EQ(clampChannel(kUndefined), 0);
}

TEST(ColorTest, PackCarriesAndBorrows)
{
    // 144 is 0x90 in the red byte and 32 is 0x20 in green and blue. A red of 256 carries one into
    // green, and a red of -1 sets all 32 bits.
    EXPECT_EQ(packColor(144, 32, 32), 0x202090u);
    EXPECT_EQ(packColor(256, 0, 0), 0x000100u);
    EXPECT_EQ(packColor(256, 0, 0), packColor(0, 1, 0));
    EXPECT_EQ(packColor(-1, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(packColor(0, 0, 256), 0x01000000u);
    // Extreme channels wrap like 32-bit two's complement arithmetic, without overflow.
    EXPECT_EQ(packColor(kUndefined, kUndefined, kUndefined), 0x80000000u + 0x00000000u + 0x00000000u);
    EXPECT_EQ(packColor(2147483647, 2147483647, 0), 0x7FFFFFFFu + 0xFFFFFF00u);
}

TEST(ColorTest, LightenAndDarkenVectors)
{
    // The expected values match lighten as (255 − c)·k and darken as c·k for each channel,
    // rounded. For red 144: (255 − 144)·0.6 = 66.6 → 0x43, and 144·0.8 = 115.2 → 0x73.
    EXPECT_EQ(lightenVector(0x202090, 0.6f), 0x868643u);
    EXPECT_EQ(darkenVector(0x202090, 0.8f), 0x1A1A73u);
    for (const float k : { 0.0f, 0.37f, 1.0f, 5.0f, -2.0f }) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lightenVector(0xFFFFFF, k), 0u);
        EXPECT_EQ(darkenVector(0, k), 0u);
    }
    EXPECT_EQ(darkenVector(0x202090, 0.0f), 0u);
    EXPECT_EQ(lightenVector(0x202090, 1.0f), 0xDFDF6Fu);
    // The top byte of the colour never enters a channel.
    EXPECT_EQ(lightenVector(0xFF202090, 0.6f), 0x868643u);
    // A negative factor borrows through the bytes as plain 32-bit addition does.
    const std::int64_t r = -111;
    const std::int64_t g = -223;
    EXPECT_EQ(lightenVector(0x202090, -1.0f), static_cast<std::uint32_t>(r + g * 256 + g * 65536));
    // A factor that is not a number gives a defined value.
    EXPECT_EQ(darkenVector(0x202090, std::numeric_limits<float>::quiet_NaN()),
        packColor(kUndefined, kUndefined, kUndefined));
}

TEST(ColorTest, StencilColorBorrows)
{
    struct Case {
        PackedColor bottom;
        int r, g, b;
    };
    const Case cases[] = {
        { 0x707070, 0x6F, 0x70, 0x70 },
        { 0x808000, 0xFF, 0x7F, 0x80 },
        { 0x010000, 255, 255, 0 },
        { 0x000000, 255, 255, 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom);
        // Each expected stencil is the bottom colour minus one as a 32-bit number. For 0x808000,
        // red borrows from green, giving red 0xFF and green 0x7F.
        const PackedColor s = stencilColor(c.bottom);
        EXPECT_EQ(redOf(s), c.r);
        EXPECT_EQ(greenOf(s), c.g);
        EXPECT_EQ(blueOf(s), c.b);
        EXPECT_NE(s & kChannelMask, c.bottom & kChannelMask);
    }
    EXPECT_EQ(stencilColor(0x707070), 0x70706Fu);
    EXPECT_EQ(stencilColor(0x808000), 0x807FFFu);
}

TEST(ColorTest, RimColorMixesFourFifths)
{
    // The expected values match four fifths of each channel pair's mean. Red: (144 + 240)/2·0.8 =
    // 153.6 → 154. Green: (32 + 240)/2·0.8 = 108.8 → 109.
    EXPECT_EQ(rimColor(0x202090, 0xF0F0F0), packColor(154, 109, 109));
    EXPECT_EQ(rimColor(0, 0), 0u);
    EXPECT_EQ(rimColor(0xFFFFFF, 0xFFFFFF), packColor(204, 204, 204));
    EXPECT_EQ(rimColor(0xFF000000, 0xFF000000), 0u);
}

} // namespace
} // namespace lumivex
