#pragma once
// The row kernels that scale a background picture to cover a frame (CoverPicture in
// pictures/BackgroundPicture.h), built per instruction set like the scene's row kernels
// (CpuDispatch.h); all builds give the same results bit for bit.
//
// A source row enters as straight RGBA words (red in bits 0-7, alpha in 24-31) and is
// weighed into an accumulator row of four floats per pixel, premultiplied colour times
// 255: (r*a, g*a, b*a, a*255), integers below 2^16 and exact before the weight. The
// columns' weights carry the division by 255, so an output pixel's weighted sum is its
// premultiplied colour and alpha, 0 to 255, as four levels (int32) that are then
// narrowed to the bytes of the output word.
//
// Threads: the kernels keep no state and may run on any number of threads at once, each
// on rows it owns.

#include "CpuDispatch.h"

#include <cstddef>
#include <cstdint>

namespace lumivex {

// Sums of more taps than this are added up in parts, so that the rounding of single
// floats stays far below half a step even where thousands of source pixels meet in one
// output pixel: a picture of one colour comes out exactly that colour. The caller splits
// the rows so; weighColumns splits the columns itself.
constexpr int kCoverChunk = 32;

// The most taps a column may have for weighColumnsFixed.
constexpr int kCoverMaxFixedTaps = 6;

// The horizontal weights of one output column: `count` weights over the accumulated
// pixels from `first` on.
struct ColumnTaps {
    std::int32_t first;
    std::int32_t count;
};

struct CoverKernelSet {
    // acc[4i..4i+3] = w * (r*a, g*a, b*a, a*255) of src[i], for i < n.
    void (*setRow)(float* acc, const std::uint32_t* src, std::size_t n, float w);
    // acc[4i..4i+3] += the same.
    void (*addRow)(float* acc, const std::uint32_t* src, std::size_t n, float w);
    // acc[i] += part[i], for i < n floats.
    void (*addFloats)(float* acc, const float* part, std::size_t n);
    // levels[4x..4x+3], x < n: output pixel x, the sum of column x's taps over the
    // accumulated pixels, each tap weight times a pixel's four floats, added up in parts
    // of kCoverChunk taps; then + 0.5 and cut to an integer, each colour level at most
    // the alpha. `weights` holds the columns' weights one after the other.
    void (*weighColumns)(std::int32_t* levels, const float* acc, std::size_t n, const ColumnTaps* columns,
        const float* weights);
    // The same where every column has `taps` taps (1 to kCoverMaxFixedTaps, the columns'
    // counts ignored), weights[taps * x + k] the weight of column x's tap k, in one part.
    void (*weighColumnsFixed)(std::int32_t* levels, const float* acc, std::size_t n, const ColumnTaps* columns,
        const float* weights, int taps);
    // out[i] = levels[i] as a byte (levels are 0 to 255).
    void (*narrowLevels)(std::uint8_t* out, const std::int32_t* levels, std::size_t n);
};

// The kernels built for `set` (the portable ones where a set has no build here).
const CoverKernelSet& coverKernels(InstructionSet set);
// The kernels of widestInstructionSet().
const CoverKernelSet& coverKernels();

} // namespace lumivex
