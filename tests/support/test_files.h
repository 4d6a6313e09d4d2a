#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// The extended attribute `name` of the file at `path` (a link is not followed): nothing
// where it has none.
std::optional<std::string> Attribute(const std::string& path, const std::string& name);
void SetAttribute(const std::string& path, const std::string& name, std::string_view value);

// One entry of a POSIX ACL as the system stores it: tag, permissions, account.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id = 0xFFFFFFFF;  // none, for the entries of owner, group, mask and others
};
inline constexpr std::uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04,
                               kAclGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20;
inline constexpr const char* kAclAttribute = "system.posix_acl_access";
inline constexpr const char* kDefaultAclAttribute = "system.posix_acl_default";

// The value of the ACL attribute with these entries, given in the order of their tags.
std::string AclValue(const std::vector<AclEntry>& entries);
#endif

}  // namespace kro::test
