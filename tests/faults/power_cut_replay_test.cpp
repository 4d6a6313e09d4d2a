// A power cut after every change of a save whose temporary file has no name until it is
// linked (O_TMPFILE, then linkat, then rename). The test file system of the power-cut
// sweep cannot make such files, so here the real save runs on the real temporary folder,
// the fault library logs each of its calls that changes the file system, and the log is
// replayed through the same disk model (lossy_disk.h): cut after each call, every state the
// disk may keep (each way of keeping part of what was not synced where they are few, a fixed
// draw of them where they are many) must hold the old script or the new one whole, with the
// old file's mode, owner, group, ACL and attributes, and the next save made there must leave
// only obj.cfg. The write in place (a folder that takes no new file) promises less than all
// or nothing and is left out.
//
// The same sweep must catch a save that skips its file's sync, skips its folder's sync,
// renames before the file's sync, or writes obj.cfg in place: the fault library plants each.
#include "failure.h"
#include "fault_control.h"
#include "lossy_disk.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::FaultLibrary;
using test::LossyDisk;
using test::SaveAndSay;

struct Call {
    std::string line;
    std::string bytes;  // what a write wrote, or the value an attribute was given
};

std::vector<Call> CallsIn(const std::string& log)
{
    std::vector<Call> calls;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        Call call{log.substr(at, end - at), {}};
        at = end + 1;
        if (call.line.starts_with("write ") || call.line.starts_with("setxattr ")) {
            const std::size_t size = std::stoul(call.line.substr(call.line.rfind(' ') + 1));
            call.bytes = log.substr(at, size);
            at += size + 1;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

// The disk model of the save's folder, changed by the calls the save made there. The real
// file system's inode numbers tell the files apart.
class Replay {
public:
    Replay(const fs::path& seed, const std::string& folder,
           const std::map<ino_t, std::string>& before)
        : disk_(seed)
    {
        struct stat status { };
        ::stat(folder.c_str(), &status);
        folderInode_ = status.st_ino;
        for (const auto& [inode, name] : before) {
            ids_[inode] = *disk_.Lookup(LossyDisk::kRoot, name);
        }
    }

    const LossyDisk& Disk() const { return disk_; }

    void Apply(const Call& call)
    {
        std::istringstream words(call.line);
        std::string kind;
        words >> kind;
        if (kind == "rename") {
            const std::string from = NameIn(words);
            disk_.Rename(LossyDisk::kRoot, from, LossyDisk::kRoot, NameIn(words));
            return;
        }
        if (kind == "unlink") {
            disk_.Remove(LossyDisk::kRoot, NameIn(words));
            return;
        }
        ino_t inode = 0;
        words >> inode;
        if (kind == "tmpfile" || kind == "create") {
            LossyDisk::Attributes attributes;
            words >> std::oct >> attributes.mode >> std::dec >> attributes.owner >>
                attributes.group;
            ids_[inode] = kind == "create"
                              ? disk_.MakeFile(LossyDisk::kRoot, NameIn(words), attributes)
                              : disk_.MakeFile(std::nullopt, "", attributes);
            return;
        }
        if (kind == "fsyncdir") {
            disk_.SyncFolder(FolderAt(inode));
            return;
        }
        const LossyDisk::Id id = ids_.at(inode);
        LossyDisk::Attributes attributes = disk_.Find(id)->attributes;
        if (kind == "chmod") {
            mode_t mode = 0;
            words >> std::oct >> mode;
            attributes.mode = (attributes.mode & S_IFMT) | mode;
            disk_.SetAttributes(id, attributes);
        } else if (kind == "chown") {
            // -1 leaves that one as it is.
            uid_t owner = 0;
            gid_t group = 0;
            words >> owner >> group;
            attributes.owner = owner == static_cast<uid_t>(-1) ? attributes.owner : owner;
            attributes.group = group == static_cast<gid_t>(-1) ? attributes.group : group;
            disk_.SetAttributes(id, attributes);
        } else if (kind == "truncate") {
            std::uint64_t size = 0;
            words >> size;
            disk_.Resize(id, size);
        } else if (kind == "write") {
            std::uint64_t offset = 0;
            words >> offset;
            disk_.Write(id, offset, call.bytes);
        } else if (kind == "setxattr" || kind == "removexattr") {
            std::string name;
            words >> name;
            if (kind == "setxattr") {
                attributes.extended[name] = call.bytes;
            } else {
                attributes.extended.erase(name);
            }
            disk_.SetAttributes(id, attributes);
        } else if (kind == "fsync" || kind == "fdatasync") {
            // fdatasync keeps the bytes and the size, not the mode, owner or attributes.
            disk_.SyncFile(id, kind == "fdatasync");
        } else if (kind == "link") {
            disk_.Link(id, LossyDisk::kRoot, NameIn(words));
        } else {
            throw std::runtime_error("a call the replay does not know: " + call.line);
        }
    }

private:
    LossyDisk::Id FolderAt(ino_t inode) const
    {
        if (inode != folderInode_) {
            throw std::runtime_error("the save reached outside its folder");
        }
        return LossyDisk::kRoot;
    }

    // The name of a place ("FOLDER NAME") in the save's folder.
    std::string NameIn(std::istringstream& words) const
    {
        ino_t folder = 0;
        std::string name;
        words >> folder >> name;
        FolderAt(folder);
        return name;
    }

    LossyDisk disk_;
    ino_t folderInode_ = 0;
    std::map<ino_t, LossyDisk::Id> ids_;
};

struct ReplayCase {
    const char* name;
    bool hadOldFile;
    KroSyncFault planted;
    bool inPlace;          // every temporary file refused, so that obj.cfg is written in place
    const char* caughtBy;  // for a planted fault: a cut point that must find it
};

void PrintTo(const ReplayCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReplayCase kCases[] = {
    {"Unnamed_OverOldFile", true, kKroSyncsAsMade, false, nullptr},
    {"Unnamed_FirstSave", false, kKroSyncsAsMade, false, nullptr},
    // The write of the real save is not synced: once the rename is kept the file is empty.
    {"Planted_FileSyncSkipped", true, kKroFileSyncSkipped, false, "after the save reported"},
    // The rename is never synced: after the save reported, the disk may still hold the old.
    {"Planted_FolderSyncSkipped", true, kKroFolderSyncSkipped, false, "after the save reported"},
    // The rename may reach the disk before the bytes are synced.
    {"Planted_FileSyncAfterRename", true, kKroFileSyncAfterRename, false, "not made: fsync"},
    // Once the cut to nothing is on the disk, the old script is gone before the new is there.
    {"Planted_WriteInPlace", true, kKroSyncsAsMade, true, "not made: write), disk"},
};

const std::string kOldScript = "objload \"old.obj\"\r\n\r\nmdlscale 100\r\n";
const std::string kNextScript = "objload \"next.obj\"\r\n";
constexpr mode_t kOldMode = 0640;
// States drawn where a cut may leave more: each costs a real save in the next check.
constexpr std::size_t kStatesPerCut = 24;

// Everything a save must carry over, on the old obj.cfg: an unusual mode, another account as
// owner and group where the test may give them (root), an ACL with a named entry and an
// attribute of the user's.
void GiveOldAttributes(const std::string& path)
{
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 100), 0);
    }
    test::SetAttribute(path, test::kAclAttribute,
                       test::AclValue({{test::kAclUserObj, 6},
                                       {test::kAclUser, 4, 1},
                                       {test::kAclGroupObj, 4},
                                       {test::kAclMask, 4},
                                       {test::kAclOther, 0}}));
    test::SetAttribute(path, "user.kro.origin", "kept by every save");
    ASSERT_EQ(::chmod(path.c_str(), kOldMode), 0);
}

