#include "host/HeapCounter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// glibc's own entry points, which its malloc family forwards to as well.
extern "C"
{
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace
{
// Plain zero-initialised TLS: reading it never allocates.
thread_local std::size_t allocationCount = 0;
} // namespace

extern "C"
{
void* malloc(std::size_t size)
{
    ++allocationCount;
    return __libc_malloc(size);
}

void* calloc(std::size_t n, std::size_t size)
{
    ++allocationCount;
    return __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size)
{
    ++allocationCount;
    return __libc_realloc(p, size);
}

void free(void* p) { __libc_free(p); }

void* memalign(std::size_t alignment, std::size_t size)
{
    ++allocationCount;
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    ++allocationCount;
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    ++allocationCount;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace ashfen::host
{
HeapScope::HeapScope() : start(allocationCount) {}
std::size_t HeapScope::allocations() const { return allocationCount - start; }

bool heapCounterWorks()
{
    HeapScope scope;
    // Through a volatile pointer so the compiler cannot drop the pair.
    void* (*volatile allocate)(std::size_t) = std::malloc;
    void* p = allocate(24);
    std::free(p);
    auto* q = new int[3];
    delete[] q;
    return scope.allocations() >= 2;
}
} // namespace ashfen::host
