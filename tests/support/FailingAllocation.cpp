/*
 * Replaces the global operator new and delete for this test binary: every allocation goes through
 * allocate, which counts down a per-thread counter armed by FailingAllocation and throws
 * std::bad_alloc when it reaches zero. The destructor disarms the counter.
 */
#include "tests/support/FailingAllocation.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations left before the failing one; 0 when none is set to fail.
thread_local int t_countdown = 0;
thread_local bool t_triggered = false;

void* allocate(std::size_t size)
{
    // With nth = 3, the first two allocations succeed and the third throws and sets the flag. The
    // counter then rests at 0, so later allocations succeed again; nth <= 0 never fails.
    if (t_countdown > 0 && --t_countdown == 0) {
        t_triggered = true;
        throw std::bad_alloc();
    }
    // A zero-byte request asks malloc for one byte, so that new(0) still returns a distinct
    // pointer.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace lumivex {

FailingAllocation::FailingAllocation(int nth)
{
    t_countdown = nth;
    t_triggered = false;
}

FailingAllocation::~FailingAllocation()
{
    t_countdown = 0;
}

bool FailingAllocation::triggered() const
{
    return t_triggered;
}

} // namespace lumivex
