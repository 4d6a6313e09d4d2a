#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kro::test {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the window hands it on: with its closing separator, the system's own.
    std::string WithSeparator() const
    {
        return path_.string() + static_cast<char>(std::filesystem::path::preferred_separator);
    }
    std::string File(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
// Names in `folder` other than those given, to catch leftover temporary files.
std::vector<std::string> OtherEntries(const std::filesystem::path& folder,
                                      const std::vector<std::string>& expected);
#ifndef _WIN32
// Everything under `folder`, one line per entry: its name, kind, mode and owner, and a
// regular file's bytes or a link's target. Links are not followed. Two equal descriptions taken
// around an action show that the action changed nothing there.
std::string DescribeTree(const std::filesystem::path& folder);
// Whether the file system under `folder` makes unnamed temporary files (O_TMPFILE).
bool CanCreateUnnamedFiles(const std::filesystem::path& folder);
#endif

}  // namespace kro::test
