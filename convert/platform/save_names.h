#pragma once

#include "save_calls.h"

#include <functional>
#include <string>
#include <string_view>

namespace kro::platform {

// The names a save gives its own files beside obj.cfg. A temporary file is hidden and
// recognisable, so that what a killed save left can be found and removed by a later one
// (".obj.cfg.<digits>.tmp"); a file kept as the only copy of a script that could not take
// obj.cfg's place is beside it under a name that sweep leaves alone ("obj.cfg.saved-<digits>").
enum class SaveName { Temporary, Kept };

// Whether `name` has the pattern of a temporary file.
bool IsTemporaryName(std::string_view name);

// Calls `tryName` with new names of the given kind for as long as it finds the name taken,
// up to a limit, and returns its last answer: NameTaken when every name was taken.
Result TryNewNames(SaveName kind, const std::function<Result(const std::string&)>& tryName);

}  // namespace kro::platform
