#include "load_model.h"

#include "model_path.h"
#include "read_model_lines.h"

namespace kro {

ScriptLines LoadModel(const std::string& modelPath, const BumpMapOption& bumpMap,
                      std::string& modelDir)
{
    ModelPathParts parts = SplitModelPath(modelPath);
    ScriptLines script = BuildImportScript(
        parts.fileName,
        [&modelPath](const GroupLineHandler& onGroupLine) { ReadModelLines(modelPath, onGroupLine); },
        bumpMap);
    modelDir.swap(parts.folder);  // cannot throw, so nothing below can undo a finished load
    return script;
}

}  // namespace kro
