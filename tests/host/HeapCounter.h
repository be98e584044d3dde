// Counts heap allocations per thread at the C allocator that the loaded plug-in binaries make: the
// format wrapper inside them and the plug-in itself (operator new ends in malloc too). An allocation
// counts when its call stack passes through a plug-in binary's code, so the test host's own
// allocations (JUCE 7.0.5's VST3 host builds channel vectors on every block) do not. The hook is the
// test program's own malloc family, which takes precedence over the C library's for every shared
// object, dlopen()ed ones included. ASHFEN_HEAP_TRACE=1 prints the stack of each counted allocation.
#pragma once

#include <cstddef>

namespace ashfen::host
{
class HeapScope
{
public:
    HeapScope();
    ~HeapScope();
    HeapScope(const HeapScope&) = delete;
    HeapScope& operator=(const HeapScope&) = delete;

    // Plug-in allocations (malloc, calloc, realloc, the aligned forms) on this thread since the scope opened.
    std::size_t allocations() const;

private:
    std::size_t start;
};

// Allocations of JUCE 7.0.5's format wrappers that no plug-in can avoid are not counted once this
// has run (after the modules are loaded; it reads their symbol tables with nm):
//  - the VST3 wrapper copies each bus's channel mapping, a std::vector, by value in
//    ClientBufferMapperData::setUpInputChannels on every block (later JUCE takes a reference);
//  - the LV2 wrapper's run() resizes its AudioBuffer to each block keeping the content, which
//    reallocates whenever a block is longer than the one before, even within the prepared size;
//  - the dynamic loader's copy of a module's thread-local variables, made in __tls_get_addr when a
//    thread first touches one (the VST3 wrapper reads one while it passes parameter changes on).
// Every other allocation made in the binaries still counts, the plug-in's own AudioBuffer ones too.
void excuseFrameworkAllocations();

// True when the hook is the malloc every shared object resolves to.
bool heapCounterWorks();
} // namespace ashfen::host
