#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTextDocument>

namespace {

// The document's cost grows with its paragraphs, not its characters: a million one-line
// paragraphs take seconds to insert, and some edits re-measure every paragraph. So lines
// are grouped into paragraphs of this many, joined by line separators, which look, wrap
// and edit like paragraph breaks and are read back as CR LF all the same.
constexpr int kLinesPerParagraph = 256;

// Characters the text document takes for a line, paragraph or frame break rather than
// holding them as text; a script line may carry them in a group name.
bool IsBreakToTheDocument(char16_t c)
{
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1;
}

}  // namespace

void SetScriptEditorText(QPlainTextEdit& editor, std::string_view editorText)
{
    QString text = QString::fromUtf8(editorText.data(), static_cast<qsizetype>(editorText.size()));
    // One pass in place: each CR LF (or lone CR or LF) becomes one separator character.
    QChar* out = text.data();
    const QChar* in = out;
    const QChar* const end = in + text.size();
    int linesInParagraph = 0;
    while (in < end) {
        const char16_t c = in->unicode();
        if (IsBreakToTheDocument(c)) {
            // Kept, it would split its script line in two when shown and when saved.
            *out++ = QChar(u'?');
            ++in;
            continue;
        }
        if (c != u'\r' && c != u'\n') {
            *out++ = *in++;
            continue;
        }
        in += (c == u'\r' && in + 1 < end && in[1] == u'\n') ? 2 : 1;
        if (++linesInParagraph == kLinesPerParagraph) {
            linesInParagraph = 0;
            *out++ = QChar(u'\n');
        } else {
            *out++ = QChar(QChar::LineSeparator);
        }
    }
    text.truncate(out - text.constData());
    editor.setPlainText(text);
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
