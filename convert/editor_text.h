#pragma once

#include "script_lines.h"

#include <string>
#include <string_view>

namespace kro {

// The script editor text is UTF-8 with CR LF line breaks and never holds a NUL.

// Appends `scriptLine` to `editorText` in place (amortised time linear in the bytes added):
// on a line of its own, followed by CR LF. A NUL in the line cuts it there and drops the
// rest, its CR LF included; the next line appended still starts on a line of its own.
// A CR or LF inside the line is shown as "?", so the line never splits. Bytes that are not
// valid UTF-8 are shown as by AppendEditorUtf8.
void AppendScriptLine(std::string& editorText, std::string_view scriptLine);

// Every line of `lines` appended in turn.
void AppendScriptLines(std::string& editorText, const ScriptLines& lines);

// The editor text of a freshly loaded script: every line appended to an empty text.
std::string EditorTextOf(const ScriptLines& lines);

// Appends `bytes` as text a Unicode editor can hold: each maximal invalid UTF-8 sequence
// becomes one "?", and a sequence left unfinished by the end of `bytes` is dropped.
void AppendEditorUtf8(std::string& out, std::string_view bytes);

// The editor holds a line exactly when its text is not empty, even a lone space or break.
inline bool EditorHoldsLine(std::string_view editorText)
{
    return !editorText.empty();
}

}  // namespace kro
