/*
 * Moves the process into its own mount namespace, then mounts, remounts and unmounts file systems
 * there, and sets or clears a file's immutable flag. EnterPrivateMountNamespace has to run first,
 * as its outcome is kept in whyNoMounts, which CanMount and WhyCannotMount read. The mounting
 * methods return an empty string on success and a reason otherwise. A Mount remembers its folder
 * once something is mounted there, and its destructor unmounts that folder.
 */
#include "private_mounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace kro::test {
namespace {

// Empty means mounting is possible, so it starts filled and CanMount is false until the namespace
// is entered.
std::string whyNoMounts = "the private mount namespace was never entered";

// Reads errno, so call it straight after the failing call.
std::string Failed(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Runs a system tool quietly and returns its exit code (127: could not be run).
int RunTool(std::vector<std::string> arguments)
{
    // The pointers lead into the by-value strings, and execvp needs the closing null.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        return 127;
    }
    // A tool killed by signal 9 gives 128 + 9 = 137, as in a shell.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string EnterPrivateMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        whyNoMounts = Failed("cannot enter a private mount namespace (needs root)");
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        // The new namespace starts with copies of the mounts, and shared ones would still pass
        // later mounts back to the parent namespace.
        whyNoMounts = Failed("cannot make the mounts private");
    } else {
        whyNoMounts.clear();
    }
    return whyNoMounts;
}

bool CanMount()
{
    return whyNoMounts.empty();
}

const std::string& WhyCannotMount()
{
    return whyNoMounts;
}

Mount::~Mount()
{
    if (!folder_.empty()) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

std::string Mount::Tmpfs(const std::string& folder, const std::string& options)
{
    if (::mount("kro-faults", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        return Failed("cannot mount a tmpfs on " + folder);
    }
    folder_ = folder;
    return {};
}

std::string Mount::BindReadOnly(const std::string& folder)
{
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return Failed("cannot bind " + folder);
    }
    // Set before the remount, so the destructor removes the bind even if that step fails.
    folder_ = folder;
    // With MS_BIND a remount changes this mount point alone, not the whole file system beneath it.
    flags_ = MS_BIND;
    return RemountReadOnly();
}

std::string Mount::Ext2Image(const std::string& folder, const std::string& image)
{
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, 1 << 20) != 0) {
        // Taken before close, which could overwrite errno.
        const std::string failure = Failed("cannot make the image " + image);
        if (fd >= 0) {
            ::close(fd);
        }
        return failure;
    }
    ::close(fd);
    if (const int code = RunTool({"mke2fs", "-q", "-F", "-t", "ext2", image}); code != 0) {
        return "mke2fs failed with exit code " + std::to_string(code);
    }
    // The tool sets up (and, once unmounted, frees) the loop device itself.
    if (const int code = RunTool({"mount", "-o", "loop", image, folder}); code != 0) {
        return "mount -o loop failed with exit code " + std::to_string(code) +
               " (no loop devices here?)";
    }
    folder_ = folder;
    return {};
}

std::string Mount::RemountReadOnly()
{
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | flags_, nullptr) != 0) {
        return Failed("cannot remount " + folder_ + " read-only");
    }
    return {};
}

std::string Mount::RemountWritable()
{
    if (::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | flags_, nullptr) != 0) {
        return Failed("cannot remount " + folder_ + " writable");
    }
    return {};
}

int SetImmutable(const std::string& path, bool immutable)
{
    // Read-only, because an immutable file refuses to be opened for writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int attributes = 0;
    int error = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &attributes) != 0) {
        error = errno;
    } else {
        // Changes one bit and keeps the file's other attributes.
        attributes = immutable ? attributes | FS_IMMUTABLE_FL : attributes & ~FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &attributes) != 0) {
            error = errno;
        }
    }
    ::close(fd);
    return error;
}

}  // namespace kro::test
