#pragma once

#include "group_line_scanner.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kro {

// Large enough that the scan runs at full speed, small enough to keep memory flat.
inline constexpr std::size_t kModelChunkSize = 1 << 20;

// Where a model's bytes come from, a chunk at a time: the model file, or memory in tests.
class ModelChunks {
public:
    virtual ~ModelChunks() = default;

    // The next chunk, valid until the next call; nothing at the end of the model. Throws
    // the read failure when reading fails.
    virtual std::optional<std::string_view> Next() = 0;
};

// The lines of a model as they are read, of which only the group lines are ever wanted:
// no more than one chunk and the current group line's name are held at any time.
class ModelLines {
public:
    explicit ModelLines(std::unique_ptr<ModelChunks> chunks);

    // The name of the next group line (the line from its third byte on), reading on as
    // far as it takes; none at the end of the model. Valid until the next call. Of a name
    // with a NUL, only the bytes up to and including the first NUL are sure to be there.
    GroupName NextGroupLine()
    {
        if (const GroupName name = scanner_.NextGroupLine()) {
            return name;
        }
        return ReadOn();
    }

private:
    // Feeds chunks to the scanner until it finds a group line or the model ends.
    GroupName ReadOn();

    std::unique_ptr<ModelChunks> chunks_;
    GroupLineScanner scanner_;
};

// Opens the model at `modelPath` for reading in chunks of `chunkSize` bytes: kModelChunkSize
// for a load, any other size to put the chunks' edges elsewhere. Throws the open failure when
// it cannot be opened.
ModelLines ReadModelLines(const std::string& modelPath, std::size_t chunkSize);

}  // namespace kro
