// Every step of a save made to fail in turn, by the preloaded fault library: whatever step
// fails, the user gets the message for that kind of failure, the old script is untouched,
// nothing is left behind, and the next save goes through.
#include "fault_control.h"
#include "failure.h"
#include "save_script.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::FaultLibrary;

// NotReached: the step does not happen with that kind of temporary file.
enum class Outcome { Saved, CreateFailure, WriteFailure, NotReached };

// The save's temporary file has no name until its rename where the file system allows it
// (O_TMPFILE), and a hidden name from the start elsewhere; every fault is tried with both
// that apply.
enum class TemporaryFile { Unnamed, Named };

struct Fault {
    const char* name;  // a test name, so letters, digits and underscores only
    KroFaultPlan plan;
    Outcome unnamed;
    Outcome named;
    // Evidence that the fault library really took part: at least this many calls of the
    // step (the plan's own step when it has one, else write).
    int minCalls;
};

KroFaultPlan Fail(KroFaultStep step, int error, int nth = 1)
{
    KroFaultPlan plan;
    plan.step = step;
    plan.error = error;
    plan.nth = nth;
    return plan;
}

KroFaultPlan ShortWrites(long chunk)
{
    KroFaultPlan plan;
    plan.writeChunk = chunk;
    return plan;
}

KroFaultPlan DiskSpace(long bytes)
{
    KroFaultPlan plan;
    plan.diskSpace = bytes;
    return plan;
}

constexpr Outcome kSaved = Outcome::Saved;
constexpr Outcome kCreateFailure = Outcome::CreateFailure;
constexpr Outcome kWriteFailure = Outcome::WriteFailure;
constexpr Outcome kNotReached = Outcome::NotReached;

const Fault kFaults[] = {
    // Making the temporary file: unnamed where the file system has such files.
    {"UnnamedCreateDenied", Fail(kKroFaultCreateUnnamed, EACCES), kCreateFailure, kNotReached, 1},
    {"UnnamedCreateNoInodesLeft", Fail(kKroFaultCreateUnnamed, ENOSPC), kCreateFailure, kNotReached, 1},
    // A file system, or a kernel, without unnamed files: a named file takes over.
    {"UnnamedFilesNotSupported", Fail(kKroFaultCreateUnnamed, EOPNOTSUPP), kSaved, kNotReached, 1},
    {"UnnamedFilesUnknownToKernel", Fail(kKroFaultCreateUnnamed, EISDIR), kSaved, kNotReached, 1},
    {"UnnamedFilesFlagsRefused", Fail(kKroFaultCreateUnnamed, EINVAL), kSaved, kNotReached, 1},
    {"CreateDenied", Fail(kKroFaultCreate, EACCES), kNotReached, kCreateFailure, 1},
    {"CreateNoInodesLeft", Fail(kKroFaultCreate, ENOSPC), kNotReached, kCreateFailure, 1},
    {"CreateNameTakenOnce", Fail(kKroFaultCreate, EEXIST), kNotReached, kSaved, 2},
    {"CreateNameAlwaysTaken", Fail(kKroFaultCreate, EEXIST, 0), kNotReached, kCreateFailure, 2},
    // The lock that tells a live save's file from a killed one's. Busy on a named file means
    // another save has just taken it for a leftover, so a new name is tried; a file system
    // without locks still saves.
    {"LockBusyOnce", Fail(kKroFaultLock, EWOULDBLOCK), kSaved, kSaved, 1},
    {"LockAlwaysBusy", Fail(kKroFaultLock, EWOULDBLOCK, 0), kSaved, kCreateFailure, 1},
    {"LocksNotSupported", Fail(kKroFaultLock, ENOLCK, 0), kSaved, kSaved, 1},
    // Storing the bytes.
    {"WriteDiskFull", Fail(kKroFaultWrite, ENOSPC), kWriteFailure, kWriteFailure, 1},
    {"WriteInputOutputError", Fail(kKroFaultWrite, EIO), kWriteFailure, kWriteFailure, 1},
    {"WriteStoresNothing", Fail(kKroFaultWrite, 0), kWriteFailure, kWriteFailure, 1},
    {"WriteFailsAfterShortWrites", [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, EIO, 3);
         plan.writeChunk = 1000;
         return plan;
     }(), kWriteFailure, kWriteFailure, 3},
    {"WriteZeroAfterShortWrites", [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, 0, 2);
         plan.writeChunk = 1000;
         return plan;
     }(), kWriteFailure, kWriteFailure, 2},
    {"DiskFillsUpHalfWay", DiskSpace(1000), kWriteFailure, kWriteFailure, 2},
    {"WriteInterrupted", Fail(kKroFaultWrite, EINTR), kSaved, kSaved, 2},
    {"ShortWritesOfOneByte", ShortWrites(1), kSaved, kSaved, 4500},
    {"ShortWritesOfOddSize", ShortWrites(777), kSaved, kSaved, 6},
    // Syncing and closing: the bytes may never have reached the disk.
    {"SyncInputOutputError", Fail(kKroFaultSync, EIO), kWriteFailure, kWriteFailure, 1},
    {"CloseInputOutputError", Fail(kKroFaultClose, EIO), kWriteFailure, kWriteFailure, 1},
    // Naming the unnamed file for its rename.
    {"LinkDenied", Fail(kKroFaultLink, EACCES), kCreateFailure, kNotReached, 1},
    {"LinkNoSpace", Fail(kKroFaultLink, ENOSPC), kCreateFailure, kNotReached, 1},
    {"LinkNameTakenOnce", Fail(kKroFaultLink, EEXIST), kSaved, kNotReached, 2},
    {"LinkNameAlwaysTaken", Fail(kKroFaultLink, EEXIST, 0), kCreateFailure, kNotReached, 2},
    // Putting the file in place.
    {"RenameDenied", Fail(kKroFaultRename, EACCES), kCreateFailure, kCreateFailure, 1},
    {"RenameTargetBusy", Fail(kKroFaultRename, EBUSY), kCreateFailure, kCreateFailure, 1},
    // The folder sync only makes the rename durable; the saved content is already whole.
    {"FolderSyncInputOutputError", Fail(kKroFaultSyncFolder, EIO), kSaved, kSaved, 1},
};

