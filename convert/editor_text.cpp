#include "editor_text.h"

#include <cstdint>
#include <cstring>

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

// Whether `line` can go into the editor text as it is: ASCII with no NUL, CR or LF, which
// almost every script line is. Eight bytes at a time, with the usual test for a zero byte
// (exact about whether there is one) applied to the bytes XORed with each byte sought.
bool IsPlainLine(std::string_view line)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    std::size_t i = 0;
    for (std::uint64_t word; i + sizeof word <= line.size(); i += sizeof word) {
        std::memcpy(&word, line.data() + i, sizeof word);
        if (((word & kHighBits) | hasZeroByte(word) | hasZeroByte(word ^ (kOnes * '\r')) |
             hasZeroByte(word ^ (kOnes * '\n'))) != 0) {
            return false;
        }
    }
    for (; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x80 || byte == '\0' || byte == '\r' || byte == '\n') {
            return false;
        }
    }
    return true;
}

}  // namespace

void AppendEditorUtf8(std::string& out, std::string_view bytes)
{
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        // Copy an ASCII run at once: script lines are almost always pure ASCII.
        std::size_t asciiEnd = i;
        for (std::uint64_t word; asciiEnd + sizeof word <= size; asciiEnd += sizeof word) {
            std::memcpy(&word, bytes.data() + asciiEnd, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) {
                break;
            }
        }
        while (asciiEnd < size && static_cast<unsigned char>(bytes[asciiEnd]) < 0x80) {
            ++asciiEnd;
        }
        out.append(bytes.data() + i, asciiEnd - i);
        i = asciiEnd;
        if (i == size) {
            break;
        }

        const SequenceRule rule = RuleForLeadByte(static_cast<unsigned char>(bytes[i]));
        std::size_t next = i + 1;
        int matched = 0;
        unsigned char low = rule.secondLow;
        unsigned char high = rule.secondHigh;
        while (matched < rule.continuationBytes) {
            if (next == size) {
                return;  // unfinished at the end: dropped
            }
            const auto byte = static_cast<unsigned char>(bytes[next]);
            if (byte < low || byte > high) {
                break;
            }
            low = 0x80;
            high = 0xBF;
            ++next;
            ++matched;
        }
        if (rule.continuationBytes != 0 && matched == rule.continuationBytes) {
            out.append(bytes.data() + i, next - i);
        } else {
            out.push_back('?');
        }
        i = next;
    }
}

std::string EditorTextOf(const ScriptLines& lines)
{
    std::string text;
    // Conversion only ever shortens a line, so this is enough for the whole text at once.
    text.reserve(lines.TextBytes() + lines.size() * kLineBreak.size());
    AppendScriptLines(text, lines);
    return text;
}

void AppendScriptLines(std::string& editorText, const ScriptLines& lines)
{
    for (std::string_view line : lines) {
        AppendScriptLine(editorText, line);
    }
}

void AppendScriptLine(std::string& editorText, std::string_view scriptLine)
{
    if (!editorText.empty() && !editorText.ends_with(kLineBreak)) {
        editorText.append(kLineBreak);
    }
    if (IsPlainLine(scriptLine)) {
        editorText.append(scriptLine).append(kLineBreak);
        return;
    }
    const std::size_t nul = scriptLine.find('\0');
    const std::size_t lineStart = editorText.size();
    AppendEditorUtf8(editorText, scriptLine.substr(0, nul));
    // A break inside the line (a file or group name may hold one) would split it in two in
    // the editor and in the saved file.
    for (auto byte = editorText.begin() + static_cast<std::ptrdiff_t>(lineStart);
         byte != editorText.end(); ++byte) {
        if (*byte == '\r' || *byte == '\n') {
            *byte = '?';
        }
    }
    if (nul == std::string_view::npos) {
        editorText.append(kLineBreak);
    }
}

}  // namespace kro
