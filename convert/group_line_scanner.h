#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace kro {

// A group line's name (the line from its third byte on), or none.
using GroupName = std::optional<std::string_view>;

// Finds the group lines of a model whose bytes arrive in chunks of any size:
//
//     scanner.Feed(chunk);      // or, after the last chunk, scanner.Finish();
//     while (const GroupName name = scanner.NextGroupLine()) { ... }
//
// Lines end at CR LF, a lone CR or a lone LF. A group line is any line but the first
// whose first byte is "g". Every CR or LF byte belongs to a terminator, so a "g" starts
// a line after the first exactly when the byte before it is CR or LF (a "g" is never
// the LF half of a CR LF pair). That lets the scan look for that pair of bytes instead of
// visiting every line, and keeps only the current group line in memory.
//
// Of a group line that runs on past its chunk, the scanner holds only what a script keeps:
// the name up to and including its first NUL (the editor text cuts the line there, so the
// NUL must stay to say so), once, in a block of its own that grows in place; the rest of
// such a line is skipped as fast as any other line's bytes. Throws std::bad_alloc when
// there is no memory for the name.
class GroupLineScanner {
public:
    // The next chunk of the model. The previous one must be used up (NextGroupLine gave
    // nothing); `chunk` must stay valid until this one is.
    void Feed(std::string_view chunk);

    // No chunk follows: a last group line without a terminator counts too.
    void Finish();
    bool Finished() const { return finished_; }

    // The name of the next group line that ends in the current chunk (or at the end of
    // the model, after Finish), in file order. None when there is no more. The name is
    // valid until the next call. Of a name with a NUL, only the bytes up to and including
    // the first NUL are sure to be there, as they are all a script line keeps of it.
    GroupName NextGroupLine();

private:
    // Holds chunk_'s bytes [from, to) of the group line that runs on: what of them belongs
    // to the name, up to its first NUL.
    void HoldNamePart(std::size_t from, std::size_t to);

    std::string_view chunk_;
    std::size_t position_ = 0;       // where the scan of chunk_ goes on
    bool chunkStartsLine_ = false;   // the byte before chunk_ was CR or LF
    bool lastByteEndsLine_ = false;  // the last byte fed so far is CR or LF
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

}  // namespace kro
