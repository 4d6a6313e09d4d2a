#include "import_script.h"

namespace kro {

ScriptLines BuildImportScript(std::string_view modelFileName, const GroupLineSource& groupLines,
                              const BumpMapOption& bumpMap)
{
    ScriptLines script;
    script.Append({"objload \"", modelFileName, "\""});
    script.Append({});
    groupLines([&](std::string_view groupName) {
        script.Append({"objskin ", groupName, " \"texture.jpg\""});
        if (bumpMap()) {
            script.Append({"objbumpmap ", groupName, " \"normals.jpg\""});
        }
    });
    script.Append({});
    script.Append({"mdlscale 100"});
    return script;
}

}  // namespace kro
