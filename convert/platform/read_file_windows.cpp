#include "read_file.h"

#include "windows_path.h"

#include <windows.h>

#include <algorithm>

namespace kro::platform {
namespace {

// ReadFile counts in 32 bits; larger requests are served in parts by the caller's loop.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path)
{
    const std::optional<std::wstring> systemPath = WindowsPath(path);
    if (!systemPath) {
        return std::nullopt;
    }
    // Other readers are welcome; writers are refused so the model cannot change under the
    // load. Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open at all.
    const HANDLE handle =
        ::CreateFileW(systemPath->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    ReadOnlyFile file(reinterpret_cast<SystemFile>(handle));
    // Devices (NUL, CON, COM1) and pipes open like files but are no model.
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::SetLastError(ERROR_SUCCESS);  // the system refused nothing
        return std::nullopt;
    }
    return file;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (handle_ != kNoFile) {
        ::CloseHandle(HandleOf(handle_));
    }
}

std::optional<std::size_t> ReadOnlyFile::Read(char* buffer, std::size_t size)
{
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(size, kLargestRead));
    if (!::ReadFile(HandleOf(handle_), buffer, wanted, &got, nullptr)) {
        return std::nullopt;
    }
    return std::size_t{got};
}

}  // namespace kro::platform
