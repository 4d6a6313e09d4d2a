// The saving process itself cut short: by a file size limit, or killed at any moment. The
// old script must survive whole, or the new one take its place whole, and nothing of the
// save's own may stay beside it.
#include "failure.h"
#include "fault_control.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kro {
namespace {

using test::FaultLibrary;

constexpr int kSawWriteFailure = 10;
constexpr int kSawOtherFailure = 11;

// Runs `child` in a forked process and returns its exit code (or -signal).
template <typename Child>
int RunInChild(Child child)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = kSawOtherFailure;
        try {
            code = child();
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A script larger than the file-size limit (ulimit -f) is a write failure that keeps the old
// file, also where the process leaves SIGXFSZ as it comes, which would end it unasked; and a
// write in place finds out before it cuts the old file.
TEST(SaveProcess, FileSizeLimitIsAWriteFailureAndKeepsTheOldFile)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    for (const bool signalIgnored : {true, false}) {
        for (const bool inPlace : {false, true}) {
            SCOPED_TRACE(std::string(signalIgnored ? "SIGXFSZ ignored" : "SIGXFSZ as it comes") +
                         (inPlace ? ", in place" : ", replacing"));
            test::TempFolder folder;
            const std::string modelDir = folder.WithSeparator();
            test::WriteBytes(modelDir + "obj.cfg", "old script\r\n");

            const int code = RunInChild([&] {
                if (signalIgnored) {
                    std::signal(SIGXFSZ, SIG_IGN);
                }
                const rlimit limit{4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
                // A folder that takes no new file sends the save to write obj.cfg in place.
                KroFaultPlan plan;
                plan.temporaryCreateError = inPlace ? EACCES : 0;
                FaultLibrary::Arm(plan);
                try {
                    test::SaveText(std::string(100000, 'x'), modelDir);
                } catch (const ConvertFailure& failure) {
                    return std::strcmp(failure.what(), "Stream write error") == 0
                               ? kSawWriteFailure
                               : kSawOtherFailure;
                }
                return kSawOtherFailure;
            });
            EXPECT_EQ(code, kSawWriteFailure);
            EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "old script\r\n");
            EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
        }
    }
}

enum class TemporaryFile { Unnamed, Named };

// A step of the save, the kill that comes just before it, and what that kill leaves.
struct KillPoint {
    const char* name;
    KroFaultStep step;
    int nth;
    bool newScriptInPlace;  // false: the old one
    bool temporaryFileLeft;
};

// The save's steps in their order, for each kind of temporary file. A step the save does
// not take fails the test: the child then ends without being killed.
std::vector<KillPoint> KillPoints(TemporaryFile kind)
{
    if (kind == TemporaryFile::Unnamed) {
        // Nameless until the link just before the rename.
        return {
            {"before creating the file", kKroFaultCreateUnnamed, 1, false, false},
            {"before locking it", kKroFaultLock, 1, false, false},
            {"before the first write", kKroFaultWrite, 1, false, false},
            {"between writes", kKroFaultWrite, 2, false, false},
            {"before the last write", kKroFaultWrite, 3, false, false},
            {"before syncing the file", kKroFaultSync, 1, false, false},
            {"before closing it", kKroFaultClose, 1, false, false},
            {"before naming it", kKroFaultLink, 1, false, false},
            {"before the rename", kKroFaultRename, 1, false, true},
            {"before syncing the folder", kKroFaultSyncFolder, 1, true, false},
        };
    }
    // Named from its creation on, and locked only a moment later.
    return {
        {"before creating the file", kKroFaultCreate, 1, false, false},
        {"before locking it", kKroFaultLock, 1, false, true},
        {"before the first write", kKroFaultWrite, 1, false, true},
        {"between writes", kKroFaultWrite, 2, false, true},
        {"before the last write", kKroFaultWrite, 3, false, true},
        {"before syncing the file", kKroFaultSync, 1, false, true},
        {"before closing it", kKroFaultClose, 1, false, true},
        {"before the rename", kKroFaultRename, 1, false, true},
        {"before syncing the folder", kKroFaultSyncFolder, 1, true, false},
    };
}

class KilledSave : public testing::TestWithParam<TemporaryFile> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
        if (GetParam() == TemporaryFile::Unnamed && !test::CanCreateUnnamedFiles(folder_.path())) {
            GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
        }
    }

    KroFaultPlan Plan() const
    {
        KroFaultPlan plan;
        plan.noUnnamedFiles = GetParam() == TemporaryFile::Named;
        plan.writeChunk = 1 << 20;  // the new script goes out in three writes
        return plan;
    }

    // Whatever a killed save left, the next one clears it and takes the target's place.
    void CheckTheNextSaveClearsUp(const std::string& context)
    {
        test::SaveText("final\r\n", modelDir_);
        EXPECT_EQ(test::ReadBytes(modelDir_ + "obj.cfg"), "final\r\n") << context;
        EXPECT_EQ(test::OtherEntries(folder_.path(), {"obj.cfg"}), std::vector<std::string>{})
            << context;
    }

    // The save's own temporary files beside obj.cfg; anything else fails the test.
    std::size_t TemporaryFilesLeft(const std::string& context)
    {
        const std::vector<std::string> leftovers = test::OtherEntries(folder_.path(), {"obj.cfg"});
        for (const std::string& name : leftovers) {
            EXPECT_TRUE(name.starts_with(".obj.cfg.") && name.ends_with(".tmp"))
                << context << ": a stranger in the folder: " << name;
        }
        return leftovers.size();
    }

    test::TempFolder folder_;
    const std::string modelDir_ = folder_.WithSeparator();
    const std::string oldScript_ = std::string(4 << 20, 'a');
    const std::string newScript_ = std::string(3 << 20, 'b');
};

