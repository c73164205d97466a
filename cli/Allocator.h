#pragma once
// The program's own global operator new and delete.
//
// Failures are remembered. The render degrades instead of failing when memory runs out
// (a layer that cannot be made stays empty and paints nothing), which for a picture
// written to a file means a wrong picture reported as done; anyAllocationFailed lets the
// program refuse to write a picture that was built without all of its memory.
//
// Blocks of 1 MiB and more (the frame and the render's layers) get mappings of their
// own in whole 2 MiB steps, marked for transparent huge pages: a process that lives for
// a few milliseconds spends much of them faulting in fresh pages, and a huge page costs
// one fault instead of 512. Where the system offers no huge pages the mapping simply
// stays in small pages. Smaller blocks, and every block under AddressSanitizer, come
// from malloc.

namespace lumivex {

bool anyAllocationFailed();

} // namespace lumivex
