#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kro {

// The script editor text is UTF-8 with CR LF line breaks and never holds a NUL.

// The script editor text's line break.
inline constexpr std::string_view kLineBreak = "\r\n";
//
// What a script line may hold once it is in the editor, the one rule for every way a line
// gets there (the window, the command line):
// - it starts on a line of its own and is followed by CR LF;
// - a NUL cuts it there: the rest, its CR LF included, is dropped;
// - each maximal sequence of bytes that is not valid UTF-8 is shown as one "?", and a
//   sequence left unfinished by the end of the line is dropped;
// - a CR or LF, and each character an editor takes for a break (the line and paragraph
//   separators U+2028 and U+2029, and U+FDD0 and U+FDD1, which editors use to mark
//   frames), is shown as "?", so the line never splits.

// One script line: a name from outside (a group or file name: any bytes) between the
// system's own words. Any of the three may be empty; the line is them joined. The system's
// words are plain ASCII (no NUL, CR or LF), so whatever a line needs of the rule comes from
// its name; the rule still takes the three parts as one line, never as three.
struct ScriptLine {
    std::string_view before = {};
    std::string_view name = {};
    std::string_view after = {};
};

// Where editor text goes as it is written: standard output, the window's document, a string.
class EditorTextSink {
public:
    // Takes the next piece of the text. A piece may end anywhere between two whole UTF-8
    // characters, also inside a line (a line larger than the writer's buffer comes in
    // several pieces), but never between the CR and the LF of one line break; the last
    // piece ends where the text does.
    virtual void Write(std::string_view text) = 0;

protected:
    ~EditorTextSink() = default;
};

// Editor text that writes itself out a piece at a time (the window's document), so that a
// large script need never be whole in memory.
class EditorTextSource {
public:
    // Whether there is no text at all.
    virtual bool Empty() const = 0;
    // Writes all of the text to `sink`.
    virtual void WriteTo(EditorTextSink& sink) const = 0;

protected:
    ~EditorTextSource() = default;
};

// Appends the text to a string.
class EditorTextString final : public EditorTextSink {
public:
    explicit EditorTextString(std::string& text) : text_(text) { }
    void Write(std::string_view piece) override { text_.append(piece); }

private:
    std::string& text_;
};

// Writes script lines as editor text by that rule, into a buffer that goes to the sink
// whenever the next line does not fit, and on Flush(). A line larger than the whole buffer
// goes through it in pieces, each handed on as the buffer fills, so memory stays flat
// whatever a line's length. It remembers whether the text ends within a line, so a caller
// never needs to look at what went before.
class EditorTextWriter {
public:
    // The buffer's size for a script: large enough that a sink's own work per piece does
    // not count, small enough to stay in the cache.
    static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

    // `bufferBytes` (at least 4, so that any character fits) is the buffer's size.
    // `textSoFar` is what the sink holds already (for instance what the user typed); only
    // whether it ends within a line counts.
    EditorTextWriter(EditorTextSink& sink, std::size_t bufferBytes,
                     std::string_view textSoFar = {});
    EditorTextWriter(const EditorTextWriter&) = delete;
    EditorTextWriter& operator=(const EditorTextWriter&) = delete;

    // Appends the line. Inline, as it runs for every script line: most lines are plain and
    // go in as they are, and the checks of the system's own words fold away.
    void AppendScriptLine(const ScriptLine& line)
    {
        const std::size_t bytes = line.before.size() + line.name.size() + line.after.size();
        // The rule never makes a line longer; a break may go first and after it.
        Reserve(bytes + 4);
        if (bytes + 4 > static_cast<std::size_t>(bufferEnd_ - end_)) {
            AppendByRule(line);  // larger than the buffer: through it in pieces
            return;
        }
        // Copied first and checked on the way, so each byte is read once; a line that is
        // not surely plain is written again over the copy, by the whole rule.
        char* out = end_;
        bool plain = CopySurelyPlain(line.before, out);
        out += line.before.size();
        plain &= CopySurelyPlain(line.name, out);
        out += line.name.size();
        plain &= CopySurelyPlain(line.after, out);
        out += line.after.size();
        if (lineOpen_ || !plain) {
            AppendByRule(line);
            return;
        }
        out[0] = '\r';
        out[1] = '\n';
        end_ = out + 2;
    }

