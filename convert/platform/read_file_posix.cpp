#include "read_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kro::platform {

std::optional<ReadOnlyFile> ReadOnlyFile::Open(const std::string& path)
{
    if (!SystemTakesWhole(path)) {
        return std::nullopt;
    }
    // Non-blocking so that a pipe with no writer cannot hang the open; regular files
    // ignore the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    ReadOnlyFile file(fd);
    struct stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : 0;  // the system refused no other
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (handle_ != kNoFile) {
        ::close(static_cast<int>(handle_));
    }
}

std::optional<std::size_t> ReadOnlyFile::Read(char* buffer, std::size_t size)
{
    ssize_t got;
    do {
        got = ::read(static_cast<int>(handle_), buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(got);
}

}  // namespace kro::platform
