/*
 * Builds a model's import script in memory, line by line. The constructor puts in the load line
 * and a blank one, each group name adds its skin line and perhaps a bump-map line, and Finish adds
 * the closing lines and hands everything over. Lines stay in call order, so a group's bump-map
 * line must be added right after its skin line.
 */
#include "import_script.h"

#include <utility>

namespace kro {

ImportScriptBuilder::ImportScriptBuilder(std::string_view modelFileName)
{
    script_.Append({"objload \"", modelFileName, "\""});
    script_.Append({});
}

void ImportScriptBuilder::AddSkinLine(std::string_view groupName)
{
    script_.Append({"objskin ", groupName, " \"texture.jpg\""});
}

void ImportScriptBuilder::AddBumpMapLine(std::string_view groupName)
{
    script_.Append({"objbumpmap ", groupName, " \"normals.jpg\""});
}

void ImportScriptBuilder::AddClosingLines()
{
    script_.Append({});
    script_.Append({"mdlscale 100"});
}

ScriptLines ImportScriptBuilder::TakeLines()
{
    // Leaves an empty list behind, so a later call returns just what was added since.
    return std::exchange(script_, {});
}

ScriptLines ImportScriptBuilder::Finish()
{
    AddClosingLines();
    return TakeLines();
}

ScriptLines BuildImportScript(std::string_view modelFileName,
                              const std::vector<std::string_view>& groupNames,
                              const std::function<bool()>& bumpMap)
{
    ImportScriptBuilder script(modelFileName);
    for (std::string_view name : groupNames) {
        script.AddSkinLine(name);
        if (bumpMap()) {
            script.AddBumpMapLine(name);
        }
    }
    return script.Finish();
}

}  // namespace kro