TEST_P(KilledSave, AtEachStepLeavesTheOldOrTheNewScriptAndTheNextSaveClearsUp)
{
    for (const KillPoint& point : KillPoints(GetParam())) {
        SCOPED_TRACE(point.name);
        test::WriteBytes(modelDir_ + "obj.cfg", oldScript_);
        KroFaultPlan plan = Plan();
        plan.step = point.step;
        plan.nth = point.nth;
        plan.killBefore = true;
        const int outcome = RunInChild([&] {
            FaultLibrary::Arm(plan);
            test::SaveText(newScript_, modelDir_);
            return 0;
        });
        ASSERT_EQ(outcome, -SIGKILL) << "the save ended without reaching the step";

        const std::string saved = test::ReadBytes(modelDir_ + "obj.cfg");
        const std::string& expected = point.newScriptInPlace ? newScript_ : oldScript_;
        EXPECT_TRUE(saved == expected)
            << "obj.cfg holds " << saved.size() << " bytes, expected the "
            << (point.newScriptInPlace ? "new" : "old") << " script";
        EXPECT_EQ(TemporaryFilesLeft(point.name), point.temporaryFileLeft ? 1u : 0u);
        CheckTheNextSaveClearsUp(point.name);
    }
}

// Kills at moments no step marks, also inside a system call: whatever the moment, the file
// is whole, old or new, and only the save's own files are beside it.
TEST_P(KilledSave, AtAnyMomentLeavesTheOldOrTheNewScriptAndTheNextSaveClearsUp)
{
    test::ArmedFault armed(Plan());  // the forked savers inherit it
    test::WriteBytes(modelDir_ + "obj.cfg", oldScript_);
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                test::SaveText(i % 2 == 0 ? newScript_ : oldScript_, modelDir_);
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        const std::string context = "round " + std::to_string(round);
        const std::string saved = test::ReadBytes(modelDir_ + "obj.cfg");
        ASSERT_TRUE(saved == oldScript_ || saved == newScript_)
            << context << ": torn file of " << saved.size() << " bytes";
        TemporaryFilesLeft(context);
    }
    CheckTheNextSaveClearsUp("after the rounds");
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, KilledSave,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const testing::TestParamInfo<TemporaryFile>& param) {
                             return param.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace kro
