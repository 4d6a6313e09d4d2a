/*
 * Saves the script beside its model and turns the outcome into a confirmation text or an
 * exception.
 */
#include "save_script.h"

#include "failure.h"
#include "replace_file.h"

namespace kro {

std::string ScriptFilePath(const std::string& modelDir)
{
    // No separator is added, so `modelDir` must end in its own: "m/" gives "m/obj.cfg", "m" gives
    // "mobj.cfg".
    return modelDir + "obj.cfg";
}

std::optional<std::string> SaveScript(const EditorTextSource& editorText,
                                      const std::string& modelDir)
{
    // Returning before ReplaceFile keeps an existing script from being replaced by an empty one.
    if (editorText.Empty()) {
        return std::nullopt;
    }
    const std::string path = ScriptFilePath(modelDir);
    const Replacement replaced = ReplaceFile(path, editorText);
    switch (replaced.outcome) {
    case ReplaceOutcome::Replaced:
        break;
    case ReplaceOutcome::CannotCreate:
        throw CreateFailure(path, replaced.reason);
    case ReplaceOutcome::CannotWrite:
        throw WriteFailure(replaced.reason);
    }
    // Reached only after a replacement, as both failures throw.
    return "Saved to \"" + path + "\"";
}

}  // namespace kro
