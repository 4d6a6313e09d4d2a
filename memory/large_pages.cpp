#include "large_pages.h"

#ifdef KRO_USE_MIMALLOC
#include <mimalloc.h>

#include <cstddef>
#include <new>
#endif

namespace kro {

void UseLargeMemoryPages()
{
#ifdef KRO_USE_MIMALLOC
    mi_option_enable(mi_option_large_os_pages);
#endif
}

}  // namespace kro

#ifdef KRO_USE_MIMALLOC
// mimalloc's own operator new, built as C, aborts the program when memory runs out, where
// C++ throws std::bad_alloc: the window reports that ("Out of memory") and keeps the user's
// script. These take its place, on its memory; its operator delete frees them.
namespace {

void* AllocateOrThrow(std::size_t bytes, std::size_t alignment)
{
    for (;;) {
        void* memory = alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__
                           ? mi_malloc(bytes)
                           : mi_malloc_aligned(bytes, alignment);
        if (memory != nullptr) {
            return memory;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) {
            throw std::bad_alloc();
        }
        handler();
    }
}

}  // namespace

void* operator new(std::size_t bytes)
{
    return AllocateOrThrow(bytes, 0);
}

void* operator new[](std::size_t bytes)
{
    return AllocateOrThrow(bytes, 0);
}

void* operator new(std::size_t bytes, std::align_val_t alignment)
{
    return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t bytes, std::align_val_t alignment)
{
    return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
#endif
