#pragma once
// Whether any allocation through operator new has failed in this process.
//
// The render degrades instead of failing when memory runs out (a layer that cannot be
// made stays empty and paints nothing), which for a picture written to a file means a
// wrong picture reported as done. This program replaces the global operator new so that
// every failure is remembered, caught and survived or not, and the program can refuse
// to write a picture that was built without all of its memory.

namespace lumivex {

bool anyAllocationFailed();

} // namespace lumivex
