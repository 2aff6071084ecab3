// In this executable every single allocation larger than
// largeAllocationLimit fails, as it would on a machine without that much
// memory left: malloc and its family return null (operator new, built on
// malloc, then throws std::bad_alloc). Under a sanitizer its own allocator
// is told to do the same; otherwise the C library's is wrapped.
#include "LargeAllocationsFail.h"
#include "LibcAllocator.h"

#include <cerrno>
#include <cstdlib>

static_assert (vexlo::test::largeAllocationLimit == (std::size_t) 256 << 20,
               "the sanitizer options below give the limit in MiB");

#if VEXLO_SANITIZER_ALLOCATOR
// Options in the environment (scripts/test.sh) add to these.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#else
extern "C"
{
namespace
{
bool tooLarge (std::size_t size)
{
    if (size <= vexlo::test::largeAllocationLimit)
        return false;

    errno = ENOMEM;
    return true;
}
} // namespace

void* malloc (std::size_t size) { return tooLarge (size) ? nullptr : __libc_malloc (size); }

void* calloc (std::size_t count, std::size_t size)
{
    if (size != 0 && count > vexlo::test::largeAllocationLimit / size)
    {
        errno = ENOMEM;
        return nullptr;
    }

    return __libc_calloc (count, size);
}

void* realloc (void* pointer, std::size_t size) { return tooLarge (size) ? nullptr : __libc_realloc (pointer, size); }

void* memalign (std::size_t alignment, std::size_t size)
{
    return tooLarge (size) ? nullptr : __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    return tooLarge (size) ? nullptr : __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (tooLarge (size))
        return ENOMEM;

    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}

void free (void* pointer) { __libc_free (pointer); }
}
#endif
