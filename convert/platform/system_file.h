#pragma once

#include <cstdint>

namespace kro::platform {

// An open file: a descriptor, or a Windows HANDLE.
using SystemFile = std::intptr_t;

// No file: -1 is no descriptor, and it is what INVALID_HANDLE_VALUE is.
inline constexpr SystemFile kNoFile = -1;

}  // namespace kro::platform
