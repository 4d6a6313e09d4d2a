#pragma once

#include "group_line_scanner.h"
#include "script_lines.h"

#include <functional>
#include <string_view>

namespace kro {

// Runs the model's scan, calling the handler for every group line in file order.
using GroupLineSource = std::function<void(const GroupLineHandler&)>;

// The live state of the bump-map option. It is asked once per group line, right after
// that group's skin line, so the script follows the option as it stands at that moment.
using BumpMapOption = std::function<bool()>;

// The load line, a blank line, a skin line (and with the option on a bump-map line) for
// every group line, a blank line and the scale line.
ScriptLines BuildImportScript(std::string_view modelFileName, const GroupLineSource& groupLines,
                              const BumpMapOption& bumpMap);

}  // namespace kro
