#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTextDocument>

#include <algorithm>
#include <string>

namespace {

// About what a load hands over at a time: a sink's own work per piece does not count, and
// the piece stays small beside the document.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

bool IsBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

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
    // The raw text keeps what the user typed (toPlainText() would turn no-break spaces into
    // plain spaces): a paragraph separator between lines, and a line separator where a break
    // was typed with Shift+Return, each a line break all the same. Taken whole and once, as
    // Qt hands out a paragraph's text only slowly; two bytes a character, small beside what
    // the document itself holds.
    const QString text = editor_.document()->toRawText();
    // Each stretch between breaks is encoded on its own, and stateless, so a surrogate left
    // alone before a break cannot pair with the character after it: the file stays valid
    // UTF-8.
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    std::string piece;
    for (QStringView rest = text;;) {
        const auto end = std::find_if(rest.begin(), rest.end(), IsBreak);
        const QStringView stretch = rest.first(end - rest.begin());
        const std::size_t used = piece.size();
        piece.resize(used + static_cast<std::size_t>(toUtf8.requiredSpace(stretch.size())));
        piece.resize(static_cast<std::size_t>(toUtf8.appendToBuffer(piece.data() + used, stretch) -
                                              piece.data()));
        if (end == rest.end()) {
            break;
        }
        piece.append(kro::kLineBreak);
        rest = rest.sliced(stretch.size() + 1);
        if (piece.size() >= kPieceBytes) {
            sink.Write(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        sink.Write(piece);
    }
}
