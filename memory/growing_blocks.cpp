// Large blocks that realloc grows by moving pages rather than bytes.
//
// The editor's document keeps all its text in one buffer, which Qt doubles with realloc as
// a load appends to it. mimalloc serves a large realloc with a new block and a copy, so for
// a moment the old buffer and its copy are both in memory: 128 MiB on top of everything
// else for a script of 75 million characters, the most the window ever holds. Linux can
// move a mapping's pages to a larger range (mremap) without touching them, as glibc does
// for its large blocks. So a realloc to kOwnMappingFrom bytes or more puts the block in a
// mapping of its own, and from then on realloc grows and shrinks it by mremap.
//
// Such a block may come back through any function that takes a block: every one of them
// that mimalloc provides is replaced here, so that a mapping is unmapped and every other
// block is freed by mimalloc. Because mimalloc defines the same names, the linker exports
// these from the program, and every library (Qt, a plugin loaded later) calls them.
#include "growing_blocks.h"

#include <mimalloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr std::size_t kOwnMappingFrom = std::size_t{4} << 20;
// Mappings start and end on a large page's bounds: the filled pages can be large ones,
// and mremap moves a large page whole where both ranges are aligned to it.
constexpr std::size_t kMappingUnit = std::size_t{2} << 20;
constexpr std::size_t kMostMappings = 256;

struct Mapping {
    void* start = nullptr;
    std::size_t length = 0;
    bool taken = false;  // also while a new mapping is being filled, before it has a start
};

// Which blocks are mappings of our own. free must tell that for any block, and nothing
// in or near a block of mimalloc's can tell it safely: a block's neighbour holds whatever
// bytes a program put there. Only blocks on a mapping unit's bound are looked up.
struct Mappings {
    std::mutex lock;
    std::atomic<std::size_t> taken{0};
    std::atomic<bool> largePages{false};
    Mapping slots[kMostMappings]{};
};

constinit Mappings g_mappings;

bool MayBeOwnMapping(const void* block)
{
    return block != nullptr && reinterpret_cast<std::uintptr_t>(block) % kMappingUnit == 0 &&
           g_mappings.taken.load(std::memory_order_relaxed) != 0;
}

// The slot of block's mapping, or null; with g_mappings.lock held.
Mapping* FindMapping(const void* block)
{
    for (Mapping& slot : g_mappings.slots) {
        if (slot.taken && slot.start == block) {
            return &slot;
        }
    }
    return nullptr;
}

// The mapping's length for `bytes`, or 0 where no mapping can be that large.
std::size_t MappingLength(std::size_t bytes)
{
    if (bytes > SIZE_MAX / 2) {
        return 0;  // MapAligned reserves a unit more, which must not wrap around
    }
    const std::size_t units = (bytes + kMappingUnit - 1) / kMappingUnit;
    return (units == 0 ? 1 : units) * kMappingUnit;
}

// A new range of `length` bytes that starts on a mapping unit's bound, or null.
void* MapAligned(std::size_t length)
{
    const std::size_t reserved = length + kMappingUnit;
    void* raw = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (begin + kMappingUnit - 1) / kMappingUnit * kMappingUnit;
    if (start != begin) {
        ::munmap(raw, start - begin);
    }
    const std::uintptr_t end = start + length;
    if (end != begin + reserved) {
        ::munmap(reinterpret_cast<void*>(end), begin + reserved - end);
    }
    return reinterpret_cast<void*>(start);
}

void* MapNew(std::size_t length)
{
    void* start = MapAligned(length);
    if (start != nullptr && g_mappings.largePages.load(std::memory_order_relaxed)) {
        ::madvise(start, length, MADV_HUGEPAGE);  // a request: without it, small pages
    }
    return start;
}

