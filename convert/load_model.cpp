#include "load_model.h"

#include "import_script.h"
#include "model_path.h"

namespace kro {
namespace {

// Builds the script of the opened model into `editor`.
template <typename BumpMap>
void WriteScript(ModelLines& model, std::string_view fileName, const BumpMap& bumpMap,
                 EditorTextSink& editor)
{
    EditorTextWriter script(editor);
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

template <typename BumpMap>
void LoadModelWith(const std::string& modelPath, const BumpMap& bumpMap, EditorTextSink& editor,
                   std::string& modelDir, std::size_t chunkSize)
{
    ModelLines model = ReadModelLines(modelPath, chunkSize);
    ModelPathParts parts = SplitModelPath(modelPath);
    WriteScript(model, parts.fileName, bumpMap, editor);
    modelDir.swap(parts.folder);  // cannot throw, so nothing below can undo a finished load
}

}  // namespace

void LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap,
               EditorTextSink& editor, std::string& modelDir, std::size_t chunkSize)
{
    LoadModelWith(modelPath, bumpMap, editor, modelDir, chunkSize);
}

ModelScript::ModelScript(const std::string& modelPath, bool bumpMap)
    : model_(ReadModelLines(modelPath)),
      parts_(SplitModelPath(modelPath)),
      bumpMap_(bumpMap)
{
}

void ModelScript::WriteTo(EditorTextSink& sink) const
{
    WriteScript(
        model_, parts_.fileName, [bumpMap = bumpMap_] { return bumpMap; }, sink);
}

void LoadModel(const std::string& modelPath, bool bumpMap, EditorTextSink& editor,
               std::string& modelDir, std::size_t chunkSize)
{
    LoadModelWith(
        modelPath, [bumpMap] { return bumpMap; }, editor, modelDir, chunkSize);
}

}  // namespace kro
