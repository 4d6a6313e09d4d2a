#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTextDocument>

#include <algorithm>
#include <string>

namespace {

// Characters a save takes from the document at a time: enough that the sink's own work per
// piece does not count, few enough that a piece stays small beside the document.
constexpr int kStretchCharacters = 1 << 19;

}  // namespace

ScriptEditorFiller::ScriptEditorFiller(QPlainTextEdit& editor)
    : editor_(editor),
      undoWasOn_(editor.document()->isUndoRedoEnabled()),
      end_(editor.document())
{
    // A load is no edit to undo; and one edit block makes the document lay out once.
    editor.document()->setUndoRedoEnabled(false);
    end_.movePosition(QTextCursor::End);
    end_.beginEditBlock();
}

ScriptEditorFiller::~ScriptEditorFiller()
{
    if (end_.isNull()) {
        return;
    }
    end_.endEditBlock();
    editor_.document()->setUndoRedoEnabled(undoWasOn_);
}

void ScriptEditorFiller::Write(std::string_view piece)
{
    // The cursor starts a paragraph at each CR LF, which a piece never splits.
    end_.insertText(
        fromUtf8_.decode(QByteArrayView(piece.data(), static_cast<qsizetype>(piece.size()))));
}

void ScriptEditorFiller::Finish()
{
    end_.endEditBlock();
    end_ = QTextCursor();
    editor_.document()->setUndoRedoEnabled(undoWasOn_);
    // As after any load: the script shown from its first line, the cursor there.
    editor_.moveCursor(QTextCursor::Start);
    editor_.ensureCursorVisible();
}

bool ScriptEditorContent::Empty() const
{
    return editor_.document()->isEmpty();
}

void ScriptEditorContent::WriteTo(kro::EditorTextSink& sink) const
{
    // A stretch of characters at a time, straight from the document: the text is never whole
    // in memory beside it. The raw text keeps what the user typed (toPlainText() would turn
    // no-break spaces into plain spaces); in it a paragraph's end is a paragraph separator,
    // and a break typed with Shift+Return, which Qt keeps inside its paragraph, a line
    // separator: both are line breaks. A stretch never ends between the two halves of a
    // surrogate pair, and is encoded on its own, so a surrogate without its partner becomes
    // the replacement character and the file stays valid UTF-8.
    const QTextDocument& document = *editor_.document();
    const int end = document.characterCount() - 1;  // without the final paragraph's end
    const QString lineBreak = QString::fromLatin1(kro::kLineBreak.data(), 2);
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    QTextCursor stretch(const_cast<QTextDocument*>(&document));
    std::string piece;
    for (int from = 0; from < end;) {
        int to = std::min(from + kStretchCharacters, end);
        if (to < end && document.characterAt(to - 1).isHighSurrogate()) {
            ++to;
        }
        stretch.setPosition(from);
        stretch.setPosition(to, QTextCursor::KeepAnchor);
        QString text = stretch.selectedText();
        text.replace(QChar::ParagraphSeparator, lineBreak).replace(QChar::LineSeparator, lineBreak);
        piece.resize(static_cast<std::size_t>(toUtf8.requiredSpace(text.size())));
        piece.resize(
            static_cast<std::size_t>(toUtf8.appendToBuffer(piece.data(), text) - piece.data()));
        sink.Write(piece);
        from = to;
    }
}
