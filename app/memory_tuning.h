#pragma once

// A large script is a few big blocks (the script lines, the editor text, Qt's copy of it
// in UTF-16 and its text document), each filled right after it is made. On the virtual
// machines measured here every first touch of a 4 KiB page costs 11-20 µs, which for a
// million-line script adds up to more than a second. Where the program is linked with
// mimalloc, which then serves every allocation, Qt's included, this asks it to back its
// memory with 2 MiB pages (transparent huge pages), so a block costs one fault per 2 MiB.
// Elsewhere (the sanitizer builds, Windows) it does nothing. Call it first thing in main().
void UseLargeMemoryPages();
