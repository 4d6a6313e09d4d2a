#include "save_calls.h"

#include "link_policy_posix.h"
#include "model_path.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace kro::platform {

// What a replacement keeps of the file it replaces, and what tells that file from another
// that takes its name later.
struct ExistingFile {
    mode_t mode;
    uid_t owner;
    gid_t group;
    dev_t device;
    ino_t inode;
};

// The target's folder, held open for the whole save. Every name the save uses is taken
// relative to it, so the save never makes a path longer than the one it was given, and the
// folder cannot be swapped for another part way.
class FolderHandle {
public:
    explicit FolderHandle(int descriptor = -1) : descriptor_(descriptor) { }
    FolderHandle(FolderHandle&& other) noexcept : descriptor_(other.descriptor_)
    {
        other.descriptor_ = -1;
    }
    FolderHandle& operator=(FolderHandle&&) = delete;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    ~FolderHandle();

    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

struct SaveTarget {
    std::string path;                      // the file that changes, links resolved
    FolderHandle folder;                   // the folder it is in, where the new file is made
    std::string name;                      // the file's name in it
    FolderHandle file;                     // the existing file as checked, held to the end
    std::optional<ExistingFile> existing;  // nothing while no file has that name
};

namespace {

// The POSIX ACL of a file, as the system keeps it beside the other extended attributes.
constexpr std::string_view kAclAttribute = "system.posix_acl_access";

int Descriptor(SystemFile file)
{
    return static_cast<int>(file);
}

bool SameFile(const struct stat& status, dev_t device, ino_t inode)
{
    return status.st_dev == device && status.st_ino == inode;
}

// Opens `name` in the folder only while it is still the regular file that was checked:
// whatever took its name since (a link, a pipe that would hang the open) is not opened, as
// the open follows no link and waits for no pipe. -1 otherwise.
int OpenSameFile(int folder, const std::string& name, int access, dev_t device, ino_t inode)
{
    const int fd =
        ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat opened { };
    // Another file in its place is a refusal of the save's own, which the system has no words for.
    errno = 0;
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !SameFile(opened, device, inode)) {
        ::close(fd);
        return -1;
    }
    return fd;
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

// Gives up a file just made; `name` is empty for one without a name. errno keeps saying why.
void Abandon(int folder, int fd, const std::string& name)
{
    const int error = errno;
    if (!name.empty()) {
        ::unlinkat(folder, name.c_str(), 0);  // gone already if another save took it for a leftover
    }
    ::close(fd);
    errno = error;
}

Result CreateUnnamed(int folder, mode_t mode, int& fd)
{
    fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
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
}

Result CreateNamed(int folder, const std::string& name, mode_t mode, int& fd)
{
    fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        return CreateFailure(errno);
    }
    // Between the create and the lock another save may have taken the file for a leftover:
    // it holds the lock or has removed the name, so this one is given up.
    struct stat status { };
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (busy || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
        Abandon(folder, fd, name);
        return Result::NameTaken;
    }
    return Result::Done;
}

Result GiveName(int keeper, int folder, const std::string& name)
{
    const std::string handle = "/proc/self/fd/" + std::to_string(keeper);
    int linked = ::linkat(AT_FDCWD, handle.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
        // No /proc here: naming a descriptor directly needs a privilege (or a recent kernel),
        // so it is only the second choice.
        linked = ::linkat(keeper, "", folder, name.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
        return Result::Done;
    }
    return errno == EEXIST ? Result::NameTaken : Result::Failed;
}

void SyncFolder(int folder)
{
    // Makes the rename itself durable; the content is already safe, so a failure here
    // (some file systems refuse to sync folders) changes nothing the user could act on.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The most bytes a file written by this process may hold (ulimit -f).
std::uint64_t FileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return limit.rlim_cur;
}

// A value the system sizes itself, read by `call(buffer, size)` as listxattr and getxattr
// take them; nothing where the call fails, with errno saying why.
template <typename Call>
std::optional<std::string> ReadSized(Call call)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = call(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) {
            return std::nullopt;
        }
        // It grew between the two calls: once more.
    }
    return std::nullopt;
}

