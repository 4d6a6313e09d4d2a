#pragma once

#include "growing_array.h"

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <string_view>

namespace kro {

// The lines of an import script, each without terminator, in order. A script can run to
// millions of short lines, so they share one growing buffer instead of owning a string each.
class ScriptLines {
public:
    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;

        const_iterator() = default;
        const_iterator(const ScriptLines* lines, std::size_t index) : lines_(lines), index_(index) {}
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

    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.size() == 0; }
    std::string_view operator[](std::size_t index) const;
    // All line bytes together, terminators not counted.
    std::size_t TextBytes() const { return bytes_.size(); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    bool operator==(const ScriptLines& other) const;

private:
    GrowingArray<char> bytes_;
    GrowingArray<std::size_t> ends_;  // where each line ends in bytes_
};

// Lets test frameworks show a script line by line.
void PrintTo(const ScriptLines& lines, std::ostream* out);

}  // namespace kro
