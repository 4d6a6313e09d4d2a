#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTextDocument>

void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText)
{
    // The document takes CR LF as a single paragraph break.
    editor.setPlainText(QString::fromUtf8(editorText.data(), static_cast<qsizetype>(editorText.size())));
}

std::string ScriptEditorText(const QPlainTextEdit& editor)
{
    // The raw text keeps what the user typed; toPlainText() would turn no-break spaces
    // into plain spaces.
    const QString raw = editor.document()->toRawText();
    std::string text;
    text.reserve(static_cast<std::size_t>(raw.size()) + static_cast<std::size_t>(raw.size()) / 8);
    const char16_t* units = reinterpret_cast<const char16_t*>(raw.constData());
    const qsizetype size = raw.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = units[i];
        if (c < 0x80) {
            if (c != 0) {  // the script editor text never holds a NUL
                text.push_back(static_cast<char>(c));
            }
            continue;
        }
        if (c == 0x2029 || c == 0x2028) {  // paragraph and line separators are line breaks
            text.append("\r\n");
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            text.push_back('?');  // a lone surrogate has no UTF-8 form
            continue;
        }
        if (c < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return text;
}
