/*
 * Per-row pixel kernels: fills, keyed copies, mask-driven colour selects, blends and shading,
 * compositing of premultiplied pixels, widening of a row by a whole factor, box reduction of
 * summed rows, and a half-scale reduction of two rows. Each loop body is written once as an inline
 * function, and LUMIVEX_ROW_KERNEL_SET compiles it again under each build's target attribute into
 * a RowKernelSet table of function pointers. rowKernels() picks one table on its first call, and
 * fillPixels and blitKeyedPixels call through it. The half-scale reduction also has its own AVX2
 * and AVX-512 paths, which stream long rows past the cache. streamFill and streamCopy also stream
 * their stores but leave the fence to a separate streamFence call.
 */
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
    // Writes the colour word as given, top byte included; unlike the copies below, it does not
    // mask with kChannelMask.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = colour;
}

LUMIVEX_KERNEL_INLINE void blitKeyedBody(
    PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n, PackedColor key)
{
    // The key is compared with the whole 32-bit word, top byte included, and matching pixels have
    // dst stored back unchanged rather than skipped. Example: key 0x000000FF leaves dst where src
    // is 0x000000FF but copies 0x000000FE.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = (src[i] != key) ? src[i] : dst[i];
}

LUMIVEX_KERNEL_INLINE void selectBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict mask, std::size_t n, PackedColor on, PackedColor off)
{
    // Any nonzero mask byte selects on, so mask values 1 and 255 give the same pixel; both colours
    // are written as passed, top byte included.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? on : off;
}

LUMIVEX_KERNEL_INLINE void select2Body(PackedColor* __restrict dst, const std::uint8_t* __restrict first,
    const std::uint8_t* __restrict second, std::size_t n, PackedColor a, PackedColor b, PackedColor c)
{
    for (std::size_t i = 0; i < n; ++i) {
        // The first mask wins over the second: first set gives a whatever second holds; first 0
        // and second 7 give b; both 0 give c.
        const PackedColor under = second[i] != 0 ? b : c;
        dst[i] = first[i] != 0 ? a : under;
    }
}

LUMIVEX_KERNEL_INLINE void copyColoursBody(
    PackedColor* __restrict dst, const PackedColor* __restrict under, std::size_t n)
{
    // Clears the top byte of every copied pixel, so a source carrying a value there yields plain
    // colour words.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = under[i] & kChannelMask;
}

LUMIVEX_KERNEL_INLINE void selectUnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict mask,
    std::size_t n, PackedColor on, const PackedColor* __restrict under)
{
    // Where the mask is 0 the pixel beneath comes through with its top byte cleared; where it is
    // set, on is written unmasked.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? on : (under[i] & kChannelMask);
}

LUMIVEX_KERNEL_INLINE void select2UnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict first,
    const std::uint8_t* __restrict second, std::size_t n, PackedColor a, PackedColor b,
    const PackedColor* __restrict under)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Same priority as select2Body with the under row in place of c: first set gives a, else
        // second set gives b, else under[i] without its top byte.
        const PackedColor below = second[i] != 0 ? b : (under[i] & kChannelMask);
        dst[i] = first[i] != 0 ? a : below;
    }
}

// Red and blue share one multiply: with weights summing to 256, each channel's sum stays
// below 65536 and never reaches the other's half of the word.
LUMIVEX_KERNEL_INLINE void blendUnderBody(PackedColor* __restrict dst, const std::uint8_t* __restrict mask,
    std::size_t n, PackedColor band, std::uint32_t weight, PackedColor key, const PackedColor* __restrict under)
{
    // keep and weight are the shares of band and of the under pixel out of 256, so weight 0 gives
    // band and weight 256 gives the under pixel; the +128 rounds the shift by 8 below. The lanes
    // stay apart only while weight is at most 256.
    const std::uint32_t keep = 256u - weight;
    const std::uint32_t redBlue = ((band & 0xFFu) * keep + 128u) | ((((band >> 16) & 0xFFu) * keep + 128u) << 16);
    const std::uint32_t green = ((band >> 8) & 0xFFu) * keep + 128u;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t u = under[i];
        // Example for one channel, weight 128, under 100, band 200: 100 * 128 + 200 * 128 + 128 =
        // 38528, shifted by 8 gives 150. The mask drops the low byte of the blue sum, which the
        // shift moves into the green position.
        const std::uint32_t outRedBlue = (((u & 0x00FF00FFu) * weight + redBlue) >> 8) & 0x00FF00FFu;
        const std::uint32_t outGreen = ((((u >> 8) & 0xFFu) * weight + green) >> 8) & 0xFFu;
        const std::uint32_t blend = outRedBlue | (outGreen << 8);
        // A set mask writes the blend unless it equals key; then the under pixel, top byte
        // cleared, is written instead, so a blend equal to key is never output.
        dst[i] = (mask[i] != 0 && blend != key) ? blend : (u & kChannelMask);
    }
}

