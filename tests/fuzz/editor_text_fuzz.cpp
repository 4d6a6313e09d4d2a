// The editor-text rule on lines of any bytes: AppendScriptLine, EditorTextWriter taking
// lines in parts, and EditorTextOfTyped, against a reference written from the rule, not
// from the code.
//
// Input layout: byte 0 is the byte the rest is split at into lines; byte 1 bit 0 set makes
// the first line the editor's text before any line is appended (as a user may have typed
// it: made valid UTF-8 and NUL-free, possibly ending without a line break); bit 1 set puts
// so many "x" before the last line that it is larger than the writer's buffer, with its
// own bytes falling on the buffer's end (how near: the bits above).

#include "editor_text.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kro::fuzz::Require;
using kro::fuzz::RequireEqual;

constexpr std::string_view kCrLf = "\r\n";

std::uint32_t Byte(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// Strict UTF-8: shortest form only, no surrogates, nothing past U+10FFFF, nothing cut short.
bool IsStrictUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint32_t lead = Byte(text, i);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint32_t next = Byte(text, i + k);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < kShortest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// The length of the sequence a lead byte announces, or 0 for a byte that leads none.
std::size_t AnnouncedLength(std::uint32_t lead)
{
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Whether `prefix` (a lead byte and continuation bytes) can still be completed into a
// well-formed sequence of `length` bytes: the code points it can reach form one range,
// which must meet the code points that length may encode.
bool CanComplete(std::string_view prefix, std::size_t length)
{
    const std::uint32_t leadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    std::uint32_t low = Byte(prefix, 0) & leadBits[length];
    std::uint32_t high = low;
    for (std::size_t k = 1; k < length; ++k) {
        const std::uint32_t payload = k < prefix.size() ? Byte(prefix, k) & 0x3F : 0;
        low = (low << 6) | payload;
        high = (high << 6) | (k < prefix.size() ? payload : 0x3F);
    }
    const std::uint32_t first[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::uint32_t last[] = {0, 0, 0x7FF, 0xFFFF, 0x10FFFF};
    low = std::max(low, first[length]);
    high = std::min(high, last[length]);
    if (low > high) {
        return false;
    }
    const bool allSurrogates = low >= 0xD800 && high <= 0xDFFF;
    return !allSurrogates;
}

// Each maximal run that cannot be completed becomes one "?"; a run the end of the bytes
// cut short disappears.
std::string ReferenceEditorUtf8(std::string_view bytes)
{
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint32_t lead = Byte(bytes, i);
        if (lead < 0x80) {
            out.push_back(bytes[i]);
            ++i;
            continue;
        }
        const std::size_t length = AnnouncedLength(lead);
        if (length == 0 || !CanComplete(bytes.substr(i, 1), length)) {
            out.push_back('?');
            ++i;
            continue;
        }
        std::size_t taken = 1;
        while (taken < length && i + taken < bytes.size() &&
               (Byte(bytes, i + taken) & 0xC0) == 0x80 &&
               CanComplete(bytes.substr(i, taken + 1), length)) {
            ++taken;
        }
        if (taken == length) {
            out.append(bytes.substr(i, length));
        } else if (i + taken == bytes.size()) {
            break;
        } else {
            out.push_back('?');
        }
        i += taken;
    }
    return out;
}

// What appending `line` must add after the separator logic: a CR or LF inside the line,
// and each character an editor takes for a break, is shown as "?".
std::string ExpectedPiece(std::string_view line)
{
    const std::size_t nul = line.find('\0');
    std::string piece = ReferenceEditorUtf8(line.substr(0, nul));
    std::replace(piece.begin(), piece.end(), '\r', '?');
    std::replace(piece.begin(), piece.end(), '\n', '?');
    // Valid UTF-8 by now, so a match is always a whole character.
    for (const std::string_view separator :
         {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xB7\x90", "\xEF\xB7\x91"}) {
        for (std::size_t at; (at = piece.find(separator)) != std::string::npos;) {
            piece.replace(at, separator.size(), "?");
        }
    }
    if (nul == std::string_view::npos) {
        piece.append(kCrLf);
    }
    return piece;
}

void AppendAndCheck(std::string& text, std::string_view line)
{
    const bool needsBreak = !text.empty() && !std::string_view(text).ends_with(kCrLf);
    const std::string expectedPrefix = needsBreak ? text + std::string(kCrLf) : text;
    const std::string piece = ExpectedPiece(line);
    kro::AppendScriptLine(text, line);
    RequireEqual(text, expectedPrefix + piece,
                 "appending keeps the text, adds a missing line break, then the converted line");
    // Stated on its own as well, on the text the editor really got.
    const std::string_view prefix = std::string_view(text).substr(0, text.size() - piece.size());
    Require(prefix.empty() || prefix.ends_with(kCrLf),
            "an appended line starts on a line of its own");
    std::string_view shown = std::string_view(text).substr(prefix.size());
    if (line.find('\0') == std::string_view::npos) {
        Require(shown.ends_with(kCrLf), "a line without NUL is followed by CR LF");
        shown.remove_suffix(kCrLf.size());
    }
    Require(shown.find_first_of("\r\n") == std::string_view::npos,
            "no appended line holds a CR or LF");
}

// Typed text by the rule: split at CR LF, CR or LF, each line shown as a script line is,
// a CR LF for each break it had.
std::string ReferenceTyped(std::string_view typed)
{
    std::string text;
    for (std::size_t at = 0; at < typed.size();) {
        const std::size_t end = std::min(typed.find_first_of(kCrLf, at), typed.size());
        std::string shown = ExpectedPiece(typed.substr(at, end - at));
        if (shown.ends_with(kCrLf)) {
            shown.resize(shown.size() - kCrLf.size());
        }
        text += shown;
        if (end == typed.size()) {
            break;
        }
        text += kCrLf;
        at = end + (typed.substr(end).starts_with(kCrLf) ? 2 : 1);
    }
    return text;
}

// Appends the pieces a writer hands on, and fails on a piece that is empty or ends inside
// a character or a CR LF.
class PieceChecker final : public kro::EditorTextSink {
public:
    explicit PieceChecker(std::string& text) : text_(text) { }
    void Write(std::string_view piece) override
    {
        Require(!piece.empty(), "no piece is empty");
        if (!text_.empty()) {
            Require(!(text_.ends_with('\r') && piece.starts_with('\n')),
                    "no piece ends between the CR and the LF of a break");
            Require((static_cast<unsigned char>(piece.front()) & 0xC0u) != 0x80u,
                    "no piece ends inside a character");
        }
        text_.append(piece);
    }

private:
    std::string& text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const char delimiter = static_cast<char>(data[0]);
    const bool startWithText = (data[1] & 1u) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const std::size_t end = std::min(rest.find(delimiter, at), rest.size());
        lines.push_back(rest.substr(at, end - at));
        if (end == rest.size()) {
            break;
        }
        at = end + 1;
    }

    std::string typed;
    if (startWithText) {
        typed = ReferenceEditorUtf8(lines.front());
        std::erase(typed, '\0');
        lines.erase(lines.begin());
        std::string withTyped = typed;
        for (std::string_view line : lines) {
            AppendAndCheck(withTyped, line);
        }
        Require(IsStrictUtf8(withTyped), "the editor text stays valid UTF-8 after typed text");
        Require(withTyped.find('\0') == std::string::npos, "the editor text never holds a NUL");
    }

    // The last line larger than the writer's buffer, when asked for.
    const std::string padding(
        (data[1] & 2u) != 0 ? kro::EditorTextWriter::kBufferBytes - 64 + (data[1] >> 2) : 0, 'x');

    std::string text;
    bool plain = true;
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (i + 1 == lines.size() && !padding.empty()) {
            AppendAndCheck(text, padding + std::string(line));
        } else {
            AppendAndCheck(text, line);
        }
        plain = plain && IsStrictUtf8(line) &&
                line.find_first_of(std::string_view("\0\r\n\xE2\xEF", 5)) == std::string_view::npos;
        joined.append(i + 1 == lines.size() ? padding : "").append(line).append(kCrLf);
    }
    Require(IsStrictUtf8(text), "the editor text is valid UTF-8");
    Require(text.find('\0') == std::string::npos, "the editor text never holds a NUL");
    if (plain) {
        RequireEqual(
            text, joined,
            "valid lines free of NUL, CR, LF and break characters come out joined by CR LF "
            "unchanged");
    }

    // The writer the load uses: each line cut into parts at the delimiter's byte value taken
    // as a length, handed on in pieces that each end between whole characters and never
    // inside a CR LF.
    const std::size_t cut = static_cast<unsigned char>(delimiter) % 7 + 1;
    std::string written;
    PieceChecker sink(written);
    kro::EditorTextWriter writer(sink);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view head = line.substr(0, std::min(cut, line.size()));
        const std::string_view middle =
            line.substr(head.size(), std::min(cut, line.size() - head.size()));
        const std::string_view tail = line.substr(head.size() + middle.size());
        if (i + 1 == lines.size() && !padding.empty()) {
            writer.AppendScriptLine({padding, line, {}});
        } else {
            writer.AppendScriptLine({head, middle, tail});
        }
    }
    writer.Flush();
    RequireEqual(written, text, "lines written in parts give the lines appended one by one");

    // The same bytes as typed text: split at its own breaks, each line shown by the rule.
    RequireEqual(kro::EditorTextOfTyped(rest), ReferenceTyped(rest),
                 "typed text is its lines shown by the rule, each break a CR LF");
    return 0;
}
