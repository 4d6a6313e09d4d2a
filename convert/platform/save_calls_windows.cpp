#include "save_calls.h"

#include "save_names.h"
#include "windows_path.h"

#include <windows.h>

#include <algorithm>

namespace kro::platform {

struct SaveTarget {
    std::wstring path;              // the file that changes, in the long form of windows_path.h
    std::wstring folder;            // the folder it is in, where the new file is made
    std::optional<DWORD> existing;  // the attributes of the file it replaces, if there is one
};

namespace {

// WriteFile counts in 32 bits; larger scripts go in parts.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

std::wstring InFolder(const SaveTarget& target, const std::string& name)
{
    // The save's own names are ASCII, where a byte is one UTF-16 unit.
    return target.folder + L"\\" + std::wstring(name.begin(), name.end());
}

// Whether this program may replace the existing file now: its access rights allow writing
// and deleting it, and no other program holds it open without sharing both. Opening it
// changes nothing; finding out here leaves nothing to undo later.
bool CanReplace(const std::wstring& path)
{
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(handle);
    return true;
}

// The file holds the only copy of the script on disk: it leaves the temporary name, which
// the next save's sweep would delete, for a name of its own. Where even that rename is
// refused, the read-only attribute keeps the sweep's delete from taking it.
void KeepAsOnlyCopy(const SaveTarget& target, NewFile& created)
{
    const std::wstring path = InFolder(target, created.name);
    const Result kept = TryNewNames(SaveName::Kept, [&](const std::string& name) {
        if (::MoveFileExW(path.c_str(), InFolder(target, name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            return Result::Done;
        }
        const DWORD error = ::GetLastError();
        return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Result::NameTaken
                                                                           : Result::Failed;
    });
    if (kept != Result::Done) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
        }
    }
    created.name.clear();
}

// ReplaceFileW keeps the old file's attributes, security and creation time.
bool ReplaceExisting(const SaveTarget& target, NewFile& created, const std::wstring& path)
{
    if (::ReplaceFileW(target.path.c_str(), path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                       nullptr, nullptr)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 && error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        return false;
    }
    // With no backup name, either error means the old file has already left its name while
    // the new one still has the temporary name: finish the move, and if even that fails keep
    // the only copy of the script.
    if (::MoveFileExW(path.c_str(), target.path.c_str(), kMoveFlags)) {
        return true;
    }
    const DWORD moveError = ::GetLastError();  // the failure to tell, not the keeping's
    KeepAsOnlyCopy(target, created);
    ::SetLastError(moveError);
    return false;
}

}  // namespace

// The long form separates its folders with "\" alone.
// The last error says why the save may not replace it; none where a rule of its own refused.
CheckedTarget CheckTarget(const std::string& path)
{
    ::SetLastError(ERROR_SUCCESS);
    const std::optional<std::wstring> systemPath = WindowsPath(path);
    if (!systemPath) {
        return nullptr;
    }
    const std::wstring folder = systemPath->substr(0, systemPath->rfind(L'\\'));
    const CheckedTarget target(new SaveTarget{*systemPath, folder, std::nullopt});
    const DWORD attributes = ::GetFileAttributesW(target->path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND ? target : nullptr;
    }
    // The read-only attribute is the user's "do not change this file"; the system itself
    // refuses to write either with "access denied", and CanReplace tells its own failure.
    ::SetLastError(ERROR_ACCESS_DENIED);
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
        !CanReplace(target->path)) {
        return nullptr;
    }
    target->existing = attributes;
    return target;
}

std::vector<std::string> FolderNames(const SaveTarget& target)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((target.folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(Utf8From(entry.cFileName));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

// A writer holds its temporary file open without sharing until it is done with it, so the
// system refuses to delete a live one; what can be deleted was left by a save that died
// (the system closes a dead program's files). A folder is never deleted as a file.
void RemoveUnlessHeld(const SaveTarget& target, const std::string& name)
{
    ::DeleteFileW(InFolder(target, name).c_str());
}

// Every file has a name here. One that is killed stays behind under its recognisable name
// for the next save to remove; delete-on-close would also delete it once it has become
// obj.cfg.
Result CreateTemporary(const SaveTarget& target, const std::string& name, NewFile& created)
{
    if (name.empty()) {
        return Result::Unsupported;
    }
    const HANDLE handle = ::CreateFileW(InFolder(target, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Never FolderRefuses: no file is written in place here.
        return error == ERROR_FILE_EXISTS ? Result::NameTaken : Result::Failed;
    }
    created = NewFile{reinterpret_cast<SystemFile>(handle), kNoFile, name};
    return Result::Done;
}

bool KeepPermissions(const SaveTarget& target, const NewFile& created)
{
    if (!target.existing) {
        return true;  // a new obj.cfg takes the ordinary attributes
    }
    // Not every ReplaceFileW carries the attributes over (wine's does not), so the new file
    // gets them from the start. The archive bit stays set: the content did change. Security
    // and creation time are ReplaceFileW's to keep.
    const DWORD kept = *target.existing & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) {
        FILE_BASIC_INFO information{};  // times of 0 stay as they are
        information.FileAttributes = kept | FILE_ATTRIBUTE_ARCHIVE;
        ::SetFileInformationByHandle(HandleOf(created.file), FileBasicInfo, &information,
                                     sizeof information);
    }
    return true;
}

std::optional<std::size_t> Write(SystemFile file, std::string_view bytes)
{
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
    ::SetLastError(ERROR_SUCCESS);  // a write that stores nothing gives no reason
    if (!::WriteFile(HandleOf(file), bytes.data(), wanted, &written, nullptr)) {
        return std::nullopt;
    }
    return std::size_t{written};
}

bool Sync(SystemFile file)
{
    return ::FlushFileBuffers(HandleOf(file)) != 0;
}

bool Close(SystemFile file)
{
    return ::CloseHandle(HandleOf(file)) != 0;
}

// A new target is a rename written through to the disk.
Result Replace(const SaveTarget& target, NewFile& created, const std::string&)
{
    const std::wstring path = InFolder(target, created.name);
    const bool replaced = target.existing
                              ? ReplaceExisting(target, created, path)
                              : ::MoveFileExW(path.c_str(), target.path.c_str(), kMoveFlags) != 0;
    if (!replaced) {
        return Result::Failed;
    }
    created.name.clear();  // the file is the target's now and must not be removed
    return Result::Done;
}

void Remove(const SaveTarget& target, const std::string& name)
{
    ::DeleteFileW(InFolder(target, name).c_str());
}

// No file is written in place here: a save is all or nothing, or refused. CreateTemporary
// never sends a save this way.
std::optional<SystemFile> OpenInPlace(const SaveTarget&)
{
    return std::nullopt;
}

bool RoomFor(SystemFile, std::uint64_t)
{
    return false;
}

bool Truncate(SystemFile)
{
    return false;
}

void KeepModeInPlace(const SaveTarget&, SystemFile)
{
}

}  // namespace kro::platform