template <int S>
LUMIVEX_KERNEL_INLINE void widenBody(PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n)
{
    // Each source pixel fills S consecutive outputs, so dst must hold n * S pixels; example S = 4:
    // src[1] lands in dst[4] to dst[7].
    for (std::size_t i = 0; i < n; ++i)
        for (int t = 0; t < S; ++t)
            dst[i * S + static_cast<std::size_t>(t)] = src[i] & kChannelMask;
}

// Pairs as one 64-bit word each, which vectorises to a widening and a shift.
LUMIVEX_KERNEL_INLINE void widenPairs(PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        // Both halves of the 64-bit word hold the same pixel, so the memcpy writes it to dst[2i]
        // and dst[2i + 1] whatever the byte order.
        const std::uint64_t v = src[i] & kChannelMask;
        const std::uint64_t pair = v | (v << 32);
        std::memcpy(dst + 2 * i, &pair, sizeof pair);
    }
}

LUMIVEX_KERNEL_INLINE void widenAny(PackedColor* dst, const PackedColor* src, std::size_t n, int s)
{
    // Factors 1, 2, 4 and 8 run bodies with a fixed count; any other s takes the general loop
    // below, and s of 0 or less writes nothing.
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
    // The +128 rounds to nearest and adding x >> 8 stands in for the division. Example x = 65025
    // (255 * 255): 65153 + 254 = 65407, shifted by 8 gives 255; x = 127 gives 0 and x = 128 gives
    // 1.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

LUMIVEX_KERNEL_INLINE void overColourBody(
    PackedColor* __restrict dst, const PackedColor* __restrict src, std::size_t n, PackedColor colour)
{
    // The source is composited over the solid colour: each channel adds colour * (255 - alpha) /
    // 255, with alpha from the source's top byte, and saturates at 255. Example: source red 100
    // with alpha 128 over colour red 200 gives 100 + 100 = 200; alpha 255 keeps the source
    // channels.
    const std::uint32_t r = colour & 0xFFu;
    const std::uint32_t g = (colour >> 8) & 0xFFu;
    const std::uint32_t b = (colour >> 16) & 0xFFu;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = src[i];
        const std::uint32_t rest = 255u - (p >> 24);
        const std::uint32_t outR = std::min<std::uint32_t>((p & 0xFFu) + divideBy255(r * rest), 255u);
        const std::uint32_t outG = std::min<std::uint32_t>(((p >> 8) & 0xFFu) + divideBy255(g * rest), 255u);
        const std::uint32_t outB = std::min<std::uint32_t>(((p >> 16) & 0xFFu) + divideBy255(b * rest), 255u);
        // The output top byte is 0: the source alpha is used only for the weighting above.
        dst[i] = outR | (outG << 8) | (outB << 16);
    }
}

LUMIVEX_KERNEL_INLINE void paintOverBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict mask, std::size_t n, PackedColor colour)
{
    // Unlike selectBody, a clear mask byte keeps the existing dst pixel, top byte included.
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = mask[i] != 0 ? colour : dst[i];
}

