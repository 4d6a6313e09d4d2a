// Preloaded into the fault tests (LD_PRELOAD) so that one chosen step of saving the script,
// or of reading a model, fails the way a real disk or file system would make it fail. Only
// the save's own file (its temporary file, or obj.cfg where it is written in place) and
// models opened for reading are touched: their descriptors are remembered from the moment
// they are opened, and every other call passes straight through to the C library.

// The fortified inline open() would clash with the definition here.
#undef _FORTIFY_SOURCE

#include "fault_plan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Plain atomics only: calls come from any thread, and Qt and the test runner keep writing
// while a fault is armed.
constexpr int kMaxTracked = 64;
std::atomic<int> tracked[kMaxTracked];  // temporary file descriptors + 1; 0 is a free slot
std::atomic<long> storedBytes{0};       // in all temporary files since arming

// The plan a process starts with and goes back to when disarmed: no fault, but for the one
// the environment plants (KRO_FAULT_PLANTED): a sync left out or made late, or "in-place",
// every temporary file refused as in a folder that takes none, so that the save writes
// obj.cfg where it is.
KroFaultPlan StartingPlan()
{
    const char* named = std::getenv("KRO_FAULT_PLANTED");
    const std::string_view planted = named != nullptr ? named : "";
    KroFaultPlan start;
    start.syncs = planted == "file-skipped"        ? kKroFileSyncSkipped
                  : planted == "folder-skipped"    ? kKroFolderSyncSkipped
                  : planted == "file-after-rename" ? kKroFileSyncAfterRename
                                                   : kKroSyncsAsMade;
    start.temporaryCreateError = planted == "in-place" ? EACCES : 0;
    return start;
}

std::mutex planMutex;
KroFaultPlan plan = StartingPlan();
std::atomic<int> calls[kKroFaultStepCount];
std::atomic<int> failed[kKroFaultStepCount];
std::string callLog;  // under planMutex

// Appends a call to the log when the plan asks for one.
void Log(const std::string& call)
{
    std::lock_guard lock(planMutex);
    if (plan.logCalls) {
        callLog += call;
        callLog += '\n';
    }
}

std::string Octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

std::string InodeOf(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 ? std::to_string(status.st_ino) : "?";
}

// "INODE MODE OWNER GROUP" of a file just made.
std::string NewFileOf(int fd)
{
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        return "?";
    }
    return std::to_string(status.st_ino) + " " + Octal(status.st_mode) + " " +
           std::to_string(status.st_uid) + " " + std::to_string(status.st_gid);
}

// "FOLDER NAME" of `path` as a call taking `folder` (a descriptor, or AT_FDCWD) sees it: the
// folder as its inode, so that absolute paths and names relative to a folder read the same.
std::string Place(int folder, const char* path)
{
    const std::string_view whole = path;
    const std::size_t slash = whole.rfind('/');
    const std::string parent =
        slash == std::string_view::npos ? "." : std::string(whole.substr(0, slash + 1));
    struct stat status { };
    if (::fstatat(folder, parent.c_str(), &status, 0) != 0) {
        return "? " + std::string(whole);
    }
    return std::to_string(status.st_ino) + " " +
           std::string(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
}

bool IsFolder(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsTracked(int fd)
{
    for (auto& slot : tracked) {
        if (slot.load() == fd + 1) {
            return true;
        }
    }
    return false;
}

void Track(int fd)
{
    for (auto& slot : tracked) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, fd + 1)) {
            return;
        }
    }
}

void Untrack(int fd)
{
    for (auto& slot : tracked) {
        int expected = fd + 1;
        slot.compare_exchange_strong(expected, 0);
    }
}

KroFaultPlan CurrentPlan()
{
    std::lock_guard lock(planMutex);
    return plan;
}

// Counts a call of `step` and says whether the plan makes this one fail.
bool CountAndDecide(KroFaultStep step)
{
    const int number = ++calls[step];
    const KroFaultPlan current = CurrentPlan();
    if (current.step != step || (current.nth != 0 && current.nth != number)) {
        return false;
    }
    ++failed[step];
    if (current.killBefore) {
        std::raise(SIGKILL);
    }
    return true;
}

