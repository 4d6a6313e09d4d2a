// File systems that refuse the save for real: a full disk, a read-only mount and an
// immutable file. The save must say why it failed and leave the old file as it was. An
// immutable folder refuses only new files, so its writable obj.cfg is written in place.
#include "failure.h"
#include "fault_control.h"
#include "private_mounts.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <optional>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::SaveAndSay;

const std::string kOldScript = "objload \"old.obj\"\r\nscale 100\r\n";
const std::string kNewScript = "objload \"new.obj\"\r\ntexture \"texture.jpg\"\r\n";
constexpr mode_t kOldMode = 0640;

mode_t ModeOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::string CreateFailureText(const std::string& modelDir)
{
    return "Unable to create file \"" + modelDir + "obj.cfg\"";
}

std::string SavedText(const std::string& modelDir)
{
    return "Saved to \"" + modelDir + "obj.cfg\"";
}

void WriteOldScript(const std::string& path)
{
    test::WriteBytes(path, kOldScript);
    ASSERT_EQ(::chmod(path.c_str(), kOldMode), 0);
}

// What a refused save must leave: the old file as it was (or none), and nothing else.
void ExpectUntouched(const test::TempFolder& folder, const std::string& path, bool hadOldFile)
{
    if (hadOldFile) {
        EXPECT_EQ(test::ReadBytes(path), kOldScript);
        EXPECT_EQ(ModeOf(path), kOldMode);
    } else {
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
}

enum class ReadOnlyKind { RemountedTmpfs, ReadOnlyBind };

class ReadOnlyMount : public testing::TestWithParam<std::tuple<ReadOnlyKind, bool>> { };

TEST_P(ReadOnlyMount, RefusesTheSaveUntilWritableAgain)
{
    if (!test::CanMount()) {
        GTEST_SKIP() << test::WhyCannotMount();
    }
    const auto [kind, hadOldFile] = GetParam();
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string path = modelDir + "obj.cfg";
    test::Mount mount;
    if (kind == ReadOnlyKind::RemountedTmpfs) {
        ASSERT_EQ(mount.Tmpfs(folder.path().string(), "size=1m,mode=0755"), "");
        if (hadOldFile) {
            WriteOldScript(path);
        }
        ASSERT_EQ(mount.RemountReadOnly(), "");
    } else {
        // The files live on the ordinary disk; only this view of the folder is read-only.
        if (hadOldFile) {
            WriteOldScript(path);
        }
        ASSERT_EQ(mount.BindReadOnly(folder.path().string()), "");
    }

    EXPECT_EQ(SaveAndSay(kNewScript, modelDir), CreateFailureText(modelDir));
    ExpectUntouched(folder, path, hadOldFile);

    ASSERT_EQ(mount.RemountWritable(), "");
    EXPECT_EQ(SaveAndSay(kNewScript, modelDir), SavedText(modelDir));
    EXPECT_EQ(test::ReadBytes(path), kNewScript);
    EXPECT_EQ(test::OtherEntries(folder.path(), {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, ReadOnlyMount,
    testing::Combine(testing::Values(ReadOnlyKind::RemountedTmpfs, ReadOnlyKind::ReadOnlyBind),
                     testing::Bool()),
    [](const testing::TestParamInfo<ReadOnlyMount::ParamType>& param) {
        return std::string(std::get<0>(param.param) == ReadOnlyKind::RemountedTmpfs
                               ? "RemountedTmpfs"
                               : "ReadOnlyBind") +
               (std::get<1>(param.param) ? "_OverOldFile" : "_NoOldFile");
    });

enum class FileSystem { Tmpfs, Ext2Image };
enum class Frozen { ScriptFile, Folder };

// Clears the attribute again whatever happens, or the folder could never be removed.
class ImmutableFlag {
public:
    explicit ImmutableFlag(std::string path) : path_(std::move(path)) { }
    ~ImmutableFlag() { Clear(); }
    ImmutableFlag(const ImmutableFlag&) = delete;
    ImmutableFlag& operator=(const ImmutableFlag&) = delete;

    int Set()
    {
        set_ = true;
        return test::SetImmutable(path_, true);
    }
    int Clear()
    {
        if (!set_) {
            return 0;
        }
        set_ = false;
        return test::SetImmutable(path_, false);
    }

private:
    std::string path_;
    bool set_ = false;
};

class Immutable : public testing::TestWithParam<std::tuple<FileSystem, Frozen>> { };

// An immutable file refuses the save, even for root. An immutable folder only refuses new
// files, so the writable obj.cfg in it is written in place: the same file, its mode kept.
TEST_P(Immutable, FileRefusesTheSaveFolderTakesItInPlace)
{
    if (!test::CanMount()) {
        GTEST_SKIP() << test::WhyCannotMount();
    }
    const auto [fileSystem, frozen] = GetParam();
    test::TempFolder imageFolder;
    test::TempFolder mountPoint;
    test::Mount mount;
    if (fileSystem == FileSystem::Tmpfs) {
        ASSERT_EQ(mount.Tmpfs(mountPoint.path().string(), "size=1m"), "");
    } else if (const std::string why =
                   mount.Ext2Image(mountPoint.path().string(), imageFolder.File("ext2.img"));
               !why.empty()) {
        GTEST_SKIP() << "no ext2 image to test on: " << why;
    }
    // A folder of its own inside the mount, so the file system's own entries stay out.
    const fs::path models = mountPoint.path() / "models";
    ASSERT_TRUE(fs::create_directory(models));
    const std::string modelDir = models.string() + "/";
    const std::string path = modelDir + "obj.cfg";
    WriteOldScript(path);

    ImmutableFlag flag(frozen == Frozen::ScriptFile ? path : models.string());
    if (const int error = flag.Set(); error != 0) {
        GTEST_SKIP() << "this file system keeps no immutable attribute: " << std::strerror(error);
    }
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (frozen == Frozen::ScriptFile) {
        EXPECT_EQ(SaveAndSay(kNewScript, modelDir), CreateFailureText(modelDir));
        EXPECT_EQ(test::ReadBytes(path), kOldScript);
    } else {
        EXPECT_EQ(SaveAndSay(kNewScript, modelDir), SavedText(modelDir));
        EXPECT_EQ(test::ReadBytes(path), kNewScript);
    }
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ModeOf(path), kOldMode);
    EXPECT_EQ(test::OtherEntries(models, {"obj.cfg"}), std::vector<std::string>{});

    ASSERT_EQ(flag.Clear(), 0);
    EXPECT_EQ(SaveAndSay(kNewScript, modelDir), SavedText(modelDir));
    EXPECT_EQ(test::ReadBytes(path), kNewScript);
    EXPECT_EQ(ModeOf(path), kOldMode);
    EXPECT_EQ(test::OtherEntries(models, {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Immutable,
                         testing::Combine(testing::Values(FileSystem::Tmpfs, FileSystem::Ext2Image),
                                          testing::Values(Frozen::ScriptFile, Frozen::Folder)),
                         [](const testing::TestParamInfo<Immutable::ParamType>& param) {
                             return std::string(std::get<0>(param.param) == FileSystem::Tmpfs
                                                    ? "Tmpfs"
                                                    : "Ext2Image") +
                                    (std::get<1>(param.param) == Frozen::ScriptFile
                                         ? "_ImmutableFile"
                                         : "_ImmutableFolder");
                         });

// Until the clock the file system stamps its times with has passed `stamp`, a change made
// now could bear that very time and go unseen.
void WaitForTheClockToPass(const timespec& stamp)
{
    timespec now{};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 &&
           std::tie(now.tv_sec, now.tv_nsec) <= std::tie(stamp.tv_sec, stamp.tv_nsec)) {
        ::usleep(1000);
    }
}

std::string Times(const struct stat& status)
{
    const auto stamp = [](const timespec& time) {
        const std::string nanoseconds = std::to_string(time.tv_nsec);
        return std::to_string(time.tv_sec) + "." + std::string(9 - nanoseconds.size(), '0') +
               nanoseconds;
    };
    return "modified " + stamp(status.st_mtim) + ", changed " + stamp(status.st_ctim);
}

// A folder that takes no new file, on a disk too small for the new script: the write in place
// finds out before it touches the old file, which keeps its bytes and its times, and a script
// that fits goes in.
class InPlaceOnASmallDisk : public testing::TestWithParam<FileSystem> { };

TEST_P(InPlaceOnASmallDisk, RefusesAScriptThatCannotFitAndKeepsTheOldFile)
{
    if (!test::CanMount()) {
        GTEST_SKIP() << test::WhyCannotMount();
    }
    ASSERT_TRUE(test::FaultLibrary::Loaded()) << "the fault library is not preloaded";
    test::TempFolder imageFolder;
    test::TempFolder mountPoint;
    test::Mount mount;
    if (GetParam() == FileSystem::Tmpfs) {
        ASSERT_EQ(mount.Tmpfs(mountPoint.path().string(), "size=64k"), "");
    } else if (const std::string why =
                   mount.Ext2Image(mountPoint.path().string(), imageFolder.File("ext2.img"));
               !why.empty()) {
        GTEST_SKIP() << "no ext2 image to test on: " << why;
    }
    const fs::path models = mountPoint.path() / "models";
    ASSERT_TRUE(fs::create_directory(models));
    const std::string modelDir = models.string() + "/";
    const std::string path = modelDir + "obj.cfg";
    const std::string old = kOldScript + std::string(10000, '#');
    test::WriteBytes(path, old);
    struct stat before { };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    WaitForTheClockToPass(before.st_ctim);

    KroFaultPlan refusingFolder;
    refusingFolder.temporaryCreateError = EACCES;
    const test::ArmedFault armed(refusingFolder);
    EXPECT_EQ(SaveAndSay(std::string(2 << 20, 'x'), modelDir), "Stream write error");
    EXPECT_EQ(test::ReadBytes(path), old);
    struct stat refused { };
    ASSERT_EQ(::stat(path.c_str(), &refused), 0);
    EXPECT_EQ(Times(refused), Times(before));

    const std::string fits(20000, 'y');
    EXPECT_EQ(SaveAndSay(fits, modelDir), SavedText(modelDir));
    EXPECT_EQ(test::ReadBytes(path), fits);
    struct stat after { };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "obj.cfg was replaced, not written in place";
    EXPECT_EQ(test::OtherEntries(models, {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FileSystems, InPlaceOnASmallDisk,
                         testing::Values(FileSystem::Tmpfs, FileSystem::Ext2Image),
                         [](const testing::TestParamInfo<FileSystem>& param) {
                             return param.param == FileSystem::Tmpfs ? "Tmpfs" : "Ext2Image";
                         });

enum class TemporaryFile { Unnamed, Named };

// A 64 KiB tmpfs over a fresh folder that holds the old script; for a named temporary file,
// the system has no unnamed ones.
class FullDisk : public testing::TestWithParam<TemporaryFile> {
protected:
    void SetUp() override
    {
        if (!test::CanMount()) {
            GTEST_SKIP() << test::WhyCannotMount();
        }
        ASSERT_TRUE(test::FaultLibrary::Loaded()) << "the fault library is not preloaded";
        plan_.noUnnamedFiles = GetParam() == TemporaryFile::Named;
        armed_.emplace(plan_);
        ASSERT_EQ(mount_.Tmpfs(folder_.path().string(), "size=64k,mode=0755"), "");
        WriteOldScript(path_);
    }

    void TearDown() override { armed_.reset(); }

    KroFaultPlan plan_;  // no fault but, for a named file, no unnamed files
    std::optional<test::ArmedFault> armed_;
    test::TempFolder folder_;
    const std::string modelDir_ = folder_.WithSeparator();
    const std::string path_ = modelDir_ + "obj.cfg";
    test::Mount mount_;
};

TEST_P(FullDisk, IsAWriteFailureThatKeepsTheOldFileAndTheNextSaveWorks)
{
    EXPECT_EQ(SaveAndSay(std::string(1 << 20, 'x'), modelDir_), "Stream write error");
    ExpectUntouched(folder_, path_, true);

    // The failed save gave its space back, so a script that fits goes in.
    EXPECT_EQ(SaveAndSay(kNewScript, modelDir_), SavedText(modelDir_));
    EXPECT_EQ(test::ReadBytes(path_), kNewScript);
    EXPECT_EQ(ModeOf(path_), kOldMode);
    EXPECT_EQ(test::OtherEntries(folder_.path(), {"obj.cfg"}), std::vector<std::string>{});
    // Which kind of temporary file took part: named ones are made with O_CREAT|O_EXCL.
    EXPECT_EQ(test::FaultLibrary::Calls(kKroFaultCreate) > 0, plan_.noUnnamedFiles);
}

// What a killed save left takes room on the disk. The next save removes it before making its
// own file, so a disk that only the leftover fills up still takes the new script.
TEST_P(FullDisk, LeftoverOfAKilledSaveGivesItsRoomToTheNextSave)
{
    // Each fits on the disk beside the old script, but not both.
    test::WriteBytes(folder_.File(".obj.cfg.123456.tmp"), std::string(40 << 10, 'l'));
    const std::string script(40 << 10, 'x');

    EXPECT_EQ(SaveAndSay(script, modelDir_), SavedText(modelDir_));
    EXPECT_EQ(test::ReadBytes(path_), script);
    EXPECT_EQ(ModeOf(path_), kOldMode);
    EXPECT_EQ(test::OtherEntries(folder_.path(), {"obj.cfg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, FullDisk,
                         testing::Values(TemporaryFile::Unnamed, TemporaryFile::Named),
                         [](const testing::TestParamInfo<TemporaryFile>& param) {
                             return param.param == TemporaryFile::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace
}  // namespace kro