// Resizes block's mapping, moving its pages where it cannot grow where it is; with
// g_mappings.lock held. Null, with the block as it was, where that fails.
void* ResizeMapping(Mapping& mapping, std::size_t bytes)
{
    const std::size_t length = MappingLength(bytes);
    if (length == 0) {
        errno = ENOMEM;
        return nullptr;
    }
    if (length == mapping.length) {
        return mapping.start;
    }
    // Shrinking, or growing into free addresses right after it, keeps the block's place.
    if (::mremap(mapping.start, mapping.length, length, 0) != MAP_FAILED) {
        mapping.length = length;
        return mapping.start;
    }
    if (length < mapping.length) {
        return mapping.start;  // still large enough
    }
    void* target = MapAligned(length);
    if (target == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    void* moved =
        ::mremap(mapping.start, mapping.length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
    if (moved == MAP_FAILED) {
        ::munmap(target, length);
        errno = ENOMEM;
        return nullptr;
    }
    mapping.start = moved;
    mapping.length = length;
    return moved;
}

// A free slot, taken for a new mapping; null where all are taken.
Mapping* TakeSlot()
{
    const std::lock_guard guard(g_mappings.lock);
    for (Mapping& slot : g_mappings.slots) {
        if (!slot.taken) {
            slot.taken = true;
            g_mappings.taken.fetch_add(1, std::memory_order_relaxed);
            return &slot;
        }
    }
    return nullptr;
}

// With g_mappings.lock held.
void ReleaseSlot(Mapping& slot)
{
    slot = Mapping{};
    g_mappings.taken.fetch_sub(1, std::memory_order_relaxed);
}

// Moves a block of mimalloc's (or none) into a mapping of its own for `bytes`. Falls back on
// mimalloc where no mapping can be had, which then fails as realloc does if memory is out.
void* MoveToOwnMapping(void* block, std::size_t bytes)
{
    const std::size_t length = MappingLength(bytes);
    Mapping* slot = length != 0 ? TakeSlot() : nullptr;
    void* start = slot != nullptr ? MapNew(length) : nullptr;
    if (start == nullptr) {
        if (slot != nullptr) {
            const std::lock_guard guard(g_mappings.lock);
            ReleaseSlot(*slot);
        }
        return mi_realloc(block, bytes);
    }
    if (block != nullptr) {
        const std::size_t kept = mi_usable_size(block);
        std::memcpy(start, block, kept < bytes ? kept : bytes);
        mi_free(block);
    }
    const std::lock_guard guard(g_mappings.lock);
    slot->start = start;
    slot->length = length;
    return start;
}

}  // namespace

namespace kro {

void MapGrowingBlocksWithLargePages(bool largePages)
{
    g_mappings.largePages.store(largePages, std::memory_order_relaxed);
}

}  // namespace kro

extern "C" {

void free(void* block) noexcept
{
    if (MayBeOwnMapping(block)) {
        const std::lock_guard guard(g_mappings.lock);
        if (Mapping* mapping = FindMapping(block)) {
            ::munmap(mapping->start, mapping->length);
            ReleaseSlot(*mapping);
            return;
        }
    }
    mi_free(block);
}

void* realloc(void* block, std::size_t bytes) noexcept
{
    if (MayBeOwnMapping(block)) {
        const std::lock_guard guard(g_mappings.lock);
        if (Mapping* mapping = FindMapping(block)) {
            return ResizeMapping(*mapping, bytes);
        }
    }
    if (bytes < kOwnMappingFrom) {
        return mi_realloc(block, bytes);
    }
    return MoveToOwnMapping(block, bytes);
}

std::size_t malloc_usable_size(void* block) noexcept
{
    if (MayBeOwnMapping(block)) {
        const std::lock_guard guard(g_mappings.lock);
        if (const Mapping* mapping = FindMapping(block)) {
            return mapping->length;
        }
    }
    return mi_usable_size(block);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) noexcept
{
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

// The other names mimalloc gives the same functions.
void cfree(void* block) noexcept
{
    free(block);
}

void vfree(void* block) noexcept
{
    free(block);
}

void __libc_free(void* block) noexcept
{
    free(block);
}

void __libc_cfree(void* block) noexcept
{
    free(block);
}

void* __libc_realloc(void* block, std::size_t bytes) noexcept
{
    return realloc(block, bytes);
}

void* reallocf(void* block, std::size_t bytes) noexcept
{
    void* resized = realloc(block, bytes);
    if (resized == nullptr) {
        free(block);
    }
    return resized;
}

int reallocarr(void* blockAddress, std::size_t count, std::size_t size) noexcept
{
    if (blockAddress == nullptr) {
        errno = EINVAL;
        return EINVAL;
    }
    void** block = static_cast<void**>(blockAddress);
    void* resized = reallocarray(*block, count, size);
    if (resized == nullptr) {
        return errno;
    }
    *block = resized;
    return 0;
}

std::size_t malloc_size(const void* block) noexcept
{
    return malloc_usable_size(const_cast<void*>(block));
}

}  // extern "C"
