#include "editor_text.h"

#include <algorithm>

namespace kro {
namespace {

struct SequenceRule {
    std::size_t length;        // the whole sequence's; 0 for a byte that starts none
    unsigned char secondLow;   // the allowed range of the second byte rules out
    unsigned char secondHigh;  // overlong forms, surrogates and code points past U+10FFFF
};

SequenceRule RuleForLeadByte(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// U+2028, U+2029, U+FDD0 and U+FDD1 in UTF-8: characters an editor takes for a break.
bool IsBreakToEditors(std::string_view sequence)
{
    return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9" || sequence == "\xEF\xB7\x90" ||
           sequence == "\xEF\xB7\x91";
}

// A script line's three parts taken as one run of bytes.
class LineBytes {
public:
    explicit LineBytes(const ScriptLine& line) : parts_{line.before, line.name, line.after} { }

    std::size_t size() const { return parts_[0].size() + parts_[1].size() + parts_[2].size(); }

    // The bytes from `at` to the end of the part that holds that byte.
    std::string_view From(std::size_t at) const
    {
        for (const std::string_view part : parts_) {
            if (at < part.size()) {
                return part.substr(at);
            }
            at -= part.size();
        }
        return {};
    }

    unsigned char operator[](std::size_t at) const { return From(at).front(); }

private:
    std::string_view parts_[3];
};

bool IsPlainAscii(unsigned char byte)
{
    return byte < 0x80 && byte != '\0' && byte != '\r' && byte != '\n';
}

}  // namespace

std::size_t EditorTextWriter::CopyPlainPrefix(std::string_view bytes, char* out)
{
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (SurelyPlainFlags(word) != 0) {
            break;
        }
        std::memcpy(out + i, &word, sizeof word);
    }
    while (i < size && IsPlainAscii(static_cast<unsigned char>(bytes[i]))) {
        out[i] = bytes[i];
        ++i;
    }
    return i;
}

EditorTextWriter::EditorTextWriter(EditorTextSink& sink, std::size_t bufferBytes,
                                   std::string_view textSoFar)
    : sink_(sink),
      lineOpen_(!textSoFar.empty() && !textSoFar.ends_with(kLineBreak))
{
    const std::size_t size = std::max<std::size_t>(bufferBytes, 4);
    buffer_ = std::make_unique_for_overwrite<char[]>(size);
    end_ = buffer_.get();
    bufferEnd_ = end_ + size;
}

void EditorTextWriter::Flush()
{
    if (end_ != buffer_.get()) {
        sink_.Write(
            std::string_view(buffer_.get(), static_cast<std::size_t>(end_ - buffer_.get())));
        end_ = buffer_.get();
    }
}

void EditorTextWriter::PutBreak()
{
    Reserve(kLineBreak.size());
    end_ = std::copy(kLineBreak.begin(), kLineBreak.end(), end_);
}

void EditorTextWriter::AppendByRule(const ScriptLine& line)
{
    if (lineOpen_) {
        PutBreak();
        lineOpen_ = false;
    }
    const Shown shown = Show(line);
    if (!shown.cut) {
        PutBreak();
    } else {
        // Cut short: the next line needs a break first, unless nothing of this one showed.
        lineOpen_ = shown.any;
    }
}

EditorTextWriter::Shown EditorTextWriter::Show(const ScriptLine& line)
{
    const LineBytes bytes(line);
    const std::size_t size = bytes.size();
    bool any = false;
    std::size_t i = 0;
    while (i < size) {
        // Plain ASCII goes as it is, straight into the buffer, as much as there is room for.
        Reserve(4);
        const std::size_t room = static_cast<std::size_t>(bufferEnd_ - end_);
        const std::size_t plain = CopyPlainPrefix(bytes.From(i).substr(0, room), end_);
        if (plain != 0) {
            end_ += plain;
            i += plain;
            any = true;
            continue;
        }
        const unsigned char lead = bytes[i];
        if (lead == '\0') {
            return {.cut = true, .any = any};
        }
        // The sequence runs as long as each byte falls in the range its place allows.
        const SequenceRule rule = RuleForLeadByte(lead);
        char sequence[4] = {static_cast<char>(lead)};
        std::size_t length = 1;
        for (unsigned char low = rule.secondLow, high = rule.secondHigh;
             length < rule.length && i + length < size && bytes[i + length] >= low &&
             bytes[i + length] <= high;
             low = 0x80, high = 0xBF) {
            sequence[length] = static_cast<char>(bytes[i + length]);
            ++length;
        }
        i += length;
        const std::string_view whole(sequence, length);
        if (length == rule.length && !IsBreakToEditors(whole)) {
            end_ = std::copy(whole.begin(), whole.end(), end_);
        } else if (length < rule.length && (i == size || bytes[i] == '\0')) {
            continue;  // left unfinished by the line's end or the NUL that cuts it: dropped
        } else {
            // A CR, an LF, a byte that leads nothing, a sequence broken off, or a character
            // editors take for a break.
            *end_++ = '?';
        }
        any = true;
    }
    return {.cut = false, .any = any};
}

void AppendScriptLine(std::string& editorText, std::string_view scriptLine)
{
    EditorTextString tail(editorText);
    // Room for the one line and the breaks around it is all the writer needs.
    EditorTextWriter writer(tail, std::min(scriptLine.size() + 4, EditorTextWriter::kBufferBytes),
                            editorText);
    writer.AppendScriptLine({.name = scriptLine});
    writer.Flush();
}

std::string EditorTextOfTyped(std::string_view typed)
{
    std::string text;
    EditorTextString sink(text);
    // A lone CR or LF becomes CR LF; nothing else makes the text longer.
    EditorTextWriter writer(sink, std::min(2 * typed.size() + 4, EditorTextWriter::kBufferBytes));
    while (!typed.empty()) {
        const std::size_t end = std::min(typed.find_first_of(kLineBreak), typed.size());
        writer.Show({.name = typed.substr(0, end)});
        if (end == typed.size()) {
            break;
        }
        writer.PutBreak();
        const bool crLf = typed.substr(end).starts_with(kLineBreak);
        typed.remove_prefix(end + (crLf ? 2 : 1));
    }
    writer.Flush();
    return text;
}

}  // namespace kro