bool IsTemporaryScriptName(const char* path)
{
    return path != nullptr && std::strstr(path, ".obj.cfg.") != nullptr;
}

// obj.cfg opened for writing without creating: the save writing it in place. While calls are
// logged, an open that may create it counts too, so that a save writing it in place any way
// at all shows in the log.
bool OpensScriptInPlace(const char* path, int flags)
{
    constexpr std::string_view kName = "obj.cfg";
    const std::string_view name = path != nullptr ? path : "";
    const bool mayCreate = (flags & O_CREAT) != 0;
    return (flags & O_ACCMODE) != O_RDONLY && (flags & O_EXCL) == 0 &&
           (!mayCreate || CurrentPlan().logCalls) && name.ends_with(kName) &&
           (name.size() == kName.size() || name[name.size() - kName.size() - 1] == '/');
}

bool CreatesExclusively(int flags)
{
    return (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
}

bool CreatesUnnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// Models opened for reading, as descriptors + 1; 0 is a free slot.
std::atomic<int> models[kMaxTracked];

bool IsModel(int fd)
{
    return std::any_of(std::begin(models), std::end(models),
                       [fd](const auto& slot) { return slot.load() == fd + 1; });
}

int TrackIfModel(const char* path, int flags, int fd)
{
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    if (fd < 0 || (flags & O_ACCMODE) != O_RDONLY || length < 4 ||
        std::strcmp(path + length - 4, ".obj") != 0) {
        return fd;
    }
    for (auto& slot : models) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, fd + 1)) {
            break;
        }
    }
    return fd;
}

void UntrackModel(int fd)
{
    for (auto& slot : models) {
        int expected = fd + 1;
        slot.compare_exchange_strong(expected, 0);
    }
}

// The shared path of all four open entry points. Every unnamed file counts as the save's:
// nothing else the tests run asks for one.
template <typename Open>
int OpenChecked(int folder, const char* path, int flags, Open open)
{
    const int refusal = CurrentPlan().temporaryCreateError;
    if (CreatesUnnamed(flags)) {
        if (CurrentPlan().noUnnamedFiles || refusal != 0) {
            ++calls[kKroFaultCreateUnnamed];
            errno = CurrentPlan().noUnnamedFiles ? EOPNOTSUPP : refusal;
            return -1;
        }
        if (CountAndDecide(kKroFaultCreateUnnamed)) {
            errno = CurrentPlan().error;
            return -1;
        }
    } else if ((flags & O_ACCMODE) == O_RDONLY && !CreatesExclusively(flags)) {
        return TrackIfModel(path, flags, open());
    } else if (OpensScriptInPlace(path, flags)) {
        if (CountAndDecide(kKroFaultOpenInPlace)) {
            errno = CurrentPlan().error;
            return -1;
        }
    } else if (!CreatesExclusively(flags) || !IsTemporaryScriptName(path)) {
        return open();
    } else if (refusal != 0) {
        ++calls[kKroFaultCreate];
        errno = refusal;
        return -1;
    } else if (CountAndDecide(kKroFaultCreate)) {
        errno = CurrentPlan().error;
        return -1;
    }
    struct stat before { };
    const bool existed = ::fstatat(folder, path, &before, 0) == 0;
    const int fd = open();
    if (fd >= 0) {
        Track(fd);
        if (CreatesUnnamed(flags)) {
            Log("tmpfile " + NewFileOf(fd));
        } else if ((flags & O_CREAT) != 0 && !existed) {
            Log("create " + NewFileOf(fd) + " " + Place(folder, path));
        } else if ((flags & O_TRUNC) != 0) {
            Log("truncate " + InodeOf(fd) + " 0");
        }
    }
    return fd;
}

