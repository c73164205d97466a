/*
 * Checks every available instruction set's cover kernels bit for bit against the scalar
 * definitions written here, over each (length, offset) shape from shapes(). Inputs come from
 * fixed-seed generators. Kernel output goes into Guarded buffers whose bytes outside the written
 * window must stay untouched, and it is compared with the reference output as raw bytes via
 * bitsOf. The row kernels (setRow, addRow, addFloats, narrowLevels) and the column kernels
 * (weighColumns, weighColumnsFixed) are tested separately. Each set is then compared with the
 * portable set. A last test checks that the default kernels are the widest set's.
 */
#include "pixels/CoverKernels.h"
#include "pixels/CpuDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// Every length around the vector widths (sixteen pixels per step, four floats per pixel)
// and long rows, each at every offset within a 64-byte line.
std::vector<std::pair<std::size_t, std::size_t>> shapes()
{
    // 71 short lengths and 4 long ones, each at 16 offsets, make 1200 pairs.
    std::vector<std::pair<std::size_t, std::size_t>> list; // length, offset
    // Lengths 0 through 70 include the empty row and every remainder after whole vector steps; for
    // example 16 leaves no tail and 17 leaves one pixel.
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    // None of these is a multiple of 16 (1031 is 64 steps plus 7, 4099 is 256 steps plus 3), so a
    // tail follows many full steps.
    for (const std::size_t n : { 255u, 1000u, 1031u, 4099u })
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    return list;
}

// n values at `offset` in a buffer with guards on both sides; floats compare by their
// bits, so a kernel that differs in the last bit (or writes a negative zero) shows.
template <typename T>
struct Guarded {
    // The whole buffer is filled with this byte first, so the window keeps the pattern wherever a
    // kernel fails to write, and the guards keep it unless a kernel writes past the window.
    static constexpr std::uint8_t kGuardByte = 0xA5;
    std::vector<T> buffer;
    std::size_t offset;
    std::size_t n;

    // The buffer holds `at` guard elements before the window and 8 after it; with empty content
    // the window stays guard-filled until a kernel writes it.
    Guarded(std::size_t count, std::size_t at, const std::vector<T>& content = {})
        : buffer(at + count + 8)
        , offset(at)
        , n(count)
    {
        std::memset(buffer.data(), kGuardByte, buffer.size() * sizeof(T));
        std::copy(content.begin(), content.end(), data());
    }
    T* data() { return buffer.data() + offset; }
    // The memcpy is skipped for n == 0 because memcpy on a possibly null pointer is undefined even
    // for size zero.
    std::vector<std::uint8_t> bits() const
    {
        std::vector<std::uint8_t> out(n * sizeof(T));
        if (n > 0)
            std::memcpy(out.data(), buffer.data() + offset, out.size());
        return out;
    }
    // Every byte of the buffer is visited, and only those outside the element range [offset,
    // offset + n) must still equal the guard byte.
    bool guardsIntact() const
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
        for (std::size_t i = 0; i < buffer.size() * sizeof(T); ++i)
            if ((i < offset * sizeof(T) || i >= (offset + n) * sizeof(T)) && bytes[i] != kGuardByte)
                return false;
        return true;
    }
};

