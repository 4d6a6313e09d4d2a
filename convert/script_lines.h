#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <vector>

namespace kro {

// The lines of an import script, each without terminator, in order. A script can run to
// millions of short lines, so they share large blocks instead of owning a string each. A
// full block is kept and a new one started, so no line is ever copied again: a script of
// hundreds of megabytes never sits in memory twice while it grows.
class ScriptLines {
public:
    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const ScriptLines* lines, std::size_t index) : lines_(lines), index_(index)
        {
        }
        std::string_view operator*() const { return (*lines_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        const ScriptLines* lines_ = nullptr;
        std::size_t index_ = 0;
    };

    ScriptLines() = default;
    ScriptLines(std::initializer_list<std::string_view> lines);

    // Appends one line made of `pieces` joined with nothing between them.
    void Append(std::initializer_list<std::string_view> pieces);

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    std::string_view operator[](std::size_t index) const { return lines_[index]; }
    // All line bytes together, terminators not counted.
    std::size_t TextBytes() const { return textBytes_; }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const ScriptLines& other) const;

private:
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t lastBlockBytes_ = 0;       // the size of blocks_.back()
    std::size_t lastBlockFree_ = 0;        // how many of its bytes no line holds yet
    std::vector<std::string_view> lines_;  // into the blocks
    std::size_t textBytes_ = 0;
};

// Lets test frameworks show a script line by line.
void PrintTo(const ScriptLines& lines, std::ostream* out);

}  // namespace kro
