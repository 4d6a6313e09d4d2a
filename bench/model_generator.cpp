#include "model_generator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace kro::bench {
namespace {

constexpr std::string_view kHeader = "# convert_bench model";
constexpr std::string_view kGroupPrefix = "g group_";
// "vn 0.<digit> 0 1" plus CR LF is the longest of the shortest filler lines.
constexpr std::uint64_t kMinFiller = 12;
// "g group_" + 20 digits + CR LF.
constexpr std::uint64_t kMaxGroupLine = 8 + 20 + 2;
constexpr std::size_t kMaxRandomLine = 128;
// Big writes keep the generator well ahead of the disk; the slack covers the longest line.
constexpr std::size_t kWriteBuffer = 8u << 20;
constexpr std::size_t kWriteSlack = 1024;

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

char* PutUnsigned(char* out, std::uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        *out++ = digits[--count];
    }
    return out;
}

// A decimal with six fraction digits, like exporters write; `wholeRange` bounds the whole part.
char* PutDecimal(char* out, std::uint64_t random, bool mayBeNegative, std::uint64_t wholeRange)
{
    if (mayBeNegative && (random & 1) != 0) {
        *out++ = '-';
    }
    random >>= 1;
    out = PutUnsigned(out, random % wholeRange);
    random /= wholeRange;
    *out++ = '.';
    auto fraction = static_cast<std::uint32_t>(random % 1000000);
    for (int i = 5; i >= 0; --i) {
        out[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return out + 6;
}

char* PutLineEnd(char* out, LineEnd lineEnd)
{
    if (lineEnd == LineEnd::CrLf) {
        *out++ = '\r';
    }
    *out++ = '\n';
    return out;
}

char* PutText(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

class ModelWriter {
public:
    ModelWriter(const std::string& path, LineEnd lineEnd, std::uint64_t seed)
        : path_(path), lineEnd_(lineEnd), random_(seed),
          buffer_(std::make_unique_for_overwrite<char[]>(kWriteBuffer))
    {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        }
    }
    ~ModelWriter()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ModelWriter(const ModelWriter&) = delete;
    ModelWriter& operator=(const ModelWriter&) = delete;

    std::uint64_t written() const { return written_; }
    std::uint64_t lines() const { return lines_; }

    void Header() { Commit(PutLineEnd(PutText(Cursor(), kHeader), lineEnd_)); }

    void GroupLine(std::uint64_t index)
    {
        Commit(PutLineEnd(PutUnsigned(PutText(Cursor(), kGroupPrefix), index), lineEnd_));
    }

    // Fills the next `room` bytes (at least kMinFiller) with geometry lines exactly.
    void Geometry(std::uint64_t room)
    {
        char line[kMaxRandomLine];
        while (room > 0) {
            const auto length = static_cast<std::uint64_t>(RandomLine(line) - line);
            if (length == room || (length < room && room - length >= kMinFiller)) {
                Commit(PutText(Cursor(), std::string_view(line, length)));
                room -= length;
            } else {
                Filler(room);
                room = 0;
            }
        }
    }

    void Close()
    {
        Flush();
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throw std::runtime_error("cannot close " + path_ + ": " + std::strerror(errno));
        }
    }

private:
    char* Cursor() { return buffer_.get() + used_; }

    void Commit(char* end)
    {
        const auto length = static_cast<std::size_t>(end - Cursor());
        used_ += length;
        written_ += length;
        ++lines_;
        if (used_ > kWriteBuffer - kWriteSlack) {
            Flush();
        }
    }

    void Flush()
    {
        const char* data = buffer_.get();
        std::size_t left = used_;
        while (left > 0) {
            const ssize_t done = ::write(fd_, data, left);
            if (done < 0 && errno == EINTR) {
                continue;
            }
            if (done <= 0) {
                throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
            }
            data += done;
            left -= static_cast<std::size_t>(done);
        }
        used_ = 0;
    }

    char* RandomLine(char* out)
    {
        const std::uint64_t kind = random_.Next() % 100;
        if (kind < 30) {
            out = PutText(out, "v");
            for (int i = 0; i < 3; ++i) {
                *out++ = ' ';
                out = PutDecimal(out, random_.Next(), true, 100);
            }
        } else if (kind < 50) {
            out = PutText(out, "vt");
            for (int i = 0; i < 2; ++i) {
                *out++ = ' ';
                out = PutDecimal(out, random_.Next(), false, 1);
            }
        } else if (kind < 70) {
            out = PutText(out, "vn");
            for (int i = 0; i < 3; ++i) {
                *out++ = ' ';
                out = PutDecimal(out, random_.Next(), true, 1);
            }
        } else {
            out = PutText(out, "f");
            const int corners = (random_.Next() & 1) != 0 ? 4 : 3;
            for (int i = 0; i < corners; ++i) {
                const std::uint64_t r = random_.Next();
                *out++ = ' ';
                out = PutUnsigned(out, 1 + r % 9999999);
                *out++ = '/';
                out = PutUnsigned(out, 1 + (r >> 24) % 9999999);
                *out++ = '/';
                out = PutUnsigned(out, 1 + (r >> 48) % 65535);
            }
        }
        return PutLineEnd(out, lineEnd_);
    }

    // One line of exactly `length` bytes: the first coordinate takes the extra digits.
    void Filler(std::uint64_t length)
    {
        static constexpr std::string_view kHeads[] = {"v 0.", "vt 0.", "vn 0."};
        static constexpr std::string_view kTails[] = {" 0 0", " 0", " 0 1"};
        const std::size_t kind = random_.Next() % 3;
        const std::uint64_t lineEndLength = lineEnd_ == LineEnd::CrLf ? 2 : 1;
        std::uint64_t digits = length - kHeads[kind].size() - kTails[kind].size() - lineEndLength;
        char* out = PutText(Cursor(), kHeads[kind]);
        while (digits-- > 0) {
            *out++ = static_cast<char>('0' + random_.Next() % 10);
        }
        out = PutText(out, kTails[kind]);
        Commit(PutLineEnd(out, lineEnd_));
    }

    std::string path_;
    LineEnd lineEnd_;
    SplitMix64 random_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t lines_ = 0;
    int fd_ = -1;
};

std::uint64_t HeaderLength(LineEnd lineEnd)
{
    return kHeader.size() + (lineEnd == LineEnd::CrLf ? 2 : 1);
}

}  // namespace

