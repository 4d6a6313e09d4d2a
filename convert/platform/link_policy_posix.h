#pragma once

#include <optional>
#include <string>

namespace kro::platform {

// The folder part of a path: "." for a bare name, "/" for an entry of the root.
std::string PosixFolderOf(const std::string& path);

// The file that `path` finally names once its symbolic links are followed, which need not
// exist yet. A link in a sticky folder that every account may write (like /tmp) is followed
// only when it belongs to the saver or to the folder's owner, as anyone could have planted it
// there. Nothing where a link may not be followed, cannot be read, or the chain does not end.
std::optional<std::string> FollowLinks(const std::string& path);

}  // namespace kro::platform