// Gives the same byte view as Guarded::bits, so comparing vectors compares every bit, including a
// zero's sign.
template <typename T>
std::vector<std::uint8_t> bitsOf(const std::vector<T>& values)
{
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    if (!values.empty())
        std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// The definitions, one float operation per statement in the kernels' order.
void weighRowReference(float* acc, const std::uint32_t* src, std::size_t n, float w, bool add)
{
    // Alpha is the top byte. Channels 0 to 2 take bytes 0 to 2, and the fourth float uses 255 so
    // it holds w times 255 times alpha. For example, 0x80FF0000 gives a = 128 and channel 2 = 255,
    // so acc[2] and acc[3] are both w * 32640 and acc[0], acc[1] are zero. The product level * a
    // is formed before multiplying by w, since another order can change the last bit.
    for (std::size_t i = 0; i < n; ++i) {
        const float a = static_cast<float>(src[i] >> 24);
        for (int c = 0; c < 4; ++c) {
            const float level = c == 3 ? 255.0f : static_cast<float>((src[i] >> (8 * c)) & 0xFFu);
            const float weighed = w * (level * a);
            acc[4 * i + static_cast<std::size_t>(c)] = add ? acc[4 * i + static_cast<std::size_t>(c)] + weighed : weighed;
        }
    }
}

// Adding 0.5 and truncating rounds non-negative totals half up, then each channel is capped at the
// rounded alpha. For example, totals {10.4, 200.6, 99.5, 150.2} round to {10, 201, 100, 150} and
// store {10, 150, 100, 150}.
void storeLevelsReference(std::int32_t* levels, const float* total)
{
    std::int32_t q[4];
    for (int c = 0; c < 4; ++c)
        q[c] = static_cast<std::int32_t>(total[c] + 0.5f);
    for (int c = 0; c < 4; ++c)
        levels[c] = std::min(q[c], q[3]);
}

// Column x sums `count` taps starting at pixel columns[x].first. The sum is split into ceil(count
// / kCoverChunk) parts, each started from its first product and summed alone before being added to
// the total, matching the kernels' rounding.
void weighColumnsReference(std::int32_t* levels, const float* acc, std::size_t n, const ColumnTaps* columns,
    const float* weights)
{
    for (std::size_t x = 0; x < n; ++x) {
        const float* pixel = acc + 4 * static_cast<std::size_t>(columns[x].first);
        float total[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (std::int32_t from = 0; from < columns[x].count; from += kCoverChunk) {
            const std::int32_t to = std::min(columns[x].count, from + kCoverChunk);
            for (int c = 0; c < 4; ++c) {
                float part = weights[from] * pixel[4 * from + c];
                for (std::int32_t k = from + 1; k < to; ++k)
                    part = part + weights[k] * pixel[4 * k + c];
                total[c] = total[c] + part;
            }
        }
        // Weights are packed column after column with variable counts, so the pointer moves past
        // this column's taps to reach the next column's.
        weights += columns[x].count;
        storeLevelsReference(levels + 4 * x, total);
    }
}

// Every column has exactly `taps` taps with weights at taps * x. It is one running sum started
// from w[0] * pixel, with no chunking.
void weighColumnsFixedReference(std::int32_t* levels, const float* acc, std::size_t n, const ColumnTaps* columns,
    const float* weights, int taps)
{
    for (std::size_t x = 0; x < n; ++x) {
        const float* pixel = acc + 4 * static_cast<std::size_t>(columns[x].first);
        const float* w = weights + static_cast<std::size_t>(taps) * x;
        float total[4];
        for (int c = 0; c < 4; ++c) {
            total[c] = w[0] * pixel[c];
            for (int k = 1; k < taps; ++k)
                total[c] = total[c] + w[k] * pixel[4 * k + c];
        }
        storeLevelsReference(levels + 4 * x, total);
    }
}

// Each TEST_P below runs once for every instruction set the instantiation supplies.
class CoverKernelsTest : public testing::TestWithParam<InstructionSet> {};

// Source words of every kind: opaque, transparent and partly so, colour above the alpha
// as a straight colour may be.
std::vector<std::uint32_t> sourceRow(std::mt19937& rng, std::size_t n)
{
    std::vector<std::uint32_t> row(n);
    for (std::uint32_t& p : row) {
        const std::uint32_t r = static_cast<std::uint32_t>(rng());
        // A quarter of pixels are opaque, a quarter transparent, and the rest take alpha from bits
        // 8 to 15 of r. Colour comes from a separate draw, so it often exceeds alpha.
        const std::uint32_t alpha = r % 4 == 0 ? 255u : (r % 4 == 1 ? 0u : (r >> 8) & 0xFFu);
        p = (static_cast<std::uint32_t>(rng()) & 0xFFFFFFu) | (alpha << 24);
    }
    return row;
}

TEST_P(CoverKernelsTest, RowKernelsMatchTheirDefinitionsAtEveryLengthAndAlignment)
{
    const CoverKernelSet& k = coverKernels(GetParam());
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> weight(0.0f, 1.0f);
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        // The source row at its own offset, so that its alignment and the sums' differ.
        const std::size_t sourceOffset = (offset * 7 + 3) % 16;
        std::vector<std::uint32_t> sourceBuffer = sourceRow(rng, n + sourceOffset);
        const std::uint32_t* first = sourceBuffer.data() + sourceOffset;
        const std::vector<std::uint32_t> second = sourceRow(rng, n);
        const float w1 = weight(rng);
        const float w2 = weight(rng);

        std::vector<float> expected(4 * n);
        weighRowReference(expected.data(), first, n, w1, false);
        // No content is given, so any element setRow leaves unwritten keeps guard bytes and fails
        // the comparison.
        Guarded<float> acc(4 * n, offset);
        k.setRow(acc.data(), first, n, w1);
        EXPECT_EQ(acc.bits(), bitsOf(expected)) << "setRow";

        // The reference adds onto its own setRow result, mirroring addRow on the accumulator.
        weighRowReference(expected.data(), second.data(), n, w2, true);
        k.addRow(acc.data(), second.data(), n, w2);
        EXPECT_EQ(acc.bits(), bitsOf(expected)) << "addRow";
        EXPECT_TRUE(acc.guardsIntact()) << "setRow, addRow";

        std::vector<float> part(4 * n);
        weighRowReference(part.data(), first, n, w2, false);
        // addFloats is defined as one float addition per element.
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = expected[i] + part[i];
        k.addFloats(acc.data(), part.data(), 4 * n);
        EXPECT_EQ(acc.bits(), bitsOf(expected)) << "addFloats";
        EXPECT_TRUE(acc.guardsIntact()) << "addFloats";

        std::vector<std::int32_t> levels(4 * n);
        // Levels stay in 0..255, so the vector conversion to bytes is exact and gives the expected
        // narrowLevels output.
        for (std::int32_t& level : levels)
            level = static_cast<std::int32_t>(rng() % 256);
        std::vector<std::uint8_t> narrowed(levels.begin(), levels.end());
        Guarded<std::uint8_t> bytes(4 * n, offset);
        k.narrowLevels(bytes.data(), levels.data(), 4 * n);
        EXPECT_EQ(bytes.bits(), narrowed) << "narrowLevels";
        EXPECT_TRUE(bytes.guardsIntact()) << "narrowLevels";
        // Stops at the first failing shape so one defect does not flood the output.
        if (HasFailure())
            return;
    }
}

// An accumulated row as the scaling leaves it: premultiplied colour and alpha times 255,
// with channels above the alpha now and then (rounding may give that).
std::vector<float> accumulatedRow(std::mt19937& rng, std::size_t pixels)
{
    std::vector<float> acc(4 * pixels);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (std::size_t i = 0; i < pixels; ++i) {
        // 65025 is 255 times 255, a fully opaque alpha, used for a quarter of pixels. One channel
        // in eight is scaled by 1.01, putting it above alpha.
        const float alpha = rng() % 4 == 0 ? 65025.0f : 65025.0f * fraction(rng);
        for (int c = 0; c < 3; ++c)
            acc[4 * i + static_cast<std::size_t>(c)] = alpha * fraction(rng) * (rng() % 8 == 0 ? 1.01f : 1.0f);
        acc[4 * i + 3] = alpha;
    }
    return acc;
}

// Weights for `count` taps adding up to 1/255 (the division by 255 the kernels expect),
// zeros among them as the padding of fixed taps brings.
void appendWeights(std::mt19937& rng, std::size_t count, std::vector<float>& weights)
{
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    std::vector<float> taps(count);
    float total = 0.0f;
    for (float& t : taps) {
        // About one tap in five is zero. Each weight is divided by the total and by 255. If every
        // tap is zero, zeros are still appended so the packing stays in step with the columns.
        t = rng() % 5 == 0 ? 0.0f : fraction(rng);
        total += t;
    }
    for (float t : taps)
        weights.push_back(total > 0.0f ? t / total / 255.0f : 0.0f);
}

TEST_P(CoverKernelsTest, ColumnKernelsMatchTheirDefinitionsAtEveryLengthAndAlignment)
{
    const CoverKernelSet& k = coverKernels(GetParam());
    std::mt19937 rng(13);
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        // Columns of up to 80 taps, so that sums of several parts occur (kCoverChunk).
        static_assert(kCoverChunk < 40);
        // Each first is drawn from 0..span-count, so first + count never exceeds the span of
        // accumulated pixels.
        const std::size_t span = n + 80;
        const std::size_t accOffset = (offset * 5 + 2) % 16;
        std::vector<float> accBuffer = accumulatedRow(rng, span + accOffset);
        const float* acc = accBuffer.data() + 4 * accOffset;

        std::vector<ColumnTaps> columns(n);
        std::vector<float> weights;
        for (ColumnTaps& column : columns) {
            const std::uint32_t r = static_cast<std::uint32_t>(rng());
            // One column in three is long (1 to 80 taps) and the rest have 1 to 4 taps.
            const auto count = static_cast<std::int32_t>(r % 3 == 0 ? 1 + rng() % 80 : 1 + rng() % 4);
            column = { static_cast<std::int32_t>(rng() % (span - static_cast<std::size_t>(count) + 1)), count };
            appendWeights(rng, static_cast<std::size_t>(count), weights);
        }
        std::vector<std::int32_t> expected(4 * n);
        weighColumnsReference(expected.data(), acc, n, columns.data(), weights.data());
        Guarded<std::int32_t> levels(4 * n, offset);
        k.weighColumns(levels.data(), acc, n, columns.data(), weights.data());
        EXPECT_EQ(levels.bits(), bitsOf(expected)) << "weighColumns";
        EXPECT_TRUE(levels.guardsIntact()) << "weighColumns";

        // Columns are redrawn for each fixed tap count; expected is reused since its size, 4 * n,
        // does not change.
        for (int taps = 1; taps <= kCoverMaxFixedTaps; ++taps) {
            std::vector<float> fixedWeights;
            for (ColumnTaps& column : columns) {
                column = { static_cast<std::int32_t>(rng() % (span - static_cast<std::size_t>(taps) + 1)), taps };
                appendWeights(rng, static_cast<std::size_t>(taps), fixedWeights);
            }
            weighColumnsFixedReference(expected.data(), acc, n, columns.data(), fixedWeights.data(), taps);
            Guarded<std::int32_t> fixedLevels(4 * n, offset);
            k.weighColumnsFixed(fixedLevels.data(), acc, n, columns.data(), fixedWeights.data(), taps);
            EXPECT_EQ(fixedLevels.bits(), bitsOf(expected)) << "weighColumnsFixed, " << taps << " taps";
            EXPECT_TRUE(fixedLevels.guardsIntact()) << "weighColumnsFixed, " << taps << " taps";
        }
        if (HasFailure())
            return;
    }
}

