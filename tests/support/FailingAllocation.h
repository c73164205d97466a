#pragma once
// Out-of-memory in tests: while a FailingAllocation lives, the nth allocation made
// through operator new on its thread throws std::bad_alloc (this test binary replaces
// the global operator new and delete with malloc and free and this one check).

namespace lumivex {

class FailingAllocation {
public:
    explicit FailingAllocation(int nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // True once the allocation has failed.
    bool triggered() const;
};

} // namespace lumivex
