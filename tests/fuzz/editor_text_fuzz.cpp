// The editor-text rule on lines of any bytes: AppendScriptLine, EditorTextWriter taking
// lines in parts, and EditorTextOfTyped, against a reference written from the rule, not
// from the code.
//
// Input layout: byte 0 is the byte the rest is split at into lines; byte 1 bit 0 set makes
// the first line the editor's text before any line is appended (as a user may have typed
// it: made valid UTF-8 and NUL-free, possibly ending without a line break); the bits above
// give the size of the buffer of the writer that takes the lines in parts, from 4 bytes (a
// character's most) on, so that short inputs already run past its end and over it.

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

// The reference and the checks are left out of the coverage that guides the fuzzer: what it
// should explore is the code under test, and tracing each comparison of the reference as
// well slowed every input down.
#define KRO_NOT_GUIDING __attribute__((no_sanitize("coverage")))

// Longer inputs are passed over: a buffer of at most 131 bytes needs no more to be crossed
// many times, and inputs that grow to libFuzzer's 4096-byte limit only slow the search.
constexpr std::size_t kMostInputBytes = 512;

KRO_NOT_GUIDING std::uint32_t Byte(std::string_view bytes, std::size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// Strict UTF-8: shortest form only, no surrogates, nothing past U+10FFFF, nothing cut short.
KRO_NOT_GUIDING bool IsStrictUtf8(std::string_view text)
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
KRO_NOT_GUIDING std::size_t AnnouncedLength(std::uint32_t lead)
{
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Whether `prefix` (a lead byte and continuation bytes) can still be completed into a
// well-formed sequence of `length` bytes: the code points it can reach form one range,
// which must meet the code points that length may encode.
KRO_NOT_GUIDING bool CanComplete(std::string_view prefix, std::size_t length)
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
KRO_NOT_GUIDING std::string ReferenceEditorUtf8(std::string_view bytes)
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
KRO_NOT_GUIDING std::string ExpectedPiece(std::string_view line)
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

// The editor's text as lines are appended to it, beside what it must hold by the rule, built
// apart. Each append is checked on what it added; that the text before it stays is checked
// once at the end (Finish), so a long input costs no more than its length.
class CheckedText {
public:
    explicit CheckedText(std::string start) : text_(start), expected_(std::move(start)) { }

    void Append(std::string_view line)
    {
        const bool needsBreak = !text_.empty() && !std::string_view(text_).ends_with(kCrLf);
        const std::size_t before = text_.size();
        const std::string piece = ExpectedPiece(line);
        kro::AppendScriptLine(text_, line);
        const std::string_view added =
            std::string_view(text_).substr(std::min(before, text_.size()));
        if (needsBreak) {
            expected_.append(kCrLf);
        }
        expected_.append(piece);
        RequireEqual(added, (needsBreak ? std::string(kCrLf) : std::string()) + piece,
                     "appending adds a missing line break, then the converted line");
        // Stated on its own as well, on the text the editor really got.
        const std::string_view prefix =
            std::string_view(text_).substr(0, text_.size() - piece.size());
        Require(prefix.empty() || prefix.ends_with(kCrLf),
                "an appended line starts on a line of its own");
        std::string_view shown = std::string_view(text_).substr(prefix.size());
        if (line.find('\0') == std::string_view::npos) {
            Require(shown.ends_with(kCrLf), "a line without NUL is followed by CR LF");
            shown.remove_suffix(kCrLf.size());
        }
        Require(shown.find_first_of("\r\n") == std::string_view::npos,
                "no appended line holds a CR or LF");
    }

    const std::string& Finish() const
    {
        RequireEqual(text_, expected_, "appending keeps the text already there");
        return text_;
    }

private:
    std::string text_;
    std::string expected_;
};

// Typed text by the rule: split at CR LF, CR or LF, each line shown as a script line is,
// a CR LF for each break it had.
KRO_NOT_GUIDING std::string ReferenceTyped(std::string_view typed)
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

// Appends the pieces a writer hands on, and fails on a piece that is empty, larger than the
// writer's buffer or ends inside a character or a CR LF.
class PieceChecker final : public kro::EditorTextSink {
public:
    PieceChecker(std::string& text, std::size_t bufferBytes)
        : text_(text),
          bufferBytes_(bufferBytes)
    {
    }
    void Write(std::string_view piece) override
    {
        Require(!piece.empty(), "no piece is empty");
        Require(piece.size() <= bufferBytes_, "no piece is larger than the writer's buffer");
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
    std::size_t bufferBytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > kMostInputBytes) {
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
    }

    CheckedText checked(typed);
    bool plain = true;
    std::string joined;
    for (const std::string_view line : lines) {
        checked.Append(line);
        plain = plain && IsStrictUtf8(line) &&
                line.find_first_of(std::string_view("\0\r\n\xE2\xEF", 5)) == std::string_view::npos;
        joined.append(line).append(kCrLf);
    }
    const std::string& text = checked.Finish();
    Require(IsStrictUtf8(text), "the editor text is valid UTF-8");
    Require(text.find('\0') == std::string::npos, "the editor text never holds a NUL");
    const bool typedEndsLine = typed.empty() || std::string_view(typed).ends_with(kCrLf);
    if (plain && !lines.empty()) {
        RequireEqual(
            text, typed + (typedEndsLine ? "" : std::string(kCrLf)) + joined,
            "valid lines free of NUL, CR, LF and break characters come out joined by CR LF "
            "unchanged, on a line of their own after the typed text");
    }

    // The writer the load uses, going on from the typed text: each line cut into parts at the
    // delimiter's byte value taken as a length, handed on in pieces that each end between
    // whole characters and never inside a CR LF.
    const std::size_t cut = static_cast<unsigned char>(delimiter) % 7 + 1;
    const std::size_t bufferBytes = 4 + (data[1] >> 1);
    std::string written = typed;
    PieceChecker sink(written, bufferBytes);
    kro::EditorTextWriter writer(sink, bufferBytes, typed);
    for (const std::string_view line : lines) {
        const std::string_view head = line.substr(0, std::min(cut, line.size()));
        const std::string_view middle =
            line.substr(head.size(), std::min(cut, line.size() - head.size()));
        const std::string_view tail = line.substr(head.size() + middle.size());
        writer.AppendScriptLine({head, middle, tail});
    }
    writer.Flush();
    RequireEqual(written, text, "lines written in parts give the lines appended one by one");

    // The same bytes as typed text: split at its own breaks, each line shown by the rule.
    RequireEqual(kro::EditorTextOfTyped(rest), ReferenceTyped(rest),
                 "typed text is its lines shown by the rule, each break a CR LF");
    return 0;
}
