#pragma once

#include "script_lines.h"

#include <functional>
#include <string_view>
#include <vector>

namespace kro {

// Builds an import script line by line, as the model's group lines go by: the load line
// and a blank line first, then per group line its skin line and, when the bump-map option
// is on right after it, its bump-map line; at the end a blank line and the scale line.
class ImportScriptBuilder {
public:
    explicit ImportScriptBuilder(std::string_view modelFileName);

    void AddSkinLine(std::string_view groupName);
    void AddBumpMapLine(std::string_view groupName);

    // The closing lines: after them the script is complete.
    void AddClosingLines();

    // The lines added since the last call, taken out of the builder.
    ScriptLines TakeLines();

    // The closing lines added, every line not taken yet.
    ScriptLines Finish();

private:
    ScriptLines script_;
};

// The whole script for a list of group names. `bumpMap` is asked once per group line,
// right after that group's skin line, so the script follows the option as it stands then.
ScriptLines BuildImportScript(std::string_view modelFileName,
                              const std::vector<std::string_view>& groupNames,
                              const std::function<bool()>& bumpMap);

}  // namespace kro