mode_t ModeArgument(int flags, va_list arguments)
{
    // O_TMPFILE shares its bits with O_DIRECTORY, which takes no mode.
    const bool needsMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return needsMode ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
}

// What follows a rename the save made (`result` its outcome): the log, and the file's sync
// where the plan held it back until now.
int Renamed(int fromFolder, const char* from, int toFolder, const char* to, int result)
{
    if (result != 0) {
        return result;
    }
    Log("rename " + Place(fromFolder, from) + " " + Place(toFolder, to));
    if (IsTemporaryScriptName(from) && CurrentPlan().syncs == kKroFileSyncAfterRename) {
        static const auto realOpenat = Next<int (*)(int, const char*, int, ...)>("openat");
        static const auto realFsync = Next<int (*)(int)>("fsync");
        static const auto realClose = Next<int (*)(int)>("close");
        const int fd = realOpenat(toFolder, to, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && realFsync(fd) == 0) {
            Log("fsync " + InodeOf(fd));
        }
        if (fd >= 0) {
            realClose(fd);
        }
    }
    return result;
}

// What follows a removal (`result` its outcome): the log.
int Removed(int folder, const char* path, int result)
{
    if (result == 0) {
        Log("unlink " + Place(folder, path));
    }
    return result;
}

// What a write to the save's file stored, for the log.
void LogWrite(int fd, off_t offset, const char* bytes, ssize_t written)
{
    if (written > 0) {
        storedBytes += written;
        Log("write " + InodeOf(fd) + " " + std::to_string(offset) + " " + std::to_string(written) +
            "\n" + std::string(bytes, static_cast<size_t>(written)));
    }
}

// Whether the plan makes this write to the save's file fail, and its result then.
bool WriteFails(ssize_t& result)
{
    if (!CountAndDecide(kKroFaultWrite)) {
        return false;
    }
    const int error = CurrentPlan().error;
    result = error == 0 ? 0 : -1;
    errno = error == 0 ? errno : error;
    return true;
}

// The writes other than write(): a planned write failure holds for them too. `bytes` gives
// what was asked to be written.
template <typename Bytes, typename Write>
ssize_t WriteChecked(int fd, off_t offset, Bytes bytes, Write write)
{
    ssize_t refused = 0;
    if (!IsTracked(fd)) {
        return write();
    }
    if (WriteFails(refused)) {
        return refused;
    }
    const ssize_t written = write();
    LogWrite(fd, offset, bytes().data(), written);
    return written;
}

std::string Gathered(const iovec* pieces, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(static_cast<const char*>(pieces[i].iov_base), pieces[i].iov_len);
    }
    return bytes;
}

// fsync and fdatasync: the sync of the save's file, or of a folder.
int Sync(int fd, bool dataOnly, int (*real)(int))
{
    const KroSyncFault syncs = CurrentPlan().syncs;
    if (IsTracked(fd)) {
        if (CountAndDecide(kKroFaultSync)) {
            errno = CurrentPlan().error;
            return -1;
        }
        if (syncs == kKroFileSyncSkipped || syncs == kKroFileSyncAfterRename) {
            return 0;
        }
    } else if (IsFolder(fd)) {
        if (CountAndDecide(kKroFaultSyncFolder)) {
            errno = CurrentPlan().error;
            return -1;
        }
        if (syncs == kKroFolderSyncSkipped) {
            return 0;
        }
    }
    const int result = real(fd);
    if (result == 0 && (IsTracked(fd) || IsFolder(fd))) {
        Log((!IsTracked(fd) ? "fsyncdir " : dataOnly ? "fdatasync " : "fsync ") + InodeOf(fd));
    }
    return result;
}

}  // namespace

