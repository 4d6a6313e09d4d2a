#include "load_model.h"

#include "import_script.h"
#include "model_path.h"

namespace kro {

void LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap,
               EditorTextSink& editor, std::string& modelDir)
{
    ModelLines model = ReadModelLines(modelPath, kModelChunkSize);
    ModelPathParts parts = SplitModelPath(modelPath);
    EditorTextWriter script(editor, EditorTextWriter::kBufferBytes);
    try {
        BuildImportScript(model, parts.fileName, bumpMap, script);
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
    modelDir.swap(parts.folder);  // cannot throw, so nothing below can undo a finished load
}

}  // namespace kro
