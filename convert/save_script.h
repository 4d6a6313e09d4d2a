#pragma once

#include "editor_text.h"

#include <optional>
#include <string>

namespace kro {

// The script always goes beside the model, under this fixed name.
std::string ScriptFilePath(const std::string& modelDir);

// Saves the editor text (UTF-8, as the editor holds it) as `modelDir` + "obj.cfg" through
// ReplaceFile, whose header says what a save promises, and returns the confirmation text. An
// empty text saves nothing and returns nothing. Throws the create failure when the file
// cannot be made or replaced, the write failure when its bytes cannot all be stored; what
// `editorText` throws while it writes itself out passes through, as ReplaceFile says.
std::optional<std::string> SaveScript(const EditorTextSource& editorText,
                                      const std::string& modelDir);

}  // namespace kro
