#include "models/AllocationCounter.h"

#include <sanitizer/allocator_interface.h>

#include <cstddef>

// Under a sanitizer its own allocator serves malloc and operator new, so wrapping malloc (as the
// normal test build does) would hand its blocks to the wrong allocator. The sanitizer reports
// every allocation to an installed hook instead; this counts those on the counting thread.
namespace
{
thread_local int allocations = 0;
thread_local int counters = 0;

void onAllocation (const volatile void*, std::size_t)
{
    if (counters > 0)
        ++allocations;
}

// The runtime takes a pair of hooks only; frees are not counted.
void onFree (const volatile void*) {}

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree) != 0;
} // namespace

AllocationCounter::AllocationCounter() : start (allocations)
{
    (void) hooksInstalled;
    ++counters;
}
AllocationCounter::~AllocationCounter() { --counters; }
int AllocationCounter::count() const noexcept { return allocations - start; }
