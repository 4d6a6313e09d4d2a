#pragma once

#include "editor_text.h"
#include "read_model_lines.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kro::test {

// A script's lines as the load loop makes them, before the editor's text rule.
using ScriptLines = std::vector<std::string>;

// Takes script lines from the load loop (BuildImportScript) and keeps them.
struct CollectedLines {
    void AppendScriptLine(const ScriptLine& line);

    ScriptLines lines;
};

// A model whose bytes are `content`, read from memory in chunks of `chunkSize` bytes.
ModelLines ModelInMemory(std::string content, std::size_t chunkSize = kModelChunkSize);

// The script lines the load loop makes for the model at `modelPath`, read in chunks of
// `chunkSize` bytes.
ScriptLines ModelScriptLines(const std::string& modelPath, const std::function<bool()>& bumpMap,
                             std::size_t chunkSize = kModelChunkSize);

// The script lines for these group names, written out by hand rather than by the loop;
// `bumpMap` says for each group, by its index, whether it gets its bump-map line.
ScriptLines ExpectedScript(std::string_view modelFileName, const std::vector<std::string>& names,
                           const std::function<bool(std::size_t)>& bumpMap);

// What a load of the model puts into an empty editor (LoadModel's whole text).
std::string LoadedText(const std::string& modelPath, const std::function<bool()>& bumpMap,
                       std::string& modelDir);

// The editor text of these lines appended, one by one, to an empty editor.
std::string EditorTextOf(const ScriptLines& lines);

}  // namespace kro::test