struct SweepCase {
    Fault fault;
    TemporaryFile file;
    bool hadOldFile;
};

void PrintTo(const SweepCase& c, std::ostream* out)
{
    *out << c.fault.name;
}

std::vector<SweepCase> SweepCases()
{
    std::vector<SweepCase> cases;
    for (const Fault& fault : kFaults) {
        for (const TemporaryFile file : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
            const Outcome outcome = file == TemporaryFile::Unnamed ? fault.unnamed : fault.named;
            if (outcome == Outcome::NotReached) {
                continue;
            }
            for (const bool hadOldFile : {false, true}) {
                cases.push_back({fault, file, hadOldFile});
            }
        }
    }
    return cases;
}

bool HasUnnamedFiles(const test::TempFolder& folder)
{
    const int fd = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

// Big enough to be split by the short writes above, with a UTF-8 letter in every line.
std::string NewScript()
{
    std::string script;
    for (int line = 0; script.size() < 4500; ++line) {
        script += "texture \"tex\xC3\xA9_" + std::to_string(line) + ".jpg\"\r\n";
    }
    script.resize(4500);
    return script;
}

const std::string kOldScript = "objload \"old.obj\"\r\nscale 100\r\n";
constexpr mode_t kOldMode = 0640;  // unusual, so a replacement that drops it shows

mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string Expected(Outcome outcome, const std::string& modelDir)
{
    switch (outcome) {
    case Outcome::Saved:
        return "Saved to \"" + modelDir + "obj.cfg\"";
    case Outcome::CreateFailure:
        return "Unable to create file \"" + modelDir + "obj.cfg\"";
    case Outcome::WriteFailure:
        return "Stream write error";
    case Outcome::NotReached:
        break;
    }
    return {};
}

// The confirmation, or the failure's text.
std::string SaveAndSay(const std::string& text, const std::string& modelDir)
{
    try {
        return SaveScript(text, modelDir).value_or("<nothing saved>");
    } catch (const ConvertFailure& failure) {
        return failure.what();
    }
}

class SaveSweep : public testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FaultLibrary::Loaded())
            << "the fault library is not preloaded; run through ctest or set LD_PRELOAD";
        previousUmask_ = ::umask(022);
    }
    void TearDown() override { ::umask(previousUmask_); }

private:
    mode_t previousUmask_ = 0;
};

