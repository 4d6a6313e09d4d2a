#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <string>

namespace {

// About what a load hands over at a time: a sink's own work per piece does not count, and
// the piece stays small beside the document.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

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
    // Block by block, straight from the document: the text is never whole in memory beside
    // it. Each block is encoded on its own, and stateless, so a surrogate left alone at a
    // block's end cannot pair with the next block's first character: the file stays valid
    // UTF-8.
    const QTextDocument& document = *editor_.document();
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    std::string piece;
    const QTextBlock first = document.begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first) {
            piece.append(kro::kLineBreak);
        }
        // The raw text keeps what the user typed (toPlainText() would turn no-break spaces
        // into plain spaces); a break typed with Shift+Return stays inside its paragraph as
        // a line separator, and is a line break all the same.
        QString text = block.text();
        text.replace(QChar::LineSeparator, QLatin1String(kro::kLineBreak.data(), 2));
        const std::size_t used = piece.size();
        piece.resize(used + static_cast<std::size_t>(toUtf8.requiredSpace(text.size())));
        piece.resize(static_cast<std::size_t>(toUtf8.appendToBuffer(piece.data() + used, text) -
                                              piece.data()));
        if (piece.size() >= kPieceBytes) {
            sink.Write(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        sink.Write(piece);
    }
}
