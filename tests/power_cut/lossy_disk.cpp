/*
 * Keeps a file tree in memory twice, as programs see it and as the disk is sure to have it, and
 * lists the trees a power cut could leave. Changes show in nodes_ at once; name changes also join
 * the journal changes_, while written pages and sizes are noted in kept_ until a sync clears them.
 * Survivors replays prefixes of the journal through NamesKeeping, asks UnsyncedOf what is still
 * open for the files named, and has SurvivorOf and FileKeeping build one tree for each pick of
 * choices. WriteOut puts such a tree on a real file system.
 */
#include "lossy_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <sys/xattr.h>
#include <unistd.h>

namespace kro::test {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it has to run before another call can overwrite the failed call's value.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Reads a path itself and not what a link points to, hence lstat and the l-forms of the xattr
// calls.
LossyDisk::Attributes AttributesOf(const fs::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0) {
        Fail("cannot read " + path.string());
    }
    LossyDisk::Attributes attributes{status.st_mode, status.st_uid, status.st_gid, {}};
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    // The list is names ended by NUL, one after another: for "user.a" and "user.b" it is 14 bytes,
    // and at goes 0, 7, 14. A failed listing gives -1 and the loop does not run.
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size);) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        std::string value(65536, '\0');
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // Zero is a valid length, an attribute with an empty value, so only negative results are
        // passed over.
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

// EPERM on the owner is let through so that a run without privileges can go on with its own user.
// The mask on the mode drops the kind bits that lstat put there: 0100644 becomes 0644.
void GiveAttributes(const fs::path& path, const LossyDisk::Attributes& attributes)
{
    // The owner first: a change of owner clears the set-id bits the mode may hold.
    if (::lchown(path.c_str(), attributes.owner, attributes.group) != 0 && errno != EPERM) {
        Fail("cannot give " + path.string() + " its owner");
    }
    for (const auto& [name, value] : attributes.extended) {
        if (::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            Fail("cannot give " + path.string() + " the attribute " + name);
        }
    }
    // The mode last: an ACL set after it would change its group bits to the ACL's mask.
    if (::chmod(path.c_str(), attributes.mode & 07777) != 0) {
        Fail("cannot give " + path.string() + " its mode");
    }
}

}  // namespace

LossyDisk::LossyDisk(const fs::path& seed)
{
    // Links in the seed stay links: one id for each file the seed holds.
    std::map<std::pair<dev_t, ino_t>, Id> seen;
    // Returns the id and whether it is new. A second path to a known device and inode pair gets
    // the first one's id, and its content is not read again.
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
        // Node and Kept start out equal, so nothing of the seed counts as unsynced.
        const Id id = Add(node, Kept{node.attributes, node.bytes, {}, 0, {}});
        seen[{status.st_dev, status.st_ino}] = id;
        return std::pair(id, true);
    };
    // The root must be added first: next_ starts at kRoot, so this call is what gives the seed
    // folder that id.
    addFrom(seed);
    std::map<fs::path, Id> folders{{seed, kRoot}};
    // The iterator gives a folder before what is in it, so the parent is already in folders when
    // at looks it up.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(seed)) {
        const Id folder = folders.at(entry.path().parent_path());
        const auto [id, added] = addFrom(entry.path());
        // Set directly and not through Change, so that the journal stays empty; the loop below
        // copies these names into keptEntries_ as the base for every replay.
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

// Null for an unknown id. Nodes are never erased, and adding to a std::map moves none, so the
// pointer stays good while the disk lives.
const LossyDisk::Node* LossyDisk::Find(Id id) const
{
    const auto found = nodes_.find(id);
    return found == nodes_.end() ? nullptr : &found->second;
}

// An unknown folder, an unknown name and the id of a file, whose entries are empty, all give
// nullopt.
std::optional<LossyDisk::Id> LossyDisk::Lookup(Id folder, const std::string& name) const
{
    const Node* node = Find(folder);
    if (node == nullptr) {
        return std::nullopt;
    }
    const auto found = node->entries.find(name);
    return found == node->entries.end() ? std::nullopt : std::optional(found->second);
}

