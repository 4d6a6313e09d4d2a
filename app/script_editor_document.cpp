#include "script_editor_document.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdint>
#include <cstring>
#include <iterator>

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
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c == 0xFDD0 ||
           c == 0xFDD1;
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

namespace {

// Writes UTF-16 text out as script editor text into a string reserved for it; Finish()
// writes what is still buffered. The destructor does not: the string may have to grow,
// and memory running out must reach the caller as bad_alloc, never as std::terminate.
class Utf8Writer {
public:
    explicit Utf8Writer(std::string& out) : out_(out) { }
    Utf8Writer(const Utf8Writer&) = delete;
    Utf8Writer& operator=(const Utf8Writer&) = delete;

    void LineBreak()
    {
        Room(2);
        *end_++ = '\r';
        *end_++ = '\n';
    }

    void Finish() { Flush(); }

    void Append(const char16_t* units, std::size_t size)
    {
        std::size_t i = 0;
        while (i < size) {
            // Most of a script is ASCII without NUL: eight characters at a time.
            while (size - i >= 8) {
                std::uint64_t low;
                std::uint64_t high;
                std::memcpy(&low, units + i, 8);
                std::memcpy(&high, units + i + 4, 8);
                if (!IsPlainAscii(low) || !IsPlainAscii(high)) {
                    break;
                }
                Room(8);
                for (int k = 0; k < 8; ++k) {
                    end_[k] = static_cast<char>(units[i + k]);
                }
                end_ += 8;
                i += 8;
            }
            if (i < size) {
                i += AppendOne(units + i, size - i);
            }
        }
    }

private:
    // Four UTF-16 units, each from 1 to 0x7F.
    static bool IsPlainAscii(std::uint64_t four)
    {
        constexpr std::uint64_t kOnes = 0x0001000100010001;
        constexpr std::uint64_t kHighBits = 0x8000800080008000;
        const bool beyondAscii = (four & 0xFF80FF80FF80FF80) != 0;
        const bool hasZero = ((four - kOnes) & ~four & kHighBits) != 0;
        return !beyondAscii && !hasZero;
    }

    // Writes the character at `units` (one unit, or two for a surrogate pair) and returns
    // how many units it took.
    std::size_t AppendOne(const char16_t* units, std::size_t size)
    {
        Room(4);
        char32_t c = units[0];
        std::size_t taken = 1;
        if (c < 0x80) {
            if (c != 0) {  // the script editor text never holds a NUL
                *end_++ = static_cast<char>(c);
            }
            return taken;
        }
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            LineBreak();
            return taken;
        }
        if (c >= 0xD800 && c <= 0xDBFF && size > 1 && units[1] >= 0xDC00 && units[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[1] - 0xDC00);
            taken = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            *end_++ = '?';  // a lone surrogate has no UTF-8 form
            return taken;
        }
        if (c < 0x800) {
            *end_++ = static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            *end_++ = static_cast<char>(0xE0 | (c >> 12));
            *end_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
            *end_++ = static_cast<char>(0xF0 | (c >> 18));
            *end_++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *end_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *end_++ = static_cast<char>(0x80 | (c & 0x3F));
        return taken;
    }

    // The bytes go through a small buffer that stays in the cache, so the string is
    // written once, in large pieces, and never zero-filled first.
    void Room(std::size_t bytes)
    {
        if (static_cast<std::size_t>(std::end(buffer_) - end_) < bytes) {
            Flush();
        }
    }

    void Flush()
    {
        out_.append(buffer_, static_cast<std::size_t>(end_ - buffer_));
        end_ = buffer_;
    }

    std::string& out_;
    char buffer_[16384];
    char* end_ = buffer_;
};

}  // namespace

std::string ScriptEditorText(const QPlainTextEdit& editor)
{
    // Block by block, straight from the document: no copy of the whole text in between.
    // The raw text keeps what the user typed; toPlainText() would turn no-break spaces
    // into plain spaces.
    const QTextDocument& document = *editor.document();
    std::string text;
    // Enough for an ASCII script with its breaks doubled; more only grows the string.
    const auto characters = static_cast<std::size_t>(document.characterCount());
    text.reserve(characters + characters / 8);
    Utf8Writer writer(text);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            writer.LineBreak();  // a paragraph break
        }
        const QString blockText = block.text();
        writer.Append(reinterpret_cast<const char16_t*>(blockText.constData()),
                      static_cast<std::size_t>(blockText.size()));
    }
    writer.Finish();
    return text;
}
