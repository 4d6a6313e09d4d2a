#include "model_path.h"

namespace kro {
namespace {

template <typename Char>
bool IsFolderSeparator(Char c, PathRules rules)
{
    return c == Char{'/'} || (rules == PathRules::Windows && c == Char{'\\'});
}

template <typename Char>
std::size_t FolderPartLengthOf(std::basic_string_view<Char> path, PathRules rules)
{
    for (std::size_t i = path.size(); i > 0; --i) {
        const Char c = path[i - 1];
        if (IsFolderSeparator(c, rules) || (rules == PathRules::Windows && c == Char{':'})) {
            return i;
        }
    }
    return 0;
}

template <typename Char>
std::basic_string<Char> FolderOfPath(std::basic_string_view<Char> path, PathRules rules)
{
    const std::size_t length = FolderPartLengthOf(path, rules);
    if (length == 0) {
        return {Char{'.'}};
    }
    // A drive's ":" is part of the folder's name, and a lone first separator is the root.
    const bool keepsLast = length == 1 || !IsFolderSeparator(path[length - 1], rules);
    return std::basic_string<Char>(path.substr(0, keepsLast ? length : length - 1));
}

}  // namespace

std::size_t FolderPartLength(std::string_view path, PathRules rules)
{
    return FolderPartLengthOf(path, rules);
}

std::string FolderOf(std::string_view path, PathRules rules)
{
    return FolderOfPath(path, rules);
}

std::wstring FolderOf(std::wstring_view path, PathRules rules)
{
    return FolderOfPath(path, rules);
}

ModelPathParts SplitModelPath(std::string_view modelPath, PathRules rules)
{
    const std::size_t folder =
        modelPath.empty() ? 0
                          : FolderPartLengthOf(modelPath.substr(0, modelPath.size() - 1), rules);
    return {std::string(modelPath.substr(0, folder)), std::string(modelPath.substr(folder))};
}

}  // namespace kro
