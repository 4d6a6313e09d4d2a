#include "replace_file.h"

#include "windows_path.h"

#include <windows.h>
// <windows.h> names ReplaceFileW "ReplaceFile"; this file defines the project's own.
#undef ReplaceFile

#include <algorithm>
#include <optional>
#include <random>

namespace kro::platform {
namespace {

constexpr int kTemporaryNameTries = 100;
constexpr std::wstring_view kTemporaryPrefix = L".obj.cfg.";
constexpr std::wstring_view kTemporarySuffix = L".tmp";
// Where the only copy of a saved script goes when it cannot take obj.cfg's place: a name
// the leftover sweep does not match, beside obj.cfg where the user looks for it.
constexpr std::wstring_view kKeptPrefix = L"obj.cfg.saved-";
// WriteFile counts in 32 bits; larger scripts go in parts.
constexpr std::size_t kLargestWrite = std::size_t{1} << 30;

bool IsTemporaryName(std::wstring_view name)
{
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    return !name.empty() && name.find_first_not_of(L"0123456789") == std::wstring_view::npos;
}

// A writer holds its temporary file open without sharing until it is done with it, so the
// system refuses to delete a live one; what can be deleted was left by a save that died
// (the system closes a dead program's files).
void RemoveLeftovers(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern =
        folder + L"\\" + std::wstring(kTemporaryPrefix) + L"*" + std::wstring(kTemporarySuffix);
    const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            IsTemporaryName(entry.cFileName)) {
            ::DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
        }
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

bool WriteAll(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto wanted = static_cast<DWORD>(std::min(bytes.size(), kLargestWrite));
        if (!::WriteFile(handle, bytes.data(), wanted, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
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

std::wstring RandomDigits(std::mt19937_64& random)
{
    return std::to_wstring(random() % 1000000000000ULL);
}

class TemporaryFile {
public:
    // Creates an empty, exclusive temporary file in `folder`; check IsOpen(). Its attributes
    // are the ordinary ones, as a new obj.cfg takes them over. A save that is killed leaves
    // it behind under its recognisable name for the next save to remove; delete-on-close
    // would also delete it once it has become obj.cfg.
    explicit TemporaryFile(const std::wstring& folder) : folder_(folder)
    {
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            path_ = folder + L"\\" + std::wstring(kTemporaryPrefix) + RandomDigits(random_) +
                    std::wstring(kTemporarySuffix);
            handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) {
                break;
            }
        }
        if (handle_ == INVALID_HANDLE_VALUE) {
            path_.clear();
        }
    }
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }
    const std::wstring& path() const { return path_; }

    // Closes the file and reports whether everything written reached it.
    bool Close()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

    // From now on the file is the target's, so it must not be removed.
    void Keep() { path_.clear(); }

    // The file holds the only copy of the script on disk: it leaves the temporary name,
    // which the next save's sweep would delete, for a name of its own. Where even that
    // rename is refused, the read-only attribute keeps the sweep's delete from taking it.
    void KeepAsOnlyCopy()
    {
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            const std::wstring kept =
                folder_ + L"\\" + std::wstring(kKeptPrefix) + RandomDigits(random_);
            if (::MoveFileExW(path_.c_str(), kept.c_str(), MOVEFILE_WRITE_THROUGH)) {
                Keep();
                return;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
                break;
            }
        }
        const DWORD attributes = ::GetFileAttributesW(path_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            ::SetFileAttributesW(path_.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
        }
        Keep();
    }

private:
    void Discard()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
        if (!path_.empty()) {
            ::DeleteFileW(path_.c_str());
            path_.clear();
        }
    }

    std::wstring folder_;
    std::mt19937_64 random_{std::random_device{}()};
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Puts the temporary file in the target's place in one step. An existing target is
// replaced with ReplaceFileW, which keeps its attributes, security and creation time; a
// new one is a rename written through to the disk.
bool MoveIntoPlace(TemporaryFile& temporary, const std::wstring& target,
                   std::optional<DWORD> oldAttributes)
{
    constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!oldAttributes) {
        return ::MoveFileExW(temporary.path().c_str(), target.c_str(), kMoveFlags) != 0;
    }
    // Not every ReplaceFileW carries the attributes over (wine's does not), so the new file
    // gets them first. The archive bit stays set: the content did change.
    const DWORD kept = *oldAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (kept != 0) {
        ::SetFileAttributesW(temporary.path().c_str(), kept | FILE_ATTRIBUTE_ARCHIVE);
    }
    if (::ReplaceFileW(target.c_str(), temporary.path().c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
        // With no backup name, either error means the old file has already left its name
        // while the new one still has the temporary name: finish the move, and if even
        // that fails keep the only copy of the script.
        if (::MoveFileExW(temporary.path().c_str(), target.c_str(), kMoveFlags) != 0) {
            return true;
        }
        temporary.KeepAsOnlyCopy();
    }
    return false;
}

}  // namespace

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes)
{
    const std::optional<std::wstring> target = WindowsPath(path);
    if (!target) {
        return ReplaceOutcome::CannotCreate;
    }

    const DWORD attributes = ::GetFileAttributesW(target->c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // The read-only attribute is the user's "do not change this file".
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0 ||
            !CanReplace(*target)) {
            return ReplaceOutcome::CannotCreate;
        }
    } else if (::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return ReplaceOutcome::CannotCreate;
    }

    const std::wstring folder = WindowsFolderOf(*target);
    RemoveLeftovers(folder);
    TemporaryFile temporary(folder);
    if (!temporary.IsOpen()) {
        return ReplaceOutcome::CannotCreate;
    }
    if (!WriteAll(temporary.handle(), bytes) || !::FlushFileBuffers(temporary.handle()) ||
        !temporary.Close()) {
        return ReplaceOutcome::CannotWrite;
    }
    if (!MoveIntoPlace(temporary, *target,
                       exists ? std::optional<DWORD>(attributes) : std::nullopt)) {
        return ReplaceOutcome::CannotCreate;
    }
    temporary.Keep();
    return ReplaceOutcome::Replaced;
}

}  // namespace kro::platform
