#pragma once

#include "group_line_scanner.h"

#include <cstddef>
#include <string>

namespace kro {

// Large enough that memchr runs at full speed, small enough to keep memory flat.
inline constexpr std::size_t kModelChunkSize = 1 << 20;

// Streams the model file at `modelPath` and hands each group line's name to
// `onGroupLine`, in file order, without ever holding more than one chunk and the current
// group line. Throws the open failure when the file cannot be opened.
void ReadModelLines(const std::string& modelPath, const GroupLineHandler& onGroupLine,
                    std::size_t chunkSize = kModelChunkSize);

}  // namespace kro
