#include "RowKernels.h"

#include <algorithm>
#include <cstring>

#if LUMIVEX_X86_DISPATCH
#include <immintrin.h>
#endif

namespace lumivex {

namespace {

// The loop bodies, compiled into every per-set copy below.
LUMIVEX_KERNEL_INLINE void fillBody(PackedColor* __restrict dst, std::size_t n, PackedColor colour)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = colour;
}

LUMIVEX_KERNEL_INLINE void blitKeyedBody(
    PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n, PackedColor key)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = (src[i] != key) ? src[i] : dst[i];
}

LUMIVEX_KERNEL_INLINE void selectBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict mask, std::size_t n, PackedColor on, PackedColor off)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? on : off;
}

LUMIVEX_KERNEL_INLINE void select2Body(PackedColor* __restrict dst, const std::uint8_t* __restrict first,
    const std::uint8_t* __restrict second, std::size_t n, PackedColor a, PackedColor b, PackedColor c)
{
    for (std::size_t i = 0; i < n; ++i) {
        const PackedColor under = second[i] != 0 ? b : c;
        dst[i] = first[i] != 0 ? a : under;
    }
}

LUMIVEX_KERNEL_INLINE void copyColoursBody(
    PackedColor* __restrict dst, const PackedColor* __restrict under, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = under[i] & kChannelMask;
}

LUMIVEX_KERNEL_INLINE void selectUnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict mask,
    std::size_t n, PackedColor on, const PackedColor* __restrict under)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? on : (under[i] & kChannelMask);
}

LUMIVEX_KERNEL_INLINE void select2UnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict first,
    const std::uint8_t* __restrict second, std::size_t n, PackedColor a, PackedColor b,
    const PackedColor* __restrict under)
{
    for (std::size_t i = 0; i < n; ++i) {
        const PackedColor below = second[i] != 0 ? b : (under[i] & kChannelMask);
        dst[i] = first[i] != 0 ? a : below;
    }
}

// Red and blue share one multiply: with weights summing to 256, each channel's sum stays
// below 65536 and never reaches the other's half of the word.
LUMIVEX_KERNEL_INLINE void blendUnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict mask,
    std::size_t n, PackedColor band, std::uint32_t weight, PackedColor key, const PackedColor* __restrict under)
{
    const std::uint32_t keep = 256u - weight;
    const std::uint32_t redBlue = ((band & 0xFFu) * keep + 128u) | ((((band >> 16) & 0xFFu) * keep + 128u) << 16);
    const std::uint32_t green = ((band >> 8) & 0xFFu) * keep + 128u;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = under[i];
        const std::uint32_t outRedBlue = (((u & 0x00FF00FFu) * weight + redBlue) >> 8) & 0x00FF00FFu;
        const std::uint32_t outGreen = ((((u >> 8) & 0xFFu) * weight + green) >> 8) & 0xFFu;
        const std::uint32_t blend = outRedBlue | (outGreen << 8);
        dst[i] = (mask[i] != 0 && blend != key) ? blend : (u & kChannelMask);
    }
}

template <int S>
LUMIVEX_KERNEL_INLINE void widenBody(PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        for (int t = 0; t < S; ++t)
            dst[i * S + static_cast<std::size_t>(t)] = src[i] & kChannelMask;
}

// Pairs as one 64-bit word each, which vectorises to a widening and a shift.
LUMIVEX_KERNEL_INLINE void widenPairs(PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t v = src[i] & kChannelMask;
        const std::uint64_t pair = v | (v << 32);
        std::memcpy(dst + 2 * i, &pair, sizeof pair);
    }
}

LUMIVEX_KERNEL_INLINE void widenAny(PackedColor* dst, const PackedColor* src, std::size_t n, int s)
{
    switch (s) {
    case 1:
        widenBody<1>(dst, src, n);
        break;
    case 2:
        widenPairs(dst, src, n);
        break;
    case 4:
        widenBody<4>(dst, src, n);
        break;
    case 8:
        widenBody<8>(dst, src, n);
        break;
    default:
        for (std::size_t i = 0; i < n; ++i)
            for (int t = 0; t < s; ++t)
                dst[i * static_cast<std::size_t>(s) + static_cast<std::size_t>(t)] = src[i] & kChannelMask;
        break;
    }
}

