#include "large_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kro::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallestCapacity = 256;

// Below one huge page the ordinary heap serves (cheap for the many small scripts, and
// watched by the sanitizers); from there on whole huge pages are mapped. The kind of a
// block follows from its capacity, so freeing and growing need no record of it.
bool IsMapped(std::size_t capacity)
{
    return capacity >= kHugePage;
}

}  // namespace

std::size_t LargeCapacityFor(std::size_t bytes)
{
    if (bytes > static_cast<std::size_t>(-1) - kHugePage) {
        throw std::bad_alloc();
    }
    if (!IsMapped(bytes)) {
        return std::max(bytes, kSmallestCapacity);
    }
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

void* AllocateLarge(std::size_t bytes)
{
    if (!IsMapped(bytes)) {
        void* block = std::malloc(bytes);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return block;
    }
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void* GrowLarge(void* block, std::size_t oldBytes, std::size_t newBytes)
{
    if (!IsMapped(newBytes)) {
        void* grown = std::realloc(block, newBytes);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        return grown;
    }
    if (!IsMapped(oldBytes)) {
        void* grown = AllocateLarge(newBytes);
        std::memcpy(grown, block, oldBytes);
        std::free(block);
        return grown;
    }
#ifdef MREMAP_MAYMOVE
    // Moves page tables rather than bytes, and the grown mapping keeps its huge-page advice.
    void* grown = ::mremap(block, oldBytes, newBytes, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return grown;
#else
    void* grown = AllocateLarge(newBytes);
    std::memcpy(grown, block, oldBytes);
    FreeLarge(block, oldBytes);
    return grown;
#endif
}

void FreeLarge(void* block, std::size_t bytes) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (IsMapped(bytes)) {
        ::munmap(block, bytes);
    } else {
        std::free(block);
    }
}

void AdviseFillSoon(const void* data, std::size_t bytes) noexcept
{
#ifdef MADV_HUGEPAGE
    // Only whole huge pages inside the range, so no neighbouring memory is affected.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) / kHugePage * kHugePage;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / kHugePage * kHugePage;
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kro::platform
