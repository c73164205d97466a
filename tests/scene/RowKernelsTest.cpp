/*
 * Checks every row kernel set the CPU offers against a plain per-pixel definition, over many row
 * lengths and start offsets, and checks that no kernel writes outside its row. GuardedRow places
 * each row inside a buffer of guard words, so a stray write shows up as a changed guard. shapes()
 * supplies the lengths and offsets that both row tests walk. A third test checks the order of the
 * available instruction sets and that the default kernels are those of the widest set.
 */
#include "scene/CpuDispatch.h"
#include "scene/RowKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumivex {
namespace {

// Guard word put around each test row; a kernel that writes past either end of its row changes it.
constexpr PackedColor kGuard = 0xDEADBEEF;

// Every length around the vector widths, and long rows, each at every pixel offset
// within a 64-byte line.
std::vector<std::pair<std::size_t, std::size_t>> shapes()
{
    std::vector<std::pair<std::size_t, std::size_t>> list; // length, offset
    // Lengths 0 through 70, the empty row included, each with 16 offsets, give 71 * 16 = 1136
    // shapes.
    for (std::size_t n = 0; n <= 70; ++n)
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    // Five long lengths, three of them odd, add 5 * 16 = 80 shapes, so there are 1216 in all.
    for (const std::size_t n : { 255u, 1000u, 1024u, 1031u, 4099u })
        for (std::size_t offset = 0; offset < 16; ++offset)
            list.emplace_back(n, offset);
    return list;
}

// A row of n pixels at `offset` in a buffer with guards on both sides.
struct GuardedRow {
    std::vector<PackedColor> buffer;
    std::size_t offset;
    std::size_t n;

    // Layout is `at` guards, then the row, then 8 trailing guards. For example, count 5 at 3 gives
    // a buffer of 16 with the row at [3, 8). content must hold at least count entries.
    GuardedRow(std::size_t count, std::size_t at, const std::vector<PackedColor>& content)
        : buffer(at + count + 8, kGuard)
        , offset(at)
        , n(count)
    {
        for (std::size_t i = 0; i < n; ++i)
            buffer[offset + i] = content[i];
    }
    PackedColor* data() { return buffer.data() + offset; }
    std::vector<PackedColor> row() const
    {
        return { buffer.begin() + static_cast<std::ptrdiff_t>(offset),
            buffer.begin() + static_cast<std::ptrdiff_t>(offset + n) };
    }
    // Every index outside [offset, offset + n) must still hold kGuard; for n = 0 that is the whole
    // buffer.
    bool guardsIntact() const
    {
        for (std::size_t i = 0; i < buffer.size(); ++i)
            if ((i < offset || i >= offset + n) && buffer[i] != kGuard)
                return false;
        return true;
    }
};

class RowKernelsTest : public testing::TestWithParam<InstructionSet> {};

TEST_P(RowKernelsTest, EveryKernelMatchesItsDefinitionAtEveryLengthAndAlignment)
{
    const RowKernelSet& k = rowKernels(GetParam());
    std::mt19937 rng(5);
    // Few distinct colours, so that keys and masks hit often; mask bytes of any value.
    const PackedColor palette[] = { 0, 0x707070, 0x70706F, 0xFFFFFF, 0x202090 };
    auto colour = [&] { return palette[rng() % std::size(palette)]; };
    // About one mask byte in three is drawn at random (and may itself be 0); the rest are 0, so
    // both the set and unset branches of select and select2 occur often.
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
        // a, b and c come from the same small palette and may coincide; the expected formulas
        // below hold either way.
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
        // Stops at the first failing shape, so that one fault is not reported again for each of
        // the 1216 shapes.
        if (HasFailure())
            return;
    }
}

// One instantiation per available instruction set, each named by instructionSetName.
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
        // Rows start as 1, a value that differs from the fill value, so any pixel left unwritten
        // fails the comparison.
        GuardedRow filled(n, offset, std::vector<PackedColor>(n, 1));
        streamFill(filled.data(), n, 0x123456);
        GuardedRow copied(n, offset, std::vector<PackedColor>(n, 1));
        streamCopy(copied.data(), source.data(), n);
        // Both stream writes are followed by streamFence before any row is read back and compared.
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
    // Strictly increasing enum values mean the list has no duplicates and runs in ascending order.
    for (std::size_t i = 1; i < sets.size(); ++i)
        EXPECT_LT(static_cast<int>(sets[i - 1]), static_cast<int>(sets[i]));
    // The kernels in use are those of the widest set.
    EXPECT_EQ(&rowKernels(), &rowKernels(widestInstructionSet()));
    EXPECT_STREQ(instructionSetName(InstructionSet::Avx512), "avx512");
}

} // namespace
} // namespace lumivex
