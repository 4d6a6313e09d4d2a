#pragma once

#include <string>
#include <string_view>

class QPlainTextEdit;

// The script editor text is UTF-8 with CR LF breaks; the widget holds paragraphs.
// These two convert at that boundary, each in a single pass over the text.

// Replaces the editor's content with `editorText` (valid UTF-8, as the core builds it).
// A character the document would take for a break (U+2028, U+2029, U+FDD0, U+FDD1) is
// shown as "?", so every script line stays one line.
void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText);

// The editor's content as script editor text: every break CR LF, no NUL, valid UTF-8.
std::string ScriptEditorText(const QPlainTextEdit& editor);
