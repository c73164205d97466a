#include "Allocator.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace {

std::atomic<bool> g_allocationFailed { false };
// Failures on this thread: a job of a batch judges its own picture by them, not by a
// failure of another thread's job.
thread_local std::uint64_t t_allocationFailures = 0;
// Whether blocks of 1 MiB and more get mappings of their own (see the header).
std::atomic<bool> g_ownMappings { true };

// AddressSanitizer watches malloc's blocks only: under it every block comes from malloc.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif
#else
constexpr bool kOwnMappings = true;
#endif

constexpr std::size_t kHugePage = 2 * 1024 * 1024;
constexpr std::size_t kBigBlock = 1024 * 1024;

// The blocks with a mapping of their own. A full table sends further blocks to malloc.
struct BigBlock {
    void* start = nullptr;
    std::size_t length = 0;
};
std::mutex g_bigMutex;
std::array<BigBlock, 64> g_bigBlocks;
std::atomic<int> g_bigCount { 0 };

std::uintptr_t roundUp(std::uintptr_t v, std::uintptr_t step)
{
    return (v + step - 1) / step * step;
}

// A mapping that starts on a huge page boundary, or nullptr.
void* mapBig(std::size_t size)
{
    if (size > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    const std::size_t length = roundUp(size, kHugePage);
    void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = roundUp(base, kHugePage);
    if (aligned > base)
        ::munmap(mapped, aligned - base);
    if (const std::size_t tail = kHugePage - (aligned - base); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* start = reinterpret_cast<void*>(aligned);
    ::madvise(start, length, MADV_HUGEPAGE);

    const std::lock_guard lock(g_bigMutex);
    for (BigBlock& block : g_bigBlocks) {
        if (!block.start) {
            block = { start, length };
            g_bigCount.fetch_add(1, std::memory_order_relaxed);
            return start;
        }
    }
    ::munmap(start, length);
    return nullptr;
}

// True when p was one of the big blocks (and is unmapped now).
bool unmapBig(void* p)
{
    if (g_bigCount.load(std::memory_order_relaxed) == 0)
        return false;
    const std::lock_guard lock(g_bigMutex);
    for (BigBlock& block : g_bigBlocks) {
        if (block.start == p) {
            ::munmap(block.start, block.length);
            block = {};
            g_bigCount.fetch_sub(1, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    if (size == 0)
        size = 1;
    for (;;) {
        void* p = nullptr;
        if (kOwnMappings && size >= kBigBlock && alignment <= kHugePage && g_ownMappings.load(std::memory_order_relaxed))
            p = mapBig(size);
        if (!p && alignment <= alignof(std::max_align_t)) {
            p = std::malloc(size);
        } else if (!p) {
            // aligned_alloc wants a multiple of the alignment.
            const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
            p = rounded >= size ? std::aligned_alloc(alignment, rounded) : nullptr;
        }
        if (p)
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (!handler) {
            g_allocationFailed.store(true, std::memory_order_relaxed);
            ++t_allocationFailures;
            throw std::bad_alloc();
        }
        handler();
    }
}

void release(void* p)
{
    if (p && !unmapBig(p))
        std::free(p);
}

} // namespace

namespace lumivex {

bool anyAllocationFailed()
{
    return g_allocationFailed.load(std::memory_order_relaxed);
}

std::uint64_t allocationFailuresOnThisThread()
{
    return t_allocationFailures;
}

void keepBigBlocksInTheHeap()
{
    g_ownMappings.store(false, std::memory_order_relaxed);
}

} // namespace lumivex

// Every form is ours, not only those the standard library's other forms call: under
// AddressSanitizer the runtime's own array and non-throwing forms would hand out blocks
// that our delete then frees with free().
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
    release(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void* operator new[](std::size_t size)
{
    return allocate(size, alignof(std::max_align_t));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, alignof(std::max_align_t));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    try {
        return allocate(size, static_cast<std::size_t>(alignment));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete[](void* p) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}

void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(p);
}