extern "C" {

void kro_fault_arm(const KroFaultPlan* next)
{
    std::lock_guard lock(planMutex);
    plan = *next;
    callLog.clear();
    storedBytes = 0;
    for (int step = 0; step < kKroFaultStepCount; ++step) {
        calls[step] = 0;
        failed[step] = 0;
    }
}

void kro_fault_disarm()
{
    // The counts stay, so a test can still ask what happened after the fault is lifted.
    std::lock_guard lock(planMutex);
    plan = StartingPlan();
}

unsigned long kro_fault_call_log(char* out, unsigned long capacity)
{
    std::lock_guard lock(planMutex);
    std::memcpy(out, callLog.data(), std::min<std::size_t>(capacity, callLog.size()));
    return callLog.size();
}

int kro_fault_calls(KroFaultStep step)
{
    return step >= 0 && step < kKroFaultStepCount ? calls[step].load() : -1;
}

int kro_fault_failed(KroFaultStep step)
{
    return step >= 0 && step < kKroFaultStepCount ? failed[step].load() : -1;
}

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return OpenChecked(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    return OpenChecked(AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });
}

int openat(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    return OpenChecked(folder, path, flags, [&] { return real(folder, path, flags, mode); });
}

int openat64(int folder, const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
    return OpenChecked(folder, path, flags, [&] { return real(folder, path, flags, mode); });
}

ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    ssize_t refused = 0;
    if (!IsTracked(fd)) {
        return real(fd, buffer, count);
    }
    if (WriteFails(refused)) {
        return refused;
    }
    const KroFaultPlan current = CurrentPlan();
    if (current.writeChunk > 0) {
        count = std::min(count, static_cast<size_t>(current.writeChunk));
    }
    if (current.diskSpace >= 0) {
        const long room = current.diskSpace - storedBytes.load();
        if (room <= 0 && count > 0) {
            errno = ENOSPC;
            return -1;
        }
        count = std::min(count, static_cast<size_t>(room));
    }
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t written = real(fd, buffer, count);
    LogWrite(fd, offset, static_cast<const char*>(buffer), written);
    return written;
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return WriteChecked(
        fd, offset, [&] { return std::string(static_cast<const char*>(buffer), count); },
        [&] { return real(fd, buffer, count, offset); });
}

ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset)
{
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    return WriteChecked(
        fd, offset, [&] { return std::string(static_cast<const char*>(buffer), count); },
        [&] { return real(fd, buffer, count, offset); });
}

ssize_t writev(int fd, const iovec* pieces, int count)
{
    static const auto real = Next<ssize_t (*)(int, const iovec*, int)>("writev");
    const off_t offset = IsTracked(fd) ? ::lseek(fd, 0, SEEK_CUR) : 0;
    return WriteChecked(
        fd, offset, [&] { return Gathered(pieces, count); },
        [&] { return real(fd, pieces, count); });
}

ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset)
{
    static const auto real = Next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
    return WriteChecked(
        fd, offset, [&] { return Gathered(pieces, count); },
        [&] { return real(fd, pieces, count, offset); });
}

int fsync(int fd)
{
    static const auto real = Next<int (*)(int)>("fsync");
    return Sync(fd, false, real);
}

int fdatasync(int fd)
{
    static const auto real = Next<int (*)(int)>("fdatasync");
    return Sync(fd, true, real);
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = Next<int (*)(int, mode_t)>("fchmod");
    const int result = real(fd, mode);
    if (result == 0 && IsTracked(fd)) {
        Log("chmod " + InodeOf(fd) + " " + Octal(mode));
    }
    return result;
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static const auto real = Next<int (*)(int, uid_t, gid_t)>("fchown");
    const int result = real(fd, owner, group);
    if (result == 0 && IsTracked(fd)) {
        Log("chown " + InodeOf(fd) + " " + std::to_string(owner) + " " + std::to_string(group));
    }
    return result;
}

int close(int fd)
{
    static const auto real = Next<int (*)(int)>("close");
    UntrackModel(fd);
    if (!IsTracked(fd)) {
        return real(fd);
    }
    // Forgotten before the real close, so a descriptor number handed out again elsewhere
    // is never mistaken for the temporary file.
    Untrack(fd);
    const bool fail = CountAndDecide(kKroFaultClose);
    const int result = real(fd);
    if (fail) {
        // As on Linux: the descriptor is gone even though the close reports a failure.
        errno = CurrentPlan().error;
        return -1;
    }
    return result;
}

