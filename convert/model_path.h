#pragma once

#include <string>
#include <string_view>

namespace kro {

struct ModelPathParts {
    std::string folder;    // up to and including the separator, so a file name can follow directly
    std::string fileName;  // behind the separator, unchanged
};

// Splits at the right-most "/" or "\" before the last byte. The last byte is never a
// separator candidate, so "C:\models\" still yields a non-empty file name. A path with
// no separator there yields an empty folder and the whole path as the file name.
ModelPathParts SplitModelPath(std::string_view modelPath);

}  // namespace kro