// Red and blue in one word: their products stay below 65536 apiece, so one multiply and
// one rounding division by 255 serve both.
LUMIVEX_KERNEL_INLINE std::uint32_t divideBy255Pair(std::uint32_t x)
{
    // Both 16-bit lanes are divided at once: the mask keeps each lane's high byte when it is added
    // back, and a lane holding at most 65025 sums to at most 65153 + 254, so nothing carries into
    // the next lane.
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

LUMIVEX_KERNEL_INLINE std::uint32_t shadePixel(std::uint32_t p, std::uint32_t a, std::uint32_t colourRedBlue,
    std::uint32_t colourGreen)
{
    // a is coverage out of 255: each channel becomes (p * (255 - a) + colour * a) / 255, rounded,
    // so a = 0 keeps p and a = 255 gives the colour. Green goes through the pair division alone in
    // its low lane, and the top byte of p is dropped.
    const std::uint32_t keep = 255u - a;
    const std::uint32_t redBlue = divideBy255Pair((p & 0x00FF00FFu) * keep + colourRedBlue * a);
    const std::uint32_t green = divideBy255Pair(((p >> 8) & 0xFFu) * keep + colourGreen * a);
    return redBlue | (green << 8);
}

LUMIVEX_KERNEL_INLINE void shadeBody(
    PackedColor* __restrict dst, const std::uint8_t* __restrict coverage, std::size_t n, PackedColor colour)
{
    // The colour is split into its lanes once outside the loop; every dst pixel is read and shaded
    // in place.
    const std::uint32_t redBlue = colour & 0x00FF00FFu;
    const std::uint32_t green = (colour >> 8) & 0xFFu;
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = shadePixel(dst[i], coverage[i], redBlue, green);
}

LUMIVEX_KERNEL_INLINE void shadeOverColourBody(PackedColor* __restrict dst, const std::uint8_t* __restrict coverage,
    std::size_t n, PackedColor under, PackedColor colour)
{
    // Every output is the same under colour shaded by its own coverage byte, so the old dst
    // contents are never read; coverage 0 writes under without its top byte.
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
        // keep is 255 minus the source alpha, so alpha 255 writes the source colour and an
        // all-zero source leaves dst's colour with its top byte cleared.
        const std::uint32_t keep = 255u - (s >> 24);
        // Premultiplied: each sum stays within 255 unless the source is not (then clamped).
        const std::uint32_t redBlue = (s & 0x00FF00FFu) + divideBy255Pair((p & 0x00FF00FFu) * keep);
        const std::uint32_t green = ((s >> 8) & 0xFFu) + divideBy255Pair(((p >> 8) & 0xFFu) * keep);
        // Each lane sum is at most 255 + 255 = 510, nine bits, so masking with 0x1FF reads it
        // whole without reaching the next lane before the clamp.
        const std::uint32_t red = std::min<std::uint32_t>(redBlue & 0x1FFu, 255u);
        const std::uint32_t blue = std::min<std::uint32_t>((redBlue >> 16) & 0x1FFu, 255u);
        dst[i] = red | (std::min<std::uint32_t>(green, 255u) << 8) | (blue << 16);
    }
}

LUMIVEX_KERNEL_INLINE void sumBytesBody(
    std::uint16_t* __restrict sums, const std::uint8_t* __restrict bytes, std::size_t n)
{
    // Starts the 16-bit sums, one per byte, from one row; addBytesBody then adds further rows onto
    // them.
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = bytes[i];
}

LUMIVEX_KERNEL_INLINE void addBytesBody(
    std::uint16_t* __restrict sums, const std::uint8_t* __restrict bytes, std::size_t n)
{
    // The cast wraps modulo 65536; 257 rows of 255 still fit, more can wrap.
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = static_cast<std::uint16_t>(sums[i] + bytes[i]);
}

