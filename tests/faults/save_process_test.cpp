// The saving process itself cut short: by a file size limit, or killed at any moment. The
// old script must survive whole, or the new one take its place whole, and nothing of the
// save's own may stay beside it.
#include "fault_control.h"
#include "failure.h"
#include "save_script.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SaveProcess, FileSizeLimitIsAWriteFailureAndKeepsTheOldFile)
{
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    test::WriteBytes(modelDir + "obj.cfg", "old script\r\n");

    const int code = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);  // so the write reports EFBIG instead of killing
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            SaveScript(std::string(100000, 'x'), modelDir);
        } catch (const ConvertFailure& failure) {
            return std::strcmp(failure.what(), "Stream write error") == 0 ? kSawWriteFailure
                                                                           : kSawOtherFailure;
        }
        return kSawOtherFailure;
    });
    EXPECT_EQ(code, kSawWriteFailure);
    EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "old script\r\n");
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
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

enum class TemporaryFile { Unnamed, Named };

class KilledSave : public testing::TestWithParam<TemporaryFile> {};

TEST_P(KilledSave, LeavesTheOldOrTheNewScriptAndNothingOfItsOwn)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    const bool unnamed = GetParam() == TemporaryFile::Unnamed;
    test::TempFolder folder;
    if (unnamed && !HasUnnamedFiles(folder)) {
        GTEST_SKIP() << "the temporary folder's file system has no unnamed files";
    }
    KroFaultPlan plan;
    plan.noUnnamedFiles = !unnamed;
    test::ArmedFault armed(plan);  // the forked savers inherit it

    const std::string modelDir = folder.WithSeparator();
    // Large, so that most kills land while the bytes are being written.
    const std::string scriptA(4 << 20, 'a');
    const std::string scriptB(3 << 20, 'b');
    test::WriteBytes(modelDir + "obj.cfg", scriptA);

    constexpr int kRounds = 40;
    int roundsWithLeftovers = 0;
    std::mt19937 random(7);
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                SaveScript(i % 2 == 0 ? scriptB : scriptA, modelDir);
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        const std::string saved = test::ReadBytes(modelDir + "obj.cfg");
        ASSERT_TRUE(saved == scriptA || saved == scriptB)
            << "round " << round << ": torn file of " << saved.size() << " bytes";
        const std::vector<std::string> leftovers = test::OtherEntries(folder.path(), {"obj.cfg"});
        for (const std::string& name : leftovers) {
            ASSERT_TRUE(name.starts_with(".obj.cfg.") && name.ends_with(".tmp"))
                << "round " << round << ": a stranger in the folder: " << name;
        }
        roundsWithLeftovers += leftovers.empty() ? 0 : 1;
    }

    // The next save clears whatever the killed ones left (each saver above did the same for
    // the rounds before it).
    SaveScript("final\r\n", modelDir);
    EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "final\r\n");
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});

    RecordProperty("rounds_with_leftovers", roundsWithLeftovers);
    if (unnamed) {
        // An unnamed file has a name only for the instant between its link and its rename,
        // so a kill rarely finds one; a named file is there for the whole write.
        EXPECT_LE(roundsWithLeftovers, kRounds / 10);
    } else {
        EXPECT_GT(roundsWithLeftovers, 0) << "no kill hit a temporary file; the cleanup went untried";
    }
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, KilledSave,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const testing::TestParamInfo<TemporaryFile>& param) {
                             return param.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace kro