std::string NewScript()
{
    std::string script;
    for (int line = 0; script.size() < 4500; ++line) {
        script += "objskin group_" + std::to_string(line) + " \"texture.jpg\"\r\n";
    }
    return script;
}

std::string Describe(const LossyDisk::Attributes& attributes)
{
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(attributes.mode));
    std::string description = std::string("mode ") + mode + " owner " +
                              std::to_string(attributes.owner) + " group " +
                              std::to_string(attributes.group);
    for (const auto& [name, value] : attributes.extended) {
        description += " " + name + " (" + std::to_string(value.size()) + " bytes)";
    }
    return description;
}

std::string Survivor(const LossyDisk::Survivor& survivor, const std::string& name)
{
    const auto found = survivor.entries.find(name);
    return found == survivor.entries.end() ? "<none>" : found->second.bytes;
}

class PowerCutReplay : public testing::TestWithParam<ReplayCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FaultLibrary::Loaded())
            << "the fault library is not preloaded; run through ctest or set LD_PRELOAD";
        previousUmask_ = ::umask(022);
    }
    void TearDown() override { ::umask(previousUmask_); }

    // What is wrong with one state a cut left, and the next save on it: nothing when empty.
    // Old or new, obj.cfg must have `kept`: the old file's mode, owner, group, ACL and
    // attributes.
    std::vector<std::string> Check(const LossyDisk::Survivor& survivor, bool mustBeNew,
                                   const LossyDisk::Attributes& kept, const std::string& where)
    {
        const ReplayCase& c = GetParam();
        std::vector<std::string> wrong;
        const std::string script = Survivor(survivor, "obj.cfg");
        if (script == "<none>") {
            if (c.hadOldFile || mustBeNew) {
                wrong.push_back(where + ": obj.cfg is gone");
            }
        } else if (script != newScript_ && (mustBeNew || !c.hadOldFile || script != kOldScript)) {
            wrong.push_back(where + ": obj.cfg holds " + std::to_string(script.size()) +
                            " bytes that are not the " + (mustBeNew ? "new script" : "old or new"));
        } else if (const LossyDisk::Attributes& has = survivor.entries.at("obj.cfg").attributes;
                   has != kept) {
            wrong.push_back(where + ": obj.cfg (" + (script == newScript_ ? "new" : "old") +
                            ") has not the old file's attributes: " + Describe(has) +
                            " instead of " + Describe(kept));
        }
        for (const auto& [name, entry] : survivor.entries) {
            if (name != "obj.cfg" && !(name.starts_with(".obj.cfg.") && name.ends_with(".tmp"))) {
                wrong.push_back(where + ": " + name + " is on the disk");
            }
        }
        test::TempFolder disk;
        LossyDisk::WriteOut(survivor, disk.path());
        const std::string said = SaveAndSay(kNextScript, disk.WithSeparator());
        // The next save removes only the saver's own leftovers: a temporary file already
        // given the old file's owner stays.
        std::vector<std::string> left = test::OtherEntries(disk.path(), {"obj.cfg"});
        std::erase_if(left, [&](const std::string& name) {
            const auto found = survivor.entries.find(name);
            return name.starts_with(".obj.cfg.") && found != survivor.entries.end() &&
                   found->second.attributes.owner != ::geteuid();
        });
        othersLeftovers_ += test::OtherEntries(disk.path(), {"obj.cfg"}).size() - left.size();
        if (said != "Saved to \"" + disk.WithSeparator() + "obj.cfg\"" ||
            test::ReadBytes(disk.File("obj.cfg")) != kNextScript || !left.empty()) {
            wrong.push_back(where + ": the next save there did not leave obj.cfg alone: " + said);
        }
        return wrong;
    }

    const std::string newScript_ = NewScript();
    std::size_t othersLeftovers_ = 0;  // another account's temporary files the next save left