// Blocks of S columns: the channel sums stay below 64 * 255 + 32, far inside 16 bits.
template <int S>
LUMIVEX_KERNEL_INLINE void reduceOpaqueBody(
    std::uint32_t* __restrict out, const std::uint16_t* __restrict sums, std::size_t count)
{
    // kHalf is half the S * S samples of a block and kShift divides by S * S, so each channel is
    // the rounded mean when the sums hold S rows. Example S = 2, red sums 10 and 20: (10 + 20 + 2)
    // >> 2 = 8.
    constexpr unsigned kHalf = S * S / 2;
    constexpr unsigned kShift = S == 1 ? 0 : (S == 2 ? 2 : (S == 4 ? 4 : 6));
    for (std::size_t i = 0; i < count; ++i) {
        // The sums hold four entries per pixel, one per byte, so block i starts 4 * S entries in;
        // each pixel's fourth entry is never read.
        const std::uint16_t* block = sums + i * 4 * S;
        unsigned r = kHalf;
        unsigned g = kHalf;
        unsigned b = kHalf;
        for (int t = 0; t < S; ++t) {
            r += block[4 * t];
            g += block[4 * t + 1];
            b += block[4 * t + 2];
        }
        // The output is forced opaque with 0xFF in the top byte, unlike the colour words elsewhere
        // in this file, which keep it 0.
        out[i] = (r >> kShift) | ((g >> kShift) << 8) | ((b >> kShift) << 16) | 0xFF000000u;
    }
}

