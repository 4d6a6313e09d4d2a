#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KRO_ENCODE_SSE2 1
#endif

namespace {

// The document's cost grows with its paragraphs, not its characters: a million one-line
// paragraphs take seconds to insert, and some edits re-measure every paragraph. So lines
// are grouped into paragraphs of this many, joined by line separators, which look, wrap
// and edit like paragraph breaks and are read back as CR LF all the same.
constexpr int kLinesPerParagraph = 256;

constexpr std::string_view kLineBreak = "\r\n";

// Writes `text` as UTF-8 at `out`, each line separator as a line break, and returns the
// end; `out` has room for toUtf8.requiredSpace(text.size()). A script is nearly all ASCII,
// which goes eight characters a step; the rest goes through `toUtf8` in stretches that end
// only at ASCII or at a separator, so a surrogate pair is never split between two calls.
char* AppendAsEditorText(char* out, QStringView text, QStringEncoder& toUtf8)
{
    const char16_t* in = text.utf16();
    const char16_t* const end = in + text.size();
    while (in != end) {
#ifdef KRO_ENCODE_SSE2
        // The pointers step by a constant, so no step waits for the last one's test.
        for (; end - in >= 8; in += 8, out += 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            const __m128i high = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
            const auto asciiBytes = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
            // Room for three bytes a character leaves room for these eight.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(units, units));
            if (asciiBytes != 0xFFFF) {
                const int ascii = std::countr_one(asciiBytes) / 2;
                in += ascii;
                out += ascii;
                break;
            }
        }
#endif
        while (in != end && *in < 0x80) {
            *out++ = static_cast<char>(*in++);
        }
        if (in == end) {
            break;
        }
        if (*in == QChar::LineSeparator) {
            out = std::copy(kLineBreak.begin(), kLineBreak.end(), out);
            ++in;
            continue;
        }
        const char16_t* const stretch = in;
        while (in != end && *in >= 0x80 && *in != QChar::LineSeparator) {
            ++in;
        }
        out = toUtf8.appendToBuffer(out, QStringView(stretch, in));
    }
    return out;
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
            kLineBreak.size() + static_cast<std::size_t>(toUtf8.requiredSpace(text.size()));
        if (piece.size() < used + room) {
            piece.resize(std::max(2 * piece.size(), used + room));
        }
        char* const start = piece.data() + used;
        char* begin = start;
        if (block != document.begin()) {
            begin = std::copy(kLineBreak.begin(), kLineBreak.end(), begin);
        }
        used += static_cast<std::size_t>(AppendAsEditorText(begin, text, toUtf8) - start);
        if (used >= kro::EditorTextWriter::kBufferBytes) {
            sink.Write(std::string_view(piece.data(), used));
            used = 0;
        }
    }
    if (used != 0) {
        sink.Write(std::string_view(piece.data(), used));
    }
}
