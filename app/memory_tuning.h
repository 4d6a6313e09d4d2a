#pragma once

// Large scripts live in Qt's text buffers, which are filled right after they are made.
// Where each first touch of a small memory page is expensive, that dominates a big load
// (about 1.5 s of page faults for a million-line script on a virtual machine measured
// here). glibc's allocator can back large blocks with huge pages instead, but only when
// told so before the program starts; this restarts the program once with that setting.
// It returns, changing nothing, where the setting is present already, or does not apply,
// or the restart fails.
void RestartWithHugePageAllocator(char* argv[]);
