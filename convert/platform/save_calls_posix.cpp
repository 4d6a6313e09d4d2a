#include "save_calls.h"

#include "link_policy_posix.h"
#include "model_path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kro::platform {
namespace {

int Descriptor(SystemFile file)
{
    return static_cast<int>(file);
}

std::string InFolder(const SaveTarget& target, const std::string& name)
{
    return target.folder + "/" + name;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder's own "no" to a new file: the saver may not add files there, though the owner
// may have made obj.cfg itself writable for it. Running out of space or inodes is not such
// a refusal: a write in place would then fail part way and tear the only copy.
Result CreateFailure(int error)
{
    if (error == EEXIST) {
        return Result::NameTaken;
    }
    return error == EACCES || error == EPERM || error == EROFS ? Result::FolderRefuses
                                                               : Result::Failed;
}

// Gives up a file just made; `path` is empty for one without a name.
void Abandon(int fd, const std::string& path)
{
    if (!path.empty()) {
        ::unlink(path.c_str());  // gone already if another save took it for a leftover
    }
    ::close(fd);
}

Result CreateUnnamed(const SaveTarget& target, mode_t mode, int& fd)
{
#ifdef O_TMPFILE
    fd = ::open(target.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        // Only a file system (or kernel) without unnamed files sends the save on to a named
        // one; any other refusal would refuse a named file just the same.
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return unsupported ? Result::Unsupported : CreateFailure(errno);
    }
    // Nobody else can hold the lock of a file that has no name yet; should the file system
    // keep no locks, the file's short-lived name goes unguarded.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return Result::Done;
#else
    static_cast<void>(target);
    static_cast<void>(mode);
    static_cast<void>(fd);
    return Result::Unsupported;
#endif
}

Result CreateNamed(const std::string& path, mode_t mode, int& fd)
{
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        return CreateFailure(errno);
    }
    // Between the create and the lock another save may have taken the file for a leftover:
    // it holds the lock or has removed the name, so this one is given up.
    struct stat status { };
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (busy || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
        Abandon(fd, path);
        return Result::NameTaken;
    }
    return Result::Done;
}

Result GiveName(int keeper, const std::string& path)
{
    const std::string handle = "/proc/self/fd/" + std::to_string(keeper);
    int linked = ::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (linked != 0 && errno == ENOENT) {
        // No /proc here: naming a descriptor directly needs a privilege (or a recent kernel),
        // so it is only the second choice.
        linked = ::linkat(keeper, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    }
#endif
    if (linked == 0) {
        return Result::Done;
    }
    return errno == EEXIST ? Result::NameTaken : Result::Failed;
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

std::optional<SaveTarget> CheckTarget(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;  // the system call would see a different path
    }
    std::optional<std::string> resolved = FollowLinks(path);
    if (!resolved) {
        return std::nullopt;
    }
    SaveTarget target{*resolved, FolderOf(*resolved, PathRules::Posix), std::nullopt};
    struct stat status { };
    if (::stat(target.path.c_str(), &status) != 0) {
        return errno == ENOENT ? std::optional(std::move(target)) : std::nullopt;
    }
    const bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (S_ISDIR(status.st_mode) || readOnly || ::access(target.path.c_str(), W_OK) != 0) {
        return std::nullopt;
    }
    target.existing =
        ExistingFile{status.st_mode, status.st_uid, status.st_gid, status.st_dev, status.st_ino};
    return target;
}

std::vector<std::string> FolderNames(const SaveTarget& target)
{
    std::vector<std::string> names;
    DIR* entries = ::opendir(target.folder.c_str());
    if (entries == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return names;
}

// A writer holds an exclusive lock on its temporary file for as long as it lives, so one
// that nobody holds was left by a save that died.
void RemoveUnlessHeld(const SaveTarget& target, const std::string& name)
{
    const std::string path = InFolder(target, name);
    struct stat named { };
    if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // A shared lock is enough to learn that no writer holds the file, and unlike an exclusive
    // one it needs no write access where locks are byte ranges (NFS). The name is checked
    // again once it is held: it must still be this file.
    struct stat held { };
    struct stat stillNamed { };
    if (::fstat(fd, &held) == 0 && SameFile(held, named) && ::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &stillNamed) == 0 && SameFile(stillNamed, held)) {
        ::unlink(path.c_str());
    }
    ::close(fd);
}

// Where the file system allows it the file has no name until it takes the target's place,
// so a writer that is killed leaves nothing behind; a named one is locked while it lives, so
// that a later save can tell a leftover from a file being written.
Result CreateTemporary(const SaveTarget& target, const std::string& name, NewFile& created)
{
    // A new file gets the ordinary mode (the umask applies); a replacement the old one's.
    const mode_t mode = target.existing ? S_IRUSR | S_IWUSR : 0666;
    const std::string path = name.empty() ? std::string() : InFolder(target, name);
    int fd = -1;
    const Result result =
        name.empty() ? CreateUnnamed(target, mode, fd) : CreateNamed(path, mode, fd);
    if (result != Result::Done) {
        return result;
    }
    // A second descriptor keeps the lock (and, for an unnamed file, the file itself) after the
    // written one is closed, until the file has taken the target's place.
    const int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (keeper < 0) {
        Abandon(fd, path);
        return Result::Failed;
    }
    created = NewFile{fd, keeper, name};
    return Result::Done;
}

bool KeepPermissions(const SaveTarget& target, const NewFile& created)
{
    if (!target.existing) {
        return true;
    }
    const ExistingFile& old = *target.existing;
    // Ownership can only be kept by a privileged saver; otherwise the saver owns the file.
    [[maybe_unused]] const bool ownerKept =
        ::fchown(Descriptor(created.file), old.owner, old.group) == 0;
    return ::fchmod(Descriptor(created.file), old.mode & 07777) == 0;
}

std::optional<std::size_t> Write(SystemFile file, std::string_view bytes)
{
    for (;;) {
        const ssize_t written = ::write(Descriptor(file), bytes.data(), bytes.size());
        if (written >= 0) {
            return static_cast<std::size_t>(written);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

bool Sync(SystemFile file)
{
    return ::fsync(Descriptor(file)) == 0;
}

bool Close(SystemFile file)
{
    return ::close(Descriptor(file)) == 0;
}

// An unnamed file is named for this instant only: rename() is what replaces a file in one
// step, and it takes names.
Result Replace(const SaveTarget& target, NewFile& created, const std::string& name)
{
    if (created.name.empty()) {
        const Result named = GiveName(Descriptor(created.keeper), InFolder(target, name));
        if (named != Result::Done) {
            return named;
        }
        created.name = name;
    }
    if (::rename(InFolder(target, created.name).c_str(), target.path.c_str()) != 0) {
        return Result::Failed;
    }
    created.name.clear();  // the file is the target's now and must not be removed
    SyncFolder(target.folder);
    return Result::Done;
}

void Remove(const SaveTarget& target, const std::string& name)
{
    ::unlink(InFolder(target, name).c_str());
}

// Whatever took the checked file's name since (a link, a pipe that would hang the open) is
// not opened: the open follows no link and must meet the very file checked.
std::optional<SystemFile> OpenInPlace(const SaveTarget& target)
{
    if (!target.existing || !S_ISREG(target.existing->mode)) {
        return std::nullopt;
    }
    const int fd =
        ::open(target.path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat opened { };
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != target.existing->device || opened.st_ino != target.existing->inode) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

bool Truncate(SystemFile file)
{
    return ::ftruncate(Descriptor(file), 0) == 0;
}

}  // namespace kro::platform
