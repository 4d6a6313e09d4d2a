// Every step of a save made to fail in turn, by the preloaded fault library: whatever step
// fails, the user gets the message for that kind of failure, the old script is untouched,
// nothing is left behind, and the next save goes through.
#include "failure.h"
#include "fault_control.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::FaultLibrary;
using test::SaveAndSay;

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
    // The folder refuses new files, so an old obj.cfg is written in place and saved.
    bool savedInPlaceOverOldFile = false;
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
    {"UnnamedCreateDenied", Fail(kKroFaultCreateUnnamed, EACCES), kCreateFailure, kNotReached, 1,
     true},
    {"UnnamedCreateNoInodesLeft", Fail(kKroFaultCreateUnnamed, ENOSPC), kCreateFailure, kNotReached,
     1},
    // A file system, or a kernel, without unnamed files: a named file takes over.
    {"UnnamedFilesNotSupported", Fail(kKroFaultCreateUnnamed, EOPNOTSUPP), kSaved, kNotReached, 1},
    {"UnnamedFilesUnknownToKernel", Fail(kKroFaultCreateUnnamed, EISDIR), kSaved, kNotReached, 1},
    {"UnnamedFilesFlagsRefused", Fail(kKroFaultCreateUnnamed, EINVAL), kSaved, kNotReached, 1},
    {"CreateDenied", Fail(kKroFaultCreate, EACCES), kNotReached, kCreateFailure, 1, true},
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
    {"WriteFailsAfterShortWrites",
     [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, EIO, 3);
         plan.writeChunk = 1000;
         return plan;
     }(),
     kWriteFailure, kWriteFailure, 3},
    {"WriteZeroAfterShortWrites",
     [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, 0, 2);
         plan.writeChunk = 1000;
         return plan;
     }(),
     kWriteFailure, kWriteFailure, 2},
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
    struct stat status { };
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

// What a save says and, for a failure, the system's reason after it, as kro-obj-script puts
// them: the reason must be the failing call's, not one a later cleanup call left behind.
std::string SaveAndSayWhy(std::string_view text, const std::string& modelDir)
{
    try {
        return test::SaveText(text, modelDir).value_or("<nothing saved>");
    } catch (const ConvertFailure& failure) {
        return failure.what() + (failure.reason.empty() ? "" : ": " + failure.reason);
    }
}

// The reason a failure planned by `plan` gives: the failing call's errno, or none.
std::string PlannedReason(const KroFaultPlan& plan)
{
    const int error = plan.diskSpace >= 0 ? ENOSPC : plan.error;
    return error == 0 ? "" : std::string(": ") + std::strerror(error);
}

