#include "model_path.h"

namespace kro {

bool IsFolderSeparator(char c, PathRules rules)
{
    return c == '/' || (rules == PathRules::Windows && c == '\\');
}

std::size_t FolderPartLength(std::string_view path, PathRules rules)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (IsFolderSeparator(c, rules) || (rules == PathRules::Windows && c == ':')) {
            return i;
        }
    }
    return 0;
}

ModelPathParts SplitModelPath(std::string_view modelPath, PathRules rules)
{
    // Positions before the last byte only, from the next-to-last one down.
    for (std::size_t i = modelPath.size(); i >= 2; --i) {
        if (IsFolderSeparator(modelPath[i - 2], rules)) {
            return {std::string(modelPath.substr(0, i - 1)), std::string(modelPath.substr(i - 1))};
        }
    }
    return {std::string(), std::string(modelPath)};
}

}  // namespace kro
