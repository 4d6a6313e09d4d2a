#include "lossy_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/xattr.h>
#include <unistd.h>

namespace kro::test {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

LossyDisk::Attributes AttributesOf(const fs::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        Fail("cannot read " + path.string());
    }
    LossyDisk::Attributes attributes{status.st_mode, status.st_uid, status.st_gid, {}};
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(65536, '\0');
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (length >= 0) {
            value.resize(static_cast<std::size_t>(length));
            attributes.extended[name] = value;
        }
    }
    return attributes;
}

std::string BytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void GiveAttributes(const fs::path& path, const LossyDisk::Attributes& attributes)
{
    // The owner first: a change of owner clears the set-id bits the mode may hold.
    if (::lchown(path.c_str(), attributes.owner, attributes.group) != 0 && errno != EPERM) {
        Fail("cannot give " + path.string() + " its owner");
    }
    if (::chmod(path.c_str(), attributes.mode & 07777) != 0) {
        Fail("cannot give " + path.string() + " its mode");
    }
    for (const auto& [name, value] : attributes.extended) {
        if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            Fail("cannot give " + path.string() + " the attribute " + name);
        }
    }
}

}  // namespace

LossyDisk::LossyDisk(const fs::path& seed)
{
    // Links in the seed stay links: one id for each file the seed holds.
    std::map<std::pair<dev_t, ino_t>, Id> seen;
    const auto addFrom = [&](const fs::path& path) {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0) {
            Fail("cannot read " + path.string());
        }
        if (const auto found = seen.find({status.st_dev, status.st_ino}); found != seen.end()) {
            return std::pair(found->second, false);
        }
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
            throw std::runtime_error(path.string() + " is neither a file nor a folder");
        }
        Node node{AttributesOf(path), S_ISREG(status.st_mode) ? BytesOf(path) : "", {}};
        const Id id = Add(node, Kept{node.attributes, node.bytes});
        seen[{status.st_dev, status.st_ino}] = id;
        return std::pair(id, true);
    };
    addFrom(seed);
    std::map<fs::path, Id> folders{{seed, kRoot}};
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(seed)) {
        const Id folder = folders.at(entry.path().parent_path());
        const auto [id, added] = addFrom(entry.path());
        nodes_.at(folder).entries[entry.path().filename().string()] = id;
        if (added && nodes_.at(id).IsFolder()) {
            folders[entry.path()] = id;
        }
    }
    for (const auto& [id, node] : nodes_) {
        if (node.IsFolder()) {
            keptEntries_[id] = node.entries;
        }
    }
}

const LossyDisk::Node* LossyDisk::Find(Id id) const
{
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : &found->second;
}

std::optional<LossyDisk::Id> LossyDisk::Lookup(Id folder, const std::string& name) const
{
    const Node* node = Find(folder);
    if (node == nullptr) {
        return std::nullopt;
    }
    const auto found = node->entries.find(name);
    return found == node->entries.end() ? std::nullopt : std::optional(found->second);
}

std::size_t LossyDisk::Links(Id id) const
{
    std::size_t links = 0;
    for (const auto& [folder, node] : nodes_) {
        links += static_cast<std::size_t>(
            std::count_if(node.entries.begin(), node.entries.end(),
                          [id](const auto& entry) { return entry.second == id; }));
    }
    return links;
}

LossyDisk::Id LossyDisk::Add(Node node, const Kept& kept)
{
    const Id id = next_++;
    kept_[id] = kept;
    nodes_[id] = std::move(node);
    return id;
}

// The new file as the disk first has it: its name, once kept, finds it empty.
LossyDisk::Id LossyDisk::MakeFile(std::optional<Id> folder, const std::string& name,
                                  const Attributes& attributes)
{
    const Id id = Add(Node{attributes, "", {}}, Kept{attributes, ""});
    if (folder) {
        Link(id, *folder, name);
    }
    return id;
}

LossyDisk::Id LossyDisk::MakeFolder(Id folder, const std::string& name,
                                    const Attributes& attributes)
{
    const Id id = Add(Node{attributes, "", {}}, Kept{attributes, ""});
    Link(id, folder, name);
    return id;
}

void LossyDisk::Write(Id file, std::uint64_t offset, const std::string& bytes)
{
    std::string& content = nodes_.at(file).bytes;
    if (content.size() < offset + bytes.size()) {
        content.resize(offset + bytes.size(), '\0');
    }
    content.replace(offset, bytes.size(), bytes);
}

