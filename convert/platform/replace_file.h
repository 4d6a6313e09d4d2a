#pragma once

#include <string>
#include <string_view>

namespace kro::platform {

enum class ReplaceOutcome {
    Replaced,
    CannotCreate,  // the file could not be made or replaced; nothing changed
    CannotWrite,   // storing the bytes failed; nothing changed
};

// Makes the file at `path` hold exactly `bytes`, all or nothing: the bytes go to a new
// temporary file beside the target, are synced, and the temporary then takes the
// target's place, so a full disk or a crash never leaves a torn or emptied file. An
// existing file keeps its permission bits (and, where allowed, its owner); a symbolic
// link keeps pointing where it did and the file it points to is replaced. An existing
// file with no write permission bit at all counts as read-only for every account.
ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes);

}  // namespace kro::platform
