#include "load_model.h"

#include "model_path.h"

namespace kro {

ScriptLines LoadModel(const std::string& modelPath, const std::function<bool()>& bumpMap, std::string& modelDir,
                      std::size_t chunkSize)
{
    ModelPathParts parts = SplitModelPath(modelPath);
    ScriptLines script = ReadModelLines(modelPath, parts.fileName, bumpMap, chunkSize);
    modelDir.swap(parts.folder);  // cannot throw, so nothing below can undo a finished load
    return script;
}

}  // namespace kro
