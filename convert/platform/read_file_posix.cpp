#include "read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kro::platform {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

private:
    int fd_;
};

// Like read(2), but retried when a signal interrupts it; -1 is a real error.
ssize_t ReadRetrying(int fd, char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

bool ReadFileInChunks(const std::string& path, std::size_t chunkSize,
                      const std::function<void(std::string_view chunk)>& onChunk)
{
    if (path.find('\0') != std::string::npos) {
        return false;  // the system call would see a different path
    }
    // Non-blocking so that a pipe with no writer cannot hang the open; regular files
    // ignore the flag.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    if (chunkSize == 0) {
        chunkSize = 1;
    }
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    for (;;) {
        const ssize_t got = ReadRetrying(file.get(), buffer.get(), chunkSize);
        if (got <= 0) {
            break;  // end of file, or a read error: what came so far is the content
        }
        onChunk(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
    return true;
}

}  // namespace kro::platform