// x / 255 rounded, exact for x in 0..65025.
LUMIVEX_KERNEL_INLINE std::uint32_t divideBy255(std::uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

LUMIVEX_KERNEL_INLINE void overColourBody(
    PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n, PackedColor colour)
{
    const std::uint32_t r = colour & 0xFFu;
    const std::uint32_t g = (colour >> 8) & 0xFFu;
    const std::uint32_t b = (colour >> 16) & 0xFFu;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = src[i];
        const std::uint32_t rest = 255u - (p >> 24);
        const std::uint32_t outR = std::min<std::uint32_t>((p & 0xFFu) + divideBy255(r * rest), 255u);
        const std::uint32_t outG = std::min<std::uint32_t>(((p >> 8) & 0xFFu) + divideBy255(g * rest), 255u);
        const std::uint32_t outB = std::min<std::uint32_t>(((p >> 16) & 0xFFu) + divideBy255(b * rest), 255u);
        dst[i] = outR | (outG << 8) | (outB << 16);
    }
}

LUMIVEX_KERNEL_INLINE void paintOverBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict mask, std::size_t n, PackedColor colour)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? colour : dst[i];
}

// Red and blue in one word: their products stay below 65536 apiece, so one multiply and
// one rounding division by 255 serve both.
LUMIVEX_KERNEL_INLINE std::uint32_t divideBy255Pair(std::uint32_t x)
{
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

LUMIVEX_KERNEL_INLINE std::uint32_t shadePixel(std::uint32_t p, std::uint32_t a, std::uint32_t colourRedBlue,
    std::uint32_t colourGreen)
{
    const std::uint32_t keep = 255u - a;
    const std::uint32_t redBlue = divideBy255Pair((p & 0x00FF00FFu) * keep + colourRedBlue * a);
    const std::uint32_t green = divideBy255Pair(((p >> 8) & 0xFFu) * keep + colourGreen * a);
    return redBlue | (green << 8);
}

LUMIVEX_KERNEL_INLINE void shadeBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict coverage, std::size_t n, PackedColor colour)
{
    const std::uint32_t redBlue = colour & 0x00FF00FFu;
    const std::uint32_t green = (colour >> 8) & 0xFFu;
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = shadePixel(dst[i], coverage[i], redBlue, green);
}

LUMIVEX_KERNEL_INLINE void shadeOverColourBody(PackedColor* __restrict dst, const std::uint8_t* __restrict coverage,
    std::size_t n, PackedColor under, PackedColor colour)
{
    const std::uint32_t redBlue = colour & 0x00FF00FFu;
    const std::uint32_t green = (colour >> 8) & 0xFFu;
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = shadePixel(under, coverage[i], redBlue, green);
}

LUMIVEX_KERNEL_INLINE void overPixelsBody(
    PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = dst[i];
        const std::uint32_t s = src[i];
        const std::uint32_t keep = 255u - (s >> 24);
        // Premultiplied: each sum stays within 255 unless the source is not (then clamped).
        const std::uint32_t redBlue = (s & 0x00FF00FFu) + divideBy255Pair((p & 0x00FF00FFu) * keep);
        const std::uint32_t green = ((s >> 8) & 0xFFu) + divideBy255Pair(((p >> 8) & 0xFFu) * keep);
        const std::uint32_t red = std::min<std::uint32_t>(redBlue & 0x1FFu, 255u);
        const std::uint32_t blue = std::min<std::uint32_t>((redBlue >> 16) & 0x1FFu, 255u);
        dst[i] = red | (std::min<std::uint32_t>(green, 255u) << 8) | (blue << 16);
    }
}

LUMIVEX_KERNEL_INLINE void sumBytesBody(
    std::uint16_t* __restrict sums, const std::uint8_t* __restrict bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = bytes[i];
}

LUMIVEX_KERNEL_INLINE void addBytesBody(
    std::uint16_t* __restrict sums, const std::uint8_t* __restrict bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
}

