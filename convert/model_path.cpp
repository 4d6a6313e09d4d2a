/*
 * Cuts paths as text alone, without asking the file system: one backward scan finds where the
 * folder part ends, and both the folder lookup and the model split build on that length.
 */
#include "model_path.h"

namespace kro {
namespace {

bool IsFolderSeparator(char c, PathRules rules)
{
    return c == '/' || (rules == PathRules::Windows && c == '\\');
}

}  // namespace

std::size_t FolderPartLength(std::string_view path, PathRules rules)
{
    // `i` is one past the byte looked at, so the unsigned count stops at 0 and is already the
    // length: "a/b" gives 2.
    for (std::size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (IsFolderSeparator(c, rules) || (rules == PathRules::Windows && c == ':')) {
            return i;
        }
    }
    return 0;
}

std::string FolderOf(std::string_view path, PathRules rules)
{
    const std::size_t length = FolderPartLength(path, rules);
    if (length == 0) {
        return ".";
    }
    // A drive's ":" is part of the folder's name, and a lone first separator is the root.
    const bool keepsLast = length == 1 || !IsFolderSeparator(path[length - 1], rules);
    // "/usr/x" has length 5 and gives "/usr"; "/x" has length 1 and keeps "/".
    return std::string(path.substr(0, keepsLast ? length : length - 1));
}

ModelPathParts SplitModelPath(std::string_view modelPath, PathRules rules)
{
    // The empty check keeps `size() - 1` from wrapping.
    const std::size_t folder =
        modelPath.empty() ? 0 : FolderPartLength(modelPath.substr(0, modelPath.size() - 1), rules);
    return {std::string(modelPath.substr(0, folder)), std::string(modelPath.substr(folder))};
}

}  // namespace kro
