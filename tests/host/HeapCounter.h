// Counts heap allocations per thread at the C allocator, so the count covers everything the process
// runs on that thread: the host's code, the format wrapper inside the loaded plug-in binary and the
// plug-in itself (operator new ends in malloc too). The hook is the test program's own malloc family,
// which takes precedence over the C library's for every shared object, dlopen()ed ones included.
#pragma once

#include <cstddef>

namespace ashfen::host
{
class HeapScope
{
public:
    HeapScope();
    HeapScope(const HeapScope&) = delete;
    HeapScope& operator=(const HeapScope&) = delete;

    // malloc, calloc, realloc and the aligned forms this thread called since the scope opened.
    std::size_t allocations() const;

private:
    std::size_t start;
};

// True when the hook is really in place (a quick self-check the tests make before relying on it).
bool heapCounterWorks();
} // namespace ashfen::host