private:
    mode_t previousUmask_ = 0;
};

TEST_P(PowerCutReplay, EveryCutKeepsTheOldScriptOrTheNew)
{
    const ReplayCase& c = GetParam();
    test::TempFolder seed;
    test::TempFolder folder;
    if (!test::CanCreateUnnamedFiles(folder.path())) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    if (c.hadOldFile) {
        for (const test::TempFolder* where : {&seed, &folder}) {
            test::WriteBytes(where->File("obj.cfg"), kOldScript);
            GiveOldAttributes(where->File("obj.cfg"));
        }
    }
    std::map<ino_t, std::string> before;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        struct stat status { };
        ASSERT_EQ(::stat(entry.path().c_str(), &status), 0);
        before[status.st_ino] = entry.path().filename().string();
    }

    KroFaultPlan plan;
    plan.logCalls = true;
    plan.writeChunk = 1000;  // a cut between the writes, too
    plan.syncs = c.planted;
    plan.temporaryCreateError = c.inPlace ? EACCES : 0;
    std::string said;
    {
        test::ArmedFault armed(plan);
        said = SaveAndSay(newScript_, folder.WithSeparator());
    }
    ASSERT_EQ(said, "Saved to \"" + folder.WithSeparator() + "obj.cfg\"");
    const std::vector<Call> calls = CallsIn(FaultLibrary::CallLog());
    ASSERT_FALSE(calls.empty()) << "the fault library logged no call";
    if (!c.inPlace) {
        ASSERT_TRUE(calls.front().line.starts_with("tmpfile ")) << calls.front().line;
    }
    const std::vector<const char*> expected =
        c.inPlace      ? std::vector{"truncate ", "fsync "}
        : c.hadOldFile ? std::vector{"link ", "rename ", "chown ", "setxattr ", "chmod "}
                       : std::vector{"link ", "rename "};
    for (const char* kind : expected) {
        ASSERT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [&](const Call& call) { return call.line.starts_with(kind); }))
            << "no " << kind << "call was logged";
    }

    // What obj.cfg must have after any cut: the old file's, or a new file's ordinary ones.
    const LossyDisk seedDisk(seed.path());
    const std::optional<LossyDisk::Id> old = seedDisk.Lookup(LossyDisk::kRoot, "obj.cfg");
    const LossyDisk::Attributes kept =
        old ? seedDisk.Find(*old)->attributes
            : LossyDisk::Attributes{S_IFREG | 0644, ::geteuid(), ::getegid(), {}};
    std::vector<std::string> wrong;
    std::size_t disks = 0;
    std::size_t sampledCuts = 0;
    for (std::size_t cut = 0; cut <= calls.size(); ++cut) {
        Replay replay(seed.path(), folder.path().string(), before);
        for (std::size_t i = 0; i < cut; ++i) {
            replay.Apply(calls[i]);
        }
        const std::string where =
            cut == calls.size()
                ? "cut after the save reported"
                : "cut after " + std::to_string(cut) + " of " + std::to_string(calls.size()) +
                      " calls (not made: " + calls[cut].line.substr(0, calls[cut].line.find(' ')) +
                      ")";
        const LossyDisk::Cut left = replay.Disk().Survivors(kStatesPerCut);
        for (std::size_t i = 0; i < left.survivors.size(); ++i) {
            const std::vector<std::string> found =
                Check(left.survivors[i], cut == calls.size(), kept,
                      where + ", disk " + std::to_string(i));
            wrong.insert(wrong.end(), found.begin(), found.end());
        }
        disks += left.survivors.size();
        sampledCuts += left.sampled ? 1 : 0;
    }
    std::cout << c.name << ": " << calls.size() + 1 << " cut points, " << disks
              << " disks checked (every state a cut may leave at " << calls.size() + 1 - sampledCuts
              << " of them, " << kStatesPerCut << " drawn with a fixed seed at " << sampledCuts
              << "); " << othersLeftovers_
              << " of them kept a temporary file already given the old file's owner, which no "
                 "later save removes\n";
    if (c.caughtBy != nullptr) {
        const auto caught = std::find_if(wrong.begin(), wrong.end(), [&](const std::string& w) {
            return w.find(c.caughtBy) != std::string::npos;
        });
        std::cout << c.name << ": " << wrong.size() << " states found wrong; first at \""
                  << c.caughtBy << "\": " << (caught != wrong.end() ? *caught : "none") << "\n";
    }

    if (c.caughtBy == nullptr) {
        EXPECT_EQ(wrong, std::vector<std::string>{});
    } else {
        EXPECT_TRUE(std::any_of(
            wrong.begin(), wrong.end(),
            [&](const std::string& w) { return w.find(c.caughtBy) != std::string::npos; }))
            << "the planted fault went unnoticed at \"" << c.caughtBy << "\"; found:\n"
            << testing::PrintToString(wrong);
    }
}