int ftruncate(int fd, off_t length)
{
    static const auto real = Next<int (*)(int, off_t)>("ftruncate");
    if (IsTracked(fd) && CountAndDecide(kKroFaultTruncate)) {
        errno = CurrentPlan().error;
        return -1;
    }
    const int result = real(fd, length);
    if (result == 0 && IsTracked(fd)) {
        Log("truncate " + InodeOf(fd) + " " + std::to_string(length));
    }
    return result;
}

int ftruncate64(int fd, off64_t length)
{
    static const auto real = Next<int (*)(int, off64_t)>("ftruncate64");
    if (IsTracked(fd) && CountAndDecide(kKroFaultTruncate)) {
        errno = CurrentPlan().error;
        return -1;
    }
    const int result = real(fd, length);
    if (result == 0 && IsTracked(fd)) {
        Log("truncate " + InodeOf(fd) + " " + std::to_string(length));
    }
    return result;
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags)
{
    static const auto real = Next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (IsTracked(fd) && CountAndDecide(kKroFaultSetAttribute)) {
        errno = CurrentPlan().error;
        return -1;
    }
    const int result = real(fd, name, value, size, flags);
    if (result == 0 && IsTracked(fd)) {
        Log("setxattr " + InodeOf(fd) + " " + name + " " + std::to_string(size) + "\n" +
            std::string(static_cast<const char*>(value), size));
    }
    return result;
}

int fremovexattr(int fd, const char* name)
{
    static const auto real = Next<int (*)(int, const char*)>("fremovexattr");
    const int result = real(fd, name);
    if (result == 0 && IsTracked(fd)) {
        Log("removexattr " + InodeOf(fd) + " " + name);
    }
    return result;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (IsTemporaryScriptName(to) && CountAndDecide(kKroFaultLink)) {
        errno = CurrentPlan().error;
        return -1;
    }
    const int result = real(fromFolder, from, toFolder, to, flags);
    struct stat linked { };
    if (result == 0 && ::fstatat(fromFolder, from, &linked, flags & AT_EMPTY_PATH) == 0) {
        Log("link " + std::to_string(linked.st_ino) + " " + Place(toFolder, to));
    }
    return result;
}

int flock(int fd, int operation)
{
    static const auto real = Next<int (*)(int, int)>("flock");
    if (IsTracked(fd) && CountAndDecide(kKroFaultLock)) {
        errno = CurrentPlan().error;
        return -1;
    }
    return real(fd, operation);
}

int rename(const char* from, const char* to)
{
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    if (IsTemporaryScriptName(from) && CountAndDecide(kKroFaultRename)) {
        errno = CurrentPlan().error;
        return -1;
    }
    return Renamed(AT_FDCWD, from, AT_FDCWD, to, real(from, to));
}

int unlink(const char* path)
{
    static const auto real = Next<int (*)(const char*)>("unlink");
    if (IsTemporaryScriptName(path) && CurrentPlan().temporaryRemoveError != 0) {
        errno = CurrentPlan().temporaryRemoveError;
        return -1;
    }
    return Removed(AT_FDCWD, path, real(path));
}

int unlinkat(int folder, const char* path, int flags)
{
    static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
    if (IsTemporaryScriptName(path) && CurrentPlan().temporaryRemoveError != 0) {
        errno = CurrentPlan().temporaryRemoveError;
        return -1;
    }
    return Removed(folder, path, real(folder, path, flags));
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (IsTemporaryScriptName(from) && CountAndDecide(kKroFaultRename)) {
        errno = CurrentPlan().error;
        return -1;
    }
    return Renamed(fromFolder, from, toFolder, to, real(fromFolder, from, toFolder, to));
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    if (IsModel(fd) && CountAndDecide(kKroFaultRead)) {
        errno = CurrentPlan().error;
        return -1;
    }
    return real(fd, buffer, count);
}

}  // extern "C"
