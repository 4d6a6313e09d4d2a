#pragma once

#include "system_file.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace kro::platform {

// A model file open for reading only, closed when this object goes. Other readers may open
// it meanwhile; where the system has sharing modes, writers are refused while it is open.
class ReadOnlyFile {
public:
    // Nothing when `path` cannot be opened or names no regular file: a folder, pipe or
    // device is no model, and reading one would fail or block the window. The system's last
    // error then says why, a folder's too; a pipe or device has none.
    static std::optional<ReadOnlyFile> Open(const std::string& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoFile)) { }
    ReadOnlyFile& operator=(ReadOnlyFile&&) = delete;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // Reads up to `size` bytes into `buffer`: how many came, 0 only at the end of the
    // file, or nothing on a read error, which the system's last error names.
    std::optional<std::size_t> Read(char* buffer, std::size_t size);

private:
    explicit ReadOnlyFile(SystemFile handle) : handle_(handle) { }

    SystemFile handle_;
};

}  // namespace kro::platform
