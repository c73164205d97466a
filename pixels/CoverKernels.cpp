/*
 * Per-instruction-set builds of the kernels that scale a picture to cover a frame. One path runs
 * through them: a source row of straight RGBA words is weighed into a float accumulator
 * (premultiplied colour times 255), and accumulators are summed. The columns' taps then turn that
 * row into rounded integer levels, which are narrowed to bytes. The bodies are always-inline
 * templates, so the macro below compiles each one once per build with that build's target
 * attribute and gathers the copies into a constexpr table. coverKernels hands out the table by
 * set, and the widest set's table is fixed at the first call.
 */
#include "CoverKernels.h"

#include <algorithm>
#include <cstring>

namespace lumivex {

namespace {

// Vectors of the compiler's own: sixteen lanes, which each instruction set's build
// splits into registers of its width.
typedef std::uint32_t Word16 __attribute__((vector_size(64)));
typedef std::int32_t Int16 __attribute__((vector_size(64)));
typedef float Float16 __attribute__((vector_size(64)));

// acc[0..15] (=, or += when Add) w times four source pixels, each pixel's word spread
// over four lanes: shifted to its channel and multiplied by the pixel's alpha (the alpha
// by 255), all products exact in floats.
template <bool Add>
LUMIVEX_KERNEL_INLINE void weighFourPixels(float* __restrict acc, const Word16& spread, float w)
{
    // Lane 4k+c takes channel c of its pixel, so pixel k's red, green, blue and alpha land in
    // lanes 4k to 4k+3.
    const Word16 shifts = { 0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24, 0, 8, 16, 24 };
    const Int16 full = { 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255 };
    // The mask leaves 0 to 255, so reading the lanes as signed changes no value.
    const Int16 channels = reinterpret_cast<Int16>((spread >> shifts) & 0xFFu);
    // Index 16 is the first lane of `full`, so each colour lane gets its pixel's alpha and each
    // alpha lane gets 255. For p = 0x800000FF (red 255, alpha 128) this gives (255*128, 0, 0,
    // 128*255) = (32640, 0, 0, 32640).
    const Int16 alphas = __builtin_shufflevector(channels, full, 3, 3, 3, 16, 7, 7, 7, 16, 11, 11, 11, 16, 15, 15, 15, 16);
    // Each product is at most 255*255 = 65025, below 2^24, so it is exact in a float; only the
    // weight multiply and the add round.
    const Float16 values = __builtin_convertvector(channels, Float16) * __builtin_convertvector(alphas, Float16);
    Float16 sum = w * values;
    if constexpr (Add) {
        Float16 before;
        // memcpy loads and stores acc without any alignment assumption on the caller's buffer.
        std::memcpy(&before, acc, sizeof before);
        sum = before + sum;
    }
    std::memcpy(acc, &sum, sizeof sum);
}

// acc (=, or += when Add) w times the source pixels as above, sixteen pixels at a time.
template <bool Add>
LUMIVEX_KERNEL_INLINE void weighRowBody(
    float* __restrict acc, const std::uint32_t* __restrict src, std::size_t n, float w)
{
    std::size_t i = 0;
    // Sixteen source pixels fill 64 accumulator floats per pass, as four groups of four pixels,
    // each group 16 floats after the last.
    for (; i + 16 <= n; i += 16) {
        Word16 words;
        std::memcpy(&words, src + i, sizeof words);
        weighFourPixels<Add>(acc + 4 * i,
            __builtin_shufflevector(words, words, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3), w);
        weighFourPixels<Add>(acc + 4 * i + 16,
            __builtin_shufflevector(words, words, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7), w);
        weighFourPixels<Add>(acc + 4 * i + 32,
            __builtin_shufflevector(words, words, 8, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10, 11, 11, 11, 11), w);
        weighFourPixels<Add>(acc + 4 * i + 48,
            __builtin_shufflevector(words, words, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15), w);
    }
    // The tail takes the same steps in the same order as the vector path, so a pixel's result does
    // not depend on whether it falls in a group of sixteen.
    for (; i < n; ++i) {
        const std::uint32_t p = src[i];
        const float a = static_cast<float>(p >> 24);
        const float values[4] = { static_cast<float>(p & 0xFFu) * a, static_cast<float>((p >> 8) & 0xFFu) * a,
            static_cast<float>((p >> 16) & 0xFFu) * a, a * 255.0f };
        for (int c = 0; c < 4; ++c) {
            if constexpr (Add)
                acc[4 * i + c] = acc[4 * i + c] + w * values[c];
            else
                acc[4 * i + c] = w * values[c];
        }
    }
}

// n counts floats, four per pixel; this folds a part accumulated over one chunk of rows into the
// running total.
LUMIVEX_KERNEL_INLINE void addFloatsBody(float* __restrict acc, const float* __restrict part, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += part[i];
}

typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));

