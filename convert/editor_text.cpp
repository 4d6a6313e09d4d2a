#include "editor_text.h"

#include <algorithm>

namespace kro {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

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

std::size_t EditorTextWriter::PlainAsciiPrefix(std::string_view bytes)
{
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
        std::memcpy(&word, bytes.data() + i, sizeof word);
        if (SurelyPlainFlags(word) != 0) {
            break;
        }
    }
    while (i < bytes.size() && IsPlainAscii(static_cast<unsigned char>(bytes[i]))) {
        ++i;
    }
    return i;
}

EditorTextWriter::EditorTextWriter(EditorTextSink& sink, std::string_view textSoFar,
                                   std::size_t bufferBytes)
    : sink_(sink),
      bufferBytes_(std::max<std::size_t>(bufferBytes, 1)),
      buffer_(std::make_unique_for_overwrite<char[]>(bufferBytes_)),
      end_(buffer_.get()),
      bufferEnd_(buffer_.get() + bufferBytes_),
      lineOpen_(!textSoFar.empty() && !textSoFar.ends_with(kLineBreak))
{
}

void EditorTextWriter::Flush()
{
    if (end_ != buffer_.get()) {
        sink_.Write(
            std::string_view(buffer_.get(), static_cast<std::size_t>(end_ - buffer_.get())));
        end_ = buffer_.get();
    }
}

void EditorTextWriter::MakeRoom(std::size_t bytes)
{
    Flush();
    if (bytes > bufferBytes_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(bytes);
        bufferBytes_ = bytes;
        end_ = buffer_.get();
        bufferEnd_ = buffer_.get() + bytes;
    }
}

void EditorTextWriter::Put(std::string_view bytes)
{
    end_ = std::copy_n(bytes.data(), bytes.size(), end_);
}

void EditorTextWriter::AppendByRule(const ScriptLine& line)
{
    if (lineOpen_) {
        Put(kLineBreak);
        lineOpen_ = false;
    }
    // An invalid sequence may run from one part into the next, so the rule sees the line whole.
    joined_.assign(line.before).append(line.name).append(line.after);
    AppendShown(joined_);
}

void EditorTextWriter::AppendShown(std::string_view line)
{
    const char* const lineStart = end_;
    const std::size_t nul = line.find('\0');
    const std::string_view kept = line.substr(0, nul);
    std::size_t i = 0;
    while (i < kept.size()) {
        const std::size_t plain = PlainAsciiPrefix(kept.substr(i));
        Put(kept.substr(i, plain));
        i += plain;
        if (i == kept.size()) {
            break;
        }
        const auto lead = static_cast<unsigned char>(kept[i]);
        if (lead < 0x80) {  // a CR or LF: NUL is cut off already
            Put('?');
            ++i;
            continue;
        }
        const SequenceRule rule = RuleForLeadByte(lead);
        std::size_t next = i + 1;
        int matched = 0;
        unsigned char low = rule.secondLow;
        unsigned char high = rule.secondHigh;
        while (matched < rule.continuationBytes && next < kept.size()) {
            const auto byte = static_cast<unsigned char>(kept[next]);
            if (byte < low || byte > high) {
                break;
            }
            low = 0x80;
            high = 0xBF;
            ++next;
            ++matched;
        }
        if (matched < rule.continuationBytes && next == kept.size()) {
            break;  // unfinished at the end of the line: dropped
        }
        const std::string_view sequence = kept.substr(i, next - i);
        if (rule.continuationBytes != 0 && matched == rule.continuationBytes &&
            !IsBreakToEditors(sequence)) {
            Put(sequence);
        } else {
            Put('?');
        }
        i = next;
    }
    if (nul == std::string_view::npos) {
        Put(kLineBreak);
    } else {
        // Cut short: the next line needs a break first, unless nothing of this one showed.
        lineOpen_ = end_ != lineStart;
    }
}

void AppendScriptLine(std::string& editorText, std::string_view scriptLine)
{
    EditorTextString tail(editorText);
    EditorTextWriter writer(tail, editorText, scriptLine.size() + 4);
    writer.AppendScriptLine({.name = scriptLine});
    writer.Flush();
}

}  // namespace kro
