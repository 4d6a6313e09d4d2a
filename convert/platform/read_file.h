#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kro::platform {

// Opens `path` for reading and hands its content to `onChunk` in pieces of at most
// `chunkSize` bytes, reusing one buffer. Returns false, having read nothing, when the
// path cannot be opened or names no regular file (a folder or a pipe is no model and
// would otherwise make the read fail or block). A read error after opening ends the
// content there without a report. The file is closed on every outcome.
bool ReadFileInChunks(const std::string& path, std::size_t chunkSize,
                      const std::function<void(std::string_view chunk)>& onChunk);

}  // namespace kro::platform
