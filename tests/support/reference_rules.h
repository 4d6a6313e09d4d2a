#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kro::test {

// Straightforward whole-buffer statement of the line rules, to check the streaming scan
// against: split at CR LF, CR or LF, then take every line but the first that starts with g.
std::vector<std::string> ReferenceGroupNames(std::string_view content);

}  // namespace kro::test
