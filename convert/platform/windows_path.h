#pragma once

#include "system_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace kro::platform {

// The form of a UTF-8 path that Windows' wide file calls take: UTF-16, "/" turned into
// "\", and made absolute with the "\\?\" prefix so that paths longer than 260 characters
// work. Devices ("\\.\NUL") keep their own form. Nothing for a path that is not valid
// UTF-8 or holds a NUL, since the system would then see a different path.
std::optional<std::wstring> WindowsPath(const std::string& utf8Path);

// The UTF-8 form of a name the system gives in UTF-16 (a file name, a program argument). An
// unpaired surrogate, which UTF-8 cannot carry, becomes U+FFFD: a file then fails to open
// under that name, and its message shows where the name went wrong.
std::string Utf8From(std::wstring_view utf16);

// The HANDLE that `file` is (a HANDLE is a void*; <windows.h> is left to the callers).
inline void* HandleOf(SystemFile file)
{
    return reinterpret_cast<void*>(file);
}

}  // namespace kro::platform
