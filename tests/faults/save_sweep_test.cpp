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
#include <sys/stat.h>
#include <unistd.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::FaultLibrary;

enum class Outcome { Saved, CreateFailure, WriteFailure };

struct Fault {
    const char* name;  // a test name, so letters, digits and underscores only
    KroFaultPlan plan;
    Outcome outcome;
    // Evidence that the fault library really took part: at least this many calls of the
    // step (the plan's own step when it has one, else write).
    int minCalls;
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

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

const Fault kFaults[] = {
    // Making the temporary file.
    {"CreateDenied", Fail(kKroFaultCreate, EACCES), Outcome::CreateFailure, 1},
    {"CreateNoInodesLeft", Fail(kKroFaultCreate, ENOSPC), Outcome::CreateFailure, 1},
    {"CreateNameTakenOnce", Fail(kKroFaultCreate, EEXIST), Outcome::Saved, 2},
    {"CreateNameAlwaysTaken", Fail(kKroFaultCreate, EEXIST, 0), Outcome::CreateFailure, 2},
    // Storing the bytes.
    {"WriteDiskFull", Fail(kKroFaultWrite, ENOSPC), Outcome::WriteFailure, 1},
    {"WriteInputOutputError", Fail(kKroFaultWrite, EIO), Outcome::WriteFailure, 1},
    {"WriteStoresNothing", Fail(kKroFaultWrite, 0), Outcome::WriteFailure, 1},
    {"WriteFailsAfterShortWrites", [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, EIO, 3);
         plan.writeChunk = 1000;
         return plan;
     }(), Outcome::WriteFailure, 3},
    {"WriteZeroAfterShortWrites", [] {
         KroFaultPlan plan = Fail(kKroFaultWrite, 0, 2);
         plan.writeChunk = 1000;
         return plan;
     }(), Outcome::WriteFailure, 2},
    {"DiskFillsUpHalfWay", DiskSpace(1000), Outcome::WriteFailure, 2},
    {"WriteInterrupted", Fail(kKroFaultWrite, EINTR), Outcome::Saved, 2},
    {"ShortWritesOfOneByte", ShortWrites(1), Outcome::Saved, 4500},
    {"ShortWritesOfOddSize", ShortWrites(777), Outcome::Saved, 6},
    // Syncing and closing: the bytes may never have reached the disk.
    {"SyncInputOutputError", Fail(kKroFaultSync, EIO), Outcome::WriteFailure, 1},
    {"CloseInputOutputError", Fail(kKroFaultClose, EIO), Outcome::WriteFailure, 1},
    // Putting the file in place.
    {"RenameDenied", Fail(kKroFaultRename, EACCES), Outcome::CreateFailure, 1},
    {"RenameTargetBusy", Fail(kKroFaultRename, EBUSY), Outcome::CreateFailure, 1},
    // The folder sync only makes the rename durable; the saved content is already whole.
    {"FolderSyncInputOutputError", Fail(kKroFaultSyncFolder, EIO), Outcome::Saved, 1},
};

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

class SaveSweep : public testing::TestWithParam<std::tuple<Fault, bool>> {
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
    const auto& [fault, hadOldFile] = GetParam();
    test::TempFolder folder;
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
        test::ArmedFault armed(fault.plan);
        said = SaveAndSay(script, modelDir);
    }
    EXPECT_EQ(said, Expected(fault.outcome, modelDir));
    const KroFaultStep counted = fault.plan.step != kKroFaultNone ? fault.plan.step : kKroFaultWrite;
    EXPECT_GE(FaultLibrary::Calls(counted), fault.minCalls) << "the fault library did not take part";
    if (fault.plan.step != kKroFaultNone) {
        EXPECT_GE(FaultLibrary::Failed(fault.plan.step), 1) << "the planned failure never happened";
    }

    if (fault.outcome == Outcome::Saved) {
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

INSTANTIATE_TEST_SUITE_P(
    EveryStep, SaveSweep, testing::Combine(testing::ValuesIn(kFaults), testing::Bool()),
    [](const testing::TestParamInfo<SaveSweep::ParamType>& param) {
        return std::string(std::get<0>(param.param).name) +
               (std::get<1>(param.param) ? "_OverOldFile" : "_NoOldFile");
    });

// The faults are meant for the save's temporary file only; the same calls on any other
// file must behave as without the library, or the sweep would be breaking the test itself.
TEST(FaultLibrary, LeavesEveryOtherFileAlone)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    for (const KroFaultStep step : {kKroFaultCreate, kKroFaultWrite, kKroFaultSync,
                                    kKroFaultClose, kKroFaultRename}) {
        SCOPED_TRACE(step);
        test::TempFolder folder;
        const std::string name = folder.File("obj.cfg.tmp");  // close, but not the save's name
        {
            test::ArmedFault armed(Fail(step, EIO, 0));
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_EQ(::write(fd, "abc", 3), 3);
            EXPECT_EQ(::fsync(fd), 0);
            EXPECT_EQ(::close(fd), 0);
            EXPECT_EQ(::rename(name.c_str(), folder.File("obj.cfg").c_str()), 0);
            std::ofstream(folder.File("other"), std::ios::binary) << "streamed";
        }
        EXPECT_EQ(FaultLibrary::Failed(step), 0);
        EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "abc");
        EXPECT_EQ(test::ReadBytes(folder.File("other")), "streamed");
    }
}

}  // namespace
}  // namespace kro
