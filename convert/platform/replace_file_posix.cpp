#include "replace_file.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>

namespace kro::platform {
namespace {

constexpr int kMaxSymlinkHops = 40;  // as the kernel's own limit, so loops end
constexpr int kTemporaryNameTries = 100;
constexpr std::string_view kTemporaryPrefix = ".obj.cfg.";
constexpr std::string_view kTemporarySuffix = ".tmp";

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// In a folder that every account may write and that is sticky (like /tmp), anyone can
// plant a link, so only links of the saver or of the folder's owner are followed there:
// the rule of the kernel's fs.protected_symlinks, applied whether or not it is switched on,
// because the save resolves links itself and the kernel never sees them.
bool MayFollow(const struct stat& link, const std::string& linkPath)
{
    struct stat folder { };
    if (::stat(FolderOf(linkPath).c_str(), &folder) != 0) {
        return false;
    }
    const bool sharedFolder = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !sharedFolder || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Follows symbolic links to the file they finally name (which may not exist yet).
bool ResolveLinks(std::string& path)
{
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
        }
        if (!MayFollow(status, path)) {
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
            return false;
        }
        std::string next(target, static_cast<std::size_t>(length));
        path = next.starts_with('/') ? next : FolderOf(path) + "/" + next;
    }
    return false;
}

bool IsTemporaryName(std::string_view name)
{
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    if (name.empty()) {
        return false;
    }
    for (const char c : name) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A writer holds an exclusive lock on its temporary file for as long as it lives, so a
// temporary file that nobody holds was left by a save that died, and is removed here.
void RemoveLeftovers(const std::string& folder)
{
    DIR* entries = ::opendir(folder.c_str());
    if (entries == nullptr) {
        return;
    }
    const int folderFd = ::dirfd(entries);
    while (const dirent* entry = ::readdir(entries)) {
        struct stat named { };
        if (!IsTemporaryName(entry->d_name) ||
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode)) {
            continue;
        }
        const int fd = ::openat(folderFd, entry->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A shared lock is enough to learn that no writer holds the file, and unlike an
        // exclusive one it needs no write access where locks are byte ranges (NFS). The
        // name is checked again once it is held: it must still be this file.
        struct stat held { };
        struct stat stillNamed { };
        if (::fstat(fd, &held) == 0 && SameFile(held, named) &&
            ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
            ::fstatat(folderFd, entry->d_name, &stillNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(stillNamed, held)) {
            ::unlinkat(folderFd, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(entries);
}

// The folder's own "no" to a new file: the saver may not add files there, though the owner
// may have made obj.cfg itself writable for it. Running out of space or inodes is not such
// a refusal: a write in place would then fail part way and tear the only copy.
bool IsFolderRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The new content on its way to the target. Where the file system allows it the file has
// no name until the moment it takes the target's place, so a writer that is killed leaves
// nothing behind; elsewhere it has a hidden name from the start and is locked while it
// lives, so that a later save can tell a leftover from a file being written.
class TemporaryFile {
public:
    TemporaryFile(const std::string& folder, const struct stat* existing) : folder_(folder)
    {
        // A new file gets the ordinary mode (the umask applies); a replacement the old one's.
        const mode_t mode = existing != nullptr ? S_IRUSR | S_IWUSR : 0666;
        if (!Open(mode)) {
            return;
        }
        // A second descriptor keeps the lock (and, for an unnamed file, the file itself)
        // after the written one is closed, until the file has taken the target's place.
        holder_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (holder_ < 0) {
            Discard();
            return;
        }
        if (existing != nullptr) {
            // Ownership can only be kept by a privileged saver; otherwise the saver owns it.
            if (::fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
                errno = 0;
            }
            if (::fchmod(fd_, existing->st_mode & 07777) != 0) {
                Discard();
            }
        }
    }
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Whether the folder refused to take a new file at all.
    bool RefusedByFolder() const { return IsFolderRefusal(createError_); }

    // Closes the written descriptor and reports whether everything written reached the file.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    // Puts the file in the target's place; an unnamed file is named for this instant only.
    bool Rename(const std::string& target)
    {
        if (path_.empty() && !LinkUnnamed()) {
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();  // the file is the target's now and must not be removed
        return true;
    }

private:
    bool Open(mode_t mode)
    {
#ifdef O_TMPFILE
        fd_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        createError_ = fd_ < 0 ? errno : 0;
        if (fd_ >= 0) {
            // Nobody else can hold the lock of a file that has no name yet; should the file
            // system keep no locks, the file's short-lived name goes unguarded.
            ::flock(fd_, LOCK_EX | LOCK_NB);
            return true;
        }
        // Only a file system (or kernel) without unnamed files sends the save on to a named
        // one; any other refusal would refuse a named file just the same.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return false;
        }
#endif
        return OpenNamed(mode);
    }

    bool OpenNamed(mode_t mode)
    {
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            path_ = NewName();
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (fd_ < 0) {
                createError_ = errno;
                path_.clear();
                if (errno != EEXIST) {
                    return false;
                }
                continue;
            }
            // Between the create and the lock another save may have taken the file for a
            // leftover: it holds the lock or has removed the name, so this one is given up.
            struct stat status { };
            const bool busy = ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            if (!busy && ::fstat(fd_, &status) == 0 && status.st_nlink > 0) {
                return true;
            }
            Discard();
        }
        return false;
    }

    bool LinkUnnamed()
    {
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            const std::string name = NewName();
            const std::string handle = "/proc/self/fd/" + std::to_string(holder_);
            int linked =
                ::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
            if (linked != 0 && errno == ENOENT) {
                // No /proc here: naming a descriptor directly needs a privilege (or a recent
                // kernel), so it is only the second choice.
                linked = ::linkat(holder_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
            }
#endif
            if (linked == 0) {
                path_ = name;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
        }
        return false;
    }

    std::string NewName()
    {
        return folder_ + "/" + std::string(kTemporaryPrefix) +
               std::to_string(random_() % 1000000000000ULL) + std::string(kTemporarySuffix);
    }

    void Discard()
    {
        if (!path_.empty()) {
            ::unlink(path_.c_str());  // gone already if another save took it for a leftover
            path_.clear();
        }
        for (int* fd : {&fd_, &holder_}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    std::string folder_;
    std::mt19937_64 random_{std::random_device{}()};
    std::string path_;  // empty while the file has no name
    int fd_ = -1;
    int holder_ = -1;
    int createError_ = 0;  // why the last create failed
};

// Writes `bytes` over the regular file that was checked as `checked`, keeping its inode and
// with it mode, owner and links. Only for a folder that takes no new file: unlike the
// replacement this is not all or nothing, as a failure part way leaves the file torn.
ReplaceOutcome OverwriteInPlace(const std::string& target, const struct stat& checked,
                                std::string_view bytes)
{
    // Whatever took the checked file's name since (a link, a pipe that would hang the open)
    // is not written: the open follows no link and must meet the very file checked.
    const int fd =
        ::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return ReplaceOutcome::CannotCreate;
    }
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, checked)) {
        ::close(fd);
        return ReplaceOutcome::CannotCreate;
    }
    const bool stored = ::ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    return stored && closed ? ReplaceOutcome::Replaced : ReplaceOutcome::CannotWrite;
}

void SyncFolder(const std::string& folder)
{
    // Makes the rename itself durable; the content is already safe, so a failure here
    // (some file systems refuse to sync folders) changes nothing the user could act on.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

ReplaceOutcome ReplaceFile(const std::string& path, std::string_view bytes)
{
    if (path.find('\0') != std::string::npos) {
        return ReplaceOutcome::CannotCreate;  // the system call would see a different path
    }
    std::string target = path;
    if (!ResolveLinks(target)) {
        return ReplaceOutcome::CannotCreate;
    }

    struct stat existing { };
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists) {
        const bool readOnly = (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        if (S_ISDIR(existing.st_mode) || readOnly || ::access(target.c_str(), W_OK) != 0) {
            return ReplaceOutcome::CannotCreate;
        }
    } else if (errno != ENOENT) {
        return ReplaceOutcome::CannotCreate;
    }

    const std::string folder = FolderOf(target);
    RemoveLeftovers(folder);
    TemporaryFile temporary(folder, exists ? &existing : nullptr);
    if (!temporary.IsOpen()) {
        // A shared or system folder where only obj.cfg was made writable: the file is all
        // the saver may change, so it is written where it is, as any editor would.
        if (exists && S_ISREG(existing.st_mode) && temporary.RefusedByFolder()) {
            return OverwriteInPlace(target, existing, bytes);
        }
        return ReplaceOutcome::CannotCreate;
    }
    if (!WriteAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0 || !temporary.Close()) {
        return ReplaceOutcome::CannotWrite;
    }
    if (!temporary.Rename(target)) {
        return ReplaceOutcome::CannotCreate;
    }
    SyncFolder(folder);
    return ReplaceOutcome::Replaced;
}

}  // namespace kro::platform
