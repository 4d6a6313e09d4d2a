#include "group_line_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KRO_SCAN_SSE2 1
#endif

namespace kro {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// Once a "g" turns out to start no line, this many bytes behind it are checked at once
// for a line break followed by "g". Text-heavy lines can hold a "g" every few bytes, and a
// memchr call per "g" would then cost twenty times a plain pass over the bytes.
constexpr std::size_t kDenseStretch = 4096;

bool IsLineBreak(char byte)
{
    return byte == '\r' || byte == '\n';
}

#ifdef KRO_SCAN_SSE2

// Where CR or LF stands among the sixteen bytes at `bytes`, a bit per byte.
[[gnu::always_inline]] inline unsigned LineBreakMask(const char* bytes)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(breaks));
}

// First CR or LF in data[from, size), or size. Inlined: it runs once per group line. It
// looks at 64 bytes a step, so that most lines end within the first step: where lines are
// short, a loop that stops after a varying number of smaller steps costs more in
// mispredicted exits than the wider step costs in loads.
[[gnu::always_inline]] inline std::size_t FindLineBreak(const char* data, std::size_t from,
                                                        std::size_t size)
{
    std::size_t i = from;
    for (; i + 64 <= size; i += 64) {
        const std::uint64_t mask = std::uint64_t{LineBreakMask(data + i)} |
                                   std::uint64_t{LineBreakMask(data + i + 16)} << 16 |
                                   std::uint64_t{LineBreakMask(data + i + 32)} << 32 |
                                   std::uint64_t{LineBreakMask(data + i + 48)} << 48;
        if (mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
    for (; i + 16 <= size; i += 16) {
        if (const unsigned mask = LineBreakMask(data + i); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
    for (; i < size; ++i) {
        if (IsLineBreak(data[i])) {
            return i;
        }
    }
    return size;
}

// First position p in [from, end) with data[p] == 'g' and data[p - 1] CR or LF, or
// kNotFound. Needs from >= 1.
std::size_t FindGroupStartInStretch(const char* data, std::size_t from, std::size_t end)
{
    const __m128i g = _mm_set1_epi8('g');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t i = from;
    for (; i + 16 <= end; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i - 1));
        const __m128i breakBefore =
            _mm_or_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(before, lf));
        const __m128i starts = _mm_and_si128(_mm_cmpeq_epi8(bytes, g), breakBefore);
        if (const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(starts)); mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(mask));
        }
    }
    for (; i < end; ++i) {
        if (data[i] == 'g' && IsLineBreak(data[i - 1])) {
            return i;
        }
    }
    return kNotFound;
}

#else  // plain loops where SSE2 is not at hand: linear, if slower

std::size_t FindLineBreak(const char* data, std::size_t from, std::size_t size)
{
    std::size_t i = from;
    while (i < size && !IsLineBreak(data[i])) {
        ++i;
    }
    return i;
}

std::size_t FindGroupStartInStretch(const char* data, std::size_t from, std::size_t end)
{
    for (std::size_t i = from; i < end; ++i) {
        if (data[i] == 'g' && IsLineBreak(data[i - 1])) {
            return i;
        }
    }
    return kNotFound;
}

#endif

}  // namespace

void GroupLineScanner::Feed(std::string_view chunk)
{
    if (chunk.empty()) {
        return;
    }
    chunk_ = chunk;
    position_ = 0;
    chunkStartsLine_ = lastByteEndsLine_;
    lastByteEndsLine_ = IsLineBreak(chunk.back());
}

GroupName GroupLineScanner::NextGroupLine()
{
    const char* data = chunk_.data();
    const std::size_t size = chunk_.size();
    if (inGroupLine_) {
        const std::size_t end = FindLineBreak(data, position_, size);
        if (end > position_) {
            groupLine_.append(data + position_, end - position_);
        }
        position_ = end;
        if (end == size && !finished_) {
            return {};
        }
        inGroupLine_ = false;
        // The byte behind the "g" (normally a space) is not part of the name.
        return GroupName(
            std::string_view(groupLine_).substr(std::min<std::size_t>(groupLine_.size(), 1)));
    }

    std::size_t g = kNotFound;
    if (position_ == 0 && position_ < size) {
        if (data[0] == 'g' && chunkStartsLine_) {
            g = 0;
        } else {
            position_ = 1;
        }
    } else if (position_ + 2 < size && IsLineBreak(data[position_])) {
        // Behind the break that ended the last group line: where groups are dense, the
        // next line is often one too, and looking there first saves a search.
        const std::size_t next =
            position_ + (data[position_] == '\r' && data[position_ + 1] == '\n' ? 2 : 1);
        if (data[next] == 'g') {
            g = next;
        }
    }
    // Jump from one "g" to the next; only where a "g" starts no line is the stretch behind
    // it checked byte for byte.
    while (g == kNotFound && position_ < size) {
        const void* found = std::memchr(data + position_, 'g', size - position_);
        if (found == nullptr) {
            position_ = size;
            break;
        }
        const std::size_t candidate =
            static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (IsLineBreak(data[candidate - 1])) {
            g = candidate;
            break;
        }
        const std::size_t stretchEnd = std::min(size, candidate + 1 + kDenseStretch);
        g = FindGroupStartInStretch(data, candidate + 1, stretchEnd);
        position_ = stretchEnd;
    }
    if (g == kNotFound) {
        return {};
    }

    const std::size_t end = FindLineBreak(data, g + 1, size);
    position_ = end;
    if (end == size) {
        inGroupLine_ = true;
        groupLine_.assign(data + g + 1, end - g - 1);
        return {};
    }
    return GroupName(chunk_.substr(std::min(g + 2, end), end - std::min(g + 2, end)));
}

void GroupLineScanner::Finish()
{
    chunk_ = {};
    position_ = 0;
    finished_ = true;
}

}  // namespace kro
