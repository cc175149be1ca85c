/*
 * Replaces the C allocation entry points with versions that add to a per-thread tally and then
 * hand the request to glibc. A counter notes the tally when built and reports the growth since, so
 * nested counters each measure their own span. Build, read and destroy it on one thread, because
 * other threads have separate tallies.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);

namespace
{
thread_local int allocations = 0;
thread_local int counters = 0;
} // namespace

// glibc's allocator does the work; these only count while a counter is alive.
extern "C" void* malloc (std::size_t n)
{
    if (counters > 0)
        ++allocations;
    return __libc_malloc (n);
}

extern "C" void* calloc (std::size_t n, std::size_t size)
{
    if (counters > 0)
        ++allocations;
    return __libc_calloc (n, size);
}

extern "C" void* realloc (void* p, std::size_t n)
{
    if (counters > 0)
        ++allocations;
    return __libc_realloc (p, n);
}

// Aligned operator new and aligned containers come through these rather than malloc.
extern "C" void* aligned_alloc (std::size_t alignment, std::size_t n)
{
    if (counters > 0)
        ++allocations;
    return __libc_memalign (alignment, n);
}

extern "C" void* memalign (std::size_t alignment, std::size_t n)
{
    if (counters > 0)
        ++allocations;
    return __libc_memalign (alignment, n);
}

extern "C" int posix_memalign (void** result, std::size_t alignment, std::size_t n)
{
    // Rejected alignments return before the tally moves: 48 fails because 48 & 47 is 32, while 64
    // passes because 64 & 63 is 0.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (counters > 0)
        ++allocations;
    void* p = __libc_memalign (alignment, n);
    // A failed request has already been counted by now, and *result keeps its old value.
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

AllocationCounter::AllocationCounter() : start (allocations) { ++counters; }
AllocationCounter::~AllocationCounter() { --counters; }
int AllocationCounter::count() const noexcept { return allocations - start; }