// The planned step was reached at least `minCalls` times (the writes, when no step fails)
// and, where one was planned, really failed: a save that never met its fault proves nothing.
void ExpectTheFaultTookPart(const KroFaultPlan& plan, int minCalls)
{
    const KroFaultStep counted = plan.step != kKroFaultNone ? plan.step : kKroFaultWrite;
    EXPECT_GE(FaultLibrary::Calls(counted), minCalls) << "the fault library did not take part";
    if (plan.step != kKroFaultNone) {
        EXPECT_GE(FaultLibrary::Failed(plan.step), 1) << "the planned failure never happened";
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
    if (file == TemporaryFile::Unnamed && !test::CanCreateUnnamedFiles(folder.path())) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    KroFaultPlan plan = fault.plan;
    plan.noUnnamedFiles = file == TemporaryFile::Named;
    const Outcome outcome = hadOldFile && fault.savedInPlaceOverOldFile ? kSaved
                            : file == TemporaryFile::Unnamed            ? fault.unnamed
                                                                        : fault.named;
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
        said = SaveAndSayWhy(script, modelDir);
    }
    EXPECT_EQ(said, Expected(outcome, modelDir) + (outcome == kSaved ? "" : PlannedReason(plan)));
    ExpectTheFaultTookPart(fault.plan, fault.minCalls);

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

// A folder that takes no new file, where its owner made obj.cfg alone writable for the
// saver: the save writes obj.cfg in place. Every temporary file is refused, and each step of
// the write in place is made to fail in turn. Unlike the replacement this is not all or
// nothing, so a failure after the first change may leave the file torn, but it is reported
// with the same messages and the file stays the same file, with its mode.
struct InPlaceFault {
    const char* name;
    KroFaultPlan plan;
    Outcome outcome;
    bool oldKept;  // the failure comes before the file is changed at all
    int minCalls;  // as for Fault
};

void PrintTo(const InPlaceFault& fault, std::ostream* out)
{
    *out << fault.name;
}

const InPlaceFault kInPlaceFaults[] = {
    {"NoFault", KroFaultPlan{}, kSaved, false, 1},
    {"OpenDenied", Fail(kKroFaultOpenInPlace, EACCES), kCreateFailure, true, 1},
    {"TruncateInputOutputError", Fail(kKroFaultTruncate, EIO), kWriteFailure, true, 1},
    {"WriteDiskFull", Fail(kKroFaultWrite, ENOSPC), kWriteFailure, false, 1},
    {"WriteStoresNothing", Fail(kKroFaultWrite, 0), kWriteFailure, false, 1},
    {"DiskFillsUpHalfWay", DiskSpace(1000), kWriteFailure, false, 2},
    {"WriteInterrupted", Fail(kKroFaultWrite, EINTR), kSaved, false, 2},
    {"ShortWritesOfOddSize", ShortWrites(777), kSaved, false, 6},
    {"SyncInputOutputError", Fail(kKroFaultSync, EIO), kWriteFailure, false, 1},
    {"CloseInputOutputError", Fail(kKroFaultClose, EIO), kWriteFailure, false, 1},
};

// Refuses every temporary file as a folder without write permission would: an unnamed one
// at once, or, on a file system without such files, the named one.
KroFaultPlan RefusingFolder(KroFaultPlan plan, TemporaryFile file)
{
    plan.temporaryCreateError = EACCES;
    plan.noUnnamedFiles = file == TemporaryFile::Named;
    return plan;
}

struct stat StatusOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// Longer than the new script, so a write in place that does not cut the file shows.
const std::string kLongOldScript = kOldScript + std::string(10000, '#') + "\r\n";

class SaveInPlace : public testing::TestWithParam<std::tuple<InPlaceFault, TemporaryFile>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FaultLibrary::Loaded())
            << "the fault library is not preloaded; run through ctest or set LD_PRELOAD";
    }
};

TEST_P(SaveInPlace, FailedStepIsReportedAndTheNextSaveWorks)
{
    const auto& [fault, file] = GetParam();
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string path = modelDir + "obj.cfg";
    test::WriteBytes(path, kLongOldScript);
    ASSERT_EQ(::chmod(path.c_str(), kOldMode), 0);
    const ino_t inode = StatusOf(path).st_ino;
    const std::string script = NewScript();

    std::string said;
    {
        test::ArmedFault armed(RefusingFolder(fault.plan, file));
        said = SaveAndSay(script, modelDir);
    }
    EXPECT_EQ(said, Expected(fault.outcome, modelDir));
    EXPECT_GE(FaultLibrary::Calls(file == TemporaryFile::Unnamed ? kKroFaultCreateUnnamed
                                                                 : kKroFaultCreate),
              1)
        << "no temporary file was tried";
    EXPECT_EQ(FaultLibrary::Calls(kKroFaultOpenInPlace), 1) << "obj.cfg was not opened in place";
    ExpectTheFaultTookPart(fault.plan, fault.minCalls);

    if (fault.outcome == Outcome::Saved) {
        EXPECT_EQ(test::ReadBytes(path), script);
    } else if (fault.oldKept) {
        EXPECT_EQ(test::ReadBytes(path), kLongOldScript);
    }
    EXPECT_EQ(StatusOf(path).st_ino, inode) << "obj.cfg was replaced, not written in place";
    EXPECT_EQ(ModeOf(path), kOldMode);
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});

    // The folder still refuses new files; with the fault gone the save goes through.
    const std::string next = "objload \"next.obj\"\r\n";
    {
        test::ArmedFault armed(RefusingFolder(KroFaultPlan{}, file));
        EXPECT_EQ(SaveAndSay(next, modelDir), Expected(Outcome::Saved, modelDir));
    }
    EXPECT_EQ(test::ReadBytes(path), next);
    EXPECT_EQ(StatusOf(path).st_ino, inode);
    EXPECT_EQ(ModeOf(path), kOldMode);
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryStep, SaveInPlace,
                         testing::Combine(testing::ValuesIn(kInPlaceFaults),
                                          testing::Values(TemporaryFile::Unnamed,
                                                          TemporaryFile::Named)),
                         [](const testing::TestParamInfo<SaveInPlace::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) == TemporaryFile::Unnamed ? "_Unnamed"
                                                                                        : "_Named");
                         });