// Each call a save may use is logged and replayed with what it promises: writev and pwrite
// at their places, an attribute and a mode that fdatasync does not keep though it keeps the
// bytes and the size, an open with O_TRUNC that a cut may keep or not.
TEST(PowerCutReplayCalls, KeepWhatEachPromises)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    test::TempFolder seed;
    test::TempFolder folder;
    for (const test::TempFolder* where : {&seed, &folder}) {
        test::WriteBytes(where->File("obj.cfg"), kOldScript);
    }
    struct stat old { };
    ASSERT_EQ(::stat(folder.File("obj.cfg").c_str(), &old), 0);

    KroFaultPlan plan;
    plan.logCalls = true;
    {
        test::ArmedFault armed(plan);
        const std::string temporary = folder.File(".obj.cfg.1.tmp");
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        char first[] = "ab";
        char second[] = "cd";
        const iovec pieces[] = {{first, 2}, {second, 2}};
        EXPECT_EQ(::writev(fd, pieces, 2), 4);
        EXPECT_EQ(::pwrite(fd, "XY", 2, 1), 2);
        EXPECT_EQ(::fsetxattr(fd, "user.kro.note", "v", 1, 0), 0);
        EXPECT_EQ(::fchmod(fd, 0644), 0);
        EXPECT_EQ(::fdatasync(fd), 0);
        ::close(fd);
        const int names = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_EQ(::fsync(names), 0);
        ::close(names);
        const int cut = ::open(folder.File("obj.cfg").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(cut, 0);
        ::close(cut);
    }
    const std::vector<Call> calls = CallsIn(FaultLibrary::CallLog());
    std::vector<std::string> kinds;
    for (const Call& call : calls) {
        kinds.push_back(call.line.substr(0, call.line.find(' ')));
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"create", "write", "write", "setxattr", "chmod",
                                               "fdatasync", "fsyncdir", "truncate"}));

    Replay replay(seed.path(), folder.path().string(), {{old.st_ino, "obj.cfg"}});
    for (const Call& call : calls) {
        replay.Apply(call);
    }
    const LossyDisk::Cut left = replay.Disk().Survivors(64);
    ASSERT_FALSE(left.survivors.empty());
    const LossyDisk::Survivor& synced = left.survivors.front();
    const LossyDisk::Survivor::Entry& written = synced.entries.at(".obj.cfg.1.tmp");
    EXPECT_EQ(written.bytes, "aXYd");
    EXPECT_EQ(written.attributes.mode & 07777, 0600u) << "fdatasync keeps no mode";
    EXPECT_TRUE(written.attributes.extended.empty()) << "fdatasync keeps no attribute";
    EXPECT_EQ(Survivor(synced, "obj.cfg"), kOldScript);
    EXPECT_TRUE(std::any_of(
        left.survivors.begin(), left.survivors.end(),
        [](const LossyDisk::Survivor& survivor) { return Survivor(survivor, "obj.cfg").empty(); }))
        << "a cut may keep the truncation";
    const LossyDisk::Survivor::Entry& all = left.survivors.back().entries.at(".obj.cfg.1.tmp");
    EXPECT_EQ(all.attributes.mode & 07777, 0644u);
    EXPECT_EQ(all.attributes.extended.at("user.kro.note"), "v");
}

INSTANTIATE_TEST_SUITE_P(EveryCall, PowerCutReplay, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReplayCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kro
