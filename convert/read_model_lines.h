#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kro {

// Large enough that the scan runs at full speed, small enough to keep memory flat.
inline constexpr std::size_t kModelChunkSize = 1 << 20;

// Where a model's bytes come from, a chunk at a time: the model file, or memory in tests.
class ModelChunks {
public:
    virtual ~ModelChunks() = default;

    // The next chunk, valid until the next call; nothing at the end of the model. Throws
    // the read failure when reading fails.
    virtual std::optional<std::string_view> Next() = 0;
};

// A group line's name (the line from its third byte on), or none.
using GroupName = std::optional<std::string_view>;

// The lines of a model as they are read, of which only the group lines are ever wanted:
// no more than one chunk and the current group line's name are held at any time.
//
// Lines end at CR LF, a lone CR or a lone LF. A group line is any line but the first
// whose first byte is "g". Every CR or LF byte belongs to a terminator, so a "g" starts
// a line after the first exactly when the byte before it is CR or LF (a "g" is never
// the LF half of a CR LF pair). That lets the scan look for that pair of bytes instead of
// visiting every line.
//
// Of a group line that runs on past its chunk, only what a script keeps is held: the name
// up to and including its first NUL (the editor text cuts the line there, so the NUL must
// stay to say so), once, in a block of its own that grows in place; the rest of such a
// line is skipped as fast as any other line's bytes. Throws std::bad_alloc when there is
// no memory for the name.
class ModelLines {
public:
    explicit ModelLines(std::unique_ptr<ModelChunks> chunks);

    // The name of the next group line, reading on as far as it takes; none at the end of
    // the model. Valid until the next call. Of a name with a NUL, only the bytes up to and
    // including the first NUL are sure to be there, as they are all a script line keeps.
    GroupName NextGroupLine();

private:
    // The next group line that ends in chunk_ (or, once the chunks are done, at the end).
    GroupName NextInChunk();
    // Holds chunk_'s bytes [from, to) of the group line that runs on: what of them belongs
    // to the name, up to its first NUL.
    void HoldNamePart(std::size_t from, std::size_t to);

    std::unique_ptr<ModelChunks> chunks_;
    std::string_view chunk_;
    std::size_t position_ = 0;       // where the scan of chunk_ goes on
    bool chunkStartsLine_ = false;   // the byte before chunk_ was CR or LF
    bool lastByteEndsLine_ = false;  // the last byte read so far is CR or LF
    bool inGroupLine_ = false;       // a group line runs on past the end of chunk_
    bool finished_ = false;          // no chunk follows chunk_
    struct Free {
        void operator()(char* block) const { std::free(block); }
    };
    // That group line's name so far, in a block grown with realloc: for a large block the
    // C library moves pages rather than bytes, so the name is never there twice.
    std::unique_ptr<char, Free> name_;
    std::size_t nameSize_ = 0;
    std::size_t nameCapacity_ = 0;
    std::size_t toSkip_ = 0;  // bytes behind the "g" still to come before the name
    bool nameCut_ = false;    // the name holds its NUL: the rest is not wanted
};

// Opens the model at `modelPath` for reading in chunks of `chunkSize` bytes: kModelChunkSize
// for a load, any other size to put the chunks' edges elsewhere. Throws the open failure when
// it cannot be opened.
ModelLines ReadModelLines(const std::string& modelPath, std::size_t chunkSize);

}  // namespace kro