LUMIVEX_KERNEL_INLINE void reduceOpaqueAny(std::uint32_t* out, const std::uint16_t* sums, std::size_t count, int s)
{
    // s of 1, 2 and 4 pick their own block size; any other value is reduced with blocks of 8.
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

// ---- The half-scale reduction -------------------------------------------------------

constexpr std::uint32_t kRedBlue = 0x00FF00FFu;
constexpr std::uint32_t kGreen = 0x0000FF00u;

// Mean of four pixels per channel, (a + b + c + d + 2) / 4. Red and blue are summed in
// one word (each sum stays below 1024, far from the next lane), green in another.
LUMIVEX_KERNEL_INLINE PackedColor mean4(PackedColor a, PackedColor b, PackedColor c, PackedColor d)
{
    // Example reds 10, 20, 30 and 41: 101 + 2 = 103, shifted by 2 gives 25.
    const std::uint32_t rb = (a & kRedBlue) + (b & kRedBlue) + (c & kRedBlue) + (d & kRedBlue) + 0x00020002u;
    const std::uint32_t g = (a & kGreen) + (b & kGreen) + (c & kGreen) + (d & kGreen) + 0x00000200u;
    // The shift pushes the low bits of the blue and green sums into the byte below; the masks drop
    // them, so each channel keeps only its own quotient.
    return ((rb >> 2) & kRedBlue) | ((g >> 2) & kGreen);
}

// Preview pixels from contiguous pixel pairs of two frame rows.
LUMIVEX_KERNEL_INLINE void halvePairs(PackedColor* __restrict out, const PackedColor* __restrict pairsUpper,
    const PackedColor* __restrict pairsLower, std::size_t count)
{
    // Output i reads input pixels 2i and 2i + 1 of both rows, so each row must hold 2 * count
    // pixels.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = mean4(pairsUpper[2 * i], pairsUpper[2 * i + 1], pairsLower[2 * i], pairsLower[2 * i + 1]);
}

// out[0] from columns 0 and 0, out[i] from columns 2i - 1 and 2i. From column 1 on the
// pairs are contiguous, so the loop runs over pixel pairs.
void halvePortable(PackedColor* out, const PackedColor* upper, const PackedColor* lower, std::size_t n)
{
    // n counts output pixels, and each row must hold 2n - 1 pixels. Example n = 3: out[0] from
    // column 0, out[1] from columns 1 and 2, out[2] from columns 3 and 4.
    if (n < 1)
        return;
    // Column 0 is counted twice in each row, so out[0] is the mean of the two pixels stacked in
    // column 0.
    out[0] = mean4(upper[0], upper[0], lower[0], lower[0]);
    halvePairs(out + 1, upper + 1, lower + 1, n - 1);
}

#if LUMIVEX_X86_DISPATCH
// Rows from this many preview pixels on are long: the frame is then too large to stay in
// cache between presentations, so the rows are fetched ahead, 2 KiB ahead of the
// arithmetic, and the output goes around the cache, which spares reading each output
// line first.
constexpr std::size_t kLongHalfRow = 1024;
// 512 pixels of 4 bytes are the 2 KiB look-ahead; kLongHalfRow is compared with the pair count n -
// 1, not with n.
constexpr std::size_t kPrefetchPixels = 512;

// How many pixels from `out` on lie before the next address that is a multiple of
// `bytes` (a power of two), at most n. Pixel pointers are 4-byte aligned, so 16-byte
// alignment is 0 to 3 pixels away.
std::size_t headToAlign(const PackedColor* out, std::size_t bytes, std::size_t n)
{
    // Example bytes 32 and out 4 bytes past a multiple of 32: 32 - 4 = 28 bytes, 7 pixels; an
    // aligned out gives 0 because the last mask turns 32 into 0. bytes must be a power of two.
    const std::size_t head = ((bytes - (reinterpret_cast<std::uintptr_t>(out) & (bytes - 1))) & (bytes - 1))
        / sizeof(PackedColor);
    return std::min(head, n);
}

// Channel sums of the four pairs in eight pixels, as 16-bit lanes r, g, b, 0 per pair: a
// byte shuffle puts the same channel of a pair's two pixels side by side (and drops the
// top byte), multiply-add with ones sums them.
LUMIVEX_TARGET_AVX2 inline __m256i pairSumsAvx2(const PackedColor* row, __m256i sideBySide, __m256i ones)
{
    // The load is unaligned. maddubs multiplies the unsigned shuffled bytes by the signed ones and
    // adds neighbours, so each 16-bit lane is at most 510 and never saturates; the zeroed slots
    // give the 0 lane.
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    return _mm256_maddubs_epi16(_mm256_shuffle_epi8(pixels, sideBySide), ones);
}

// Preview pixels from contiguous pixel pairs with AVX2, eight per step: pair sums of both
// rows added, then + 2, / 4 and packed back to bytes; the rest goes through the plain
// loop. Long: the rows are fetched ahead and the output streamed (out 32-byte aligned).
template <bool kLong>
LUMIVEX_TARGET_AVX2 inline void halvePairsAvx2(
    PackedColor* out, const PackedColor* u, const PackedColor* l, std::size_t pairs)
{
    // Each byte pair in a 128-bit lane picks one channel of two adjacent pixels (0 and 4 are the
    // reds of pixels 0 and 1), and -128 zeroes the slot of the dropped top byte.
    const __m256i sideBySide = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, -128, -128, 8, 12, 9, 13, 10, 14, -128, -128,
        0, 4, 1, 5, 2, 6, -128, -128, 8, 12, 9, 13, 10, 14, -128, -128);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi16(2);
    std::size_t i = 0;
    // Each step turns 16 input pixels of each row into 8 outputs: first covers pairs i to i + 3,
    // second pairs i + 4 to i + 7.
    for (; i + 8 <= pairs; i += 8) {
        // The guard keeps the fetch inside the row's 2 * pairs input pixels; one fetch per row per
        // step covers the 64 bytes each step reads.
        if (kLong && 2 * i + kPrefetchPixels < 2 * pairs) {
            _mm_prefetch(reinterpret_cast<const char*>(u + 2 * i + kPrefetchPixels), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l + 2 * i + kPrefetchPixels), _MM_HINT_T0);
        }
        __m256i first = _mm256_add_epi16(pairSumsAvx2(u + 2 * i, sideBySide, ones),
            pairSumsAvx2(l + 2 * i, sideBySide, ones));
        __m256i second = _mm256_add_epi16(pairSumsAvx2(u + 2 * i + 8, sideBySide, ones),
            pairSumsAvx2(l + 2 * i + 8, sideBySide, ones));
        // Upper plus lower sums reach at most 1020, so (sum + 2) >> 2 fits a byte and matches
        // mean4's rounding; the vector and plain paths give the same pixels.
        first = _mm256_srli_epi16(_mm256_add_epi16(first, two), 2);
        second = _mm256_srli_epi16(_mm256_add_epi16(second, two), 2);
        // packus interleaves the 128-bit halves; the permutation restores pair order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        // The streaming store needs out + i 32-byte aligned, which halveAvx2 arranges before the
        // long form; the short form stores unaligned.
        if constexpr (kLong)
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + i), packed);
        else
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), packed);
    }
    // The last 0 to 7 pairs take the plain loop, with ordinary stores even in the long form.
    halvePairs(out + i, u + 2 * i, l + 2 * i, pairs - i);
}

