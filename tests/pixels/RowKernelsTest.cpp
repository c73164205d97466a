/*
 * Checks every row kernel table, once per instruction set the CPU offers, against plain per-pixel
 * definitions written inline in the tests. Each case covers row lengths 0 to 70 and a few long
 * rows, at each of 16 pixel offsets. Rows sit inside a GuardedRow, so a kernel that writes before
 * or after its row fails the guard check. Further tests cover the streamed fill and copy helpers,
 * and the ordering and naming of the instruction sets.
 */
#include "pixels/CpuDispatch.h"
#include "pixels/RowKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// Every slot outside the row starts with this value, and guardsIntact compares each of those slots
// against it.
constexpr PackedColor kGuard = 0xDEADBEEF;

// Every length around the vector widths, and long rows, each at every pixel offset
// within a 64-byte line.
std::vector<std::pair<std::size_t, std::size_t>> shapes()
{
    // Yields 71 × 16 short shapes plus 5 × 16 long ones, 1216 pairs in all.
    std::vector<std::pair<std::size_t, std::size_t>> list; // length, offset
    // Length 0 is included, so every kernel must accept an empty row and write nothing.
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    // The long lengths include ones that leave an odd tail, e.g. 1031 = 1024 + 7.
    for (const std::size_t n : { 255u, 1000u, 1024u, 1031u, 4099u })
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    return list;
}

// A row of n pixels at `offset` in a buffer with guards on both sides.
struct GuardedRow {
    // Holds `offset` guard slots before the row and 8 after it; with offset 0 there is no guard
    // before. For example, n = 5 and offset 3 give 16 slots, with the row at 3..7 and guards at
    // 0..2 and 8..15.
    std::vector<PackedColor> buffer;
    std::size_t offset;
    std::size_t n;

    // `content` must hold at least `count` values, since the loop reads content[0..count).
    GuardedRow(std::size_t count, std::size_t at, const std::vector<PackedColor>& content)
        : buffer(at + count + 8, kGuard)
        , offset(at)
        , n(count)
    {
        for (std::size_t i = 0; i < n; ++i)
            buffer[offset + i] = content[i];
    }
    PackedColor* data() { return buffer.data() + offset; }
    // Copies out only the n row pixels, so EXPECT_EQ can compare whole vectors.
    std::vector<PackedColor> row() const
    {
        return { buffer.begin() + static_cast<std::ptrdiff_t>(offset),
            buffer.begin() + static_cast<std::ptrdiff_t>(offset + n) };
    }
    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if ((i < offset || i >= offset + n) && buffer[i] != kGuard)
                return false;
        return true;
    }
};

// The parameter is an InstructionSet, so each TEST_P body runs once for every set instantiated
// below.
class RowKernelsTest : public testing::TestWithParam<InstructionSet> {};

TEST_P(RowKernelsTest, EveryKernelMatchesItsDefinitionAtEveryLengthAndAlignment)
{
    const RowKernelSet& k = rowKernels(GetParam());
    // A fixed seed gives the same inputs on every run and for every instruction set, so a failure
    // can be reproduced.
    std::mt19937 rng(5);
    // Few distinct colours, so that keys and masks hit often; mask bytes of any value.
    const PackedColor palette[] = { 0, 0x707070, 0x70706F, 0xFFFFFF, 0x202090 };
    auto colour = [&] { return palette[rng() % std::size(palette)]; };
    // Two bytes in three are zero. The rest take any value, including 0, so a kernel must treat
    // any nonzero byte as set, not only 0xFF.
    auto maskByte = [&] { return static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 256 : 0); };
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        std::vector<PackedColor> before(n);
        std::vector<PackedColor> source(n);
        std::vector<std::uint8_t> first(n);
        std::vector<std::uint8_t> second(n);
        for (std::size_t i = 0; i < n; ++i) {
            before[i] = colour();
            source[i] = colour();
            first[i] = maskByte();
            second[i] = maskByte();
        }
        const PackedColor a = colour(), b = colour(), c = colour();
        std::vector<PackedColor> expected(n);

        GuardedRow filled(n, offset, before);
        k.fill(filled.data(), n, a);
        EXPECT_EQ(filled.row(), std::vector<PackedColor>(n, a));
        EXPECT_TRUE(filled.guardsIntact()) << "fill";

        GuardedRow blitted(n, offset, before);
        k.blitKeyed(blitted.data(), source.data(), n, b);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = source[i] != b ? source[i] : before[i];
        EXPECT_EQ(blitted.row(), expected);
        EXPECT_TRUE(blitted.guardsIntact()) << "blitKeyed";

        GuardedRow selected(n, offset, before);
        k.select(selected.data(), first.data(), n, a, b);
        // The destination's prior content does not matter; each pixel becomes a or b by its mask
        // byte.
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = first[i] ? a : b;
        EXPECT_EQ(selected.row(), expected);
        EXPECT_TRUE(selected.guardsIntact()) << "select";

        GuardedRow selected2(n, offset, before);
        k.select2(selected2.data(), first.data(), second.data(), n, a, b, c);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = first[i] ? a : (second[i] ? b : c);
        EXPECT_EQ(selected2.row(), expected);
        EXPECT_TRUE(selected2.guardsIntact()) << "select2";
        // Stops after the first failing shape, so one fault does not repeat across over a thousand
        // shapes; SCOPED_TRACE names the shape.
        if (HasFailure())
            return;
    }
}

