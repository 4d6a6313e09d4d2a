#include "editor_text.h"

#include <algorithm>

namespace kro {
namespace {

struct SequenceRule {
    int continuationBytes;     // 0 marks a byte that never starts a sequence
    unsigned char secondLow;   // the allowed range of the second byte rules out
    unsigned char secondHigh;  // overlong forms, surrogates and code points past U+10FFFF
};

SequenceRule RuleForLeadByte(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
    if (lead == 0xE0) return {2, 0xA0, 0xBF};
    if (lead == 0xED) return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
    if (lead == 0xF0) return {3, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
    if (lead == 0xF4) return {3, 0x80, 0x8F};
    return {0, 0, 0};
}

// U+2028, U+2029, U+FDD0 and U+FDD1 in UTF-8: characters an editor takes for a break.
bool IsBreakToEditors(std::string_view sequence)
{
    return sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9" || sequence == "\xEF\xB7\x90" ||
           sequence == "\xEF\xB7\x91";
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
    BeginShown();
    Show(line.before);
    Show(line.name);
    Show(line.after);
    EndShown();
    if (!cut_) {
        PutBreak();
    } else {
        // Cut short: the next line needs a break first, unless nothing of this one showed.
        lineOpen_ = showedAny_;
    }
}

void EditorTextWriter::BeginShown()
{
    cut_ = false;
    showedAny_ = false;
    pendingSize_ = 0;
}

void EditorTextWriter::Show(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size && !cut_) {
        if (pendingSize_ == 0) {
            // Plain ASCII goes as it is, straight into the buffer, as much as there is room for.
            Reserve(1);
            const std::size_t room = static_cast<std::size_t>(bufferEnd_ - end_);
            const std::size_t take = std::min(size - i, room);
            const std::size_t plain = CopyPlainPrefix(bytes.substr(i, take), end_);
            end_ += plain;
            i += plain;
            showedAny_ = showedAny_ || plain != 0;
            if (plain == take) {
                continue;
            }
        }
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == '\0') {
            pendingSize_ = 0;  // a sequence it leaves unfinished goes with the rest
            cut_ = true;
            break;
        }
        if (pendingSize_ != 0) {
            if (byte >= nextLow_ && byte <= nextHigh_) {
                pending_[pendingSize_++] = byte;
                nextLow_ = 0x80;
                nextHigh_ = 0xBF;
                ++i;
                if (pendingSize_ == pendingNeeds_) {
                    const std::string_view sequence(reinterpret_cast<const char*>(pending_),
                                                    static_cast<std::size_t>(pendingSize_));
                    pendingSize_ = 0;
                    Reserve(sequence.size());
                    if (IsBreakToEditors(sequence)) {
                        *end_++ = '?';
                    } else {
                        end_ = std::copy(sequence.begin(), sequence.end(), end_);
                    }
                    showedAny_ = true;
                }
                continue;
            }
            // The sequence breaks off here: it shows as one "?", and this byte starts anew.
            pendingSize_ = 0;
            Reserve(1);
            *end_++ = '?';
            showedAny_ = true;
            continue;
        }
        ++i;
        const SequenceRule rule = RuleForLeadByte(byte);
        if (rule.continuationBytes == 0) {  // a CR, an LF or a byte that leads nothing
            Reserve(1);
            *end_++ = '?';
            showedAny_ = true;
            continue;
        }
        pending_[0] = byte;
        pendingSize_ = 1;
        pendingNeeds_ = rule.continuationBytes + 1;
        nextLow_ = rule.secondLow;
        nextHigh_ = rule.secondHigh;
    }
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
        writer.BeginShown();
        writer.Show(typed.substr(0, end));
        writer.EndShown();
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
