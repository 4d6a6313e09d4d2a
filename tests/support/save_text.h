#pragma once

#include "editor_text.h"
#include "save_script.h"

#include <optional>
#include <string>
#include <string_view>

namespace kro::test {

// SaveScript for a text already whole in memory, as the tests have their scripts.
inline std::optional<std::string> SaveText(std::string_view editorText, const std::string& modelDir)
{
    return SaveScript(EditorTextView(editorText), modelDir);
}

}  // namespace kro::test