// Only a folder's refusal of new files sends the save to write in place. Running out of
// room, inodes or names does not: a write in place would then most likely fail part way and
// tear the only copy, where the refused save leaves it whole.
TEST(SaveInPlace, OnlyAFolderThatRefusesNewFilesLeadsThere)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    const struct {
        const char* what;
        int error;
        bool inPlace;
    } refusals[] = {
        {"no write permission on the folder", EACCES, true},
        {"immutable folder", EPERM, true},
        {"read-only file system", EROFS, true},
        {"no inodes left", ENOSPC, false},
        {"quota used up", EDQUOT, false},
        {"too many open files", EMFILE, false},
        {"every name taken", EEXIST, false},
        {"folder gone", ENOENT, false},
    };
    for (const auto& refusal : refusals) {
        for (const TemporaryFile file : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
            SCOPED_TRACE(std::string(refusal.what) +
                         (file == TemporaryFile::Unnamed ? ", unnamed" : ", named"));
            test::TempFolder folder;
            const std::string modelDir = folder.WithSeparator();
            const std::string path = modelDir + "obj.cfg";
            test::WriteBytes(path, kOldScript);
            KroFaultPlan plan = RefusingFolder(KroFaultPlan{}, file);
            plan.temporaryCreateError = refusal.error;
            std::string said;
            {
                test::ArmedFault armed(plan);
                said = SaveAndSay("new\r\n", modelDir);
            }
            EXPECT_EQ(said, Expected(refusal.inPlace ? kSaved : kCreateFailure, modelDir));
            EXPECT_EQ(test::ReadBytes(path), refusal.inPlace ? "new\r\n" : kOldScript);
            EXPECT_EQ(FaultLibrary::Calls(kKroFaultOpenInPlace), refusal.inPlace ? 1 : 0);
            EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
        }
    }
}

// What is written in place is a regular file that is there: no new one is made, and
// nothing else that bears the name is opened for writing.
TEST(SaveInPlace, NeedsAnExistingRegularFile)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    const struct {
        const char* what;
        void (*arrange)(const std::string& path);
    } cases[] = {
        {"no obj.cfg", [](const std::string&) {}},
        {"a named pipe as obj.cfg",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::string modelDir = folder.WithSeparator();
        c.arrange(modelDir + "obj.cfg");
        const std::string before = test::DescribeTree(folder.path());
        std::string said;
        {
            test::ArmedFault armed(RefusingFolder(KroFaultPlan{}, TemporaryFile::Unnamed));
            said = SaveAndSay("new\r\n", modelDir);
        }
        EXPECT_EQ(said, Expected(kCreateFailure, modelDir));
        EXPECT_EQ(FaultLibrary::Calls(kKroFaultOpenInPlace), 0);
        EXPECT_EQ(test::DescribeTree(folder.path()), before);
    }
}