// A path to the very file that was checked, whatever has its name now, to read its ACL and
// attributes by: a handle that only names a file cannot give them. Only where there is no
// /proc does the name tell again.
std::string CheckedFile(const SaveTarget& target)
{
    std::string held = "/proc/self/fd/" + std::to_string(target.file.Descriptor());
    return ::access(held.c_str(), F_OK) == 0 ? held : target.path;
}

std::optional<std::string> Attribute(const std::string& path, std::string_view name)
{
    const std::string key(name);
    return ReadSized([&](char* buffer, std::size_t size) {
        return ::getxattr(path.c_str(), key.c_str(), buffer, size);
    });
}

// An attribute that is not the saver's to read or set, or a file system that keeps none.
bool NotTheSaversAttribute(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == ENODATA;
}

// Gives `to` the extended attributes of the file at `path` but its ACL, leaving out those the
// saver may not read or set. False on any other failure.
bool CopyAttributes(const std::string& path, int to)
{
    const std::optional<std::string> names = ReadSized(
        [&](char* buffer, std::size_t size) { return ::listxattr(path.c_str(), buffer, size); });
    if (!names) {
        return NotTheSaversAttribute(errno);
    }
    for (std::size_t at = 0; at < names->size();) {
        const std::string name = names->c_str() + at;
        at += name.size() + 1;
        if (name == kAclAttribute) {
            continue;
        }
        const std::optional<std::string> value = Attribute(path, name);
        if (!value) {
            if (NotTheSaversAttribute(errno)) {
                continue;
            }
            return false;
        }
        if (::fsetxattr(to, name.c_str(), value->data(), value->size(), 0) != 0 &&
            !NotTheSaversAttribute(errno)) {
            return false;
        }
    }
    return true;
}

// Gives the owning group's entry of an ACL no more than others have, and says whether the ACL
// has a mask, which the mode's group bits then stand for. As the system stores it: 4 bytes of
// header, then 8 an entry (tag, permissions, account; little-endian, and every tag fits its
// low byte), in the order of their tags, others' last.
bool NarrowGroupEntry(std::string& acl)
{
    constexpr char kGroupObj = 0x04, kMask = 0x10;
    bool masked = false;
    for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
        if (acl[at] == kGroupObj) {
            acl[at + 2] = static_cast<char>(acl[at + 2] & acl[acl.size() - 6]);
        }
        masked = masked || acl[at] == kMask;
    }
    return masked;
}

// Gives `to` the ACL of the file at `path`, or none where that has none: an ACL the folder
// gave the new file by default would open it to accounts the old one was closed to. A group
// that is not kept gives way to the saver's, which gets no more than others have: the ACL's
// entry for the owning group is narrowed, or where no mask stands for it, the group bits of
// `mode`.
bool CopyAcl(const std::string& path, int to, bool groupKept, mode_t& mode)
{
    std::optional<std::string> acl = Attribute(path, kAclAttribute);
    if (!acl && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    if (!groupKept) {
        const bool masked = acl && NarrowGroupEntry(*acl);
        if (!masked) {
            mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
        }
    }
    if (!acl) {
        return ::fremovexattr(to, kAclAttribute.data()) == 0 || errno == ENODATA ||
               errno == ENOTSUP;
    }
    return ::fsetxattr(to, kAclAttribute.data(), acl->data(), acl->size(), 0) == 0;
}

}  // namespace

