#pragma once

#include <optional>
#include <string>

namespace kro::platform {

// The form of a UTF-8 path that Windows' wide file calls take: UTF-16, "/" turned into
// "\", and made absolute with the "\\?\" prefix so that paths longer than 260 characters
// work. Devices ("\\.\NUL") keep their own form. Nothing for a path that is not valid
// UTF-8 or holds a NUL, since the system would then see a different path.
std::optional<std::wstring> WindowsPath(const std::string& utf8Path);

// The folder part of a path from WindowsPath, without its last "\".
std::wstring WindowsFolderOf(const std::wstring& path);

}  // namespace kro::platform
