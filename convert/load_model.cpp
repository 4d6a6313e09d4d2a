#include "load_model.h"

#include "import_script.h"
#include "model_path.h"

#include <utility>

namespace kro {
namespace {

// Builds the script of the opened model into `editor`.
template <typename BumpMap>
void WriteScript(ModelLines& model, std::string_view fileName, const BumpMap& bumpMap,
                 EditorTextSink& editor)
{
    EditorTextWriter script(editor, EditorTextWriter::kBufferBytes);
    try {
        BuildImportScript(model, fileName, bumpMap, script);
    } catch (...) {
        // What was made before the failure goes out too, so a printout shows how far the
        // load came. The failure that stopped the load is the one to report, not one here.
        try {
            script.Flush();
        } catch (...) {
        }
        throw;
    }
    script.Flush();
}

}  // namespace

void LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap,
               EditorTextSink& editor, std::string& modelDir)
{
    ModelLines model = ReadModelLines(modelPath, kModelChunkSize);
    ModelPathParts parts = SplitModelPath(modelPath);
    WriteScript(model, parts.fileName, bumpMap, editor);
    modelDir.swap(parts.folder);  // cannot throw, so nothing below can undo a finished load
}

ModelScript::ModelScript(const std::string& modelPath, bool bumpMap)
    : modelPath_(modelPath),
      opened_(ReadModelLines(modelPath, kModelChunkSize)),
      parts_(SplitModelPath(modelPath)),
      bumpMap_(bumpMap)
{
}

void ModelScript::WriteTo(EditorTextSink& sink) const
{
    std::optional<ModelLines> opened = std::move(opened_);
    opened_.reset();
    ModelLines model = opened ? std::move(*opened) : ReadModelLines(modelPath_, kModelChunkSize);
    WriteScript(
        model, parts_.fileName, [bumpMap = bumpMap_] { return bumpMap; }, sink);
}

}  // namespace kro
