#pragma once

#include "group_line_scanner.h"
#include "import_script.h"
#include "platform/read_file.h"
#include "script_lines.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kro {

// Large enough that the scan runs at full speed, small enough to keep memory flat.
inline constexpr std::size_t kModelChunkSize = 1 << 20;

// Reads a model chunk by chunk and builds its import script as the group lines go by, so
// that no more than one chunk and the current group line are ever held; a caller that
// takes the lines as they come (the command-line printout) holds no more than that.
class ModelScriptReader {
public:
    // Throws the open failure when the file cannot be opened.
    ModelScriptReader(const std::string& modelPath, std::string_view modelFileName,
                      std::size_t chunkSize = kModelChunkSize);

    // Reads the next chunk and adds the script lines of the group lines it completes; at the
    // end of the file, the script's closing lines. `bumpMap` is asked once per group line,
    // right after that group's skin line. Returns false once the script is complete. Throws
    // the read failure when reading fails.
    bool ReadMore(const std::function<bool()>& bumpMap);

    // The script lines added since the last call.
    ScriptLines TakeLines();

private:
    platform::ReadOnlyFile file_;
    std::size_t chunkSize_;
    std::unique_ptr<char[]> chunk_;
    GroupLineScanner groupLines_;
    ImportScriptBuilder script_;
    bool complete_ = false;
};

// The whole import script of the model at `modelPath`.
ScriptLines ReadModelLines(const std::string& modelPath, std::string_view modelFileName,
                           const std::function<bool()>& bumpMap,
                           std::size_t chunkSize = kModelChunkSize);

}  // namespace kro
