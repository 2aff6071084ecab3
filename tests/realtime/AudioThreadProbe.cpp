/*
 * Counts allocations, frees, lock calls and waits on a thread between arm and disarm. Replacement
 * C functions, or sanitizer hooks for the heap, call a note function and then let the real
 * operation go ahead, so behaviour is unchanged while counting. The armed flag and the counts
 * belong to each thread, whereas the allowed lock range is shared by the whole process. Set that
 * range before arming, and arm and disarm on the thread under test.
 */
#include "AudioThreadProbe.h"
#include "LibcAllocator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
 #define VEXLO_PROBE_TSAN 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  // The test is nested because a preprocessor without __has_feature could not parse it in the same
  // condition as defined().
  #define VEXLO_PROBE_TSAN 1
 #endif
#endif

namespace vexlo::test::probe
{
namespace
{
// Plain thread_local PODs: reading them allocates nothing and takes no lock.
thread_local bool armed = false;
thread_local Counts counts;

// Atomic because one thread sets the range while another may be reading it in noteLock.
std::atomic<const char*> allowedBegin { nullptr };
std::atomic<std::size_t> allowedSize { 0 };

// VEXLO_PROBE_TRAP=1 stops at the first counted allocation, for a debugger.
const bool trapOnAllocation = [] { const char* v = std::getenv ("VEXLO_PROBE_TRAP"); return v != nullptr && *v == '1'; }();

void noteAllocation()
{
    if (armed)
    {
        // Counted before the allocator runs, so a failed request counts too.
        ++counts.allocations;

        if (trapOnAllocation)
            __builtin_trap();
    }
}

void noteFree (const volatile void* pointer)
{
    // Freeing null releases nothing and is not counted.
    if (armed && pointer != nullptr)
        ++counts.frees;
}

[[maybe_unused]] void noteLock (const void* mutex)
{
    if (! armed)
        return;

    const auto* begin = allowedBegin.load();
    const auto* address = static_cast<const char*> (mutex);

    // The end is exclusive: with begin 0x1000 and size 0x40, a mutex at 0x103f is allowed and one
    // at 0x1040 is not. A null begin allows no lock.
    if (begin != nullptr && address >= begin && address < begin + allowedSize.load())
    {
        ++counts.allowedLocks;
    }
    else
    {
        // The old value is zero only for the first such lock since arm, so later ones leave the
        // recorded address alone.
        if (counts.otherLocks++ == 0)
            counts.firstOtherLock = mutex;
    }
}

[[maybe_unused]] void noteWait()
{
    if (armed)
        ++counts.waits;
}
} // namespace

void allowLocksWithin (const void* begin, std::size_t size)
{
    allowedBegin = static_cast<const char*> (begin);
    allowedSize = size;
}

void arm()
{
    // Clears what an earlier run on this thread left behind.
    counts = {};
    armed = true;
}

Counts disarm()
{
    armed = false;
    return counts;
}

#if VEXLO_PROBE_TSAN
// Lock and wait counts stay zero in this build, so callers must ask here before reading zero as a
// pass.
bool canCountLocks() { return false; }
#else
bool canCountLocks() { return true; }
#endif
} // namespace vexlo::test::probe

//==============================================================================
// Allocations.
#if VEXLO_SANITIZER_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, std::size_t) { vexlo::test::probe::noteAllocation(); }
void freeHook (const volatile void* pointer) { vexlo::test::probe::noteFree (pointer); }

// Initialising this constant installs the hooks during static initialisation; its value is never
// read.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook);
} // namespace
#else
extern "C"
{
void* malloc (std::size_t size)
{
    vexlo::test::probe::noteAllocation();
    // Calling malloc here would recurse into this replacement.
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    vexlo::test::probe::noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size)
{
    // Counts as one allocation whether or not the block moves; no free is noted for the old block.
    vexlo::test::probe::noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    vexlo::test::probe::noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    vexlo::test::probe::noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    vexlo::test::probe::noteAllocation();
    *result = __libc_memalign (alignment, size);
    // Null is an error only for a nonzero size: null with size 0 gives 0, null with size 64 gives
    // 12.
    return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
}

void free (void* pointer)
{
    vexlo::test::probe::noteFree (pointer);
    __libc_free (pointer);
}

// glibc's free returns large blocks with its own internal call, which free
// above has counted already; this sees what anything else unmaps.
int munmap (void* address, std::size_t length)
{
    static const auto real = reinterpret_cast<int (*) (void*, std::size_t)> (dlsym (RTLD_NEXT, "munmap"));
    vexlo::test::probe::noteFree (address);
    return real (address, length);
}
}
#endif

//==============================================================================
// Locks and waits.
#if ! VEXLO_PROBE_TSAN
namespace
{
template <typename Fn>
Fn next (const char* name)
{
    // RTLD_NEXT searches past this object, so it finds the library's function and not the
    // replacement of the same name.
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
    vexlo::test::probe::noteLock (mutex);
    return real (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    static const auto real = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock");
    // Noted before the attempt, so a trylock that fails still counts.
    vexlo::test::probe::noteLock (mutex);
    return real (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_rdlock");
    // Readers and writers are counted alike, against the same allowed range.
    vexlo::test::probe::noteLock (lock);
    return real (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    static const auto real = next<int (*) (pthread_rwlock_t*)> ("pthread_rwlock_wrlock");
    vexlo::test::probe::noteLock (lock);
    return real (lock);
}

int pthread_cond_wait (pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait");
    // Waits have no allowed range: one counts even when its mutex lies inside it.
    vexlo::test::probe::noteWait();
    return real (condition, mutex);
}

int pthread_cond_timedwait (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    static const auto real = next<int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*)> ("pthread_cond_timedwait");
    vexlo::test::probe::noteWait();
    return real (condition, mutex, until);
}
}
#endif
