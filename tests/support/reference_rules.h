#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kro::test {

// Straightforward whole-buffer statement of the line rules, to check the streaming scan
// against: split at CR LF, CR or LF, then take every line but the first that starts with g.
std::vector<std::string> ReferenceGroupNames(std::string_view content);

// What a script keeps of a group name: all of it up to and including its first NUL, where
// the editor text cuts the line. The scan need not hold more of a name.
std::string KeptOfName(std::string_view name);
std::vector<std::string> KeptOfNames(const std::vector<std::string>& names);

}  // namespace kro::test