FolderHandle::~FolderHandle()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// errno says why the save may not replace it: the system's words, or for a rule of the save's
// own those the system uses for that rule, or 0 where it has none.
static std::optional<SaveTarget> Checked(const std::string& path)
{
    errno = 0;
    if (!SystemTakesWhole(path)) {
        return std::nullopt;
    }
    std::optional<std::string> resolved = FollowLinks(path);
    if (!resolved) {
        return std::nullopt;
    }
    std::string name = resolved->substr(FolderPartLength(*resolved, PathRules::Posix));
    if (name.empty() || name == "." || name == "..") {
        errno = 0;
        return std::nullopt;
    }
    // A handle that only names the folder: it needs no permission to read the folder.
    FolderHandle folder(
        ::open(FolderOf(*resolved, PathRules::Posix).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Descriptor() < 0) {
        return std::nullopt;
    }
    // Held for the whole save, so that what the new file keeps of the old one comes from the
    // file checked here, whatever takes its name meanwhile. A handle that only names the file
    // opens no device, waits for no pipe and follows no link.
    FolderHandle file(::openat(folder.Descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    SaveTarget target{std::move(*resolved), std::move(folder), std::move(name), std::move(file),
                      std::nullopt};
    const int checked = target.file.Descriptor();
    struct stat status { };
    if (checked < 0 || ::fstat(checked, &status) != 0) {
        return checked < 0 && error == ENOENT ? std::optional(std::move(target)) : std::nullopt;
    }
    // Only a regular file is replaced: a pipe, device or socket in its place would become
    // one, and a folder could not.
    const bool readOnly = (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    errno = S_ISDIR(status.st_mode) ? EISDIR : S_ISREG(status.st_mode) ? EACCES : 0;
    if (!S_ISREG(status.st_mode) || readOnly ||
        ::faccessat(checked, "", W_OK, AT_EMPTY_PATH) != 0) {
        return std::nullopt;
    }
    target.existing =
        ExistingFile{status.st_mode, status.st_uid, status.st_gid, status.st_dev, status.st_ino};
    return target;
}

CheckedTarget CheckTarget(const std::string& path)
{
    std::optional<SaveTarget> target = Checked(path);
    return target ? std::make_shared<SaveTarget>(std::move(*target)) : nullptr;
}

std::vector<std::string> FolderNames(const SaveTarget& target)
{
    std::vector<std::string> names;
    const int fd = ::openat(target.folder.Descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return names;
    }
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(entries)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    return names;
}

// A writer holds an exclusive lock on its temporary file for as long as it lives, so one
// that nobody holds was left by a save that died. Only the saver's own are removed: a file
// of another account's that merely bears the name is not the saver's to judge.
void RemoveUnlessHeld(const SaveTarget& target, const std::string& name)
{
    const int folder = target.folder.Descriptor();
    struct stat named { };
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) {
        return;
    }
    const int fd = OpenSameFile(folder, name, O_RDONLY, named.st_dev, named.st_ino);
    if (fd < 0) {
        return;
    }
    // A shared lock is enough to learn that no writer holds the file, and unlike an exclusive
    // one it needs no write access where locks are byte ranges (NFS). The name is checked
    // again once it is held: it must still be this file.
    struct stat stillNamed { };
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0 &&
        ::fstatat(folder, name.c_str(), &stillNamed, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(stillNamed, named.st_dev, named.st_ino)) {
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::close(fd);
}

// Where the file system allows it the file has no name until it takes the target's place,
// so a writer that is killed leaves nothing behind; a named one is locked while it lives, so
// that a later save can tell a leftover from a file being written.
Result CreateTemporary(const SaveTarget& target, const std::string& name, NewFile& created)
{
    // A new file gets the ordinary mode (the umask applies); a replacement is the saver's
    // alone until it has the old one's.
    const mode_t mode = target.existing ? S_IRUSR | S_IWUSR : 0666;
    const int folder = target.folder.Descriptor();
    int fd = -1;
    const Result result =
        name.empty() ? CreateUnnamed(folder, mode, fd) : CreateNamed(folder, name, mode, fd);
    if (result != Result::Done) {
        return result;
    }
    // A second descriptor keeps the lock (and, for an unnamed file, the file itself) after the
    // written one is closed, until the file has taken the target's place.
    const int keeper = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (keeper < 0) {
        Abandon(folder, fd, name);
        return Result::Failed;
    }
    created = NewFile{fd, keeper, name};
    return Result::Done;
}

// In this order: a change of owner takes the attributes that grant privileges away, an ACL
// needs the owner settled, and the mode goes last, as setting an ACL may change it.
bool KeepPermissions(const SaveTarget& target, const NewFile& created)
{
    if (!target.existing) {
        return true;
    }
    const ExistingFile& old = *target.existing;
    const int fd = Descriptor(created.file);
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    // Each where the saver may give it: the owner only a privileged saver, the group one that
    // belongs to it. Otherwise the file stays the saver's, or its group the saver's.
    const bool ownerKept = status.st_uid == old.owner || ::fchown(fd, old.owner, -1) == 0;
    const bool groupKept = status.st_gid == old.group || ::fchown(fd, -1, old.group) == 0;
    mode_t mode = old.mode & 07777;
    const std::string checked = CheckedFile(target);
    if (!CopyAttributes(checked, fd) || !CopyAcl(checked, fd, groupKept, mode)) {
        return false;
    }
    // Set-user-ID and set-group-ID mean the owner and the group they came with, as a change
    // of owner drops them.
    if (!ownerKept) {
        mode &= ~S_ISUID;
    }
    if (!groupKept) {
        mode &= ~S_ISGID;
    }
    return ::fchmod(fd, mode) == 0;
}

std::optional<std::size_t> Write(SystemFile file, std::string_view bytes)
{
    const off_t at = ::lseek(Descriptor(file), 0, SEEK_CUR);
    const std::uint64_t limit = FileSizeLimit();
    if (at < 0 || static_cast<std::uint64_t>(at) > limit ||
        bytes.size() > limit - static_cast<std::uint64_t>(at)) {
        errno = at < 0 ? errno : EFBIG;  // what the write would say, were the signal ignored
        return std::nullopt;
    }
    errno = 0;  // a write that stores nothing gives no reason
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
    const int folder = target.folder.Descriptor();
    if (created.name.empty()) {
        const Result named = GiveName(Descriptor(created.keeper), folder, name);
        if (named != Result::Done) {
            return named;
        }
        created.name = name;
    }
    if (::renameat(folder, created.name.c_str(), folder, target.name.c_str()) != 0) {
        return Result::Failed;
    }
    created.name.clear();  // the file is the target's now and must not be removed
    SyncFolder(folder);
    return Result::Done;
}

void Remove(const SaveTarget& target, const std::string& name)
{
    ::unlinkat(target.folder.Descriptor(), name.c_str(), 0);
}

std::optional<SystemFile> OpenInPlace(const SaveTarget& target)
{
    if (!target.existing) {
        return std::nullopt;  // errno still says why the folder took no new file
    }
    const int fd = OpenSameFile(target.folder.Descriptor(), target.name, O_WRONLY,
                                target.existing->device, target.existing->inode);
    return fd < 0 ? std::nullopt : std::optional<SystemFile>(fd);
}

bool RoomFor(SystemFile file, std::uint64_t bytes)
{
    const int fd = Descriptor(file);
    struct stat status { };
    errno = EFBIG;  // the system's words for each refusal here, where no call gives its own
    if (bytes > FileSizeLimit() || ::fstat(fd, &status) != 0) {
        return false;
    }
    const std::uint64_t held = static_cast<std::uint64_t>(status.st_blocks) * 512;
    if (bytes <= held) {
        return true;  // what the old content frees is room enough
    }
    // Asked of the disk, not reserved in the file: a reservation that fails part way cannot be
    // given back without changing the file's times, which a refused save must leave alone.
    struct statvfs disk { };
    if (::fstatvfs(fd, &disk) != 0) {
        return false;
    }
    const std::uint64_t blocks = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
    errno = ENOSPC;
    return bytes - held <= blocks * disk.f_frsize;
}

bool Truncate(SystemFile file)
{
    return ::ftruncate(Descriptor(file), 0) == 0;
}

void KeepModeInPlace(const SaveTarget& target, SystemFile file)
{
    const mode_t mode = target.existing->mode & 07777;
    struct stat status { };
    if (::fstat(Descriptor(file), &status) == 0 && (status.st_mode & 07777) != mode) {
        // Only the owner (or a privileged saver) may; for any other the system's rule stands.
        ::fchmod(Descriptor(file), mode);
    }
}

}  // namespace kro::platform
