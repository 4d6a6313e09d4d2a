#pragma once

#include <cstdint>
#include <string_view>

namespace kro::platform {

// An open file: a descriptor, or a Windows HANDLE.
using SystemFile = std::intptr_t;

// No file: -1 is no descriptor, and it is what INVALID_HANDLE_VALUE is.
inline constexpr SystemFile kNoFile = -1;

// Whether the system's calls would see all of `path`: they take C strings, which end at the
// first NUL, so a path that holds one would name another file.
inline bool SystemTakesWhole(std::string_view path)
{
    return path.find('\0') == std::string_view::npos;
}

}  // namespace kro::platform