// Every set gives the portable set's results to the bit; with both held to the
// definitions above this says the same, but a mismatch here names the set that drifted.
TEST_P(CoverKernelsTest, EverySetGivesThePortableResults)
{
    const CoverKernelSet& k = coverKernels(GetParam());
    // For the Portable parameter this compares the set with itself.
    const CoverKernelSet& portable = coverKernels(InstructionSet::Portable);
    std::mt19937 rng(19);
    for (const auto& [n, offset] : shapes()) {
        SCOPED_TRACE(testing::Message() << "length " << n << ", offset " << offset);
        const std::vector<std::uint32_t> source = sourceRow(rng, n);
        Guarded<float> mine(4 * n, offset);
        // Mine sits at the shape's offset and theirs at offset 0, so the same results must come
        // from different alignments.
        Guarded<float> theirs(4 * n, 0);
        k.setRow(mine.data(), source.data(), n, 0.25f);
        portable.setRow(theirs.data(), source.data(), n, 0.25f);
        const std::vector<std::uint32_t> more = sourceRow(rng, n);
        k.addRow(mine.data(), more.data(), n, 0.75f / 255.0f);
        portable.addRow(theirs.data(), more.data(), n, 0.75f / 255.0f);
        ASSERT_EQ(mine.bits(), theirs.bits());

        std::vector<ColumnTaps> columns(n);
        std::vector<float> weights;
        for (std::size_t x = 0; x < n; ++x) {
            // The count is capped at n - x so each column stays within the n accumulated pixels;
            // for example n = 5 and x = 3 allow at most 2 taps.
            const auto count = static_cast<std::int32_t>(std::min<std::size_t>(n - x, 1 + rng() % 40));
            columns[x] = { static_cast<std::int32_t>(x), count };
            appendWeights(rng, static_cast<std::size_t>(count), weights);
        }
        Guarded<std::int32_t> mineLevels(4 * n, offset);
        Guarded<std::int32_t> theirLevels(4 * n, 0);
        // Each set weighs its own accumulated row, which matched the portable row bit for bit just
        // above.
        k.weighColumns(mineLevels.data(), mine.data(), n, columns.data(), weights.data());
        portable.weighColumns(theirLevels.data(), theirs.data(), n, columns.data(), weights.data());
        ASSERT_EQ(mineLevels.bits(), theirLevels.bits());
        ASSERT_TRUE(mineLevels.guardsIntact());
    }
}

// Tests are named by instructionSetName, one instantiation per set that availableInstructionSets
// reports.
INSTANTIATE_TEST_SUITE_P(Available, CoverKernelsTest, testing::ValuesIn(availableInstructionSets()),
    [](const testing::TestParamInfo<InstructionSet>& param) { return std::string(instructionSetName(param.param)); });

TEST(CoverKernelsDispatch, TheKernelsInUseAreThoseOfTheWidestSet)
{
    // The argument-free coverKernels() must return the very object of the widest set, compared by
    // address.
    EXPECT_EQ(&coverKernels(), &coverKernels(widestInstructionSet()));
}

} // namespace
} // namespace lumivex
