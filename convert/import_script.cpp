#include "import_script.h"

namespace kro {
namespace {

std::string Concat(std::string_view a, std::string_view b, std::string_view c)
{
    std::string line;
    line.reserve(a.size() + b.size() + c.size());
    line.append(a).append(b).append(c);
    return line;
}

}  // namespace

ScriptLines BuildImportScript(std::string_view modelFileName, const GroupLineSource& groupLines,
                              const BumpMapOption& bumpMap)
{
    ScriptLines script;
    script.push_back(Concat("objload \"", modelFileName, "\""));
    script.emplace_back();
    groupLines([&](std::string_view groupName) {
        script.push_back(Concat("objskin ", groupName, " \"texture.jpg\""));
        if (bumpMap()) {
            script.push_back(Concat("objbumpmap ", groupName, " \"normals.jpg\""));
        }
    });
    script.emplace_back();
    script.emplace_back("mdlscale 100");
    return script;
}

}  // namespace kro
