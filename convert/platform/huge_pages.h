#pragma once

#include <cstddef>

namespace kro::platform {

// Memory for the core's big buffers (the script's lines), which are filled front to back
// right after they are made. On the virtual machines measured here every first touch of a
// 4 KiB page costs 11-20 µs, which for a script of a million lines adds up to seconds.
// From 2 MiB on, a block is therefore a mapping of its own that asks for 2 MiB pages
// (transparent huge pages, which many systems grant only on request) and grows by moving
// its pages, never its bytes; below that, and where the system has no such request, it is
// ordinary heap memory. Each function throws std::bad_alloc when there is no memory.
struct HugePageBlock {
    void* data = nullptr;
    std::size_t bytes = 0;  // the block's size as allocated, which may exceed the request
};

// A block of at least `bytes` bytes holding the first `keep` bytes of `block`, which it
// replaces (`block` may be empty).
HugePageBlock GrowHugePageBlock(HugePageBlock block, std::size_t keep, std::size_t bytes);
void FreeHugePageBlock(HugePageBlock block) noexcept;

}  // namespace kro::platform
