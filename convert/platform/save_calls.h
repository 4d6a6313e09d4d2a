#pragma once

// The system's side of saving a file: the few calls that replace_file.cpp makes, one
// implementation for POSIX systems and one for Windows. Names given to these calls are names
// inside the target's folder that the save itself made up, so plain ASCII.

#include "system_file.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kro::platform {

// The file a save replaces, as checked before the save: its path, its folder and what a
// replacement keeps of it, each system in its own terms. Only the system that made one knows
// its type, so the pointer that holds it deletes it as that system made it.
struct SaveTarget;
using CheckedTarget = std::shared_ptr<SaveTarget>;

// How a call went. Each call says which of these it answers.
enum class Result {
    Done,
    NameTaken,      // another file has that name: another name may do
    FolderRefuses,  // the folder takes no new file at all, whatever its name
    Unsupported,    // this system or file system cannot do it
    Failed,
};

// A file a save made beside its target, on its way to taking the target's place.
struct NewFile {
    SystemFile file = kNoFile;    // the bytes are written through this one
    SystemFile keeper = kNoFile;  // where set, holds the file (and its lock) once `file` closes
    std::string name;             // empty while the file has none, and once it is not the save's
};

// The file `path` names, checked as a save's target: nothing where it may not be replaced or
// cannot be reached (see replace_file.h for what refuses a save).
CheckedTarget CheckTarget(const std::string& path);

// The names in the target's folder; none where it cannot be read.
std::vector<std::string> FolderNames(const SaveTarget& target);

// Removes the regular file `name` from the target's folder unless a live writer holds it.
void RemoveUnlessHeld(const SaveTarget& target, const std::string& name);

// Makes an empty file in the target's folder, open for writing only by this save, and
// reports it in `created`. An empty `name` asks for a file without a name (Unsupported where
// there is no such file). Done, NameTaken, FolderRefuses (only where the system writes a file
// in place instead), Unsupported or Failed; on anything but Done nothing was made.
Result CreateTemporary(const SaveTarget& target, const std::string& name, NewFile& created);

// Gives the new file, once its last byte is written, what the target's existing file has of
// permissions, owner, group and attributes, as far as the system lets the saver (see
// replace_file.h). False where the file would then be open to more accounts than the old one
// was: the save is refused.
bool KeepPermissions(const SaveTarget& target, const NewFile& created);

// Writes at most all of `bytes`: how many were stored (0 for none), or nothing on a failure.
// A write that would take the file past the process's file-size limit fails, rather than
// being ended by the signal the system sends for it.
std::optional<std::size_t> Write(SystemFile file, std::string_view bytes);

// Whether the bytes written so far reached the disk.
bool Sync(SystemFile file);

// Closes `file`, and says whether everything written through it reached the file.
bool Close(SystemFile file);

// Puts the new file in the target's place in one step; a file without a name is first
// given `name` (NameTaken when another file has it). After Done the file is the target;
// otherwise `created.name` names the file only while it is still the save's to remove, which
// a file kept as the only copy of the bytes is not.
Result Replace(const SaveTarget& target, NewFile& created, const std::string& name);

// Removes `name` from the target's folder.
void Remove(const SaveTarget& target, const std::string& name);

// The target's existing file opened for writing where it is, or nothing where there is none,
// or it is no longer the regular file that was checked. Windows writes no file in place: a
// save there is all or nothing, or refused.
std::optional<SystemFile> OpenInPlace(const SaveTarget& target);

// Whether `bytes` will fit in the file opened in place once its content is cut: the
// file-size limit allows them, and the disk has room for them as it counts its free blocks
// (the saver's quota is not asked). The file is not touched: its content and times stay.
bool RoomFor(SystemFile file, std::uint64_t bytes);

// Cuts the file to nothing.
bool Truncate(SystemFile file);

// Gives the file written in place back the permission bits the system takes away when a file
// is written (set-user-ID, set-group-ID), where the saver may set them.
void KeepModeInPlace(const SaveTarget& target, SystemFile file);

}  // namespace kro::platform
