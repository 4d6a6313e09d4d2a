#pragma once

#include <string>
#include <utility>

namespace kro::test {

// Moves this process into a mount namespace of its own, so the tests can mount small file
// systems that nobody else sees and that vanish with the process. Must run while the
// process has a single thread (at the start of main). Returns an empty text on success,
// else why mounting is impossible here.
std::string EnterPrivateMountNamespace();

// Whether EnterPrivateMountNamespace succeeded, and why not when it did not.
bool CanMount();
const std::string& WhyCannotMount();

// A file system mounted on a folder; unmounted again when this goes away.
class Mount {
public:
    Mount() = default;
    ~Mount();
    Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)), flags_(other.flags_)
    {
        other.folder_.clear();
    }
    Mount& operator=(Mount&&) = delete;

    // Each returns an empty text on success, else what failed.
    std::string Tmpfs(const std::string& folder, const std::string& options);
    // The folder itself, seen through a read-only view of it.
    std::string BindReadOnly(const std::string& folder);
    // A fresh ext2 file system on a loop device, its image kept in `image`.
    std::string Ext2Image(const std::string& folder, const std::string& image);

    std::string RemountReadOnly();
    std::string RemountWritable();

private:
    std::string folder_;
    unsigned long flags_ = 0;
};

// Sets or clears the immutable attribute (chattr +i / -i). Returns 0 or the errno.
int SetImmutable(const std::string& path, bool immutable);

}  // namespace kro::test
