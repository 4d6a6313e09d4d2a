#include "group_line_scanner.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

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
[[gnu::always_inline]] inline std::uint64_t LineBreakMask(const char* bytes)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')),
                                        _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
    return static_cast<unsigned>(_mm_movemask_epi8(breaks));
}

// Where CR or LF stands among the 64 bytes at `bytes`, a bit per byte.
[[gnu::always_inline]] inline std::uint64_t LineBreaksIn64(const char* bytes)
{
    return LineBreakMask(bytes) | LineBreakMask(bytes + 16) << 16 |
           LineBreakMask(bytes + 32) << 32 | LineBreakMask(bytes + 48) << 48;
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

std::uint64_t LineBreaksIn64(const char* bytes)
{
    std::uint64_t breaks = 0;
    for (int i = 0; i < 64; ++i) {
        breaks |= std::uint64_t{IsLineBreak(bytes[i])} << i;
    }
    return breaks;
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

std::size_t GroupLineScanner::FindLineBreak(std::size_t from)
{
    const char* data = chunk_.data();
    const std::size_t size = chunk_.size();
    std::size_t blockStart = blockStart_;
    std::uint64_t blockBreaks = blockBreaks_;
    std::size_t found = size;
    for (;;) {
        // Unsigned: a `from` before the block (or no block at all) is far past its end.
        if (const std::size_t offset = from - blockStart; offset < 64) {
            if (const std::uint64_t ahead = blockBreaks >> offset; ahead != 0) {
                found = from + static_cast<std::size_t>(std::countr_zero(ahead));
                break;
            }
            from = blockStart + 64;
        }
        if (size - from < 64) {
            while (from < size && !IsLineBreak(data[from])) {
                ++from;
            }
            found = from;
            break;
        }
        blockStart = from;
        blockBreaks = LineBreaksIn64(data + from);
    }
    blockStart_ = blockStart;
    blockBreaks_ = blockBreaks;
    return found;
}

GroupLineScanner::~GroupLineScanner()
{
    std::free(name_);
}

GroupLineScanner::GroupLineScanner(GroupLineScanner&& other) noexcept
    : chunk_(other.chunk_),
      position_(other.position_),
      chunkStartsLine_(other.chunkStartsLine_),
      lastByteEndsLine_(other.lastByteEndsLine_),
      inGroupLine_(other.inGroupLine_),
      finished_(other.finished_),
      name_(std::exchange(other.name_, nullptr)),
      nameSize_(std::exchange(other.nameSize_, 0)),
      nameCapacity_(std::exchange(other.nameCapacity_, 0)),
      toSkip_(other.toSkip_),
      nameCut_(other.nameCut_),
      blockStart_(other.blockStart_),
      blockBreaks_(other.blockBreaks_)
{
}

void GroupLineScanner::HoldNamePart(std::size_t from, std::size_t to)
{
    const std::size_t skipped = std::min(toSkip_, to - from);
    toSkip_ -= skipped;
    from += skipped;
    if (nameCut_ || from == to) {
        return;
    }
    std::size_t size = to - from;
    if (const void* nul = std::memchr(chunk_.data() + from, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - (chunk_.data() + from)) + 1;
        nameCut_ = true;
    }
    if (size > nameCapacity_ - nameSize_) {
        // Doubling keeps the growth steps few; pages of the room not yet written take no memory.
        const std::size_t wanted = std::max(nameSize_ + size, 2 * nameCapacity_);
        void* grown = std::realloc(name_, wanted);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        name_ = static_cast<char*>(grown);
        nameCapacity_ = wanted;
    }
    std::memcpy(name_ + nameSize_, chunk_.data() + from, size);
    nameSize_ += size;
}

void GroupLineScanner::Feed(std::string_view chunk)
{
    if (chunk.empty()) {
        return;
    }
    chunk_ = chunk;
    position_ = 0;
    blockStart_ = kNoBlock;
    chunkStartsLine_ = lastByteEndsLine_;
    lastByteEndsLine_ = IsLineBreak(chunk.back());
}

GroupName GroupLineScanner::NextGroupLine()
{
    const char* data = chunk_.data();
    const std::size_t size = chunk_.size();
    if (inGroupLine_) {
        const std::size_t end = FindLineBreak(position_);
        HoldNamePart(position_, end);
        position_ = end;
        if (end == size && !finished_) {
            return {};
        }
        inGroupLine_ = false;
        // Never null, even for an empty name.
        return GroupName(std::string_view(name_ != nullptr ? name_ : "", nameSize_));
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

    const std::size_t end = FindLineBreak(g + 1);
    position_ = end;
    if (end == size) {
        inGroupLine_ = true;
        nameSize_ = 0;
        nameCut_ = false;
        toSkip_ = 1;  // the byte behind the "g" (normally a space) is not part of the name
        HoldNamePart(g + 1, end);
        return {};
    }
    return GroupName(chunk_.substr(std::min(g + 2, end), end - std::min(g + 2, end)));
}

void GroupLineScanner::Finish()
{
    chunk_ = {};
    position_ = 0;
    blockStart_ = kNoBlock;
    finished_ = true;
}

}  // namespace kro
