#include "read_model_lines.h"

#include "failure.h"
#include "platform/read_file.h"
#include "system.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KRO_PORTABLE_SCAN)
#include <emmintrin.h>
#define KRO_SCAN_SSE2 1
#endif

namespace kro {
namespace {

class ModelFile final : public ModelChunks {
public:
    ModelFile(platform::ReadOnlyFile file, std::size_t chunkSize)
        : file_(std::move(file)),
          chunkSize_(std::max<std::size_t>(chunkSize, 1)),
          chunk_(std::make_unique_for_overwrite<char[]>(chunkSize_))
    {
    }

    std::optional<std::string_view> Next() override
    {
        const std::optional<std::size_t> got = file_.Read(chunk_.get(), chunkSize_);
        if (!got) {
            throw ReadFailure(LastSystemError());
        }
        if (*got == 0) {
            return std::nullopt;
        }
        return std::string_view(chunk_.get(), *got);
    }

private:
    platform::ReadOnlyFile file_;
    // At least 1, since a read of 0 bytes would look like the end of the file.
    std::size_t chunkSize_;
    std::unique_ptr<char[]> chunk_;
};

constexpr std::size_t kNotFound = std::string_view::npos;

// Once a "g" turns out to start no line, this many bytes behind it are checked at once
// for a line break followed by "g". Text-heavy lines can hold a "g" every few bytes, where
// a memchr call per "g" costs far more than a pass over the bytes.
constexpr std::size_t kDenseStretch = 4096;

bool IsLineBreak(char byte)
{
    return byte == '\r' || byte == '\n';
}

// The first CR or LF in `chunk` from `from` on, or the chunk's size. Two memchr calls, one
// for each byte, over windows that double from a group line's usual length: a short line
// costs two short calls, a long one no more than two passes over it, and a chunk without
// one of the two bytes is never searched to its end for each line.
std::size_t FindLineBreak(std::string_view chunk, std::size_t from)
{
    const char* data = chunk.data();
    const std::size_t size = chunk.size();
    for (std::size_t window = 64; from < size; from += window, window *= 2) {
        window = std::min(window, size - from);
        const void* lf = std::memchr(data + from, '\n', window);
        const std::size_t lfAt = lf != nullptr
                                     ? static_cast<std::size_t>(static_cast<const char*>(lf) - data)
                                     : from + window;
        if (const void* cr = std::memchr(data + from, '\r', lfAt - from)) {
            return static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        }
        if (lf != nullptr) {
            return lfAt;
        }
    }
    return size;
}

// First position p in [from, end) with data[p] == 'g' and data[p - 1] CR or LF, or
// kNotFound. Needs from >= 1.
std::size_t FindGroupStartInStretch(const char* data, std::size_t from, std::size_t end)
{
    std::size_t i = from;
#ifdef KRO_SCAN_SSE2
    // Sixteen bytes a step where SSE2 is at hand, so that text where "g" is dense is
    // checked at about the speed of reading it.
    const __m128i g = _mm_set1_epi8('g');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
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
#endif
    for (; i < end; ++i) {
        if (data[i] == 'g' && IsLineBreak(data[i - 1])) {
            return i;
        }
    }
    return kNotFound;
}

}  // namespace

ModelLines::ModelLines(std::unique_ptr<ModelChunks> chunks) : chunks_(std::move(chunks))
{
}

GroupName ModelLines::NextGroupLine()
{
    GroupName name = NextInChunk();
    while (!name && !finished_) {
        const std::optional<std::string_view> chunk = chunks_->Next();
        finished_ = !chunk;
        chunk_ = chunk.value_or(std::string_view());
        position_ = 0;
        if (!chunk_.empty()) {
            chunkStartsLine_ = lastByteEndsLine_;
            lastByteEndsLine_ = IsLineBreak(chunk_.back());
        }
        name = NextInChunk();
    }
    return name;
}

void ModelLines::HoldNamePart(std::size_t from, std::size_t to)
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
        void* grown = std::realloc(name_.get(), wanted);
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        name_.release();  // realloc has moved or kept it
        name_.reset(static_cast<char*>(grown));
        nameCapacity_ = wanted;
    }
    std::memcpy(name_.get() + nameSize_, chunk_.data() + from, size);
    nameSize_ += size;
}

GroupName ModelLines::NextInChunk()
{
    const char* data = chunk_.data();
    const std::size_t size = chunk_.size();
    if (inGroupLine_) {
        const std::size_t end = FindLineBreak(chunk_, position_);
        HoldNamePart(position_, end);
        position_ = end;
        if (end == size && !finished_) {
            return {};
        }
        inGroupLine_ = false;
        return std::string_view(name_.get(), nameSize_);
    }

    // Jump from one "g" to the next; only where a "g" starts no line is the stretch behind
    // it checked for a line start all at once.
    std::size_t g = kNotFound;
    while (g == kNotFound && position_ < size) {
        const void* found = std::memchr(data + position_, 'g', size - position_);
        if (found == nullptr) {
            position_ = size;
            break;
        }
        const std::size_t candidate =
            static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (candidate == 0 ? chunkStartsLine_ : IsLineBreak(data[candidate - 1])) {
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

    const std::size_t end = FindLineBreak(chunk_, g + 1);
    position_ = end;
    if (end == size) {
        inGroupLine_ = true;
        nameSize_ = 0;
        nameCut_ = false;
        toSkip_ = 1;  // the byte behind the "g" (normally a space) is not part of the name
        HoldNamePart(g + 1, end);
        return {};
    }
    return chunk_.substr(std::min(g + 2, end), end - std::min(g + 2, end));
}

ModelLines ReadModelLines(const std::string& modelPath, std::size_t chunkSize)
{
    std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(modelPath);
    if (!file) {
        throw OpenFailure(modelPath, LastSystemError());
    }
    return ModelLines(std::make_unique<ModelFile>(std::move(*file), chunkSize));
}

}  // namespace kro
