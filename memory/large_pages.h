#pragma once

namespace kro {

// Called by each program as it starts. A load fills hundreds of megabytes (the script, the
// editor's text and its layout) right after allocating them, and on the virtual machines
// measured here every first touch of a 4 KiB page costs 11-20 µs: seconds for a million
// groups. So the programs allocate through mimalloc with 2 MiB pages (transparent huge
// pages, which many systems grant only on request). Without mimalloc (Windows, the
// sanitizer build) it does nothing and memory comes from the system allocator as usual.
void UseLargeMemoryPages();

}  // namespace kro
