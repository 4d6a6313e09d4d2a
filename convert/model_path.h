#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kro {

// Which characters close a folder part of a path. On Windows "\" and "/" both separate
// folders and a drive's ":" ends the folder part too; on POSIX systems "\" and ":" are
// ordinary characters of a file name and only "/" separates.
enum class PathRules { Posix, Windows };

#ifdef _WIN32
inline constexpr PathRules kNativePathRules = PathRules::Windows;
#else
inline constexpr PathRules kNativePathRules = PathRules::Posix;
#endif

// A character that separates folders ("/", and "\" on Windows).
bool IsFolderSeparator(char c, PathRules rules);

// The length of the folder part of a whole path, up to and including the last character
// that closes it: a separator, or on Windows a drive's ":". Zero when there is none.
// The chooser's next folder, the program's folder and the application title follow it.
std::size_t FolderPartLength(std::string_view path, PathRules rules = kNativePathRules);

struct ModelPathParts {
    std::string folder;    // up to and including the separator, so a file name can follow directly
    std::string fileName;  // behind the separator, unchanged
};

// Splits at the right-most separator before the last byte. The last byte is never a
// separator candidate, so "C:\models\" still yields a non-empty file name. A path with
// no separator there yields an empty folder and the whole path as the file name.
ModelPathParts SplitModelPath(std::string_view modelPath, PathRules rules = kNativePathRules);

}  // namespace kro
