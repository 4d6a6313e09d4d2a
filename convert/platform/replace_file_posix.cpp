#include "replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <random>

namespace kro::platform {
namespace {

constexpr int kMaxSymlinkHops = 40;  // as the kernel's own limit, so loops end
constexpr int kTemporaryNameTries = 100;

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they finally name (which may not exist yet).
bool ResolveLinks(std::string& path)
{
    for (int hop = 0; hop < kMaxSymlinkHops; ++hop) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;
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

class TemporaryFile {
public:
    // Creates an empty, exclusive temporary file in `folder`; check IsOpen().
    TemporaryFile(const std::string& folder, const struct stat* existing)
    {
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
            path_ = folder + "/.obj.cfg." + std::to_string(random() % 1000000000000ULL) + ".tmp";
            // A new file gets the ordinary mode (the umask applies); a replacement the old one's.
            const mode_t mode = existing != nullptr ? S_IRUSR | S_IWUSR : 0666;
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
            if (fd_ >= 0 || errno != EEXIST) {
                break;
            }
        }
        if (fd_ >= 0 && existing != nullptr) {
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
    const std::string& path() const { return path_; }

    // Closes the file and reports whether everything written reached it.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

    // From now on the file is the target's, so it must not be removed.
    void Keep() { path_.clear(); }

private:
    void Discard()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (!path_.empty()) {
            ::unlink(path_.c_str());
            path_.clear();
        }
    }

    std::string path_;
    int fd_ = -1;
};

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

    struct stat existing {};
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
    TemporaryFile temporary(folder, exists ? &existing : nullptr);
    if (!temporary.IsOpen()) {
        return ReplaceOutcome::CannotCreate;
    }
    if (!WriteAll(temporary.fd(), bytes) || ::fsync(temporary.fd()) != 0 || !temporary.Close()) {
        return ReplaceOutcome::CannotWrite;
    }
    if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
        return ReplaceOutcome::CannotCreate;
    }
    temporary.Keep();
    SyncFolder(folder);
    return ReplaceOutcome::Replaced;
}

}  // namespace kro::platform
