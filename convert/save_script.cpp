#include "save_script.h"

#include "editor_text.h"
#include "failure.h"
#include "platform/replace_file.h"

namespace kro {

std::string ScriptFilePath(const std::string& modelDir)
{
    return modelDir + "obj.cfg";
}

std::optional<std::string> SaveScript(const std::string& editorText, const std::string& modelDir)
{
    if (!EditorHoldsLine(editorText)) {
        return std::nullopt;
    }
    const std::string path = ScriptFilePath(modelDir);
    switch (platform::ReplaceFile(path, editorText)) {
    case platform::ReplaceOutcome::Replaced:
        break;
    case platform::ReplaceOutcome::CannotCreate:
        throw CreateFailure(path);
    case platform::ReplaceOutcome::CannotWrite:
        throw WriteFailure();
    }
    return "Saved to \"" + path + "\"";
}

}  // namespace kro
