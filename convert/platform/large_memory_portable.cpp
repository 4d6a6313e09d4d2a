#include "large_memory.h"

#include <cstdlib>

// The ordinary heap, for systems without the huge-page mapping of the POSIX version.

namespace kro::platform {

std::size_t LargeCapacityFor(std::size_t bytes)
{
    return std::max<std::size_t>(bytes, 1);
}

void* AllocateLarge(std::size_t bytes)
{
    void* block = std::malloc(bytes);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* GrowLarge(void* block, std::size_t, std::size_t newBytes)
{
    void* grown = std::realloc(block, newBytes);
    if (grown == nullptr) {
        throw std::bad_alloc();
    }
    return grown;
}

void FreeLarge(void* block, std::size_t) noexcept
{
    std::free(block);
}

void AdviseFillSoon(const void*, std::size_t) noexcept {}

}  // namespace kro::platform
