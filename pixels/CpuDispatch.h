#pragma once
// The one way processor-specific code is picked.
//
// Every kernel that has wider builds belongs to a family: a table of function pointers
// (RowKernelSet, CoverKernelSet). The family's source file compiles the table once per
// instruction set of this list, each copy of each function with its own target attribute
// (LUMIVEX_FOR_EACH_BUILD below), and picks among the copies with buildFor. At run time
// the widest set the processor runs is detected once, at the first call, from ordinary
// code: no load-time resolvers, so sanitizer builds dispatch the same way. All copies of
// a kernel give the same results bit for bit; the tests run every available set against
// the portable one.
//
// Threads: everything here may be called from any thread; the detection runs once, at
// the first call, under the guard of a function-local static.

#include <type_traits>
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

// A family's source file defines its table with a macro of two parameters, the set's
// name and its target attribute, and has LUMIVEX_FOR_EACH_BUILD call it for every set
// this platform builds: LUMIVEX_FOR_EACH_BUILD(LUMIVEX_COVER_KERNELS) makes
// kCoverKernelsPortable, kCoverKernelsAvx2 and kCoverKernelsAvx512 on x86-64, only the
// portable one elsewhere. buildFor(set, LUMIVEX_BUILDS(kCoverKernels)) is then the table
// for `set`.
#if LUMIVEX_X86_DISPATCH
#define LUMIVEX_FOR_EACH_BUILD(define) define(Portable, ) define(Avx2, LUMIVEX_TARGET_AVX2) define(Avx512, LUMIVEX_TARGET_AVX512)
#define LUMIVEX_BUILDS(table) table##Portable, &table##Avx2, &table##Avx512
#else
#define LUMIVEX_FOR_EACH_BUILD(define) define(Portable, )
#define LUMIVEX_BUILDS(table) table##Portable, nullptr, nullptr
#endif

namespace lumivex {

// The build of a kernel table for `set`: its own, or the portable one where this platform
// has no build of that set (nullptr).
template <typename Table>
const Table& buildFor(InstructionSet set, const Table& portable, std::type_identity_t<const Table*> avx2,
    std::type_identity_t<const Table*> avx512)
{
    switch (set) {
    case InstructionSet::Avx512:
        return avx512 ? *avx512 : portable;
    case InstructionSet::Avx2:
        return avx2 ? *avx2 : portable;
    case InstructionSet::Portable:
        break;
    }
    return portable;
}

} // namespace lumivex
