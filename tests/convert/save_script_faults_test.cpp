// Saves that fail half-way, on a disk that fills up or in a process that dies, must never
// cost the user the script that was there before.
#include "failure.h"
#include "save_script.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kro {
namespace {

constexpr int kSawWriteFailure = 10;
constexpr int kSawOtherFailure = 11;
constexpr int kSavedAfterFreeingSpace = 12;
constexpr int kNoFullDiskHere = 13;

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

// The code a child reports for a save that it expects to fail with the write failure.
int SaveExpectingWriteFailure(const std::string& text, const std::string& modelDir)
{
    try {
        SaveScript(text, modelDir);
    } catch (const ConvertFailure& failure) {
        return std::strcmp(failure.what(), "Stream write error") == 0 ? kSawWriteFailure
                                                                       : kSawOtherFailure;
    }
    return kSawOtherFailure;
}

TEST(SaveScriptFaults, FileSizeLimitIsAWriteFailureAndKeepsTheOldFile)
{
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    test::WriteBytes(modelDir + "obj.cfg", "old script\r\n");

    const int code = RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);  // so the write reports EFBIG instead of killing
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return SaveExpectingWriteFailure(std::string(100000, 'x'), modelDir);
    });
    EXPECT_EQ(code, kSawWriteFailure);
    EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), "old script\r\n");
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
}

TEST(SaveScriptFaults, FullDiskIsAWriteFailureAndTheNextSaveWorks)
{
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string oldScript = "old script\r\n";

    // A tiny file system of its own, in a mount namespace of the child's own.
    const int code = RunInChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("kro-full", folder.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
            return kNoFullDiskHere;
        }
        test::WriteBytes(modelDir + "obj.cfg", oldScript);
        const int failed = SaveExpectingWriteFailure(std::string(1 << 20, 'x'), modelDir);
        if (failed != kSawWriteFailure || test::ReadBytes(modelDir + "obj.cfg") != oldScript ||
            !test::OtherEntries(folder.path(), {"obj.cfg"}).empty()) {
            return kSawOtherFailure;
        }
        SaveScript("new\r\n", modelDir);
        return test::ReadBytes(modelDir + "obj.cfg") == "new\r\n" ? kSavedAfterFreeingSpace
                                                                  : kSawOtherFailure;
    });
    if (code == kNoFullDiskHere) {
        GTEST_SKIP() << "needs root to mount a small file system in a private namespace";
    }
    EXPECT_EQ(code, kSavedAfterFreeingSpace);
}

TEST(SaveScriptFaults, SaveKilledAtAnyMomentLeavesOldOrNewNeverTorn)
{
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string scriptA(300000, 'a');
    const std::string scriptB(200000, 'b');
    test::WriteBytes(modelDir + "obj.cfg", scriptA);

    std::mt19937 random(7);
    for (int round = 0; round < 100; ++round) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) {
                SaveScript(i % 2 == 0 ? scriptB : scriptA, modelDir);
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const std::string saved = test::ReadBytes(modelDir + "obj.cfg");
        ASSERT_TRUE(saved == scriptA || saved == scriptB)
            << "round " << round << ": torn file of " << saved.size() << " bytes";
    }
}

}  // namespace
}  // namespace kro
