#pragma once

#include <optional>
#include <string>

// Large scripts live in Qt's text buffers, which are filled right after they are made.
// Where each first touch of a small memory page is expensive, that dominates a big load
// (about 1.5 s of page faults for a million-line script on a virtual machine measured
// here). glibc's allocator can back large blocks with huge pages instead, but only when
// told so before the program starts; this restarts the program once with that setting.
// It returns, changing nothing, where the setting is present already, or does not apply,
// or the restart fails.
void RestartWithHugePageAllocator(char* argv[]);

// The allocator settings to restart with, given those the program started with (null when
// none), or nothing when no restart is due: the user's own choice on huge pages stands.
std::optional<std::string> TunablesForRestart(const char* current);
