#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kro {

// Which characters close a folder part of a path. On Windows "\" and "/" both separate
// folders and a drive's ":" ends the folder part too; on POSIX systems "\" and ":" are
// ordinary characters of a file name and only "/" separates.
enum class PathRules { Posix, Windows };

// The rules of the system the program runs on.
extern const PathRules kNativePathRules;

// The one place that says where a path's folder part ends. Everything that cuts a path into
// folder and name comes here: the load's split below, the save's folder on POSIX systems,
// the links the save follows, the chooser's next folder and the program's folder. (Windows'
// save cuts the system's own long form, in which "\" alone separates.)

// The length of the folder part of a whole path, up to and including the last character
// that closes it: a separator, or on Windows a drive's ":". Zero when there is none.
// The chooser's next folder, the program's folder and the application title follow it.
std::size_t FolderPartLength(std::string_view path, PathRules rules = kNativePathRules);

// The folder a path's file is in, as the system names it: the folder part without the
// separator that closes it, except the root's ("/" for an entry of the root); a drive's ":"
// stays, as part of the drive's name; "." for a path with no folder part.
std::string FolderOf(std::string_view path, PathRules rules = kNativePathRules);

struct ModelPathParts {
    std::string folder;    // up to and including the separator, so a file name can follow directly
    std::string fileName;  // behind the separator, unchanged
};

// Splits behind the folder part of all of the path but its last byte, so that a file name
// is never empty: "C:\models\" yields "C:\" and "models\". A path with no folder part there
// yields an empty folder and the whole path as the file name.
ModelPathParts SplitModelPath(std::string_view modelPath, PathRules rules = kNativePathRules);

}  // namespace kro
