#pragma once

#include <optional>
#include <string>

namespace kro::platform {

// The file that `path` finally names once its symbolic links are followed, which need not
// exist yet, by the save's link rule (replace_file.h). Nothing where a link may not be
// followed, cannot be read, or the chain does not end.
std::optional<std::string> FollowLinks(const std::string& path);

}  // namespace kro::platform