LUMIVEX_KERNEL_INLINE Float4 loadFloat4(const float* p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One output pixel's four levels from its weighted sum (premultiplied colour and alpha,
// 0 to 255 up to the sums' rounding, far below half a step): rounded, each colour channel
// at most the alpha.
LUMIVEX_KERNEL_INLINE void storeLevels(std::int32_t* levels, Float4 total)
{
    // The conversion truncates, so adding 0.5 first rounds a non-negative sum to the nearest
    // level: 127.6 becomes 128.1 and then 128.
    const Int4 q = __builtin_convertvector(total + 0.5f, Int4);
    const Int4 alpha = __builtin_shufflevector(q, q, 3, 3, 3, 3);
    // The alpha lane is compared with itself and stays. Colour lanes above the alpha are cut to
    // it, keeping the colour a valid premultiplied value: (130, 5, 0, 128) becomes (128, 5, 0,
    // 128).
    const Int4 capped = q < alpha ? q : alpha;
    std::memcpy(levels, &capped, sizeof capped);
}

// levels[4x..4x+3]: output pixel x from the vertically weighed row `acc` and column x's taps.
LUMIVEX_KERNEL_INLINE void weighColumnsBody(std::int32_t* __restrict levels, const float* __restrict acc,
    std::size_t n, const ColumnTaps* __restrict columns, const float* __restrict weights)
{
    for (std::size_t x = 0; x < n; ++x) {
        const ColumnTaps taps = columns[x];
        const float* pixel = acc + 4 * static_cast<std::size_t>(taps.first);
        Float4 total = { 0.0f, 0.0f, 0.0f, 0.0f };
        // Each chunk of up to kCoverChunk taps starts a fresh partial sum that is then added to
        // the total, keeping each float sum small. A count of 70 runs as taps 0-31, 32-63 and
        // 64-69. A count of 0 leaves the levels at 0.
        for (std::int32_t from = 0; from < taps.count; from += kCoverChunk) {
            const std::int32_t to = std::min(taps.count, from + kCoverChunk);
            Float4 part = weights[from] * loadFloat4(pixel + 4 * from);
            for (std::int32_t k = from + 1; k < to; ++k)
                part += weights[k] * loadFloat4(pixel + 4 * k);
            total += part;
        }
        // The columns' weights lie one after the other in column order, so each column's count
        // moves the pointer to the next column's first weight.
        weights += taps.count;
        storeLevels(levels + 4 * x, total);
    }
}

// The same where every column has exactly `Taps` taps (a column with fewer has weights
// of 0 on one side or both): no loop over a varying count. The sums are the same to the
// bit, as adding a product with weight 0 changes nothing.
template <int Taps>
LUMIVEX_KERNEL_INLINE void weighColumnsFixedBody(std::int32_t* __restrict levels, const float* __restrict acc,
    std::size_t n, const ColumnTaps* __restrict columns, const float* __restrict weights)
{
    for (std::size_t x = 0; x < n; ++x) {
        // This reads Taps pixels from `first` whatever columns[x].count says, so the accumulator
        // must hold that many pixels from each column's `first`.
        const float* pixel = acc + 4 * static_cast<std::size_t>(columns[x].first);
        const float* w = weights + Taps * x;
        // Taps is at most six, below kCoverChunk, so one part gives the same sum as weighColumns
        // would for a column of exactly Taps taps.
        Float4 total = w[0] * loadFloat4(pixel);
        for (int k = 1; k < Taps; ++k)
            total += w[k] * loadFloat4(pixel + 4 * k);
        storeLevels(levels + 4 * x, total);
    }
}

LUMIVEX_KERNEL_INLINE void weighColumnsFixedAny(std::int32_t* levels, const float* acc, std::size_t n,
    const ColumnTaps* columns, const float* weights, int taps)
{
    // The run-time count picks a body whose inner loop has a compile-time length. Any value other
    // than 1 to 5 runs the six-tap body.
    switch (taps) {
    case 1:
        return weighColumnsFixedBody<1>(levels, acc, n, columns, weights);
    case 2:
        return weighColumnsFixedBody<2>(levels, acc, n, columns, weights);
    case 3:
        return weighColumnsFixedBody<3>(levels, acc, n, columns, weights);
    case 4:
        return weighColumnsFixedBody<4>(levels, acc, n, columns, weights);
    case 5:
        return weighColumnsFixedBody<5>(levels, acc, n, columns, weights);
    default:
        // Raising kCoverMaxFixedTaps stops the build here until a case for the new count is added.
        static_assert(kCoverMaxFixedTaps == 6);
        return weighColumnsFixedBody<6>(levels, acc, n, columns, weights);
    }
}

// The levels (0 to 255) as the bytes of the output words: red, green, blue, alpha.
LUMIVEX_KERNEL_INLINE void narrowLevelsBody(std::uint8_t* __restrict out, const std::int32_t* __restrict levels, std::size_t n)
{
    // n counts levels, four per output pixel; each level already fits a byte, so the cast keeps it
    // whole.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(levels[i]);
}

// For one build this defines six ordinary functions carrying that build's target attribute, so the
// inlined bodies inside them are compiled for its set. It then puts them in a constexpr table, in
// the order of CoverKernelSet's fields.
#define LUMIVEX_COVER_KERNELS(name, target)                                                                        \
    target void setRow##name(float* acc, const std::uint32_t* src, std::size_t n, float w)                         \
    {                                                                                                               \
        weighRowBody<false>(acc, src, n, w);                                                                        \
    }                                                                                                               \
    target void addRow##name(float* acc, const std::uint32_t* src, std::size_t n, float w)                         \
    {                                                                                                               \
        weighRowBody<true>(acc, src, n, w);                                                                         \
    }                                                                                                               \
    target void addFloats##name(float* acc, const float* part, std::size_t n) { addFloatsBody(acc, part, n); }     \
    target void weighColumns##name(std::int32_t* levels, const float* acc, std::size_t n,                          \
        const ColumnTaps* columns, const float* weights)                                                            \
    {                                                                                                               \
        weighColumnsBody(levels, acc, n, columns, weights);                                                         \
    }                                                                                                               \
    target void weighColumnsFixed##name(std::int32_t* levels, const float* acc, std::size_t n,                     \
        const ColumnTaps* columns, const float* weights, int taps)                                                  \
    {                                                                                                               \
        weighColumnsFixedAny(levels, acc, n, columns, weights, taps);                                               \
    }                                                                                                               \
    target void narrowLevels##name(std::uint8_t* out, const std::int32_t* levels, std::size_t n)                   \
    {                                                                                                               \
        narrowLevelsBody(out, levels, n);                                                                           \
    }                                                                                                               \
    constexpr CoverKernelSet kCoverKernels##name { setRow##name, addRow##name, addFloats##name, weighColumns##name,  \
        weighColumnsFixed##name, narrowLevels##name };

// Expands once per set this platform builds, giving kCoverKernelsPortable and, on x86-64, the Avx2
// and Avx512 tables.
LUMIVEX_FOR_EACH_BUILD(LUMIVEX_COVER_KERNELS)

#undef LUMIVEX_COVER_KERNELS

} // namespace

// The table is chosen by `set` alone, not by what the processor runs. A set without a build here
// gets the portable table.
const CoverKernelSet& coverKernels(InstructionSet set)
{
    return buildFor(set, LUMIVEX_BUILDS(kCoverKernels));
}

const CoverKernelSet& coverKernels()
{
    // The reference is bound once, under the function-local static's guard; later calls skip
    // detection and lookup.
    static const CoverKernelSet& chosen = coverKernels(widestInstructionSet());
    return chosen;
}

} // namespace lumivex
