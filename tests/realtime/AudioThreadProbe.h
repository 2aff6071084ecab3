#pragma once

#include <cstddef>
#include <cstdint>

// Counts heap allocations, frees and lock calls made by one thread while a
// probe is armed on it. Allocations and frees are seen at the malloc level
// (operator new and delete, and JUCE's HeapBlock, which calls malloc, realloc
// and free directly); in sanitizer builds through the sanitizer's allocator
// hooks, otherwise by replacing the malloc family and munmap (which returns
// large blocks) in this executable. Locks are seen by replacing pthread_mutex_lock
// and friends, except under ThreadSanitizer, which intercepts them itself.
namespace vexlo::test::probe
{
struct Counts
{
    std::size_t allocations = 0;
    std::size_t frees = 0;
    std::size_t allowedLocks = 0;
    std::size_t otherLocks = 0;
    std::size_t waits = 0;
    const void* firstOtherLock = nullptr;
};

bool canCountLocks();

// Locks whose mutex lies inside [begin, begin + size) count as allowed.
void allowLocksWithin (const void* begin, std::size_t size);

// Arms the probe on the calling thread; disarm returns what it saw since.
void arm();
Counts disarm();
} // namespace vexlo::test::probe