TEST_P(SaveSweep, FailedStepKeepsTheOldFileAndTheNextSaveWorks)
{
    const auto& [fault, file, hadOldFile] = GetParam();
    test::TempFolder folder;
    if (file == TemporaryFile::Unnamed && !HasUnnamedFiles(folder)) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    KroFaultPlan plan = fault.plan;
    plan.noUnnamedFiles = file == TemporaryFile::Named;
    const Outcome outcome = file == TemporaryFile::Unnamed ? fault.unnamed : fault.named;
    const std::string modelDir = folder.WithSeparator();
    const std::string path = modelDir + "obj.cfg";
    if (hadOldFile) {
        test::WriteBytes(path, kOldScript);
        ASSERT_EQ(::chmod(path.c_str(), kOldMode), 0);
    }
    // What a file keeps or gets: the old mode, or the ordinary one under umask 022.
    const mode_t savedMode = hadOldFile ? kOldMode : 0644;
    const std::string script = NewScript();

    std::string said;
    {
        test::ArmedFault armed(plan);
        said = SaveAndSay(script, modelDir);
    }
    EXPECT_EQ(said, Expected(outcome, modelDir));
    const KroFaultStep counted = fault.plan.step != kKroFaultNone ? fault.plan.step : kKroFaultWrite;
    EXPECT_GE(FaultLibrary::Calls(counted), fault.minCalls) << "the fault library did not take part";
    if (fault.plan.step != kKroFaultNone) {
        EXPECT_GE(FaultLibrary::Failed(fault.plan.step), 1) << "the planned failure never happened";
    }

    if (outcome == Outcome::Saved) {
        EXPECT_EQ(test::ReadBytes(path), script);
        EXPECT_EQ(ModeOf(path), savedMode);
    } else if (hadOldFile) {
        EXPECT_EQ(test::ReadBytes(path), kOldScript);
        EXPECT_EQ(ModeOf(path), kOldMode);
    } else {
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});

    // With the fault gone the same save goes through, into the same file.
    const std::string next = "objload \"next.obj\"\r\n";
    EXPECT_EQ(SaveAndSay(next, modelDir), Expected(Outcome::Saved, modelDir));
    EXPECT_EQ(test::ReadBytes(path), next);
    EXPECT_EQ(ModeOf(path), savedMode);
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SaveSweep, testing::ValuesIn(SweepCases()),
                         [](const testing::TestParamInfo<SweepCase>& param) {
                             const SweepCase& c = param.param;
                             return std::string(c.fault.name) +
                                    (c.file == TemporaryFile::Unnamed ? "_Unnamed" : "_Named") +
                                    (c.hadOldFile ? "_OverOldFile" : "_NoOldFile");
                         });

// The faults are meant for the save's temporary file only; the same calls on any other
// file must behave as without the library, or the sweep would be breaking the test itself.
TEST(FaultLibrary, LeavesEveryOtherFileAlone)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    for (const KroFaultStep step : {kKroFaultCreate, kKroFaultWrite, kKroFaultSync, kKroFaultClose,
                                    kKroFaultRename, kKroFaultLink, kKroFaultLock}) {
        SCOPED_TRACE(step);
        test::TempFolder folder;
        const std::string name = folder.File("obj.cfg.tmp");  // close, but not the save's name
        {
            test::ArmedFault armed(Fail(step, EIO, 0));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            EXPECT_EQ(::write(fd, "abc", 3), 3);
            EXPECT_EQ(::fsync(fd), 0);
            EXPECT_EQ(::close(fd), 0);
            EXPECT_EQ(::linkat(AT_FDCWD, name.c_str(), AT_FDCWD, folder.File("obj.cfg.link").c_str(), 0), 0);
            EXPECT_EQ(::rename(name.c_str(), folder.File("obj.cfg").c_str()), 0);
            std::ofstream(folder.File("other"), std::ios::binary) << "streamed";
        }
        EXPECT_EQ(FaultLibrary::Failed(step), 0);
        EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "abc");
        EXPECT_EQ(test::ReadBytes(folder.File("other")), "streamed");
    }
}

// Without /proc (a bare chroot or container) the unnamed file is named through its
// descriptor instead, which needs a privilege on older kernels.
TEST(SaveWithoutProc, NamesTheUnnamedFileThroughItsDescriptor)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    test::TempFolder folder;
    if (!HasUnnamedFiles(folder)) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to link a descriptor on every kernel";
    }
    const std::string modelDir = folder.WithSeparator();
    std::string said;
    {
        test::ArmedFault armed(Fail(kKroFaultLink, ENOENT));
        said = SaveAndSay("new\r\n", modelDir);
    }
    EXPECT_EQ(said, Expected(Outcome::Saved, modelDir));
    EXPECT_EQ(FaultLibrary::Calls(kKroFaultLink), 2);
    EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "new\r\n");
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kro
