/*
 * Append copies a line's pieces to the end of the last block and records a view of them, through
 * which comparison and printing then read.
 */
#include "script_lines.h"

#include <algorithm>
#include <ostream>

namespace kro {

ScriptLines::ScriptLines(std::initializer_list<std::string_view> lines)
{
    for (std::string_view line : lines) {
        Append({line});
    }
}

void ScriptLines::Append(std::initializer_list<std::string_view> pieces)
{
    std::size_t lineBytes = 0;
    for (std::string_view piece : pieces) {
        lineBytes += piece.size();
    }
    // A line never spans two blocks, so the old block's rest stays unused. The empty check gives
    // even a first line of no bytes a block for back() below.
    if (blocks_.empty() || lineBytes > lastBlockFree_) {
        // Each block twice the last, up to a size whose unused end is no great loss.
        constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
        constexpr std::size_t kLargestBlock = std::size_t{64} << 20;
        // 64 KiB is followed by 128 KiB; a 100 MiB line gets exactly 100 MiB, and a short line
        // after it a 64 MiB block.
        const std::size_t blockBytes =
            std::max({lineBytes, kFirstBlock, std::min(2 * lastBlockBytes_, kLargestBlock)});
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockBytes));
        lastBlockBytes_ = blockBytes;
        lastBlockFree_ = blockBytes;
    }
    char* const line = blocks_.back().get() + (lastBlockBytes_ - lastBlockFree_);
    char* end = line;
    for (std::string_view piece : pieces) {
        end = std::copy(piece.begin(), piece.end(), end);
    }
    // Stays valid when blocks_ grows, which moves only the pointers.
    lines_.emplace_back(line, lineBytes);
    lastBlockFree_ -= lineBytes;
    textBytes_ += lineBytes;
}

bool ScriptLines::operator==(const ScriptLines& other) const
{
    // Sizes go first, as std::equal reads size() lines from `other` unchecked.
    return size() == other.size() && std::equal(begin(), end(), other.begin());
}

void PrintTo(const ScriptLines& lines, std::ostream* out)
{
    *out << "{";
    for (std::string_view line : lines) {
        *out << "\n  \"" << line << "\"";
    }
    *out << "\n}";
}

}  // namespace kro
