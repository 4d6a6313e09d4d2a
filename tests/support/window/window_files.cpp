/*
 * Reads whole files, and moves text into and out of the script editor through its filler and
 * content types.
 */
#include "window_files.h"

#include "script_editor_document.h"

#include <QFile>
#include <QPlainTextEdit>

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString TestDataPath(const QString& name)
{
    // Joined without a separator, so KRO_TEST_DATA_DIR has to end in one for names such as
    // "ship.obj".
    return QStringLiteral(KRO_TEST_DATA_DIR) + name;
}

void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText)
{
    editor.clear();
    ScriptEditorFiller filler(editor);
    filler.Write(editorText);
    filler.Finish();
}

std::string ScriptEditorText(const QPlainTextEdit& editor)
{
    std::string text;
    kro::EditorTextString sink(text);
    ScriptEditorContent(editor).WriteTo(sink);
    return text;
}
