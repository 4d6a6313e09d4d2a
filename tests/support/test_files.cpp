/*
 * Makes and inspects real files for the tests. TempFolder gives a test its own folder and takes it
 * away at the end; WriteBytes and ReadBytes move whole contents without translating line ends.
 * DescribeTree turns a folder into sorted text, so that a test can compare it before and after an
 * action. The remaining helpers deal with unnamed files and extended attributes, and AclValue
 * builds the bytes that SetAttribute can store as an ACL.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace kro::test {

TempFolder::TempFolder()
{
#ifdef _WIN32
    // No mkdtemp here; create_directory fails on a name that is taken, so retrying is safe.
    std::mt19937_64 random(std::random_device{}());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        const auto candidate =
            std::filesystem::temp_directory_path() / ("kro-test-" + std::to_string(random()));
        // False means the name was already taken, so another is drawn; other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
        }
    }
    if (path_.empty()) {
        throw std::runtime_error("cannot make a temporary folder");
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "kro-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable string
    // and holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
#endif
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // A test may leave the folder without write permission, and an ordinary user could not then
    // empty it.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> OtherEntries(const std::filesystem::path& folder,
                                      const std::vector<std::string>& expected)
{
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            others.push_back(name);
        }
    }
    return others;
}

#ifndef _WIN32
namespace {

void DescribeEntries(const std::filesystem::path& folder, const std::filesystem::path& top,
                     std::set<std::string>& lines)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status { };
        // lstat looks at the link itself, so a link to a folder is not entered and a dangling one
        // is still described.
        if (::lstat(entry.path().c_str(), &status) != 0) {
            throw std::runtime_error("cannot look at " + entry.path().string());
        }
        std::string line = entry.path().lexically_relative(top).string();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        line += std::string(" mode ") + mode + " owner " + std::to_string(status.st_uid);
        if (S_ISLNK(status.st_mode)) {
            line += " link to " + std::filesystem::read_symlink(entry.path()).string();
        } else if (S_ISDIR(status.st_mode)) {
            line += " folder";
            // Adds the folder's content to the same set; paths stay relative to the top, so the
            // same tree elsewhere gives the same lines.
            DescribeEntries(entry.path(), top, lines);
        } else if (S_ISREG(status.st_mode)) {
            line += " file \"" + ReadBytes(entry.path().string()) + "\"";
        } else {
            // Never read: a named pipe would block, a device might never end.
            line += " special file";
        }
        lines.insert(line);
    }
}

}  // namespace

std::string DescribeTree(const std::filesystem::path& folder)
{
    std::set<std::string> lines;  // sorted, so the order of the folder listing does not matter
    DescribeEntries(folder, folder, lines);
    std::string description;
    for (const std::string& line : lines) {
        description += line + "\n";
    }
    return description;
}

bool CanCreateUnnamedFiles(const std::filesystem::path& folder)
{
    // O_TMPFILE takes a folder and makes a file with no name in it, which is gone once closed.
    // Every failure to open counts as no, whatever its cause.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

std::optional<std::string> Attribute(const std::string& path, const std::string& name)
{
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0) {
        return std::nullopt;
    }
    // Cut to the size read: an attribute that is there but empty gives an empty string, not
    // nothing.
    value.resize(static_cast<std::size_t>(size));
    return value;
}

void SetAttribute(const std::string& path, const std::string& name, std::string_view value)
{
    if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
        throw std::runtime_error("cannot set " + name + " on " + path);
    }
}

std::string AclValue(const std::vector<AclEntry>& entries)
{
    std::string value;
    const auto put = [&value](std::uint32_t number, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            // Lowest byte first, whatever the machine's own order: put(2, 4) appends 02 00 00 00.
            value += static_cast<char>((number >> (8 * i)) & 0xFF);
        }
    };
    put(2, 4);  // the version of the format
    for (const AclEntry& entry : entries) {
        // Eight bytes an entry, so three entries make 4 + 3 * 8 = 28. Tag 0x01 with permissions 6
        // and no account gives 01 00 06 00 FF FF FF FF.
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return value;
}
#endif

}  // namespace kro::test