void LossyDisk::Resize(Id file, std::uint64_t size)
{
    nodes_.at(file).bytes.resize(size, '\0');
}

void LossyDisk::SetAttributes(Id id, const Attributes& attributes)
{
    nodes_.at(id).attributes = attributes;
}

void LossyDisk::Change(NameChange change)
{
    for (const NameChange::Part& part : change.parts) {
        auto& entries = nodes_.at(part.folder).entries;
        if (part.id) {
            entries[part.name] = *part.id;
        } else {
            entries.erase(part.name);
        }
    }
    changes_.push_back(std::move(change));
}

void LossyDisk::Link(Id id, Id folder, const std::string& name)
{
    Change({{{folder, name, id}}});
}

void LossyDisk::Remove(Id folder, const std::string& name)
{
    Change({{{folder, name, std::nullopt}}});
}

void LossyDisk::Rename(Id fromFolder, const std::string& fromName, Id toFolder,
                       const std::string& toName)
{
    const Id id = nodes_.at(fromFolder).entries.at(fromName);
    Change({{{fromFolder, fromName, std::nullopt}, {toFolder, toName, id}}});
}

void LossyDisk::SyncFile(Id file, bool dataOnly)
{
    const Node& node = nodes_.at(file);
    Kept& kept = kept_.at(file);
    kept.bytes = node.bytes;
    if (!dataOnly) {
        kept.attributes = node.attributes;
    }
}

void LossyDisk::SyncFolder(Id folder)
{
    folderSyncedThrough_[folder] = changes_.size();
    kept_.at(folder).attributes = nodes_.at(folder).attributes;
}

LossyDisk::Survivor LossyDisk::SurvivorKeeping(std::size_t firstChanges) const
{
    // Each folder's names as the disk has them: those at the start, then the changes it keeps.
    std::map<Id, std::map<std::string, Id>> entries = keptEntries_;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        for (const NameChange::Part& part : changes_[i].parts) {
            const auto synced = folderSyncedThrough_.find(part.folder);
            const std::size_t keptThrough =
                std::max(firstChanges, synced == folderSyncedThrough_.end() ? 0 : synced->second);
            if (i >= keptThrough) {
                continue;
            }
            if (part.id) {
                entries[part.folder][part.name] = *part.id;
            } else {
                entries[part.folder].erase(part.name);
            }
        }
    }
    Survivor survivor;
    const auto walk = [&](const auto& self, Id folder, const std::string& prefix) -> void {
        for (const auto& [name, id] : entries[folder]) {
            const Kept& kept = kept_.at(id);
            const std::string path = prefix + name;
            survivor.entries[path] = Survivor::Entry{id, kept.attributes, kept.bytes};
            if (S_ISDIR(kept.attributes.mode)) {
                self(self, id, path + "/");
            }
        }
    };
    walk(walk, kRoot, "");
    return survivor;
}

std::vector<LossyDisk::Survivor> LossyDisk::Survivors() const
{
    std::vector<Survivor> survivors;
    for (std::size_t first = 0; first <= changes_.size(); ++first) {
        Survivor survivor = SurvivorKeeping(first);
        if (std::none_of(survivors.begin(), survivors.end(),
                         [&](const Survivor& other) { return other == survivor; })) {
            survivors.push_back(std::move(survivor));
        }
    }
    return survivors;
}

void LossyDisk::WriteOut(const Survivor& survivor, const fs::path& to)
{
    std::map<Id, fs::path> written;
    for (const auto& [name, entry] : survivor.entries) {
        const fs::path path = to / name;
        if (const auto linked = written.find(entry.id); linked != written.end()) {
            fs::create_hard_link(linked->second, path);
            continue;
        }
        written[entry.id] = path;
        if (S_ISDIR(entry.attributes.mode)) {
            fs::create_directory(path);
            continue;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, entry.bytes.data(), entry.bytes.size()) !=
                          static_cast<ssize_t>(entry.bytes.size())) {
            Fail("cannot write " + path.string());
        }
        ::close(fd);
        GiveAttributes(path, entry.attributes);
    }
    // Folders last, deepest first, so that a folder's own mode cannot keep its names out.
    for (auto entry = survivor.entries.rbegin(); entry != survivor.entries.rend(); ++entry) {
        if (S_ISDIR(entry->second.attributes.mode)) {
            GiveAttributes(to / entry->first, entry->second.attributes);
        }
    }
}

}  // namespace kro::test