// The effects' kernels on pixels of every channel value, against per-channel definitions.
TEST_P(RowKernelsTest, EffectKernelsMatchTheirDefinitions)
{
    const RowKernelSet& k = rowKernels(GetParam());
    std::mt19937 rng(11);
    auto channelOf = [](PackedColor c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); };
    // Worked numbers: 382 gives (382 + 127) / 255 = 1, and 383 gives 510 / 255 = 2.
    auto rounded = [](int x) { return (x + 127) / 255; }; // x / 255 rounded, halves up (x is never a half)
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        std::vector<PackedColor> before(n);
        std::vector<PackedColor> premultiplied(n);
        std::vector<std::uint8_t> coverage(n);
        for (std::size_t i = 0; i < n; ++i) {
            before[i] = rng() & 0xFFFFFFu;
            // Alpha is 255 about one time in four and 0 about 3 in 16; otherwise it is any byte.
            const std::uint32_t alpha = rng() % 4 == 0 ? 255 : (rng() % 4 == 0 ? 0 : rng() % 256);
            PackedColor p = alpha << 24;
            // Each colour channel is at most alpha, so the pixel is a valid premultiplied one;
            // alpha 0 forces all channels to 0.
            for (int shift : { 0, 8, 16 })
                p |= (rng() % (alpha + 1)) << shift;
            premultiplied[i] = p;
            // Coverage 0 and 255 come up often, so both ends are tested alongside partial values.
            coverage[i] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0 : (rng() % 3 == 0 ? 255 : rng() % 256));
        }
        const PackedColor colour = rng() & 0xFFFFFFu;
        std::vector<PackedColor> expected(n);

        GuardedRow painted(n, offset, before);
        k.paintOver(painted.data(), coverage.data(), n, colour);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = coverage[i] ? colour : before[i];
        EXPECT_EQ(painted.row(), expected);
        EXPECT_TRUE(painted.guardsIntact()) << "paintOver";

        // Blends each channel of `under` toward `colour` by a/255, rounded, and leaves the top
        // byte 0. For example, under 100, colour 200 and a = 51 give (100·204 + 200·51) / 255 =
        // 120.
        auto shaded = [&](PackedColor under, int a) {
            PackedColor out = 0;
            for (int shift : { 0, 8, 16 })
                out |= static_cast<PackedColor>(rounded(channelOf(under, shift) * (255 - a) + channelOf(colour, shift) * a))
                    << shift;
            return out;
        };
        GuardedRow shadedRow(n, offset, before);
        k.shade(shadedRow.data(), coverage.data(), n, colour);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = shaded(before[i], coverage[i]);
        EXPECT_EQ(shadedRow.row(), expected);
        EXPECT_TRUE(shadedRow.guardsIntact()) << "shade";

        GuardedRow shadedFlat(n, offset, before);
        // This kernel takes one under colour for the whole row instead of reading the destination;
        // `before` is empty when n is 0, hence the guard.
        k.shadeOverColour(shadedFlat.data(), coverage.data(), n, before.empty() ? 0 : before[0], colour);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = shaded(before[0], coverage[i]);
        EXPECT_EQ(shadedFlat.row(), expected);
        EXPECT_TRUE(shadedFlat.guardsIntact()) << "shadeOverColour";

        GuardedRow laid(n, offset, before);
        k.overPixels(laid.data(), premultiplied.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            // The destination keeps 255 − alpha parts of 255 of its own colour.
            const int keep = 255 - channelOf(premultiplied[i], 24);
            PackedColor out = 0;
            // Expected pixels keep a zero top byte, so the source's alpha must not reach the
            // destination.
            for (int shift : { 0, 8, 16 })
                out |= static_cast<PackedColor>(
                           std::min(channelOf(premultiplied[i], shift) + rounded(channelOf(before[i], shift) * keep), 255))
                    << shift;
            expected[i] = out;
        }
        EXPECT_EQ(laid.row(), expected);
        EXPECT_TRUE(laid.guardsIntact()) << "overPixels";
        if (HasFailure())
            return;
    }
}

