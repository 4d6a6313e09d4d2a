#pragma once

#include <cstddef>

namespace kro::platform {

// The core's big buffers (the script's lines, the editor text) are filled front to back
// right after they are made. On the virtual machines measured here every first touch of a
// 4 KiB page costs 11-20 µs, which for a script of a million lines adds up to seconds, so
// they ask for 2 MiB pages (transparent huge pages, which many systems grant only on
// request). The script's lines live in blocks that from 2 MiB on are mappings of their
// own, which grow by moving their pages, never their bytes; below that, and where the
// system has no such request, they are ordinary heap memory. The growing functions throw
// std::bad_alloc when there is no memory.
struct HugePageBlock {
    void* data = nullptr;
    std::size_t bytes = 0;  // the block's size as allocated, which may exceed the request
};

// A block of at least `bytes` bytes holding the first `keep` bytes of `block`, which it
// replaces (`block` may be empty).
HugePageBlock GrowHugePageBlock(HugePageBlock block, std::size_t keep, std::size_t bytes);
void FreeHugePageBlock(HugePageBlock block) noexcept;

// Asks for huge pages on the whole 2 MiB pages inside memory allocated elsewhere (the
// editor text's string, reserved at its full size before it is filled).
void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

}  // namespace kro::platform
