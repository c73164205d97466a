/*
 * Replaces the global single-object operator new, plain and aligned, so that each request runs one
 * loop: malloc or aligned_alloc, then the installed new handler and a retry, and once no handler
 * is left the failure is recorded in a process-wide flag before bad_alloc is thrown.
 * anyAllocationFailed reads that flag. The delete forms shown all use free, which suits blocks
 * from either allocator.
 */
#include "AllocationWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_allocationFailed { false };

void* allocate(std::size_t size, std::size_t alignment)
{
    // malloc(0) may return null, which this loop would take as a failure.
    if (size == 0)
        size = 1;
    for (;;) {
        void* p = nullptr;
        if (alignment <= alignof(std::max_align_t)) {
            p = std::malloc(size);
        } else {
            // aligned_alloc wants a multiple of the alignment.
            const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
            // A size near SIZE_MAX wraps when rounded up; the wrapped value is treated as a
            // failure.
            p = rounded >= size ? std::aligned_alloc(alignment, rounded) : nullptr;
        }
        if (p)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) {
            // Relaxed order is enough: the flag is only ever set, never cleared.
            g_allocationFailed.store(true, std::memory_order_relaxed);
            throw std::bad_alloc();
        }
        handler();
    }
}

} // namespace

namespace lumivex {

bool anyAllocationFailed()
{
    return g_allocationFailed.load(std::memory_order_relaxed);
}

} // namespace lumivex

// The array and non-throwing forms of the standard library call these.
void* operator new(std::size_t size)
{
    return allocate(size, alignof(std::max_align_t));
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
