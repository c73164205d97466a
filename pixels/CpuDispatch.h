#pragma once
// The one way processor-specific code is picked.
//
// Every row kernel that has wider builds is compiled once per instruction set of this
// list, in the same source file, each copy a function with its own target attribute
// (LUMIVEX_TARGET_AVX2, LUMIVEX_TARGET_AVX512). At run time the widest set the
// processor runs is detected once, at the first call, from ordinary code: no load-time
// resolvers, so sanitizer builds dispatch the same way. All copies of a kernel give
// the same results bit for bit; tests run every available set against the portable one.

#include <vector>

namespace lumivex {

// Ordered from narrowest to widest.
enum class InstructionSet {
    Portable, // whatever the compiler's baseline allows
    Avx2,
    Avx512, // AVX-512 F and BW
};

const char* instructionSetName(InstructionSet set);

// The widest set this processor (and its operating system) runs, detected once.
InstructionSet widestInstructionSet();

// Every set this processor runs, Portable first.
std::vector<InstructionSet> availableInstructionSets();

} // namespace lumivex

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMIVEX_X86_DISPATCH 1
#define LUMIVEX_TARGET_AVX2 __attribute__((target("avx2")))
#define LUMIVEX_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
// Loop bodies are inlined into each per-set copy so that they are compiled for its set.
#define LUMIVEX_KERNEL_INLINE inline __attribute__((always_inline))
#else
#define LUMIVEX_X86_DISPATCH 0
#define LUMIVEX_KERNEL_INLINE inline
#endif