LUMIVEX_TARGET_AVX2 void halveAvx2(PackedColor* out, const PackedColor* upper, const PackedColor* lower, std::size_t n)
{
    if (n < 1)
        return;
    out[0] = mean4(upper[0], upper[0], lower[0], lower[0]);
    PackedColor* o = out + 1;
    const PackedColor* u = upper + 1;
    const PackedColor* l = lower + 1;
    const std::size_t pairs = n - 1;
    // Rows under 1024 pairs skip the alignment head and the streaming.
    if (pairs < kLongHalfRow) {
        halvePairsAvx2<false>(o, u, l, pairs);
        return;
    }
    // Up to seven head pixels are written plainly until o is 32-byte aligned; the input advances
    // two pixels per output.
    const std::size_t head = headToAlign(o, 32, pairs);
    halvePairs(o, u, l, head);
    halvePairsAvx2<true>(o + head, u + 2 * head, l + 2 * head, pairs - head);
    _mm_sfence(); // the streamed pixels are in place before anything after this row
}

// The same sums over sixteen pixels with AVX-512 BW: the shuffle works within each 128-bit
// lane, so the AVX2 pattern serves every lane.
LUMIVEX_TARGET_AVX512 inline __m512i pairSumsAvx512(const PackedColor* row, __m512i sideBySide, __m512i ones)
{
    const __m512i pixels = _mm512_loadu_si512(row);
    return _mm512_maddubs_epi16(_mm512_shuffle_epi8(pixels, sideBySide), ones);
}

// Sixteen preview pixels per step; a rest of eight or more goes through the AVX2 step.
// Long: the rows are fetched ahead and the output streamed (out 64-byte aligned).
template <bool kLong>
LUMIVEX_TARGET_AVX512 inline void halvePairsAvx512(
    PackedColor* out, const PackedColor* u, const PackedColor* l, std::size_t pairs)
{
    // The AVX2 pattern in every 128-bit lane, as words: bytes 0, 4, 1, 5 | 2, 6, -, - |
    // 8, 12, 9, 13 | 10, 14, -, - (a set top bit gives 0).
    const __m512i sideBySide = _mm512_set4_epi32(
        static_cast<int>(0x80800E0Au), 0x0D090C08, static_cast<int>(0x80800602u), 0x05010400);
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i two = _mm512_set1_epi16(2);
    // packus interleaves the 128-bit lanes of its two sources; this restores pair order.
    const __m512i pairOrder = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    std::size_t i = 0;
    // Each step reads 32 input pixels, 128 bytes, of each row: first covers pairs i to i + 7,
    // second pairs i + 8 to i + 15.
    for (; i + 16 <= pairs; i += 16) {
        // Two fetches per row, 16 pixels (64 bytes) apart, cover the 128 bytes a step reads; the
        // guard keeps them inside the row.
        if (kLong && 2 * i + kPrefetchPixels < 2 * pairs) {
            _mm_prefetch(reinterpret_cast<const char*>(u + 2 * i + kPrefetchPixels), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(u + 2 * i + kPrefetchPixels + 16), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l + 2 * i + kPrefetchPixels), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(l + 2 * i + kPrefetchPixels + 16), _MM_HINT_T0);
        }
        __m512i first = _mm512_add_epi16(pairSumsAvx512(u + 2 * i, sideBySide, ones),
            pairSumsAvx512(l + 2 * i, sideBySide, ones));
        __m512i second = _mm512_add_epi16(pairSumsAvx512(u + 2 * i + 16, sideBySide, ones),
            pairSumsAvx512(l + 2 * i + 16, sideBySide, ones));
        first = _mm512_srli_epi16(_mm512_add_epi16(first, two), 2);
        second = _mm512_srli_epi16(_mm512_add_epi16(second, two), 2);
        const __m512i mixed = _mm512_packus_epi16(first, second);
        // After packus the quarters hold pairs 0-1, 8-9, 2-3, 10-11, 4-5, 12-13, 6-7, 14-15 of the
        // step, so quarters 0, 2, 4, 6 and then 1, 3, 5, 7 restore 0 to 15 in order.
        const __m512i packed = _mm512_permutex2var_epi64(mixed, pairOrder, mixed);
        if constexpr (kLong)
            _mm512_stream_si512(reinterpret_cast<__m512i*>(out + i), packed);
        else
            _mm512_storeu_si512(out + i, packed);
    }
    // A rest of 0 to 15 pairs goes through the AVX2 short form, with unaligned stores, whose plain
    // loop takes the last pairs under eight.
    halvePairsAvx2<false>(out + i, u + 2 * i, l + 2 * i, pairs - i);
}

