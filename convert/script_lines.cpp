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
    for (std::string_view piece : pieces) {
        bytes_.Append(piece.data(), piece.size());
    }
    const std::size_t end = bytes_.size();
    ends_.Append(&end, 1);
}

std::string_view ScriptLines::operator[](std::size_t index) const
{
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return {bytes_.data() + begin, ends_[index] - begin};
}

bool ScriptLines::operator==(const ScriptLines& other) const
{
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
