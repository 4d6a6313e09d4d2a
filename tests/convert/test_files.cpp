/*
 * Gives tests a scratch folder that lives as long as its object, byte-exact file reading and
 * writing, a listing of unexpected folder entries, and a simple extraction of group names from
 * text. Setup and file access throw std::runtime_error on failure, while cleanup ignores errors.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kro::test {

TempFolder::TempFolder()
{
    // mkdtemp overwrites the X's in place, so this must be a writable string; afterwards it holds
    // the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "kro-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Deleting entries needs write and search permission on the folder, which a test may have
    // taken away.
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

std::vector<std::string> ReferenceGroupNames(std::string_view content)
{
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < content.size()) {
        std::size_t end = position;
        while (end < content.size() && content[end] != '\r' && content[end] != '\n') {
            ++end;
        }
        lines.emplace_back(content.substr(position, end - position));
        position = end;
        // "\r\n" counts as one break but "\n\r" as two, which yields an empty line between them.
        if (position < content.size() && content[position] == '\r') {
            ++position;
        }
        if (position < content.size() && content[position] == '\n') {
            ++position;
        }
    }
    std::vector<std::string> names;
    // Starts at 1, so the first line never yields a name, even if it begins with 'g'.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == 'g') {
            // Drops the 'g' and whatever character follows: "g ab" gives "ab", while "g" and "g "
            // give an empty name.
            names.push_back(lines[i].size() > 2 ? lines[i].substr(2) : std::string());
        }
    }
    return names;
}

}  // namespace kro::test
