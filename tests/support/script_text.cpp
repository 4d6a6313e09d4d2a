/*
 * Feeds models to the load code and gathers the script it makes, for tests to compare with one
 * written by hand. ModelInMemory hands a string out in chunks, so a test can put a chunk's edge
 * where it likes; ModelScriptLines runs BuildImportScript on a model read from a path and collects
 * its lines. ExpectedScript builds such lines from group names without that loop. EditorTextOf and
 * LoadedText give whole editor text, the first from lines and the second through LoadModel.
 */
#include "script_text.h"

#include "editor_text.h"
#include "import_script.h"
#include "load_model.h"
#include "model_path.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace kro::test {
namespace {

class MemoryChunks final : public ModelChunks {
public:
    // A chunk size of 0 is raised to 1; otherwise Next would hand out empty chunks forever without
    // moving on.
    MemoryChunks(std::string content, std::size_t chunkSize)
        : content_(std::move(content)),
          chunkSize_(std::max<std::size_t>(chunkSize, 1))
    {
    }

    std::optional<std::string_view> Next() override
    {
        if (at_ == content_.size()) {
            return std::nullopt;
        }
        // The last chunk is whatever remains: ten bytes in chunks of four come as 4, 4 and 2, then
        // nothing. Empty content gives nothing at the first call.
        const std::size_t size = std::min(chunkSize_, content_.size() - at_);
        // Each chunk in a block of exactly its size, so AddressSanitizer stops a read past it.
        chunk_ = std::make_unique_for_overwrite<char[]>(size);
        std::copy_n(content_.data() + at_, size, chunk_.get());
        at_ += size;
        return std::string_view(chunk_.get(), size);
    }

private:
    std::string content_;
    std::size_t chunkSize_;
    std::size_t at_ = 0;
    // Owns the bytes behind the last view from Next; the following chunk replaces it, so a view
    // must not be used after another call.
    std::unique_ptr<char[]> chunk_;
};

}  // namespace

ModelLines ModelInMemory(std::string content, std::size_t chunkSize)
{
    return ModelLines(std::make_unique<MemoryChunks>(std::move(content), chunkSize));
}

void CollectedLines::AppendScriptLine(const ScriptLine& line)
{
    lines.emplace_back(line.before).append(line.name).append(line.after);
}

ScriptLines ModelScriptLines(const std::string& modelPath, const std::function<bool()>& bumpMap,
                             std::size_t chunkSize)
{
    ModelLines model = ReadModelLines(modelPath, chunkSize);
    CollectedLines script;
    BuildImportScript(model, SplitModelPath(modelPath).fileName, bumpMap, script);
    return script.lines;
}

ScriptLines ExpectedScript(std::string_view modelFileName, const std::vector<std::string>& names,
                           const std::function<bool(std::size_t)>& bumpMap)
{
    ScriptLines script = {"objload \"" + std::string(modelFileName) + "\"", ""};
    for (std::size_t i = 0; i < names.size(); ++i) {
        script.push_back("objskin " + names[i] + " \"texture.jpg\"");
        if (bumpMap(i)) {
            script.push_back("objbumpmap " + names[i] + " \"normals.jpg\"");
        }
    }
    script.emplace_back();
    script.emplace_back("mdlscale 100");
    return script;
}

std::string LoadedText(const std::string& modelPath, const std::function<bool()>& bumpMap,
                       std::string& modelDir)
{
    std::string text;
    EditorTextString editor(text);
    LoadModel(modelPath, bumpMap, editor, modelDir);
    return text;
}

std::string EditorTextOf(const ScriptLines& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        AppendScriptLine(text, line);
    }
    return text;
}

}  // namespace kro::test
