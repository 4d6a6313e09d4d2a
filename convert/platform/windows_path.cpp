/*
 * Converts between the program's UTF-8 strings and the UTF-16 that Windows calls take. A path is
 * checked for NULs, decoded strictly, given backslashes, made absolute and only then prefixed,
 * because the system no longer normalises a path behind the long prefix. A failing step yields
 * nothing, while the way back to UTF-8 is lenient and yields an empty string at worst.
 */
#include "windows_path.h"

#include <windows.h>

#include <climits>

namespace kro::platform {
namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

std::optional<std::wstring> Utf16From(const std::string& utf8)
{
    // The Windows call counts in int, and a size of 0 is an error to it.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return std::nullopt;
    }
    const int size = static_cast<int>(utf8.size());
    const int length =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(),
                              length) != length) {
        return std::nullopt;
    }
    return wide;
}

// Resolves "." and ".." and a relative path against the current folder, as the system
// would; "\\?\" paths are taken literally, so this has to happen before the prefix.
std::optional<std::wstring> FullPath(const std::wstring& path)
{
    // The first call counts the closing NUL and the second does not: for "C:\a" they give 5 and 4.
    // A result not below `needed` means the path outgrew the buffer in between.
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(needed, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (needed == 0 || written == 0 || written >= needed) {
        return std::nullopt;
    }
    full.resize(written);
    return full;
}

}  // namespace

std::string Utf8From(std::wstring_view utf16)
{
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::wstring> WindowsPath(const std::string& utf8Path)
{
    if (!SystemTakesWhole(utf8Path)) {
        return std::nullopt;
    }
    std::optional<std::wstring> path = Utf16From(utf8Path);
    if (!path) {
        return std::nullopt;
    }
    if (path->starts_with(kLongPrefix)) {
        return path;  // already in the system's literal form
    }
    for (wchar_t& c : *path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    std::optional<std::wstring> full = FullPath(*path);
    if (!full) {
        return std::nullopt;
    }
    // FullPath can itself turn a name such as "NUL" into "\\.\NUL", which takes no further prefix.
    if (full->starts_with(kDevicePrefix) || full->starts_with(kLongPrefix)) {
        return full;
    }
    // "\\host\share\a" becomes "\\?\UNC\host\share\a": the two leading backslashes give way to the
    // prefix.
    if (full->starts_with(L"\\\\")) {
        return std::wstring(kLongUncPrefix) + full->substr(2);
    }
    return std::wstring(kLongPrefix) + *full;
}

}  // namespace kro::platform
