#pragma once

#include <string>
#include <string_view>

class QPlainTextEdit;

// The script editor text is UTF-8 with CR LF breaks; the widget holds paragraphs.
// These two convert at that boundary, each in a single pass over the text.

// Replaces the editor's content with `editorText` (valid UTF-8, as the core builds it).
void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText);

// The editor's content as script editor text: every break CR LF, no NUL, valid UTF-8.
std::string ScriptEditorText(const QPlainTextEdit& editor);