    // Hands everything written so far to the sink.
    void Flush();

private:
    friend std::string EditorTextOfTyped(std::string_view typed);

    // Copies `bytes` to `out` and tells whether all of them are surely plain ASCII (see
    // SurelyPlainFlags), which the rule leaves as it is. Eight bytes a step, the last step
    // overlapping the one before, so a name of any length takes no call and few branches.
    // A part shorter than a step sends its line the rule's way.
    static bool CopySurelyPlain(std::string_view bytes, char* out)
    {
        const std::size_t size = bytes.size();
        if (size < 8) {
            return size == 0;
        }
        std::uint64_t flags = 0;
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            flags |= CopyWord(bytes.data() + i, out + i);
        }
        flags |= CopyWord(bytes.data() + size - 8, out + size - 8);
        return flags == 0;
    }

    // Copies eight bytes and returns their SurelyPlainFlags.
    static std::uint64_t CopyWord(const char* from, char* to)
    {
        std::uint64_t word;
        std::memcpy(&word, from, sizeof word);
        std::memcpy(to, &word, sizeof word);
        return SurelyPlainFlags(word);
    }

    // None when eight bytes are surely plain: every byte from 0x0E to 0x7F, so none is
    // NUL, CR, LF or beyond ASCII. A byte from 1 to 0x0D other than CR and LF (a tab) is
    // plain too but is flagged, which only sends its line the slow way; two operations a
    // word keep the common case fast.
    static std::uint64_t SurelyPlainFlags(std::uint64_t word)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        // A byte below 0x0E borrows its high bit from the subtraction; one past ASCII has it.
        return ((word - kOnes * 0x0E) | word) & kHighBits;
    }

    // Copies the plain ASCII bytes at the start of `bytes` (no NUL, CR, LF or byte past
    // ASCII) to `out`, which has room for all of `bytes`: how many there are.
    static std::size_t CopyPlainPrefix(std::string_view bytes, char* out);

    // Makes room for `bytes` more, flushing if need be; a line larger than the buffer
    // still finds only the buffer's room.
    void Reserve(std::size_t bytes)
    {
        if (bytes > static_cast<std::size_t>(bufferEnd_ - end_)) {
            Flush();
        }
    }

    // The line by the whole rule, its parts taken in turn as one line: no copy of it is
    // made, so it may be of any length.
    void AppendByRule(const ScriptLine& line);
    // Shows the line by the rule, with no break behind it: whether a NUL cut it, and whether
    // anything of it showed.
    struct Shown {
        bool cut;
        bool any;
    };
    Shown Show(const ScriptLine& line);
    void PutBreak();

    EditorTextSink& sink_;
    std::unique_ptr<char[]> buffer_;
    char* end_;        // where the next byte goes
    char* bufferEnd_;  // past the buffer's last byte
    bool lineOpen_;    // the text so far does not end with a line break
};

// Text typed or pasted into the editor, by the same rule as a loaded script line: split at
// CR LF, CR or LF like a model's lines, each line shown as a script line is (NUL cut, "?"
// for invalid UTF-8 and for CR/LF/U+2028/U+2029/U+FDD0/U+FDD1, unfinished sequence at a
// line's end dropped), a CR LF behind each line that had a break in `typed`, nothing behind
// a last line that had none.
std::string EditorTextOfTyped(std::string_view typed);

// Appends `scriptLine` to `editorText` in place, by the rule above. The window and the
// command line write a script through EditorTextWriter; this is the design's own operation
// for one line, kept as the plainest use of the rule, which the tests hold the writer to.
void AppendScriptLine(std::string& editorText, std::string_view scriptLine);

}  // namespace kro