// The reduction kernels: byte sums of rows, and s x s blocks of sums to opaque pixels,
// against their definitions, at every length and offset, with the largest sums the
// reduction can meet (8 rows of 255).
TEST_P(RowKernelsTest, ReductionKernelsMatchTheirDefinitions)
{
    const RowKernelSet& k = rowKernels(GetParam());
    std::mt19937 rng(17);
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        // The input bytes also start `offset` bytes in, so the reads are misaligned along with the
        // writes.
        std::vector<std::uint8_t> bytes(n + offset);
        for (std::uint8_t& b : bytes)
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 255 : rng());
        const std::uint8_t* in = bytes.data() + offset;
        std::vector<std::uint16_t> sums(n + offset + 8, 0xBEEF);
        std::uint16_t* row = sums.data() + offset;
        k.sumBytes(row, in, n);
        // One sumBytes that stores, then seven addBytes that accumulate, give 8 × in[i], at most
        // 2040, which fits in 16 bits.
        for (int t = 1; t < 8; ++t)
            k.addBytes(row, in, n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(row[i], 8 * in[i]) << i;
        // Only the first sentinel after the row is checked for stray writes.
        ASSERT_EQ(sums[offset + n], 0xBEEF) << "written past the row";

        for (const int s : { 1, 2, 4, 8 }) {
            // Each output pixel reads s groups of 4 sums, of which the reference uses only the
            // first 3.
            const std::size_t count = n / 8; // pixels whose blocks fit the sums
            std::vector<std::uint16_t> block(4 * s * count + offset);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<std::uint16_t>(rng() % 4 == 0 ? 255 * s : rng() % (255 * s + 1));
            const std::uint16_t* at = block.data() + offset;
            GuardedRow out(count, offset, std::vector<PackedColor>(count, 0));
            k.reduceOpaque(out.data(), at, count, s);
            for (std::size_t i = 0; i < count; ++i) {
                std::uint32_t expected = 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    // Starting at s·s/2 rounds sum / (s·s) to the nearest value. For example, with
                    // s = 2, values 510 and 509 give (2 + 1019) / 4 = 255.
                    unsigned sum = static_cast<unsigned>(s * s / 2);
                    for (int t = 0; t < s; ++t)
                        sum += at[4 * (static_cast<std::size_t>(s) * i + static_cast<std::size_t>(t)) + static_cast<std::size_t>(c)];
                    expected |= (sum / static_cast<unsigned>(s * s)) << (8 * c);
                }
                ASSERT_EQ(out.row()[i], expected) << "s " << s << ", pixel " << i;
            }
            ASSERT_TRUE(out.guardsIntact()) << "s " << s;
        }
    }
}

// The preview's half-scale reduction of one row pair, written for clarity: every channel
// on its own, column 2i - 1 clamped to 0.
PackedColor halvedPixel(const PackedColor* upper, const PackedColor* lower, std::size_t i)
{
    // Pixel 0 reads column 0 twice, while pixel i > 0 reads columns 2i − 1 and 2i; e.g. i = 3
    // reads columns 5 and 6.
    const std::size_t left = i == 0 ? 0 : 2 * i - 1;
    const std::size_t right = 2 * i;
    const PackedColor block[4] = { upper[left], upper[right], lower[left], lower[right] };
    PackedColor result = 0;
    for (int shift : { 0, 8, 16 }) {
        // Starting at 2 rounds sum / 4 to the nearest value: 2 + 5 = 7 gives 1, and 2 + 6 = 8
        // gives 2.
        unsigned sum = 2;
        for (PackedColor p : block)
            sum += (p >> shift) & 0xFFu;
        result |= (sum / 4) << shift;
    }
    return result;
}