// Blocks of S columns: the channel sums stay below 64 * 255 + 32, far inside 16 bits.
template <int S>
LUMIVEX_KERNEL_INLINE void reduceOpaqueBody(
    std::uint32_t* __restrict out, const std::uint16_t* __restrict sums, std::size_t count)
{
    constexpr unsigned kHalf = S * S / 2;
    constexpr unsigned kShift = S == 1 ? 0 : (S == 2 ? 2 : (S == 4 ? 4 : 6));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t* block = sums + i * 4 * S;
        unsigned r = kHalf;
        unsigned g = kHalf;
        unsigned b = kHalf;
        for (int t = 0; t < S; ++t) {
            r += block[4 * t];
            g += block[4 * t + 1];
            b += block[4 * t + 2];
        }
        out[i] = (r >> kShift) | ((g >> kShift) << 8) | ((b >> kShift) << 16) | 0xFF000000u;
    }
}

LUMIVEX_KERNEL_INLINE void reduceOpaqueAny(std::uint32_t* out, const std::uint16_t* sums, std::size_t count, int s)
{
    switch (s) {
    case 1:
        reduceOpaqueBody<1>(out, sums, count);
        break;
    case 2:
        reduceOpaqueBody<2>(out, sums, count);
        break;
    case 4:
        reduceOpaqueBody<4>(out, sums, count);
        break;
    default:
        reduceOpaqueBody<8>(out, sums, count);
        break;
    }
}

// One kernel set per instruction set: the same bodies under another target attribute.
#define LUMIVEX_ROW_KERNEL_SET(name, target)                                                                      \
    target void fill##name(PackedColor* dst, std::size_t n, PackedColor colour) { fillBody(dst, n, colour); }       \
    target void blitKeyed##name(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor key)           \
    {                                                                                                               \
        blitKeyedBody(dst, src, n, key);                                                                            \
    }                                                                                                               \
    target void select##name(                                                                                       \
        PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor on, PackedColor off)                \
    {                                                                                                               \
        selectBody(dst, mask, n, on, off);                                                                          \
    }                                                                                                               \
    target void select2##name(PackedColor* dst, const std::uint8_t* first, const std::uint8_t* second,              \
        std::size_t n, PackedColor a, PackedColor b, PackedColor c)                                                 \
    {                                                                                                               \
        select2Body(dst, first, second, n, a, b, c);                                                                \
    }                                                                                                               \
    target void copyColours##name(PackedColor* dst, const PackedColor* under, std::size_t n)                        \
    {                                                                                                               \
        copyColoursBody(dst, under, n);                                                                             \
    }                                                                                                               \
    target void selectUnder##name(                                                                                  \
        PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor on, const PackedColor* under)       \
    {                                                                                                               \
        selectUnderBody(dst, mask, n, on, under);                                                                   \
    }                                                                                                               \
    target void select2Under##name(PackedColor* dst, const std::uint8_t* first, const std::uint8_t* second,         \
        std::size_t n, PackedColor a, PackedColor b, const PackedColor* under)                                     \
    {                                                                                                               \
        select2UnderBody(dst, first, second, n, a, b, under);                                                       \
    }                                                                                                               \
    target void blendUnder##name(PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor band,       \
        std::uint32_t weight, PackedColor key, const PackedColor* under)                                           \
    {                                                                                                               \
        blendUnderBody(dst, mask, n, band, weight, key, under);                                                     \
    }                                                                                                               \
    target void widen##name(PackedColor* dst, const PackedColor* src, std::size_t n, int s)                       \
    {                                                                                                               \
        widenAny(dst, src, n, s);                                                                                   \
    }                                                                                                               \
    target void overColour##name(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor colour)     \
    {                                                                                                               \
        overColourBody(dst, src, n, colour);                                                                        \
    }                                                                                                               \
    target void paintOver##name(PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor colour)    \
    {                                                                                                               \
        paintOverBody(dst, mask, n, colour);                                                                        \
    }                                                                                                               \
    target void shade##name(PackedColor* dst, const std::uint8_t* coverage, std::size_t n, PackedColor colour)     \
    {                                                                                                               \
        shadeBody(dst, coverage, n, colour);                                                                        \
    }                                                                                                               \
    target void shadeOverColour##name(                                                                              \
        PackedColor* dst, const std::uint8_t* coverage, std::size_t n, PackedColor under, PackedColor colour)       \
    {                                                                                                               \
        shadeOverColourBody(dst, coverage, n, under, colour);                                                       \
    }                                                                                                               \
    target void overPixels##name(PackedColor* dst, const PackedColor* src, std::size_t n)                          \
    {                                                                                                               \
        overPixelsBody(dst, src, n);                                                                                \
    }                                                                                                               \
    target void sumBytes##name(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t n)                      \
    {                                                                                                               \
        sumBytesBody(sums, bytes, n);                                                                               \
    }                                                                                                               \
    target void addBytes##name(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t n)                      \
    {                                                                                                               \
        addBytesBody(sums, bytes, n);                                                                               \
    }                                                                                                               \
    target void reduceOpaque##name(std::uint32_t* out, const std::uint16_t* sums, std::size_t count, int s)       \
    {                                                                                                               \
        reduceOpaqueAny(out, sums, count, s);                                                                       \
    }                                                                                                               \
    constexpr RowKernelSet kKernels##name { fill##name, blitKeyed##name, select##name, select2##name,              \
        copyColours##name, selectUnder##name, select2Under##name, blendUnder##name, widen##name,                    \
        overColour##name, paintOver##name, shade##name, shadeOverColour##name, overPixels##name,                                     \
        sumBytes##name,                                                                                             \
        addBytes##name, reduceOpaque##name };

