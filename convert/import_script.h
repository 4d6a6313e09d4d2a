#pragma once

#include "editor_text.h"
#include "read_model_lines.h"

#include <string_view>

namespace kro {

// The load loop: builds the import script of a model as its group lines are read and
// hands each script line to `script` the moment it is made, so no line is held for later.
// The load line and a blank line come first; then, per group line, its skin line and,
// when the bump-map option is on right after it, its bump-map line; at the end a blank
// line and the scale line. `bumpMap` is asked once per group line, so the script follows
// the option as it stands then (a callable returning bool). `script` takes lines with
// AppendScriptLine(const ScriptLine&).
template <typename BumpMap, typename LineSink>
void BuildImportScript(ModelLines& model, std::string_view modelFileName, const BumpMap& bumpMap,
                       LineSink& script)
{
    script.AppendScriptLine({"objload \"", modelFileName, "\""});
    script.AppendScriptLine({});
    while (const GroupName name = model.NextGroupLine()) {
        script.AppendScriptLine({"objskin ", *name, " \"texture.jpg\""});
        if (bumpMap()) {
            script.AppendScriptLine({"objbumpmap ", *name, " \"normals.jpg\""});
        }
    }
    script.AppendScriptLine({});
    script.AppendScriptLine({"mdlscale 100"});
}

}  // namespace kro
