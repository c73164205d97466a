#pragma once
// The program's own global operator new and delete.
//
// Failures are remembered. The render says itself when its memory ran out, but code that
// copes with a failed allocation on its own (a glyph cache that goes without, a library
// that falls back) could still leave a picture built with less than it should have;
// anyAllocationFailed lets the program refuse to write any picture made after a failure.
//
// Blocks of 1 MiB and more (the frame and the render's layers) get mappings of their
// own in whole 2 MiB steps, marked for transparent huge pages: a process that lives for
// a few milliseconds spends much of them faulting in fresh pages, and a huge page costs
// one fault instead of 512. Where the system offers no huge pages the mapping simply
// stays in small pages. Smaller blocks, and every block under AddressSanitizer, come
// from malloc.

#include <cstdint>

namespace lumivex {

bool anyAllocationFailed();
// How many allocations failed on the calling thread so far.
std::uint64_t allocationFailuresOnThisThread();

// From now on big blocks come from malloc as well: a process that renders picture after
// picture (a batch) takes the same memory again from the heap, where fresh mappings
// would cost their page faults for every picture.
void keepBigBlocksInTheHeap();

} // namespace lumivex
