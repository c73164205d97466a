/*
 * Gives each background its own serial from one shared counter.
 */
#include "FrameBackground.h"

#include <atomic>

namespace lumivex {

namespace {
std::atomic<std::uint64_t> backgroundSerials { 0 };
} // namespace

// Atomic pre-increment, so serials start at 1 and threads never share one.
FrameBackground::FrameBackground()
    : m_serial(++backgroundSerials)
{
}

} // namespace lumivex