LUMIVEX_TARGET_AVX512 void halveAvx512(
    PackedColor* out, const PackedColor* upper, const PackedColor* lower, std::size_t n)
{
    if (n < 1)
        return;
    out[0] = mean4(upper[0], upper[0], lower[0], lower[0]);
    PackedColor* o = out + 1;
    const PackedColor* u = upper + 1;
    const PackedColor* l = lower + 1;
    const std::size_t pairs = n - 1;
    if (pairs < kLongHalfRow) {
        halvePairsAvx512<false>(o, u, l, pairs);
        return;
    }
    // Reaching 64-byte alignment can take up to 15 head pixels.
    const std::size_t head = headToAlign(o, 64, pairs);
    halvePairs(o, u, l, head);
    halvePairsAvx512<true>(o + head, u + 2 * head, l + 2 * head, pairs - head);
    _mm_sfence(); // the streamed pixels are in place before anything after this row
}
#endif

// One kernel set per instruction set: the same bodies under another target attribute,
// and the half-scale reduction's own build of the set.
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
        addBytes##name, reduceOpaque##name, halve##name };

// Expands one kernel set per build. The table is aggregate-initialised by position, so its entries
// must follow RowKernelSet's member order, and each build suffix needs a halve function of that
// suffix above.
LUMIVEX_FOR_EACH_BUILD(LUMIVEX_ROW_KERNEL_SET)

#undef LUMIVEX_ROW_KERNEL_SET

} // namespace

const RowKernelSet& rowKernels(InstructionSet set)
{
    // The tables are constexpr objects with static storage, so the returned reference stays valid
    // for the whole run.
    return buildFor(set, LUMIVEX_BUILDS(kKernels));
}

const RowKernelSet& rowKernels()
{
    // The choice is made on the first call; C++ initialises a function-local static once even when
    // first calls race, and later calls reuse it.
    static const RowKernelSet& chosen = rowKernels(widestInstructionSet());
    return chosen;
}

void fillPixels(PackedColor* dst, std::size_t n, PackedColor colour)
{
    // Each call goes through the chosen table, one indirect call per row.
    rowKernels().fill(dst, n, colour);
}

void blitKeyedPixels(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor key)
{
    rowKernels().blitKeyed(dst, src, n, key);
}

// Streaming stores with SSE2, which every x86-64 processor has: the writes are bound by
// memory, not by the width of the stores. The unaligned head and tail go the plain way.
#if LUMIVEX_X86_DISPATCH
void streamFill(PackedColor* dst, std::size_t n, PackedColor colour)
{
    // _mm_stream_si128 needs a 16-byte aligned address, so up to three head pixels are filled
    // plainly first; dst must be 4-byte aligned for headToAlign's count to be exact. No fence
    // follows here; streamFence orders these stores.
    const std::size_t head = headToAlign(dst, 16, n);
    fillBody(dst, head, colour);
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    std::size_t i = head;
    // Four pixels per 16-byte store; the 0 to 3 left over go the plain way.
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), v);
    fillBody(dst + i, n - i, colour);
}

void streamCopy(PackedColor* dst, const PackedColor* src, std::size_t n)
{
    // Only dst is aligned; the source is read with unaligned loads, so src and dst may sit at
    // different offsets.
    const std::size_t head = headToAlign(dst, 16, n);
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
    // Orders the streamed stores of streamFill and streamCopy before every store that follows it.
    _mm_sfence();
}
#else
// Without x86 dispatch the streaming calls are plain loops, with ordinary stores.
void streamFill(PackedColor* dst, std::size_t n, PackedColor colour)
{
    fillBody(dst, n, colour);
}

void streamCopy(PackedColor* dst, const PackedColor* src, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = src[i];
}

// Plain stores need no fence, so there is nothing to do here.
void streamFence()
{
}
#endif

} // namespace lumivex
