/*
 * Detects, once, the widest instruction set the processor runs, and lists every set up to it from
 * the enum's narrow-to-wide order. It also names the sets.
 */
#include "CpuDispatch.h"

namespace lumivex {

namespace {

InstructionSet detectWidest()
{
#if LUMIVEX_X86_DISPATCH
    // The compiler's processor check also asks the operating system whether it saves
    // the wide registers.
    __builtin_cpu_init();
    // AVX-512 counts only with F, BW and AVX2 together, the same features the Avx512 target
    // attribute compiles for.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx2"))
        return InstructionSet::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return InstructionSet::Avx2;
#endif
    return InstructionSet::Portable;
}

} // namespace

const char* instructionSetName(InstructionSet set)
{
    switch (set) {
    case InstructionSet::Portable:
        return "portable";
    case InstructionSet::Avx2:
        return "avx2";
    case InstructionSet::Avx512:
        return "avx512";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

InstructionSet widestInstructionSet()
{
    static const InstructionSet widest = detectWidest();
    return widest;
}

std::vector<InstructionSet> availableInstructionSets()
{
    std::vector<InstructionSet> sets;
    // The enum runs from narrowest to widest, so comparing the underlying integers keeps exactly
    // the sets at or below the widest.
    for (const InstructionSet set : { InstructionSet::Portable, InstructionSet::Avx2, InstructionSet::Avx512 })
        if (static_cast<int>(set) <= static_cast<int>(widestInstructionSet()))
            sets.push_back(set);
    return sets;
}

} // namespace lumivex
