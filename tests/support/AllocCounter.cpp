/*
 * Replaces the global operator new and delete with malloc-based versions that count calls per
 * thread. Each scope copies both counters when it opens and later reports the difference, so
 * scopes can nest and nothing is ever reset. A block freed on another thread counts as a
 * deallocation there.
 */
#include "support/AllocCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local std::size_t newCount = 0;
thread_local std::size_t deleteCount = 0;

void* allocate(std::size_t size)
{
    // Counted before the attempt, so a failed allocation shows up as well.
    ++newCount;
    // malloc(0) may return null, which would be taken for a failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align)
{
    ++newCount;
    const auto a = static_cast<std::size_t>(align);
    // Rounds up to a multiple of the alignment, as aligned_alloc may require: 20 bytes at
    // alignment 16 become 32.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Deleting null is legal and frees nothing, so it isn't counted.
    if (p != nullptr)
        ++deleteCount;
    std::free(p);
}
} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++newCount;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++newCount;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

namespace ashfen::testing
{
AllocationScope::AllocationScope() : startNew(newCount), startDelete(deleteCount) {}
AllocationScope::~AllocationScope() = default;
std::size_t AllocationScope::allocations() const { return newCount - startNew; }
std::size_t AllocationScope::deallocations() const { return deleteCount - startDelete; }
} // namespace ashfen::testing
