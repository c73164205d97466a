#pragma once
// The outline's dilation. Touches only the rows and scratch it is given, so any thread
// may call it on its own data.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumivex {

// The long loops look at `stop` (when given) once per row and leave their output
// unfinished as soon as it is set; the caller that set it throws that output away.

// Disc dilation: out (width x height bytes) gets 1 where a marked byte of `mask` lies
// within the Euclidean distance `radius` (both in pixels), 0 elsewhere. `distances` is
// scratch. Costs (2 * radius + 1) passes over the rows, each vectorised.
void dilateDisc(const std::uint8_t* mask, std::size_t maskPitch, int width, int height, int radius,
    std::uint8_t* out, std::size_t outPitch, std::vector<std::uint16_t>& distances,
    const std::atomic<bool>* stop = nullptr);

} // namespace lumivex