// Counts by going through the names of every folder. A file whose last name was removed gives 0,
// though its node stays and can still be written or linked again.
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
    // Overrides the least the callers pass: the low-water mark starts at the full kept size, as
    // nothing has been cut yet.
    kept_[id].least = kept.bytes.size();
    nodes_[id] = std::move(node);
    return id;
}

// The new file as the disk first has it: its name, once kept, finds it empty.
LossyDisk::Id LossyDisk::MakeFile(std::optional<Id> folder, const std::string& name,
                                  const Attributes& attributes)
{
    // The attributes are kept from the start, so a new file has no attribute change open. Without
    // a folder it has no name, and no survivor shows it until Link gives it one.
    const Id id = Add(Node{attributes, "", {}}, Kept{attributes, "", {}, 0, {}});
    if (folder) {
        Link(id, *folder, name);
    }
    return id;
}

LossyDisk::Id LossyDisk::MakeFolder(Id folder, const std::string& name,
                                    const Attributes& attributes)
{
    const Id id = Add(Node{attributes, "", {}}, Kept{attributes, "", {}, 0, {}});
    Link(id, folder, name);
    return id;
}

// Every change of size must come through here. With 10000 bytes kept, a cut to 3000 and growth to
// 9000 leave sizes {3000, 9000} and least 3000: the old bytes above 3000 are gone even if the size
// 9000 is kept.
void LossyDisk::Resized(Id file, std::uint64_t size)
{
    Kept& kept = kept_.at(file);
    kept.sizes.insert(size);
    kept.least = std::min(kept.least, size);
}

void LossyDisk::Write(Id file, std::uint64_t offset, const std::string& bytes)
{
    // Without this, the last page below would be worked out from 0 + 0 - 1 at offset 0, which
    // wraps to the largest number.
    if (bytes.empty()) {
        return;
    }
    std::string& content = nodes_.at(file).bytes;
    // A write past the end fills the gap with zeros. Ten bytes at 5000 in a file of 100 make it
    // 5010 long and note page 1 only; the gap needs no page, as FileKeeping starts from zeros.
    if (content.size() < offset + bytes.size()) {
        content.resize(offset + bytes.size(), '\0');
        Resized(file, content.size());
    }
    content.replace(offset, bytes.size(), bytes);
    // Notes each page the write touches: 200 bytes at 4000 end at byte 4199, so pages 0 and 1 can
    // be lost apart from each other.
    for (std::uint64_t page = offset / kPage; page <= (offset + bytes.size() - 1) / kPage; ++page) {
        kept_.at(file).pages.insert(page);
    }
}

void LossyDisk::Resize(Id file, std::uint64_t size)
{
    nodes_.at(file).bytes.resize(size, '\0');
    Resized(file, size);
}

// Needs no record of its own: UnsyncedOf finds the change by comparing with the kept attributes.
void LossyDisk::SetAttributes(Id id, const Attributes& attributes)
{
    nodes_.at(id).attributes = attributes;
}

// The one way names change after the start, so that nodes_ and the journal agree. Parts apply in
// order, and an entry already under the name is replaced.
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

// One change with two parts, so a journal prefix never splits it. A folder sync can: if only
// toFolder is synced, a cut may leave the file under both names. The old name goes first, so
// renaming a file to its own name leaves it there. A missing fromName throws.
void LossyDisk::Rename(Id fromFolder, const std::string& fromName, Id toFolder,
                       const std::string& toName)
{
    const Id id = nodes_.at(fromFolder).entries.at(fromName);
    Change({{{fromFolder, fromName, std::nullopt}, {toFolder, toName, id}}});
}

