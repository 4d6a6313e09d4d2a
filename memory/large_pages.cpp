#include "large_pages.h"

#ifdef KRO_USE_MIMALLOC
#include <mimalloc.h>
#ifdef KRO_GROWING_BLOCKS
#include "growing_blocks.h"
#endif

#include <cstddef>
#include <new>
#endif

namespace kro {

void UseLargeMemoryPages()
{
#ifdef KRO_USE_MIMALLOC
    mi_option_enable(mi_option_large_os_pages);
#ifdef KRO_GROWING_BLOCKS
    MapGrowingBlocksWithLargePages(true);
#endif
#endif
}

}  // namespace kro

#ifdef KRO_USE_MIMALLOC
// mimalloc's own operator new, built as C, aborts the program when memory runs out, where
// C++ throws std::bad_alloc: the window reports that ("Out of memory") and keeps the user's
// script. These take its place, on its memory. Every form is replaced together with the
// deletes that free it, so that which delete runs never depends on the order in which the
// dynamic linker searches mimalloc and the C++ runtime.
namespace {

void* AllocateOrThrow(std::size_t bytes, std::size_t alignment)
{
    for (;;) {
        // Not mi_malloc_aligned: Debian's mimalloc 2.0.9 serves a size that is a power of
        // two at least as large as the alignment from a plain small block, which is not
        // aligned that far (256 bytes at 256: none of a thousand tries was). The
        // "_at" form with offset 0 checks the alignment it returns.
        void* memory = alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__
                           ? mi_malloc(bytes)
                           : mi_malloc_aligned_at(bytes, alignment, 0);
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

void* AllocateOrNull(std::size_t bytes, std::size_t alignment) noexcept
{
    try {
        return AllocateOrThrow(bytes, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;  // also when a new handler gave up by throwing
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

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes, 0);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes, 0);
}

void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return AllocateOrNull(bytes, static_cast<std::size_t>(alignment));
}

// mi_free finds the block's size and alignment itself, so every delete is the same one.
void operator delete(void* memory) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory) noexcept
{
    mi_free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    mi_free(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept
{
    mi_free(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    mi_free(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    mi_free(memory);
}

void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    mi_free(memory);
}

void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept
{
    mi_free(memory);
}
#endif