LUMIVEX_ROW_KERNEL_SET(Portable, )
#if LUMIVEX_X86_DISPATCH
LUMIVEX_ROW_KERNEL_SET(Avx2, LUMIVEX_TARGET_AVX2)
LUMIVEX_ROW_KERNEL_SET(Avx512, LUMIVEX_TARGET_AVX512)
#endif

#undef LUMIVEX_ROW_KERNEL_SET

} // namespace

const RowKernelSet& rowKernels(InstructionSet set)
{
#if LUMIVEX_X86_DISPATCH
    switch (set) {
    case InstructionSet::Avx2:
        return kKernelsAvx2;
    case InstructionSet::Avx512:
        return kKernelsAvx512;
    case InstructionSet::Portable:
        break;
    }
#else
    (void)set;
#endif
    return kKernelsPortable;
}

const RowKernelSet& rowKernels()
{
    static const RowKernelSet& chosen = rowKernels(widestInstructionSet());
    return chosen;
}

void fillPixels(PackedColor* dst, std::size_t n, PackedColor colour)
{
    rowKernels().fill(dst, n, colour);
}

void blitKeyedPixels(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor key)
{
    rowKernels().blitKeyed(dst, src, n, key);
}

// Streaming stores with SSE2, which every x86-64 processor has: the writes are bound by
// memory, not by the width of the stores. The unaligned head and tail go the plain way.
#if LUMIVEX_X86_DISPATCH
namespace {

std::size_t headToAlign16(const PackedColor* dst, std::size_t n)
{
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(dst) & 15u;
    // A pixel pointer is 4-byte aligned, so 16-byte alignment is 0 to 3 pixels away.
    const std::size_t head = misalignment == 0 ? 0 : (16u - misalignment) / sizeof(PackedColor);
    return head < n ? head : n;
}

} // namespace

void streamFill(PackedColor* dst, std::size_t n, PackedColor colour)
{
    const std::size_t head = headToAlign16(dst, n);
    fillBody(dst, head, colour);
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    std::size_t i = head;
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), v);
    fillBody(dst + i, n - i, colour);
}

void streamCopy(PackedColor* dst, const PackedColor* src, std::size_t n)
{
    const std::size_t head = headToAlign16(dst, n);
    for (std::size_t i = 0; i < head; ++i)
        dst[i] = src[i];
    std::size_t i = head;
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    for (; i < n; ++i)
        dst[i] = src[i];
}

void streamFence()
{
    _mm_sfence();
}
#else
void streamFill(PackedColor* dst, std::size_t n, PackedColor colour)
{
    fillBody(dst, n, colour);
}

void streamCopy(PackedColor* dst, const PackedColor* src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i];
}

void streamFence()
{
}
#endif

} // namespace lumivex