// Closes the open sizes and pages, so the file's size choice shrinks to one. With dataOnly the
// attribute changes stay open. The file's name is not kept by this; that takes SyncFolder.
void LossyDisk::SyncFile(Id file, bool dataOnly)
{
    const Node& node = nodes_.at(file);
    Kept& kept = kept_.at(file);
    kept.bytes = node.bytes;
    kept.sizes.clear();
    kept.pages.clear();
    kept.least = kept.bytes.size();
    if (!dataOnly) {
        kept.attributes = node.attributes;
    }
}

void LossyDisk::SyncFolder(Id folder)
{
    // A mark in the journal, not a copy: changes numbered below it are kept where they touch this
    // folder. Only this folder's names are covered, not the content of the files they name.
    folderSyncedThrough_[folder] = changes_.size();
    kept_.at(folder).attributes = nodes_.at(folder).attributes;
}

// Each folder's names as the disk has them: those at the start, then the changes it keeps.
std::map<LossyDisk::Id, std::map<std::string, LossyDisk::Id>>
LossyDisk::NamesKeeping(std::size_t firstChanges) const
{
    // Replays the journal in its order on the names from the start, so the last kept change of a
    // name decides.
    std::map<Id, std::map<std::string, Id>> entries = keptEntries_;
    for (std::size_t i = 0; i < changes_.size(); ++i) {
        for (const NameChange::Part& part : changes_[i].parts) {
            const auto synced = folderSyncedThrough_.find(part.folder);
            // Worked out for each part by its folder. With firstChanges 1 and a folder synced when
            // there were 3 changes, changes 0, 1 and 2 are kept on that folder and only change 0
            // on one never synced.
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
    return entries;
}

// How many options each choice has, in the order FileKeeping reads them: size, pages, attributes.
// Two sizes, one page and one attribute give {2, 2, 2}.
std::vector<std::size_t> LossyDisk::Unsynced::Choices() const
{
    std::vector<std::size_t> choices{sizes.size()};
    choices.insert(choices.end(), pages.size() + attributes.size(), 2);
    return choices;
}

LossyDisk::Unsynced LossyDisk::UnsyncedOf(Id file) const
{
    const Node& now = nodes_.at(file);
    const Kept& kept = kept_.at(file);
    // The size kept first, the size now last: choosing the first or the last of everything
    // keeps none of the changes or all of them.
    Unsynced unsynced{file, {kept.bytes.size()}, {kept.pages.begin(), kept.pages.end()}, {}};
    // The kept and current sizes are left out here because they have fixed places. Kept 100, then
    // 0, 50 and 80 gives 100, 0, 50, 80.
    for (const std::uint64_t size : kept.sizes) {
        if (size != kept.bytes.size() && size != now.bytes.size()) {
            unsynced.sizes.push_back(size);
        }
    }
    // The current size is added even when it equals the kept one, if there were others between.
    // After 100, 0, 100 the list is 100, 0, 100: the first entry still has the old bytes, the last
    // has lost them to the cut.
    if (unsynced.sizes.size() > 1 || now.bytes.size() != kept.bytes.size()) {
        unsynced.sizes.push_back(now.bytes.size());
    }
    const Attributes& before = kept.attributes;
    const Attributes& after = now.attributes;
    if (before.mode != after.mode) {
        unsynced.attributes.push_back("mode");
    }
    if (before.owner != after.owner) {
        unsynced.attributes.push_back("owner");
    }
    if (before.group != after.group) {
        unsynced.attributes.push_back("group");
    }
    // Names from both sides, so that an attribute added or removed counts as a change like one
    // with a new value.
    std::set<std::string> names;
    for (const auto* extended : {&before.extended, &after.extended}) {
        for (const auto& [name, value] : *extended) {
            names.insert(name);
        }
    }
    for (const std::string& name : names) {
        const auto was = before.extended.find(name);
        const auto is = after.extended.find(name);
        if (was == before.extended.end() || is == after.extended.end() ||
            was->second != is->second) {
            unsynced.attributes.push_back(name);
        }
    }
    return unsynced;
}

// Reads one number for the size, then one for each page and each attribute. The order must match
// Choices, as nothing else says which number belongs to what.
LossyDisk::Survivor::Entry LossyDisk::FileKeeping(const Unsynced& unsynced,
                                                  const std::size_t* choice) const
{
    const Node& now = nodes_.at(unsynced.id);
    const Kept& kept = kept_.at(unsynced.id);
    // Where the size is still the one kept, nothing cut the old bytes short on the disk.
    const bool sizeKept = *choice == 0;
    const std::uint64_t size = unsynced.sizes[*choice++];
    std::string bytes(size, '\0');
    // Old bytes survive up to the least size since the sync, and the rest stays zero until a kept
    // page fills it.
    std::copy_n(kept.bytes.begin(), std::min(size, sizeKept ? kept.bytes.size() : kept.least),
                bytes.begin());
    for (const std::uint64_t page : unsynced.pages) {
        if (*choice++ == 0) {
            continue;
        }
        // A page kept beyond the chosen size adds nothing. Where the file has since become shorter
        // than the page, there are no current bytes to take, so zeros stand there.
        for (std::uint64_t at = page * kPage; at < std::min(size, (page + 1) * kPage); ++at) {
            bytes[at] = at < now.bytes.size() ? now.bytes[at] : '\0';
        }
    }
    Attributes attributes = kept.attributes;
    // Extended names carry a prefix such as "user.", so they cannot be taken for the three plain
    // words.
    for (const std::string& name : unsynced.attributes) {
        if (*choice++ == 0) {
            continue;
        }
        if (name == "mode") {
            attributes.mode = now.attributes.mode;
        } else if (name == "owner") {
            attributes.owner = now.attributes.owner;
        } else if (name == "group") {
            attributes.group = now.attributes.group;
        } else if (const auto is = now.attributes.extended.find(name);
                   is != now.attributes.extended.end()) {
            attributes.extended[name] = is->second;
        } else {
            attributes.extended.erase(name);
        }
    }
    return {unsynced.id, attributes, bytes};
}

// The choices of all files lie end to end, so files and choices must be in the same order. The
// walk starts at the root, so folders that these names do not reach are left out.
LossyDisk::Survivor LossyDisk::SurvivorOf(const std::map<Id, std::map<std::string, Id>>& names,
                                          const std::vector<Unsynced>& files,
                                          const std::vector<std::size_t>& choices) const
{
    std::map<Id, Survivor::Entry> changed;
    const std::size_t* choice = choices.data();
    for (const Unsynced& file : files) {
        changed.emplace(file.id, FileKeeping(file, choice));
        choice += file.Choices().size();
    }
    Survivor survivor;
    const auto walk = [&](const auto& self, Id folder, const std::string& prefix) -> void {
        const auto entries = names.find(folder);
        if (entries == names.end()) {
            return;
        }
        for (const auto& [name, id] : entries->second) {
            const std::string path = prefix + name;
            // Looked up by id, so all links of a file show the same content. Files with nothing
            // open, and folders, come out as last kept.
            const auto file = changed.find(id);
            const Kept& kept = kept_.at(id);
            survivor.entries[path] = file != changed.end()
                                         ? file->second
                                         : Survivor::Entry{id, kept.attributes, kept.bytes};
            if (S_ISDIR(kept.attributes.mode)) {
                self(self, id, path + "/");
            }
        }
    };
    walk(walk, kRoot, "");
    return survivor;
}

LossyDisk::Cut LossyDisk::Survivors(std::size_t budget) const
{
    Cut cut;
    std::mt19937_64 draw(20270105);  // fixed, so that every run checks the same states
    std::optional<std::map<Id, std::map<std::string, Id>>> previous;
    // Runs up to and including the journal's size, from no change beyond the synced ones to all of
    // them.
    for (std::size_t first = 0; first <= changes_.size(); ++first) {
        const std::map<Id, std::map<std::string, Id>> names = NamesKeeping(first);
        // Changes in synced folders are in every replay, so neighbouring prefixes often give the
        // same names; these are not counted again in possible.
        if (previous == names) {
            continue;
        }
        previous = names;
        // The files these names reach, each once, with what a cut may keep of their changes.
        std::vector<Unsynced> files;
        std::vector<std::size_t> choices;
        std::set<Id> seen;
        for (const auto& [folder, entries] : names) {
            for (const auto& [name, id] : entries) {
                // A file with two links must enter its choices once, or the links could differ and
                // possible would be too high.
                if (S_ISDIR(kept_.at(id).attributes.mode) || !seen.insert(id).second) {
                    continue;
                }
                Unsynced unsynced = UnsyncedOf(id);
                const std::vector<std::size_t> own = unsynced.Choices();
                // A file with one option throughout has nothing to choose and would only multiply
                // the ways by 1.
                if (std::any_of(own.begin(), own.end(), [](std::size_t n) { return n > 1; })) {
                    choices.insert(choices.end(), own.begin(), own.end());
                    files.push_back(std::move(unsynced));
                }
            }
        }
        // A double, because the product outgrows 64 bits at 64 open pages.
        double ways = 1;
        for (const std::size_t n : choices) {
            ways *= static_cast<double>(n);
        }
        cut.possible += ways;
        std::vector<std::vector<std::size_t>> picked;
        if (ways <= static_cast<double>(budget)) {
            // Every way, counted out: the first keeps none of the changes, the last all.
            std::vector<std::size_t> way(choices.size(), 0);
            for (double n = 0; n < ways; ++n) {
                picked.push_back(way);
                // Counts like an odometer, the first place fastest: choices {2, 3} give 00, 10,
                // 01, 11, 02, 12. With no choices there is one empty way, which still yields a
                // tree.
                for (std::size_t i = 0; i < way.size() && ++way[i] == choices[i]; ++i) {
                    way[i] = 0;
                }
            }
        } else {
            cut.sampled = true;
            std::vector<std::size_t> all(choices.size());
            std::transform(choices.begin(), choices.end(), all.begin(),
                           [](std::size_t n) { return n - 1; });
            picked = {std::vector<std::size_t>(choices.size(), 0), all};
            // The budget holds for each state of the names, not for the whole cut. Draws may
            // repeat, and the check below drops the trees that come out equal.
            while (picked.size() < budget) {
                std::vector<std::size_t> way;
                for (const std::size_t n : choices) {
                    way.push_back(static_cast<std::size_t>(draw() % n));
                }
                picked.push_back(std::move(way));
            }
        }
        for (const std::vector<std::size_t>& way : picked) {
            Survivor survivor = SurvivorOf(names, files, way);
            if (std::none_of(cut.survivors.begin(), cut.survivors.end(),
                             [&](const Survivor& other) { return other == survivor; })) {
                cut.survivors.push_back(std::move(survivor));
            }
        }
    }
    return cut;
}

// Paths are in sorted order, and "a" sorts before "a/b", so a folder is made before what goes in
// it. The root has no entry, so the folder to keeps its own attributes.
void LossyDisk::WriteOut(const Survivor& survivor, const fs::path& to)
{
    std::map<Id, fs::path> written;
    for (const auto& [name, entry] : survivor.entries) {
        const fs::path path = to / name;
        // A later path with the same id becomes a hard link to the first, which keeps the links of
        // the survivor.
        if (const auto linked = written.find(entry.id); linked != written.end()) {
            fs::create_hard_link(linked->second, path);
            continue;
        }
        written[entry.id] = path;
        if (S_ISDIR(entry.attributes.mode)) {
            fs::create_directory(path);
            continue;
        }
        // Made with 0600 so that the owner can write whatever the final mode is. O_EXCL makes a
        // name that is already there an error.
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
