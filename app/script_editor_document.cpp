#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

// The document's cost grows with its paragraphs, not its characters: a million one-line
// paragraphs take seconds to insert, and some edits re-measure every paragraph. So lines
// are grouped into paragraphs of this many, joined by line separators, which look, wrap
// and edit like paragraph breaks and are read back as CR LF all the same.
constexpr int kLinesPerParagraph = 256;

// Turns each line separator in the UTF-8 text from `begin` to `end` into a line break, in
// place (three bytes become two), and returns the text's new end.
char* SeparatorsAsLineBreaks(char* begin, char* end)
{
    constexpr std::string_view kSeparator = "\xE2\x80\xA8";  // U+2028
    char* out = begin;
    const char* in = begin;
    while (const auto* lead = static_cast<const char*>(
               std::memchr(in, kSeparator.front(), static_cast<std::size_t>(end - in)))) {
        if (end - lead < 3 || std::memcmp(lead, kSeparator.data(), kSeparator.size()) != 0) {
            out = std::copy(in, lead + 1, out);
            in = lead + 1;
            continue;
        }
        out = std::copy(in, lead, out);
        out = std::copy(kro::kLineBreak.begin(), kro::kLineBreak.end(), out);
        in = lead + kSeparator.size();
    }
    return std::copy(in, static_cast<const char*>(end), out);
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
    const QByteArrayView utf8(piece.data(), static_cast<qsizetype>(piece.size()));
    utf16_.resize(fromUtf8_.requiredSpace(utf8.size()));
    QChar* const begin = utf16_.data();
    const QChar* const decodedEnd = fromUtf8_.appendToBuffer(begin, utf8);
    // In place, each CR LF (or a lone CR or LF) becomes one separator character. A piece
    // never splits a CR LF.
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
    return editor_.document()->isEmpty();
}

void ScriptEditorContent::WriteTo(kro::EditorTextSink& sink) const
{
    // Block by block, straight from the document, in pieces the size a load hands over: the
    // text is never whole in memory beside the document. The raw text keeps what the user
    // typed; toPlainText() would turn no-break spaces into plain spaces.
    const QTextDocument& document = *editor_.document();
    // Each block on its own, and stateless, so a surrogate left alone at a block's end
    // cannot pair with the next block's first character: the file stays valid UTF-8.
    QStringEncoder toUtf8(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    std::string piece;  // grown as needed, never shrunk: its first `used` bytes count
    std::size_t used = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        // A paragraph break before the block, then its text as UTF-8 at most.
        const std::size_t room =
            kro::kLineBreak.size() + static_cast<std::size_t>(toUtf8.requiredSpace(text.size()));
        if (piece.size() < used + room) {
            piece.resize(std::max(2 * piece.size(), used + room));
        }
        char* const start = piece.data() + used;
        char* begin = start;
        if (block != document.begin()) {
            begin = std::copy(kro::kLineBreak.begin(), kro::kLineBreak.end(), begin);
        }
        char* const end = toUtf8.appendToBuffer(begin, text);
        used += static_cast<std::size_t>(SeparatorsAsLineBreaks(begin, end) - start);
        if (used >= kro::EditorTextWriter::kBufferBytes) {
            sink.Write(std::string_view(piece.data(), used));
            used = 0;
        }
    }
    if (used != 0) {
        sink.Write(std::string_view(piece.data(), used));
    }
}
