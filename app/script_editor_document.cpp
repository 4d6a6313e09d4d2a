#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The document's cost grows with its paragraphs, not its characters: a million one-line
// paragraphs take seconds to insert, and some edits re-measure every paragraph. So lines
// are grouped into paragraphs of this many, joined by line separators, which look, wrap
// and edit like paragraph breaks and are read back as CR LF all the same.
constexpr int kLinesPerParagraph = 256;

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kLineSeparatorUtf8 = "\xE2\x80\xA8";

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
    const QByteArrayView utf8(piece.data(), static_cast<qsizetype>(piece.size()));
    utf16_.resize(fromUtf8_.requiredSpace(utf8.size()));
    QChar* const begin = utf16_.data();
    const QChar* const decodedEnd = fromUtf8_.appendToBuffer(begin, utf8);
    // In place, each CR LF (or a lone CR or LF) becomes one separator character. A piece
    // ends between lines, so a CR LF never spans two.
    QChar* out = begin;
    for (const QChar* in = begin; in < decodedEnd; ++in) {
        const char16_t c = in->unicode();
        if (c != u'\r' && c != u'\n') {
            *out++ = *in;
            continue;
        }
        if (c == u'\r' && in + 1 < decodedEnd && in[1] == u'\n') {
            ++in;
        }
        if (++linesInParagraph_ == kLinesPerParagraph) {
            linesInParagraph_ = 0;
            *out++ = QChar(u'\n');
        } else {
            *out++ = QChar(QChar::LineSeparator);
        }
    }
    utf16_.truncate(out - begin);
    end_.insertText(utf16_);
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
    // A lone paragraph holding only NULs, which the text leaves out, is no text either.
    const QTextDocument& document = *editor_.document();
    return document.blockCount() == 1 &&
           document.firstBlock().text().count(QChar(0)) == document.firstBlock().length() - 1;
}

void ScriptEditorContent::WriteTo(kro::EditorTextSink& sink) const
{
    // Block by block, straight from the document, in pieces the size a load hands over: the
    // text is never whole in memory beside the document. The raw text keeps what the user
    // typed; toPlainText() would turn no-break spaces into plain spaces.
    const QTextDocument& document = *editor_.document();
    std::string piece;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            piece.append(kLineBreak);  // a paragraph break
        }
        // Each block on its own, so a surrogate left alone at a block's end cannot pair with
        // the next block's first character; a lone one becomes "?".
        QByteArray utf8 = block.text().toUtf8();
        // The editor text holds no NUL; one can only have come in through the clipboard.
        utf8.removeIf([](char byte) { return byte == '\0'; });
        std::string_view rest(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        // Every line separator becomes a line break.
        for (std::size_t at; (at = rest.find(kLineSeparatorUtf8)) != std::string_view::npos;) {
            piece.append(rest.substr(0, at)).append(kLineBreak);
            rest.remove_prefix(at + kLineSeparatorUtf8.size());
        }
        piece.append(rest);
        if (piece.size() >= kro::EditorTextWriter::kBufferBytes) {
            sink.Write(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) {
        sink.Write(piece);
    }
}

std::string ScriptEditorText(const QPlainTextEdit& editor)
{
    std::string text;
    // Enough for an ASCII script with its breaks doubled; more only grows the string.
    const auto characters = static_cast<std::size_t>(editor.document()->characterCount());
    text.reserve(characters + characters / 8);
    kro::EditorTextString sink(text);
    ScriptEditorContent(editor).WriteTo(sink);
    return text;
}
