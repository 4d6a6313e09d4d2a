/*
 * Grows and frees blocks that are heap memory below 2 MiB and, on Linux, mappings of whole 2 MiB
 * pages from there on. No flag records the kind: it is read off the block's size, so callers must
 * hand back the size they were given. A growing block moves from realloc to a mapping once, with
 * one copy, and then grows by mremap.
 */
#include "huge_pages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#define KRO_HUGE_PAGE_MAPPINGS 1
#endif

namespace kro::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

#ifdef KRO_HUGE_PAGE_MAPPINGS

bool IsMapping(std::size_t blockBytes)
{
    return blockBytes >= kHugePage;
}

void* MapHugePages(std::size_t bytes)
{
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    ::madvise(mapped, bytes, MADV_HUGEPAGE);
    return mapped;
}

#else

bool IsMapping(std::size_t)
{
    return false;
}

#endif

void* GrowHeapBlock(void* data, std::size_t bytes)
{
    void* grown = std::realloc(data, bytes);
    if (grown == nullptr) {
        // A failed realloc leaves the old block allocated, and it still belongs to the caller.
        throw std::bad_alloc();
    }
    return grown;
}

}  // namespace

HugePageBlock GrowHugePageBlock(HugePageBlock block, std::size_t keep, std::size_t bytes)
{
    // The new size decides here, so a block that is already a mapping must not be asked to shrink
    // below 2 MiB: realloc cannot take it.
    if (!IsMapping(bytes)) {
        return {GrowHeapBlock(block.data, bytes), bytes};
    }
#ifdef KRO_HUGE_PAGE_MAPPINGS
    // Keeps the rounding up below from wrapping around to a small size.
    if (bytes > static_cast<std::size_t>(-1) - kHugePage) {
        throw std::bad_alloc();
    }
    // A request for 3 MiB becomes 4 MiB.
    const std::size_t mappingBytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    if (IsMapping(block.bytes)) {
        // The mapping keeps its advice wherever its pages move.
        void* grown = ::mremap(block.data, block.bytes, mappingBytes, MREMAP_MAYMOVE);
        if (grown == MAP_FAILED) {
            throw std::bad_alloc();
        }
        return {grown, mappingBytes};
    }
    void* mapped = MapHugePages(mappingBytes);
    if (keep != 0) {
        std::memcpy(mapped, block.data, keep);
    }
    std::free(block.data);
    return {mapped, mappingBytes};
#else
    (void)keep;
    return {};
#endif
}

void FreeHugePageBlock(HugePageBlock block) noexcept
{
#ifdef KRO_HUGE_PAGE_MAPPINGS
    if (IsMapping(block.bytes)) {
        ::munmap(block.data, block.bytes);
        return;
    }
#endif
    // An empty block ends up here too, and freeing null does nothing.
    std::free(block.data);
}

void AdviseHugePages(const void* data, std::size_t bytes) noexcept
{
#ifdef KRO_HUGE_PAGE_MAPPINGS
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t end = (start + bytes) / kHugePage * kHugePage;
    // 5 MiB starting at address 1 MiB gives 2 to 6 MiB; a range without a whole huge page gives
    // nothing to advise.
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kro::platform
