#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

class QPlainTextEdit;

// The whole file, or "<unreadable>" so that a comparison shows why it failed.
QByteArray ReadAll(const QString& path);

// A file of the tests' shared data (models and their golden scripts).
QString TestDataPath(const QString& name);

// Replaces the editor's content with `editorText` (valid UTF-8 editor text), the way a load
// fills it.
void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText);

// The editor's whole text, as a save writes it.
std::string ScriptEditorText(const QPlainTextEdit& editor);