// Every count around the vector widths and long rows (where the output is streamed, from
// 1025 pixels on), at every alignment of the output and of the two frame rows. Top bytes
// in the frame (which layers never hold) must not reach the output.
TEST_P(RowKernelsTest, HalveMatchesItsDefinitionAtEveryLengthAndAlignment)
{
    const RowKernelSet& k = rowKernels(GetParam());
    std::mt19937 rng(31);
    // Adds lengths just past 1024 to the common shapes, at every offset.
    auto shapesHere = shapes();
    for (const std::size_t n : { 1025u, 1026u, 1033u, 1041u, 1100u })
        for (std::size_t offset = 0; offset < 16; ++offset)
            shapesHere.emplace_back(n, offset);
    // The longest row, 4099, reads up to column 8196, and the start offset adds at most 15, which
    // still fits within 2 × 4099 + 16.
    constexpr std::size_t kFrameWidth = 2 * 4099;
    auto framePixel = [&] {
        // Now and then a black pixel or a saturated one, where rounding meets the ends.
        const std::uint32_t r = static_cast<std::uint32_t>(rng());
        // A multiple of 11 gives black, otherwise a multiple of 13 gives 0xFFFFFF; the rest keep
        // the low 24 bits.
        const PackedColor c = (r % 11 == 0) ? 0 : (r % 13 == 0 ? 0xFFFFFF : (r & 0xFFFFFF));
        // One pixel in seven gets a random top byte, which halve must keep out of its output.
        return rng() % 7 == 0 ? c | (static_cast<PackedColor>(rng()) << 24) : c;
    };
    std::vector<PackedColor> upperBuffer(kFrameWidth + 16);
    std::vector<PackedColor> lowerBuffer(kFrameWidth + 16);
    for (PackedColor& p : upperBuffer)
        p = framePixel();
    for (PackedColor& p : lowerBuffer)
        p = framePixel();
    for (const auto& [n, offset] : shapesHere) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        // The two rows and the output each get a different alignment; offset 1, for example, puts
        // upper at 5 and lower at 4.
        const PackedColor* upper = upperBuffer.data() + (offset * 5) % 16;
        const PackedColor* lower = lowerBuffer.data() + (offset * 3 + 1) % 16;
        std::vector<PackedColor> expected(n);
        for (std::size_t i = 0; i < n; ++i)
            expected[i] = halvedPixel(upper, lower, i);
        // The row is prefilled with a value that differs from both the guard and black, so any
        // pixel left unwritten shows up.
        GuardedRow out(n, offset, std::vector<PackedColor>(n, 0x12345678));
        k.halve(out.data(), upper, lower, n);
        ASSERT_EQ(out.row(), expected);
        ASSERT_TRUE(out.guardsIntact());
    }
}

// Each instantiation is named with the string instructionSetName returns for its set.
INSTANTIATE_TEST_SUITE_P(Available, RowKernelsTest, testing::ValuesIn(availableInstructionSets()),
    [](const testing::TestParamInfo<InstructionSet>& param) { return std::string(instructionSetName(param.param)); });

TEST(StreamedRows, FillAndCopyMatchPlainWritesAtEveryLengthAndAlignment)
{
    std::mt19937 rng(11);
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        std::vector<PackedColor> source(n);
        for (PackedColor& p : source)
            p = static_cast<PackedColor>(rng());
        GuardedRow filled(n, offset, std::vector<PackedColor>(n, 1));
        streamFill(filled.data(), n, 0x123456);
        GuardedRow copied(n, offset, std::vector<PackedColor>(n, 1));
        streamCopy(copied.data(), source.data(), n);
        // Called after both streamed writes and before either row is read back.
        streamFence();
        EXPECT_EQ(filled.row(), std::vector<PackedColor>(n, 0x123456));
        EXPECT_EQ(copied.row(), source);
        ASSERT_TRUE(filled.guardsIntact());
        ASSERT_TRUE(copied.guardsIntact());
    }
}

TEST(CpuDispatch, SetsRunFromPortableToTheWidest)
{
    const std::vector<InstructionSet> sets = availableInstructionSets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), InstructionSet::Portable);
    EXPECT_EQ(sets.back(), widestInstructionSet());
    for (std::size_t i = 1; i < sets.size(); ++i)
        EXPECT_LT(static_cast<int>(sets[i - 1]), static_cast<int>(sets[i]));
    // The kernels in use are those of the widest set.
    EXPECT_EQ(&rowKernels(), &rowKernels(widestInstructionSet()));
    // The name is checked even where the CPU lacks that set, since instructionSetName is given the
    // enum directly.
    EXPECT_STREQ(instructionSetName(InstructionSet::Avx512), "avx512");
}

} // namespace
} // namespace lumivex
