#pragma once
// What the making of the effects' layers, their building blocks and their composition
// share: the blocks of the reduction that the blurred layers lie on, and the stop flag.

#include <atomic>
#include <cstdint>

namespace lumivex {

// Whether the owner asked to stop: one relaxed load, cheap enough for every row.
inline bool stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

inline int floorDiv(std::int64_t a, int b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return static_cast<int>(q);
}

// The blurred layers lie on the reduction's own blocks: output pixel c is the mean of the
// frame's columns [c * s - s / 2, c * s - s / 2 + s), and rows alike, so a layer's block
// is exactly what one output pixel shows. The block of frame coordinate x:
inline int blockOf(std::int64_t x, int s) { return floorDiv(x + s / 2, s); }

} // namespace lumivex
