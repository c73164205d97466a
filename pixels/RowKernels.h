#pragma once
// The per-row loops of the layers and the render pass, the only code that touches
// pixels one by one. Each works on one run of n pixels of a row and is written as a
// plain loop of branch-free selects that the compiler vectorises; each is compiled
// once per instruction set (CpuDispatch.h) and the widest the processor runs is used.
// Masks are TextMask bytes: 0 = no glyph pixel, anything else = glyph pixel.
//
// Threads: the kernels keep no state and may run on any number of threads at once (the
// render worker, the user-interface thread presenting the preview, an export), each on
// rows it owns.

#include "core/Color.h"
#include "CpuDispatch.h"

#include <cstddef>
#include <cstdint>

namespace lumivex {

// The reduction of a picture's frame by its supersampling factor s works on column sums:
// the bytes of s frame rows added up, one 16-bit sum per byte (sumBytes, addBytes), then
// s neighbouring columns of sums reduced to one output pixel.
struct RowKernelSet {
    // dst[i] = colour.
    void (*fill)(PackedColor* dst, std::size_t n, PackedColor colour);
    // dst[i] = src[i] unless src[i] is the key colour.
    void (*blitKeyed)(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor key);
    // dst[i] = mask[i] ? on : off.
    void (*select)(PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor on, PackedColor off);
    // dst[i] = first[i] ? a : (second[i] ? b : c).
    void (*select2)(PackedColor* dst, const std::uint8_t* first, const std::uint8_t* second, std::size_t n,
        PackedColor a, PackedColor b, PackedColor c);
    // The same over a row of the background picture (premultiplied, alpha in the top
    // byte): its colour where no glyph is, the top byte cleared.
    // dst[i] = under[i] without its top byte.
    void (*copyColours)(PackedColor* dst, const PackedColor* under, std::size_t n);
    // dst[i] = mask[i] ? on : under[i] without its top byte.
    void (*selectUnder)(
        PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor on, const PackedColor* under);
    // dst[i] = first[i] ? a : (second[i] ? b : under[i] without its top byte).
    void (*select2Under)(PackedColor* dst, const std::uint8_t* first, const std::uint8_t* second, std::size_t n,
        PackedColor a, PackedColor b, const PackedColor* under);
    // The reflection over a picture: where mask[i] is set, band blended with under[i] by
    // the weight (blendReflectionOverPixel), unless that gives the key colour; elsewhere
    // and there, under[i]. Top bytes cleared.
    void (*blendUnder)(PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor band,
        std::uint32_t weight, PackedColor key, const PackedColor* under);
    // dst[i] = src[i / s] without its top byte, for i < n * s: each pixel s times side by side.
    void (*widen)(PackedColor* dst, const PackedColor* src, std::size_t n, int s);
    // Premultiplied pixels over an opaque colour: per channel
    // min(src + round(colour * (255 - alpha) / 255), 255), the top byte cleared.
    void (*overColour)(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor colour);
    // The effects' layers, in place: dst[i] = colour where mask[i] is set.
    void (*paintOver)(PackedColor* dst, const std::uint8_t* mask, std::size_t n, PackedColor colour);
    // An opaque colour laid over opaque pixels with the coverage 0..255: per channel
    // round((dst * (255 - coverage) + colour * coverage) / 255), the top byte cleared.
    void (*shade)(PackedColor* dst, const std::uint8_t* coverage, std::size_t n, PackedColor colour);
    // The same over one opaque colour: dst[i] = that colour shaded by coverage[i].
    void (*shadeOverColour)(PackedColor* dst, const std::uint8_t* coverage, std::size_t n, PackedColor under,
        PackedColor colour);
    // Premultiplied pixels (alpha in the top byte) over opaque ones: per channel
    // min(src + round(dst * (255 - alpha) / 255), 255), the top byte cleared.
    void (*overPixels)(PackedColor* dst, const PackedColor* src, std::size_t n);
    // sums[i] = bytes[i].
    void (*sumBytes)(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t n);
    // sums[i] += bytes[i].
    void (*addBytes)(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t n);
    // Opaque output pixels from column sums of s rows: out[i] has, per colour channel,
    // (sum of the s x s block + s*s/2) / (s*s), alpha 255; its block is the s columns of
    // sums from column s * i on (four sums per column, the fourth ignored). s is 1, 2, 4
    // or 8.
    void (*reduceOpaque)(std::uint32_t* out, const std::uint16_t* sums, std::size_t count, int s);
    // The preview's half-scale reduction of one row: `upper` is frame row 2j - 1 (row 0
    // for j = 0), `lower` row 2j; out[i] is, per colour channel, (a + b + c + d + 2) / 4
    // of columns 2i - 1 (column 0 for i = 0) and 2i of both rows, top byte 0. Both rows
    // hold at least 2n - 1 pixels. Long rows are written around the cache; the call
    // fences them itself.
    void (*halve)(PackedColor* out, const PackedColor* upper, const PackedColor* lower, std::size_t n);
};

// The kernels built for `set` (the portable ones where a set has no build here).
const RowKernelSet& rowKernels(InstructionSet set);
// The kernels of widestInstructionSet().
const RowKernelSet& rowKernels();

void fillPixels(PackedColor* dst, std::size_t n, PackedColor colour);
void blitKeyedPixels(PackedColor* dst, const PackedColor* src, std::size_t n, PackedColor key);

// Writes that go around the cache, for rows of a frame far larger than the cache: plain
// stores would first read every line they write. Same results as a fill or a copy;
// dst may have any alignment. Call streamFence() once the streamed rows are written and
// before anything else may read them.
void streamFill(PackedColor* dst, std::size_t n, PackedColor colour);
void streamCopy(PackedColor* dst, const PackedColor* src, std::size_t n);
void streamFence();

} // namespace lumivex
