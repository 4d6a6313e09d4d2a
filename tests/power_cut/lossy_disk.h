#pragma once

// A disk's cache and what a power cut leaves of it. Programs see every change at once; the
// disk itself is sure to keep only what the weakest promise that file systems share keeps:
//
//   - a file's bytes and size once the file was synced (fsync or fdatasync), and its mode,
//     owner, group and extended attributes (its ACL among them) once it was fsynced;
//   - a name made, renamed, linked or removed once its folder was synced.
//
// A disk also writes out on its own what nobody asked it to keep. A journal does so in the
// order the changes were made: so besides the names last synced, a cut may keep any first
// few of the name changes made since. A file's own changes since its sync reach the disk in
// no order at all: any of the sizes it had since, each 4 KiB page written since, and each of
// its mode, owner, group and extended attributes may be kept or lost on its own. A lost page
// holds what the disk had there, or zeros where the file was cut short below it meanwhile.
// The state that hurts: a name that reached the disk before its file's bytes, or a file cut
// short or half written in place.
//
// Shared by the test file system (cut_fs.cpp), which the real programs save into, and by
// the replay of the calls a save made on a real file system.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kro::test {

class LossyDisk {
public:
    using Id = std::uint64_t;
    static constexpr Id kRoot = 1;
    static constexpr std::uint64_t kPage = 4096;

    struct Attributes {
        mode_t mode = 0;  // kind and permission bits
        uid_t owner = 0;
        gid_t group = 0;
        std::map<std::string, std::string> extended;
        bool operator==(const Attributes&) const = default;
    };

    // One file or folder as a program sees it now.
    struct Node {
        Attributes attributes;
        std::string bytes;                  // a file's content
        std::map<std::string, Id> entries;  // a folder's names
        bool IsFolder() const { return S_ISDIR(attributes.mode); }
    };

    // What one cut left: every path below the root ("a", "a/b"), as the disk has it.
    struct Survivor {
        struct Entry {
            Id id;  // two paths with one id are links of one file
            Attributes attributes;
            std::string bytes;
            bool operator==(const Entry&) const = default;
        };
        std::map<std::string, Entry> entries;
        bool operator==(const Survivor&) const = default;
    };

    // The disk holding the tree under `seed` (regular files and folders), all of it kept.
    explicit LossyDisk(const std::filesystem::path& seed);

    const Node* Find(Id id) const;
    std::optional<Id> Lookup(Id folder, const std::string& name) const;
    // How many names a file has now.
    std::size_t Links(Id id) const;

    Id MakeFile(std::optional<Id> folder, const std::string& name, const Attributes& attributes);
    Id MakeFolder(Id folder, const std::string& name, const Attributes& attributes);
    void Write(Id file, std::uint64_t offset, const std::string& bytes);
    void Resize(Id file, std::uint64_t size);
    void SetAttributes(Id id, const Attributes& attributes);
    void Link(Id id, Id folder, const std::string& name);
    void Remove(Id folder, const std::string& name);
    // Takes the place of whatever `toName` named.
    void Rename(Id fromFolder, const std::string& fromName, Id toFolder, const std::string& toName);
    void SyncFile(Id file, bool dataOnly);
    void SyncFolder(Id folder);

    // The distinct states a cut now may leave: for each state of the names, each way of keeping
    // part of the unsynced changes of the files it names where those ways are at most
    // `budget`, else `budget` of them drawn with a fixed seed, among them keeping none and
    // keeping all. The first keeps only what was synced.
    struct Cut {
        std::vector<Survivor> survivors;
        double possible = 0;   // states the cut may leave, counted before duplicates go
        bool sampled = false;  // whether some were drawn rather than all listed
    };
    Cut Survivors(std::size_t budget) const;

    // Makes `survivor` real under the empty folder `to`, owners included where allowed.
    static void WriteOut(const Survivor& survivor, const std::filesystem::path& to);

private:
    struct Kept {
        Attributes attributes;
        std::string bytes;
        // Since the bytes were last synced: the sizes the file had, the least of them, and the
        // pages written.
        std::set<std::uint64_t> sizes;
        std::uint64_t least = 0;
        std::set<std::uint64_t> pages;
    };
    // One change of names, each part on one folder: a name now for an id, or gone.
    struct NameChange {
        struct Part {
            Id folder;
            std::string name;
            std::optional<Id> id;
        };
        std::vector<Part> parts;
    };

    // A file's unsynced changes a cut keeps, one choice each: the size's index in `sizes`,
    // then for each page and each attribute changed, 1 to keep it.
    struct Unsynced {
        Id id;
        std::vector<std::uint64_t> sizes;
        std::vector<std::uint64_t> pages;
        std::vector<std::string> attributes;  // "mode", "owner", "group" or an extended one
        std::vector<std::size_t> Choices() const;
    };

    Id Add(Node node, const Kept& kept);
    void Change(NameChange change);
    void Resized(Id file, std::uint64_t size);
    std::map<Id, std::map<std::string, Id>> NamesKeeping(std::size_t firstChanges) const;
    Unsynced UnsyncedOf(Id file) const;
    Survivor::Entry FileKeeping(const Unsynced& unsynced, const std::size_t* choice) const;
    Survivor SurvivorOf(const std::map<Id, std::map<std::string, Id>>& names,
                        const std::vector<Unsynced>& files,
                        const std::vector<std::size_t>& choices) const;

    std::map<Id, Node> nodes_;
    std::map<Id, Kept> kept_;                              // what the disk has of each
    std::map<Id, std::map<std::string, Id>> keptEntries_;  // each folder's names at the start
    std::vector<NameChange> changes_;                      // since the start, in order
    std::map<Id, std::size_t> folderSyncedThrough_;        // changes kept by its last sync
    Id next_ = kRoot;
};

}  // namespace kro::test