// The faults are meant for the save's temporary file only; the same calls on any other
// file must behave as without the library, or the sweep would be breaking the test itself.
TEST(FaultLibrary, LeavesEveryOtherFileAlone)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    for (const KroFaultStep step :
         {kKroFaultCreate, kKroFaultWrite, kKroFaultSync, kKroFaultClose, kKroFaultRename,
          kKroFaultLink, kKroFaultLock, kKroFaultOpenInPlace, kKroFaultTruncate,
          kKroFaultSetAttribute}) {
        SCOPED_TRACE(step);
        test::TempFolder folder;
        const std::string name = folder.File("obj.cfg.tmp");  // close, but not the save's name
        {
            test::ArmedFault armed(Fail(step, EIO, 0));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            EXPECT_EQ(::write(fd, "abcd", 4), 4);
            EXPECT_EQ(::ftruncate(fd, 3), 0);
            EXPECT_EQ(::fsetxattr(fd, "user.kro", "v", 1, 0), 0) << std::strerror(errno);
            EXPECT_EQ(::fsync(fd), 0);
            EXPECT_EQ(::close(fd), 0);
            // Opened for writing without creating, as a write in place is, but not obj.cfg.
            const int again = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(again, 0) << std::strerror(errno);
            EXPECT_EQ(::ftruncate(again, 3), 0);
            EXPECT_EQ(::close(again), 0);
            EXPECT_EQ(
                ::linkat(AT_FDCWD, name.c_str(), AT_FDCWD, folder.File("obj.cfg.link").c_str(), 0),
                0);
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
    if (!test::CanCreateUnnamedFiles(folder.path())) {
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

// What the old file has beyond its bytes must go over, or the save would open the file to
// accounts the old one kept out (an ACL) or lose what the saver may keep: an ACL that cannot
// be set refuses the save; an attribute the saver may not set is left out; one the file
// system has no room for refuses the save.
TEST(SaveSweep, AttributeThatCannotBeSet)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    const std::string acl = test::AclValue({{test::kAclUserObj, 6},
                                            {test::kAclUser, 6, 65534},
                                            {test::kAclGroupObj, 4},
                                            {test::kAclMask, 6},
                                            {test::kAclOther, 0}});
    const struct {
        const char* what;
        const char* name;
        std::string value;
        int error;
        bool saved;
    } cases[] = {
        {"an ACL, no room for it", test::kAclAttribute, acl, ENOSPC, false},
        {"an ACL the file system refuses", test::kAclAttribute, acl, EOPNOTSUPP, false},
        {"an attribute the saver may not set", "user.kro.origin", "ship.obj", EPERM, true},
        {"an attribute without room", "user.kro.origin", "ship.obj", ENOSPC, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        const std::string modelDir = folder.WithSeparator();
        const std::string path = modelDir + "obj.cfg";
        test::WriteBytes(path, kOldScript);
        ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
        test::SetAttribute(path, c.name, c.value);
        std::string said;
        {
            test::ArmedFault armed(Fail(kKroFaultSetAttribute, c.error));
            said = SaveAndSay("new\r\n", modelDir);
        }
        EXPECT_EQ(FaultLibrary::Failed(kKroFaultSetAttribute), 1);
        EXPECT_EQ(said, Expected(c.saved ? kSaved : kCreateFailure, modelDir));
        EXPECT_EQ(test::ReadBytes(path), c.saved ? "new\r\n" : kOldScript);
        EXPECT_EQ(test::Attribute(path, c.name),
                  c.saved ? std::nullopt : std::optional<std::string>(c.value));
        EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
    }
}

// A failed save whose temporary file the folder no longer lets it remove reports its failure
// and leaves that file; it is the saver's and unlocked, so the next save clears it.
TEST(SaveSweep, TemporaryFileTheFolderKeptIsClearedByTheNextSave)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    for (const TemporaryFile file : {TemporaryFile::Unnamed, TemporaryFile::Named}) {
        SCOPED_TRACE(file == TemporaryFile::Unnamed ? "unnamed" : "named");
        test::TempFolder folder;
        const std::string modelDir = folder.WithSeparator();
        test::WriteBytes(modelDir + "obj.cfg", kOldScript);
        KroFaultPlan plan = Fail(kKroFaultRename, EACCES);
        plan.noUnnamedFiles = file == TemporaryFile::Named;
        plan.temporaryRemoveError = EPERM;
        std::string said;
        {
            test::ArmedFault armed(plan);
            said = SaveAndSayWhy("new\r\n", modelDir);
        }
        EXPECT_EQ(said, Expected(kCreateFailure, modelDir) + PlannedReason(plan));
        EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), kOldScript);
        const std::vector<std::string> left = test::OtherEntries(folder.path(), {"obj.cfg"});
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with(".obj.cfg.") && left[0].ends_with(".tmp")) << left[0];

        EXPECT_EQ(SaveAndSay("next\r\n", modelDir), Expected(kSaved, modelDir));
        EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "next\r\n");
        EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kro
