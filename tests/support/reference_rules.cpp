/*
 * Splits a whole buffer into lines and picks the group names out of them, and separately cuts
 * names after their first NUL.
 */
#include "reference_rules.h"

namespace kro::test {

std::vector<std::string> ReferenceGroupNames(std::string_view content)
{
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < content.size()) {
        std::size_t end = position;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') {
            ++end;
        }
        lines.emplace_back(content.substr(position, end - position));
        position = end;
        if (position < content.size() && content[position] == '\r') {
            ++position;
        }
        // Also takes the LF of a CR LF pair, so "a\r\nb" gives two lines with no empty one between
        // them.
        if (position < content.size() && content[position] == '\n') {
            ++position;
        }
    }
    std::vector<std::string> names;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == 'g') {
            // Drops the g and the one character after it: "g hull" gives "hull", while "g" and "g
            // " each still add an empty name.
            names.push_back(lines[i].size() > 2 ? lines[i].substr(2) : std::string());
        }
    }
    return names;
}

std::string KeptOfName(std::string_view name)
{
    // A NUL at index 2 gives length 2 + 1; without one, npos + 0 keeps the whole name.
    return std::string(name.substr(0, name.find('\0') + (name.find('\0') != name.npos)));
}

std::vector<std::string> KeptOfNames(const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        kept.push_back(KeptOfName(name));
    }
    return kept;
}

}  // namespace kro::test
