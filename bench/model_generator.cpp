/*
 * Produces synthetic text models in the Wavefront OBJ style, with size, content, line endings and
 * number of group lines chosen by the caller. Both entry points at the end create one writer, put
 * a header line in its buffer, add further lines until the size or name length asked for is
 * reached, then close it. The line functions append straight to the writer's shared buffer and
 * must finish with EndLine, which counts the bytes and hands full buffers to the file. Content
 * comes from a seeded generator held by the writer, so equal arguments give equal files.
 */
#include "model_generator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace kro::bench {
namespace {

constexpr std::size_t kFlushAt = 8u << 20;
constexpr std::uint64_t kLongLine = 3u << 19;  // 1.5 MiB

// The state steps by a constant and wraps modulo 2^64, so a seed fixes the whole sequence. The
// order and number of draws therefore shape the output: one extra draw changes everything after
// it.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) { }
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The bound must not be zero, since it is the divisor.
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }

private:
    std::uint64_t state_;
};

// A line is put together in `line_` and ended by EndLine, which picks its terminator.
class ModelWriter {
public:
    // Binary mode keeps the C library from translating line ends, which would spoil both the
    // chosen terminators and the byte count.
    ModelWriter(const std::string& path, LineEnds lineEnds, std::uint64_t seed)
        : path_(path),
          file_(std::fopen(path.c_str(), "wb")),
          lineEnds_(lineEnds),
          random_(seed)
    {
        if (file_ == nullptr) {
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        }
        // EndLine leaves less than kFlushAt in the buffer, so this holds that remainder plus one
        // long line, with 64 bytes for its prefix, overshoot and terminator.
        buffer_.reserve(kFlushAt + kLongLine + 64);
    }
    // Closes the file when an exception skips Close. Text still in the buffer is not written then.
    ~ModelWriter()
    {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    ModelWriter(const ModelWriter&) = delete;
    ModelWriter& operator=(const ModelWriter&) = delete;

    // Leaves out the bytes of a line still being put together, until EndLine or FlushWithinLine
    // counts them.
    std::uint64_t written() const { return written_; }
    SplitMix64& random() { return random_; }
    std::string& buffer() { return buffer_; }

    void Number(std::uint64_t value)
    {
        // The largest 64-bit value, 18446744073709551615, has 20 digits. They come out lowest
        // first and are pushed in reverse; the do loop makes 0 print as one digit.
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0) {
            buffer_.push_back(digits[--count]);
        }
    }

    // A decimal with six fraction digits, like exporters write.
    void Decimal()
    {
        // One draw serves the sign, the whole part and the fraction, from different shifts.
        const std::uint64_t r = random_.Next();
        if ((r & 1) != 0) {
            buffer_.push_back('-');
        }
        Number((r >> 1) % 100);
        buffer_.push_back('.');
        const std::uint64_t fraction = (r >> 8) % 1000000;
        // Walking the scale down keeps leading zeros: a fraction of 42 gives 000042.
        for (std::uint64_t scale = 100000; scale != 0; scale /= 10) {
            buffer_.push_back(static_cast<char>('0' + fraction / scale % 10));
        }
    }

    void EndLine()
    {
        // The cast relies on the three concrete kinds having the values 0 to 2. Mixed also takes a
        // draw per line, so its text differs from that of the other kinds for the same seed.
        const LineEnds end =
            lineEnds_ == LineEnds::Mixed ? static_cast<LineEnds>(random_.Below(3)) : lineEnds_;
        if (end != LineEnds::Lf) {
            buffer_.push_back('\r');
        }
        if (end != LineEnds::Cr) {
            buffer_.push_back('\n');
        }
        written_ += buffer_.size() - lineStart_;
        lineStart_ = buffer_.size();
        if (buffer_.size() >= kFlushAt) {
            Flush();
        }
    }

    // Hands on what the line holds so far, so a line of any length takes little memory.
    void FlushWithinLine()
    {
        // Counting must come before Flush, which resets lineStart_; EndLine later adds just the
        // rest of the line.
        written_ += buffer_.size() - lineStart_;
        Flush();
    }

    void Close()
    {
        Flush();
        std::FILE* file = file_;
        // Cleared before fclose so that the destructor does not close the file a second time if
        // this throws.
        file_ = nullptr;
        if (std::fclose(file) != 0) {
            throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
        }
    }

private:
    void Flush()
    {
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
            throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
        }
        buffer_.clear();
        lineStart_ = 0;
    }

    std::string path_;
    std::FILE* file_;
    LineEnds lineEnds_;
    SplitMix64 random_;
    std::string buffer_;
    // Where the bytes not yet counted in written_ begin in buffer_.
    std::size_t lineStart_ = 0;
    std::uint64_t written_ = 0;
};

void GeometryLine(ModelWriter& out)
{
    std::string& line = out.buffer();
    // Of ten kinds, 0 to 2 give v, 3 and 4 vt with two numbers, 5 and 6 vn, and 7 to 9 a triangle.
    const std::uint64_t kind = out.random().Below(10);
    if (kind < 7) {
        const bool texture = kind == 3 || kind == 4;
        line.append(kind < 3 ? "v" : texture ? "vt" : "vn");
        for (int i = texture ? 2 : 3; i > 0; --i) {
            line.push_back(' ');
            out.Decimal();
        }
    } else {
        line.push_back('f');
        for (int corner = 0; corner < 3; ++corner) {
            const std::uint64_t r = out.random().Next();
            line.push_back(' ');
            out.Number(1 + r % 999999);
            line.push_back('/');
            out.Number(1 + (r >> 24) % 999999);
            line.push_back('/');
            out.Number(1 + (r >> 48) % 9999);
        }
    }
    out.EndLine();
}

