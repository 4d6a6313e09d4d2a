// A power cut after every change of a save whose temporary file has no name until it is
// linked (O_TMPFILE, then linkat, then rename). The test file system of the power-cut
// sweep cannot make such files, so here the real save runs on the real temporary folder,
// the fault library logs each of its calls that changes the file system, and the log is
// replayed through the same disk model (lossy_disk.h): cut after each call, every state the
// disk may keep is made real and must hold the old script or the new one whole, and the
// next save there must leave only obj.cfg. The write in place (a folder that takes no new
// file) promises less than all or nothing and is left out.
//
// The same sweep must catch a save that skips its file's sync, skips its folder's sync, or
// renames before the file's sync: the fault library plants each.
#include "failure.h"
#include "fault_control.h"
#include "lossy_disk.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <sys/stat.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::FaultLibrary;
using test::LossyDisk;
using test::SaveAndSay;

struct Call {
    std::string line;
    std::string bytes;  // what a write wrote
};

std::vector<Call> CallsIn(const std::string& log)
{
    std::vector<Call> calls;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        Call call{log.substr(at, end - at), {}};
        at = end + 1;
        if (call.line.starts_with("write ")) {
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
            words >> attributes.owner >> attributes.group;
            disk_.SetAttributes(id, attributes);
        } else if (kind == "truncate") {
            std::uint64_t size = 0;
            words >> size;
            disk_.Resize(id, size);
        } else if (kind == "write") {
            std::uint64_t offset = 0;
            words >> offset;
            disk_.Write(id, offset, call.bytes);
        } else if (kind == "fsync") {
            disk_.SyncFile(id, false);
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
    const char* caughtBy;  // for a planted fault: a cut point that must find it
};

void PrintTo(const ReplayCase& c, std::ostream* out)
{
    *out << c.name;
}

const ReplayCase kCases[] = {
    {"Unnamed_OverOldFile", true, kKroSyncsAsMade, nullptr},
    {"Unnamed_FirstSave", false, kKroSyncsAsMade, nullptr},
    // The write of the real save is not synced: once the rename is kept the file is empty.
    {"Planted_FileSyncSkipped", true, kKroFileSyncSkipped, "after the save reported"},
    // The rename is never synced: after the save reported, the disk may still hold the old.
    {"Planted_FolderSyncSkipped", true, kKroFolderSyncSkipped, "after the save reported"},
    // The rename may reach the disk before the bytes are synced.
    {"Planted_FileSyncAfterRename", true, kKroFileSyncAfterRename, "not made: fsync"},
};

const std::string kOldScript = "objload \"old.obj\"\r\n\r\nmdlscale 100\r\n";
const std::string kNextScript = "objload \"next.obj\"\r\n";
constexpr mode_t kOldMode = 0640;

std::string NewScript()
{
    std::string script;
    for (int line = 0; script.size() < 4500; ++line) {
        script += "objskin group_" + std::to_string(line) + " \"texture.jpg\"\r\n";
    }
    return script;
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
    std::vector<std::string> Check(const LossyDisk::Survivor& survivor, bool mustBeNew,
                                   const std::string& where)
    {
        const ReplayCase& c = GetParam();
        std::vector<std::string> wrong;
        const std::string script = Survivor(survivor, "obj.cfg");
        if (script == "<none>") {
            if (c.hadOldFile || mustBeNew) {
                wrong.push_back(where + ": obj.cfg is gone");
            }
        } else if (script == newScript_) {
            const mode_t mode = survivor.entries.at("obj.cfg").attributes.mode & 07777;
            if (mode != (c.hadOldFile ? kOldMode : 0644)) {
                wrong.push_back(where + ": the new obj.cfg has mode " + std::to_string(mode));
            }
        } else if (mustBeNew || !c.hadOldFile || script != kOldScript) {
            wrong.push_back(where + ": obj.cfg holds " + std::to_string(script.size()) +
                            " bytes that are not the " + (mustBeNew ? "new script" : "old or new"));
        }
        for (const auto& [name, entry] : survivor.entries) {
            if (name != "obj.cfg" && !(name.starts_with(".obj.cfg.") && name.ends_with(".tmp"))) {
                wrong.push_back(where + ": " + name + " is on the disk");
            }
        }
        test::TempFolder disk;
        LossyDisk::WriteOut(survivor, disk.path());
        const std::string said = SaveAndSay(kNextScript, disk.WithSeparator());
        if (said != "Saved to \"" + disk.WithSeparator() + "obj.cfg\"" ||
            test::ReadBytes(disk.File("obj.cfg")) != kNextScript ||
            !test::OtherEntries(disk.path(), {"obj.cfg"}).empty()) {
            wrong.push_back(where + ": the next save there did not leave obj.cfg alone: " + said);
        }
        return wrong;
    }

    const std::string newScript_ = NewScript();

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
            ASSERT_EQ(::chmod(where->File("obj.cfg").c_str(), kOldMode), 0);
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
    std::string said;
    {
        test::ArmedFault armed(plan);
        said = SaveAndSay(newScript_, folder.WithSeparator());
    }
    ASSERT_EQ(said, "Saved to \"" + folder.WithSeparator() + "obj.cfg\"");
    const std::vector<Call> calls = CallsIn(FaultLibrary::CallLog());
    ASSERT_FALSE(calls.empty()) << "the fault library logged no call";
    ASSERT_TRUE(calls.front().line.starts_with("tmpfile ")) << calls.front().line;
    for (const char* kind : {"link ", "rename "}) {
        ASSERT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [&](const Call& call) { return call.line.starts_with(kind); }))
            << "no " << kind << "call was logged";
    }

    std::vector<std::string> wrong;
    std::size_t disks = 0;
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
        const std::vector<LossyDisk::Survivor> survivors = replay.Disk().Survivors();
        for (std::size_t i = 0; i < survivors.size(); ++i) {
            const std::vector<std::string> found =
                Check(survivors[i], cut == calls.size(), where + ", disk " + std::to_string(i));
            wrong.insert(wrong.end(), found.begin(), found.end());
        }
        disks += survivors.size();
    }
    std::cout << c.name << ": " << calls.size() + 1 << " cut points, " << disks
              << " disks checked\n";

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

INSTANTIATE_TEST_SUITE_P(EveryCall, PowerCutReplay, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ReplayCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kro
