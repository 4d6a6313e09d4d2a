#include "failure.h"
#include "save_script.h"
#include "test_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace kro {
namespace {

namespace fs = std::filesystem;

std::string CreateFailureText(const std::string& modelDir)
{
    return "Unable to create file \"" + modelDir + "obj.cfg\"";
}

// Saves and expects the create failure with the script path in its message.
void ExpectCreateFailure(const std::string& text, const std::string& modelDir)
{
    try {
        SaveScript(text, modelDir);
        ADD_FAILURE() << "saved into " << modelDir;
    } catch (const ConvertFailure& failure) {
        // what() ends at a NUL, as any C string would.
        EXPECT_STREQ(failure.what(), CreateFailureText(modelDir).c_str());
    }
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}
#endif

TEST(SaveScript, WritesTheTextByteForByteAndConfirmsWithThePath)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a single space", " "},
        {"a single line break", "\r\n"},
        {"text behind the last break", "objload \"m.obj\"\r\nmy own line"},
        {"non-ASCII stays UTF-8 without byte-order mark", "g \xC3\xA9\r\n"},
    };
    for (const auto& [what, text] : cases) {
        test::TempFolder folder;
        const std::string modelDir = folder.WithSeparator();
        EXPECT_EQ(SaveScript(text, modelDir), "Saved to \"" + modelDir + "obj.cfg\"") << what;
        EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), text) << what;
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty()) << what;
    }
}

TEST(SaveScript, EmptyTextTouchesNothing)
{
    test::TempFolder folder;
    EXPECT_EQ(SaveScript("", folder.WithSeparator()), std::nullopt);
    EXPECT_FALSE(fs::exists(folder.File("obj.cfg")));

    test::WriteBytes(folder.File("obj.cfg"), "old");
    EXPECT_EQ(SaveScript("", folder.WithSeparator()), std::nullopt);
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "old");
    // Even a folder that does not exist is no failure when there is nothing to save.
    EXPECT_EQ(SaveScript("", folder.File("missing") + "/"), std::nullopt);
}

TEST(SaveScript, ShorterTextReplacesTheWholeFileAndKeepsItsMode)
{
    test::TempFolder folder;
    const std::string path = folder.File("obj.cfg");
    test::WriteBytes(path, std::string(5000, 'x'));
#ifndef _WIN32
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif

    SaveScript("short\r\n", folder.WithSeparator());
    EXPECT_EQ(test::ReadBytes(path), "short\r\n");
#ifndef _WIN32
    EXPECT_EQ(ModeOf(path), 0640u);
#endif
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
}

// Permission bits and symbolic links are POSIX matters; the Windows counterparts
// (attributes, sharing) have tests of their own.
#ifndef _WIN32
TEST(SaveScript, NewFileGetsTheOrdinaryModeForTheUmask)
{
    test::TempFolder folder;
    const mode_t previous = ::umask(022);
    SaveScript("x", folder.WithSeparator());
    ::umask(previous);
    EXPECT_EQ(ModeOf(folder.File("obj.cfg")), 0644u);
}

TEST(SaveScript, SymbolicLinkKeepsPointingAtTheReplacedFile)
{
    test::TempFolder folder;
    fs::create_directory(folder.path() / "real");
    const std::string target = folder.File("real/shared.cfg");
    test::WriteBytes(target, "old");
    fs::create_symlink("real/shared.cfg", folder.path() / "obj.cfg");

    SaveScript("new", folder.WithSeparator());
    EXPECT_TRUE(fs::is_symlink(folder.path() / "obj.cfg"));
    EXPECT_EQ(test::ReadBytes(target), "new");
    EXPECT_TRUE(test::OtherEntries(folder.path() / "real", {"shared.cfg"}).empty());
}
#endif

TEST(SaveScript, CreateFailuresKeepTheOldFileAndLeaveNoTemporaryFile)
{
#ifndef _WIN32
    {
        SCOPED_TRACE("read-only obj.cfg, whatever the account");
        test::TempFolder folder;
        const std::string path = folder.File("obj.cfg");
        test::WriteBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        ExpectCreateFailure("new", folder.WithSeparator());
        EXPECT_EQ(test::ReadBytes(path), "old");
        EXPECT_EQ(ModeOf(path), 0444u);
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
    }
#endif
    {
        SCOPED_TRACE("folder named obj.cfg");
        test::TempFolder folder;
        fs::create_directory(folder.path() / "obj.cfg");
        test::WriteBytes(folder.File("obj.cfg/inside"), "kept");
        ExpectCreateFailure("new", folder.WithSeparator());
        EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg/inside")), "kept");
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
    }
    {
        SCOPED_TRACE("folder that no longer exists");
        test::TempFolder folder;
        ExpectCreateFailure("new", folder.File("gone") + "/");
        EXPECT_FALSE(fs::exists(folder.path() / "gone"));
    }
    {
        SCOPED_TRACE("a path the system cannot take");
        test::TempFolder folder;
        ExpectCreateFailure("new", folder.WithSeparator() + std::string("a\0b/", 4));
        EXPECT_TRUE(test::OtherEntries(folder.path(), {}).empty());
    }
    {
        SCOPED_TRACE("a file where a folder should be");
        test::TempFolder folder;
        test::WriteBytes(folder.File("plain"), "x");
        ExpectCreateFailure("new", folder.File("plain") + "/");
    }
}

#ifndef _WIN32
// Saves as "nobody" in a child process and returns 0 when the create failure came.
int SaveAsNobodyExpectingCreateFailure(const std::string& modelDir)
{
    const uid_t nobody = 65534;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
            ::_exit(2);
        }
        try {
            SaveScript("new", modelDir);
        } catch (const ConvertFailure& failure) {
            ::_exit(CreateFailureText(modelDir) == failure.what() ? 0 : 3);
        }
        ::_exit(4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
}

// What the saving account may not write it must not replace, even though replacing goes
// through a new file in the folder. Root may write anything, so that account is "nobody".
TEST(SaveScript, FileOrFolderTheAccountMayNotWriteIsACreateFailure)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to save as another account";
    }
    struct {
        const char* what;
        mode_t folderMode;
        mode_t fileMode;
    } cases[] = {
        {"file of another account in a folder open to all", 0777, 0644},
        {"folder of another account", 0755, 0666},
    };
    for (const auto& c : cases) {
        test::TempFolder folder;
        const std::string modelDir = folder.WithSeparator();
        const std::string path = modelDir + "obj.cfg";
        test::WriteBytes(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
        EXPECT_EQ(SaveAsNobodyExpectingCreateFailure(modelDir), 0)
            << c.what << " (2: could not become nobody, 3: other message, 4: saved)";
        EXPECT_EQ(test::ReadBytes(path), "old") << c.what;
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty()) << c.what;
    }
}
#endif

}  // namespace
}  // namespace kro
