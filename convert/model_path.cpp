#include "model_path.h"

namespace kro {

ModelPathParts SplitModelPath(std::string_view modelPath)
{
    if (modelPath.size() >= 2) {
        const auto separator = modelPath.find_last_of("/\\", modelPath.size() - 2);
        if (separator != std::string_view::npos) {
            return {std::string(modelPath.substr(0, separator + 1)),
                    std::string(modelPath.substr(separator + 1))};
        }
    }
    return {std::string(), std::string(modelPath)};
}

}  // namespace kro
