#include "link_policy_posix.h"

#include "model_path.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace kro::platform {
namespace {

constexpr int kMaxSymlinkHops = 40;  // as the kernel's own limit, so loops end

// The rule of the kernel's fs.protected_symlinks, applied whether or not it is switched on,
// because the save resolves links itself and the kernel never sees them.
bool MayFollow(const struct stat& link, const std::string& linkPath)
{
    struct stat folder { };
    if (::stat(FolderOf(linkPath, PathRules::Posix).c_str(), &folder) != 0) {
        return false;
    }
    const bool sharedFolder = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    errno = EACCES;  // what the kernel answers when its own rule refuses
    return !sharedFolder || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

}  // namespace

std::optional<std::string> FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat status { };
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        if (!MayFollow(status, current)) {
            return std::nullopt;  // errno as the kernel's rule would set it
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            errno = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        std::string next(target, static_cast<std::size_t>(length));
        current = next.starts_with('/') ? next : FolderOf(current, PathRules::Posix) + "/" + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

}  // namespace kro::platform