std::string CheckModelShape(const ModelShape& shape)
{
    const std::uint64_t header = HeaderLength(shape.lineEnd);
    if (shape.bytes < header + kMaxGroupLine + kMinFiller) {
        return "the file must be at least " + std::to_string(header + kMaxGroupLine + kMinFiller) +
               " bytes";
    }
    const std::uint64_t body = shape.bytes - header;
    const std::uint64_t sections = shape.groups == 0 ? 1 : shape.groups;
    if (body / sections < kMaxGroupLine + kMinFiller) {
        return "too many groups for the size: each group needs at least " +
               std::to_string(kMaxGroupLine + kMinFiller) + " bytes";
    }
    if (sections > std::numeric_limits<std::uint64_t>::max() / body) {
        return "size times groups is too large";
    }
    return {};
}

std::string GroupName(std::uint64_t index)
{
    return "group_" + std::to_string(index);
}

GeneratedModel WriteModel(const std::string& path, const ModelShape& shape, std::uint64_t seed)
{
    if (const std::string problem = CheckModelShape(shape); !problem.empty()) {
        throw std::runtime_error(problem);
    }
    ModelWriter writer(path, shape.lineEnd, seed);
    writer.Header();
    const std::uint64_t header = writer.written();
    const std::uint64_t body = shape.bytes - header;
    const std::uint64_t sections = shape.groups == 0 ? 1 : shape.groups;
    for (std::uint64_t section = 0; section < sections; ++section) {
        // Cumulative boundaries keep every share within one byte of the others.
        const std::uint64_t end = header + (section + 1) * body / sections;
        if (shape.groups != 0) {
            writer.GroupLine(section);
        }
        writer.Geometry(end - writer.written());
    }
    writer.Close();
    if (writer.written() != shape.bytes) {
        throw std::runtime_error("generator wrote " + std::to_string(writer.written()) +
                                 " bytes instead of " + std::to_string(shape.bytes));
    }
    return {writer.lines()};
}

}  // namespace kro::bench