void GDenseLine(ModelWriter& out)
{
    // Has no g, so that letter makes up about half of the text, from the low bit of each draw.
    static constexpr std::string_view kOthers = " abcdefhijklmnoprstu_.";
    std::string& line = out.buffer();
    line.append("# ");
    for (std::uint64_t length = 20 + out.random().Below(80); length > 0; --length) {
        const std::uint64_t r = out.random().Next();
        line.push_back((r & 1) != 0 ? 'g' : kOthers[(r >> 1) % kOthers.size()]);
    }
    out.EndLine();
}

// One polygon with a very large number of corners.
void LongLine(ModelWriter& out)
{
    std::string& line = out.buffer();
    // The buffer may already hold earlier lines, so the length is measured from here.
    const std::size_t start = line.size();
    line.push_back('f');
    while (line.size() - start < kLongLine) {
        line.push_back(' ');
        out.Number(1 + out.random().Below(9999999));
    }
    out.EndLine();
}

void GroupLine(ModelWriter& out, ModelText text, std::uint64_t index)
{
    static constexpr std::string_view kParts[] = {"_hull_plating_left", "_cockpit_glass_inner",
                                                  "_engine_nozzle_rear", "_landing_gear_strut"};
    std::string& line = out.buffer();
    line.append("g ").append(GroupName(index));
    if (text == ModelText::GroupEveryLine) {
        // Index 6 gives "g group_0000006_engine_nozzle_rear".
        line.append(kParts[index % 4]);
    } else if (text == ModelText::LongLines) {
        for (std::size_t start = line.size(); line.size() - start < kLongLine;) {
            line.append(kParts[out.random().Below(4)]);
        }
    }
    out.EndLine();
}

void TextLine(ModelWriter& out, ModelText text)
{
    switch (text) {
    case ModelText::Geometry:
        GeometryLine(out);
        break;
    case ModelText::GDense:
        GDenseLine(out);
        break;
    case ModelText::LongLines:
        LongLine(out);
        break;
    // Writes nothing, so WriteModel must handle this kind in its own loop: its filling loop would
    // never advance.
    case ModelText::GroupEveryLine:
        break;
    }
}

}  // namespace

std::string GroupName(std::uint64_t index)
{
    char name[32];
    // Seven digits is a minimum, so 42 gives group_0000042 and larger indexes grow; even 20 digits
    // fit in the array.
    std::snprintf(name, sizeof name, "group_%07llu", static_cast<unsigned long long>(index));
    return name;
}

// The size is a target: the last line may run past it, and every requested group line is written
// even when the target is already passed.
GeneratedModel WriteModel(const std::string& path, const ModelShape& shape, std::uint64_t seed)
{
    ModelWriter out(path, shape.lineEnds, seed);
    out.buffer().append("# generated model");
    out.EndLine();
    std::uint64_t groups = 0;
    if (shape.text == ModelText::GroupEveryLine) {
        while (out.written() < shape.bytes) {
            GroupLine(out, shape.text, groups++);
        }
    } else {
        // Group lines at the starts of equal shares of the file, text filling each share.
        const std::uint64_t shares = shape.groups == 0 ? 1 : shape.groups;
        for (std::uint64_t share = 0; share < shares; ++share) {
            if (shape.groups != 0) {
                GroupLine(out, shape.text, groups++);
            }
            // Multiplying before dividing keeps rounding from adding up, so the last share ends
            // exactly at shape.bytes. With 1000 bytes and 4 groups the ends are 250, 500, 750 and
            // 1000.
            const std::uint64_t end = shape.bytes * (share + 1) / shares;
            while (out.written() < end) {
                TextLine(out, shape.text);
            }
        }
    }
    out.Close();
    return {out.written(), groups};
}

GeneratedModel WriteLongNameModel(const std::string& path, std::uint64_t nameBytes, bool nulFirst,
                                  LineEnds lineEnds)
{
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // The seed matters just for mixed line ends, as the name itself takes no draws.
    ModelWriter out(path, lineEnds, 1);
    out.buffer().append("# generated model");
    out.EndLine();
    out.buffer().append("g ");
    std::uint64_t left = nameBytes;
    if (nulFirst && left != 0) {
        out.buffer().push_back('\0');
        // The NUL counts towards nameBytes; a length of zero leaves the name empty.
        --left;
    }
    while (left != 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFlushAt));
        for (std::size_t i = 0; i < piece; i += kLetters.size()) {
            // The last append is cut to fit: a piece of 60 bytes is the 52 letters, then abcdefgh.
            // Each piece starts again at a.
            out.buffer().append(kLetters.substr(0, std::min(kLetters.size(), piece - i)));
        }
        left -= piece;
        out.FlushWithinLine();
    }
    out.EndLine();
    out.Close();
    return {out.written(), 1};
}

}  // namespace kro::bench
