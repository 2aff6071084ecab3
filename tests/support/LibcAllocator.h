#pragma once

// For a test executable that replaces malloc and its family: whether a
// sanitizer's allocator is in the process (it owns those names then, and
// the executable must work through the sanitizer's own hooks and options),
// and otherwise the C library's allocator under its internal names, which
// the replacements hand on to.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VEXLO_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VEXLO_SANITIZER_ALLOCATOR 1
 #endif
#endif

#if ! VEXLO_SANITIZER_ALLOCATOR
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}
#endif
