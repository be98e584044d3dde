// Counts heap allocations made by the current thread while a scope is open, so a test can prove
// that the audio path allocates nothing. The hook replaces the global operator new/delete of the
// test binary.
#pragma once

#include <cstddef>

namespace ashfen::testing
{
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    AllocationScope(const AllocationScope&) = delete;
    AllocationScope& operator=(const AllocationScope&) = delete;

    // Allocations (operator new, malloc-backed containers included) this thread made since the scope opened.
    std::size_t allocations() const;
    std::size_t deallocations() const;

private:
    std::size_t startNew, startDelete;
};
} // namespace ashfen::testing
