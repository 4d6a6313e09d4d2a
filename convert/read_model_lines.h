#pragma once

#include "script_lines.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kro {

// Large enough that the scan runs at full speed, small enough to keep memory flat.
inline constexpr std::size_t kModelChunkSize = 1 << 20;

// Reads the model at `modelPath` chunk by chunk and builds its import script as the group
// lines go by, so that no more than one chunk and the current group line are ever held.
// `bumpMap` is asked once per group line, right after that group's skin line. Throws the
// open failure when the file cannot be opened, the read failure when reading it fails.
ScriptLines ReadModelLines(const std::string& modelPath, std::string_view modelFileName,
                           const std::function<bool()>& bumpMap, std::size_t chunkSize = kModelChunkSize);

}  // namespace kro
