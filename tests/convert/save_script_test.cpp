#include "failure.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kro {
namespace {

namespace fs = std::filesystem;

// Only the POSIX cases below expect failures; the Windows ones have their own file.
#ifndef _WIN32
std::string CreateFailureText(const std::string& modelDir)
{
    return "Unable to create file \"" + modelDir + "obj.cfg\"";
}

// Saves and expects the create failure with the script path in its message.
void ExpectCreateFailure(const std::string& text, const std::string& modelDir)
{
    try {
        test::SaveText(text, modelDir);
        ADD_FAILURE() << "saved into " << modelDir;
    } catch (const ConvertFailure& failure) {
        // what() ends at a NUL, as any C string would.
        EXPECT_STREQ(failure.what(), CreateFailureText(modelDir).c_str());
    }
}

mode_t ModeOf(const std::string& path)
{
    struct stat status { };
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
        EXPECT_EQ(test::SaveText(text, modelDir), "Saved to \"" + modelDir + "obj.cfg\"") << what;
        EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), text) << what;
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty()) << what;
    }
}

TEST(SaveScript, EmptyTextTouchesNothing)
{
    test::TempFolder folder;
    EXPECT_EQ(test::SaveText("", folder.WithSeparator()), std::nullopt);
    EXPECT_FALSE(fs::exists(folder.File("obj.cfg")));

    test::WriteBytes(folder.File("obj.cfg"), "old");
    EXPECT_EQ(test::SaveText("", folder.WithSeparator()), std::nullopt);
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "old");
    // Even a folder that does not exist is no failure when there is nothing to save.
    EXPECT_EQ(test::SaveText("", folder.File("missing") + "/"), std::nullopt);
}

// Text handed over a piece at a time, as the window's document writes itself out.
class Pieces final : public EditorTextSource {
public:
    Pieces(std::vector<std::string> pieces, bool failAfterFirst)
        : pieces_(std::move(pieces)),
          failAfterFirst_(failAfterFirst)
    {
    }
    bool Empty() const override { return pieces_.empty(); }
    void WriteTo(EditorTextSink& sink) const override
    {
        for (const std::string& piece : pieces_) {
            sink.Write(piece);
            if (failAfterFirst_) {
                throw std::bad_alloc();
            }
        }
    }

private:
    std::vector<std::string> pieces_;
    bool failAfterFirst_;
};

TEST(SaveScript, TextHandedOverInPiecesIsSavedWhole)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("obj.cfg"), "old");
    const Pieces text({"objload \"m.obj\"\r\n", std::string(3 << 20, 'x'), "\r\nlast"}, false);
    EXPECT_TRUE(SaveScript(text, folder.WithSeparator()).has_value());
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")),
              "objload \"m.obj\"\r\n" + std::string(3 << 20, 'x') + "\r\nlast");
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
    EXPECT_EQ(SaveScript(Pieces({}, false), folder.WithSeparator()), std::nullopt);
}

// Memory running out while the text is handed over, after some of it was written: the old
// file stays as it was and nothing is left beside it.
TEST(SaveScript, FailureWhileTheTextIsHandedOverKeepsTheOldFile)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("obj.cfg"), "old");
    EXPECT_THROW(SaveScript(Pieces({"new", "text"}, true), folder.WithSeparator()), std::bad_alloc);
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "old");
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
}

TEST(SaveScript, ShorterTextReplacesTheWholeFileAndKeepsItsMode)
{
    test::TempFolder folder;
    const std::string path = folder.File("obj.cfg");
    test::WriteBytes(path, std::string(5000, 'x'));
#ifndef _WIN32
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
#endif

    test::SaveText("short\r\n", folder.WithSeparator());
    EXPECT_EQ(test::ReadBytes(path), "short\r\n");
#ifndef _WIN32
    EXPECT_EQ(ModeOf(path), 0640u);
#endif
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
}

// Permission bits, owners, symbolic links and flock are POSIX matters; the Windows
// counterparts (attributes, sharing, held files) are tested in file_layer_windows_test.cpp.
#ifndef _WIN32
TEST(SaveScript, NewFileGetsTheOrdinaryModeForTheUmask)
{
    test::TempFolder folder;
    const mode_t previous = ::umask(022);
    test::SaveText("x", folder.WithSeparator());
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

    test::SaveText("new", folder.WithSeparator());
    EXPECT_TRUE(fs::is_symlink(folder.path() / "obj.cfg"));
    EXPECT_EQ(test::ReadBytes(target), "new");
    EXPECT_TRUE(test::OtherEntries(folder.path() / "real", {"shared.cfg"}).empty());
}

void SetMode(const std::string& path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot change the mode of " + path);
    }
}

void MakePipe(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0666) != 0) {
        throw std::runtime_error("cannot make the pipe " + path);
    }
}

// A socket bound to `path`, left in place once its descriptor is closed.
void MakeSocket(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (path.size() >= sizeof address.sun_path || fd < 0) {
        throw std::runtime_error("cannot make a socket at " + path);
    }
    path.copy(address.sun_path, path.size());
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    if (bound != 0) {
        throw std::runtime_error("cannot bind a socket to " + path);
    }
}

// Each sets up a folder in which the save must be refused and returns the ModelDir to
// save into.
struct Refusal {
    const char* what;
    std::string (*arrange)(const test::TempFolder& folder);
};

const Refusal kRefusals[] = {
    {"read-only obj.cfg, whatever the account",
     [](const test::TempFolder& folder) {
         test::WriteBytes(folder.File("obj.cfg"), "old");
         SetMode(folder.File("obj.cfg"), 0444);
         return folder.WithSeparator();
     }},
    {"folder named obj.cfg",
     [](const test::TempFolder& folder) {
         fs::create_directory(folder.path() / "obj.cfg");
         test::WriteBytes(folder.File("obj.cfg/inside"), "kept");
         return folder.WithSeparator();
     }},
    {"folder that no longer exists",
     [](const test::TempFolder& folder) { return folder.File("gone") + "/"; }},
    {"a path the system cannot take",
     [](const test::TempFolder& folder) {
         return folder.WithSeparator() + std::string("a\0b/", 4);
     }},
    {"a file where a folder should be",
     [](const test::TempFolder& folder) {
         test::WriteBytes(folder.File("plain"), "x");
         return folder.File("plain") + "/";
     }},
    {"link to a folder",
     [](const test::TempFolder& folder) {
         fs::create_directory(folder.path() / "real");
         fs::create_symlink("real", folder.path() / "obj.cfg");
         return folder.WithSeparator();
     }},
    {"links in a loop",
     [](const test::TempFolder& folder) {
         fs::create_symlink("other.cfg", folder.path() / "obj.cfg");
         fs::create_symlink("obj.cfg", folder.path() / "other.cfg");
         return folder.WithSeparator();
     }},
    // Only a regular file is replaced: anything else would become one.
    {"named pipe as obj.cfg",
     [](const test::TempFolder& folder) {
         MakePipe(folder.File("obj.cfg"));
         return folder.WithSeparator();
     }},
    {"socket as obj.cfg",
     [](const test::TempFolder& folder) {
         MakeSocket(folder.File("obj.cfg"));
         return folder.WithSeparator();
     }},
    {"link to a named pipe",
     [](const test::TempFolder& folder) {
         MakePipe(folder.File("pipe"));
         fs::create_symlink("pipe", folder.path() / "obj.cfg");
         return folder.WithSeparator();
     }},
};

TEST(SaveScript, RefusedSaveIsACreateFailureAndTouchesNothing)
{
    for (const Refusal& refusal : kRefusals) {
        SCOPED_TRACE(refusal.what);
        test::TempFolder folder;
        const std::string modelDir = refusal.arrange(folder);
        const std::string before = test::DescribeTree(folder.path());
        ExpectCreateFailure("new", modelDir);
        EXPECT_EQ(test::DescribeTree(folder.path()), before);
    }
}

// A device node, or a link to one, is not replaced. The node is the test's own (a null
// device made in its folder), so a save that got it wrong could not harm the system's.
TEST(SaveScript, DeviceIsNotReplaced)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node";
    }
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "a link to a device" : "a device as obj.cfg");
        test::TempFolder folder;
        const std::string node = folder.File(throughLink ? "null" : "obj.cfg");
        ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        if (throughLink) {
            fs::create_symlink("null", folder.path() / "obj.cfg");
        }
        ExpectCreateFailure("new", folder.WithSeparator());
        struct stat status { };
        ASSERT_EQ(::lstat(node.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device was replaced";
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg", "null"}).empty());
    }
}

// Hidden files of the save's own pattern that no live save holds were left by a save that
// was killed; a later save in the folder removes them, and only them.
TEST(SaveScript, RemovesWhatKilledSavesLeftAndNothingElse)
{
    test::TempFolder folder;
    const struct {
        const char* name;
        bool removed;
    } files[] = {
        {".obj.cfg.123456789012.tmp", true},
        {".obj.cfg.7.tmp", true},
        {".obj.cfg..tmp", false},
        {".obj.cfg.12a.tmp", false},
        {".obj.cfg.tmp", false},
        {".obj.cfg.7.tmp~", false},
        {"obj.cfg.7.tmp", false},
        {".other.cfg.7.tmp", false},
    };
    for (const auto& file : files) {
        test::WriteBytes(folder.File(file.name), "left");
    }
    fs::create_directory(folder.path() / ".obj.cfg.8.tmp");
    fs::create_symlink("kept", folder.path() / ".obj.cfg.9.tmp");
    test::WriteBytes(folder.File("kept"), "kept");
    // A save that is still writing holds its file locked.
    const std::string held = folder.File(".obj.cfg.10.tmp");
    test::WriteBytes(held, "being written");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    test::SaveText("new", folder.WithSeparator());
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "new");
    for (const auto& file : files) {
        EXPECT_EQ(fs::exists(folder.path() / file.name), !file.removed) << file.name;
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / ".obj.cfg.8.tmp"));
    EXPECT_TRUE(fs::is_symlink(folder.path() / ".obj.cfg.9.tmp"));
    EXPECT_EQ(test::ReadBytes(folder.File("kept")), "kept");
    EXPECT_EQ(test::ReadBytes(held), "being written");

    ::close(holder);  // the writer died
    test::SaveText("newer", folder.WithSeparator());
    EXPECT_FALSE(fs::exists(held));
}

// A leftover is the saver's own to judge: a file of another account's that bears the pattern
// stays, whoever saves, in a folder every account may write.
TEST(SaveScript, RemovesOnlyTheSaversOwnLeftovers)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to own files as another account";
    }
    const struct {
        const char* what;
        uid_t saver;
        uid_t leftoverOwner;
        bool removed;
    } cases[] = {
        {"root's own", test::kRoot, test::kRoot, true},
        {"another account's, root saving", test::kRoot, test::kNobody, false},
        {"the account's own", test::kNobody, test::kNobody, true},
        {"root's, another account saving", test::kNobody, test::kRoot, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
        const std::string leftover = folder.File(".obj.cfg.7.tmp");
        test::WriteBytes(leftover, "left");
        ASSERT_EQ(::chown(leftover.c_str(), c.leftoverOwner, c.leftoverOwner), 0);
        const std::string said =
            c.saver == test::kRoot
                ? (test::SaveText("new", folder.WithSeparator()) ? "saved" : "nothing saved")
                : test::SaveTextAs({}, "new", folder.WithSeparator());
        EXPECT_EQ(said, "saved");
        EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "new");
        EXPECT_EQ(fs::exists(leftover), !c.removed);
    }
}

// A path as long as the system takes can be saved to: the save's own names are relative to
// the folder, so they make it no longer.
TEST(SaveScript, PathAtTheSystemsLimitIsSaved)
{
    test::TempFolder folder;
    // Folders of 200 bytes down to where the script's path is one short of PATH_MAX.
    std::string modelDir = folder.WithSeparator();
    const std::size_t wanted = PATH_MAX - 1 - std::string_view("obj.cfg").size();
    while (modelDir.size() < wanted) {
        const std::size_t room = wanted - modelDir.size();
        const std::string name(room > 201 ? 200 : room - 1, 'd');
        modelDir += name;
        ASSERT_EQ(::mkdir(modelDir.c_str(), 0755), 0) << modelDir.size();
        modelDir += '/';
    }
    ASSERT_EQ(modelDir.size() + 7, std::size_t{PATH_MAX - 1});
    for (const char* text : {"first\r\n", "second\r\n"}) {  // a new file, then a replacement
        EXPECT_EQ(test::SaveText(text, modelDir), "Saved to \"" + modelDir + "obj.cfg\"");
        EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), text);
    }
    EXPECT_TRUE(test::OtherEntries(modelDir, {"obj.cfg"}).empty());
}

// A hard link to obj.cfg names the file the save replaces, not obj.cfg: it keeps the old
// script, as the save's promise says.
TEST(SaveScript, HardLinkKeepsTheOldScript)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("obj.cfg"), "old");
    fs::create_hard_link(folder.path() / "obj.cfg", folder.path() / "linked.cfg");
    EXPECT_TRUE(test::SaveText("new", folder.WithSeparator()).has_value());
    EXPECT_EQ(test::ReadBytes(folder.File("obj.cfg")), "new");
    EXPECT_EQ(test::ReadBytes(folder.File("linked.cfg")), "old");
}

// What the saving account may not write it must not replace, even though replacing goes
// through a new file in the folder.
TEST(SaveScript, FileTheAccountMayNotWriteInAFolderOpenToAllIsACreateFailure)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to save as another account";
    }
    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string path = modelDir + "obj.cfg";
    test::WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    EXPECT_EQ(test::SaveTextAs({}, "new", modelDir), "create failure");
    EXPECT_EQ(test::ReadBytes(path), "old");
    EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg"}).empty());
}

// A shared or system folder where the saver may write only obj.cfg, because its owner made
// just that file writable: no temporary file can be made there, so the file is written in
// place. It stays the same file, with its mode, owner and links; a file the saver may not
// write, or one only a planted link leads to, is still refused.
TEST(SaveScript, WritableFileInAFolderTheAccountMayNotWriteIsWrittenInPlace)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to save as another account";
    }
    enum class Link { None, Own, Planted };
    const struct {
        const char* what;
        mode_t fileMode;
        uid_t fileOwner;
        Link link;  // whether obj.cfg is a link to the file, which is then in another folder
        bool saved;
    } cases[] = {
        {"file open to all", 0666, test::kRoot, Link::None, true},
        {"the account's own file", 0640, test::kNobody, Link::None, true},
        {"link to a file open to all", 0666, test::kRoot, Link::Own, true},
        {"file only its owner may write", 0644, test::kRoot, Link::None, false},
        {"own file without write permission", 0444, test::kNobody, Link::None, false},
        {"link to a file only its owner may write", 0644, test::kRoot, Link::Own, false},
        {"file open to all behind a link planted in a sticky folder", 0666, test::kRoot,
         Link::Planted, false},
    };
    // Longer than the new script, so that a write in place that does not cut the file shows.
    const std::string old(200, 'x');
    const std::string script = "objload \"m.obj\"\r\ntexture \"t\xC3\xA9.jpg\"\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        std::string file = folder.File("obj.cfg");
        if (c.link != Link::None) {
            fs::create_directory(folder.path() / "real");
            file = folder.File("real/target.cfg");
            if (c.link == Link::Own) {
                fs::create_symlink("real/target.cfg", folder.path() / "obj.cfg");
            } else {
                fs::create_directory(folder.path() / "share");
                ASSERT_EQ(::chmod(folder.File("share").c_str(), 01777), 0);
                fs::create_symlink("../real/target.cfg", folder.path() / "share/hop.cfg");
                ASSERT_EQ(
                    ::lchown(folder.File("share/hop.cfg").c_str(), test::kDaemon, test::kDaemon),
                    0);
                fs::create_symlink("share/hop.cfg", folder.path() / "obj.cfg");
            }
        }
        test::WriteBytes(file, old);
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        struct stat before { };
        ASSERT_EQ(::stat(file.c_str(), &before), 0);
        const std::string tree = test::DescribeTree(folder.path());

        const std::string said = test::SaveTextAs({}, script, folder.WithSeparator());
        if (!c.saved) {
            EXPECT_EQ(said, "create failure");
            EXPECT_EQ(test::DescribeTree(folder.path()), tree);
            continue;
        }
        EXPECT_EQ(said, "saved");
        EXPECT_EQ(test::ReadBytes(file), script);
        struct stat after { };
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode & 07777, c.fileMode);
        EXPECT_EQ(after.st_uid, c.fileOwner);
        EXPECT_EQ(fs::is_symlink(folder.path() / "obj.cfg"), c.link != Link::None);
        EXPECT_TRUE(test::OtherEntries(folder.path(), {"obj.cfg", "real"}).empty());
        if (c.link != Link::None) {
            EXPECT_TRUE(test::OtherEntries(folder.path() / "real", {"target.cfg"}).empty());
        }
    }
}

TEST(SaveScript, ReplacedFileKeepsItsOwnerWhenTheSaverMayGiveIt)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file to another account";
    }
    test::TempFolder folder;
    const std::string path = folder.File("obj.cfg");
    test::WriteBytes(path, "old");
    ASSERT_EQ(::chown(path.c_str(), test::kNobody, test::kNobody), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    test::SaveText("new", folder.WithSeparator());
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, test::kNobody);
    EXPECT_EQ(status.st_gid, test::kNobody);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(test::ReadBytes(path), "new");
}

// One link of a chain: the folder that holds it and who owns what.
struct LinkHop {
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
};

struct PlantedLinkCase {
    const char* what;
    LinkHop first;                  // obj.cfg itself, in the model's folder
    std::optional<LinkHop> second;  // a further link that obj.cfg names
    bool followed;
};

// As the kernel's fs.protected_symlinks would have it: in a sticky folder that every account
// may write, only links of the saver or of the folder's owner lead anywhere, at every hop.
const PlantedLinkCase kPlantedLinks[] = {
    {"own link in an ordinary folder", {0755, test::kRoot, test::kRoot}, {}, true},
    {"another account's link in an ordinary folder", {0755, test::kRoot, test::kNobody}, {}, true},
    {"another account's link in a sticky folder open to all",
     {01777, test::kRoot, test::kNobody},
     {},
     false},
    {"own link in a sticky folder open to all", {01777, test::kRoot, test::kRoot}, {}, true},
    {"link of the sticky folder's owner", {01777, test::kNobody, test::kNobody}, {}, true},
    {"another account's link in a folder open to all, not sticky",
     {0777, test::kRoot, test::kNobody},
     {},
     true},
    {"another account's link in a sticky folder not open to all",
     {01775, test::kRoot, test::kNobody},
     {},
     true},
    {"own link naming another account's link in a sticky folder open to all",
     {0755, test::kRoot, test::kRoot},
     LinkHop{01777, test::kRoot, test::kNobody},
     false},
    {"own link naming an own link in a sticky folder open to all",
     {0755, test::kRoot, test::kRoot},
     LinkHop{01777, test::kRoot, test::kRoot},
     true},
    {"planted link naming an own link",
     {01777, test::kRoot, test::kNobody},
     LinkHop{0755, test::kRoot, test::kRoot},
     false},
};

void MakeFolder(const fs::path& folder, mode_t mode, uid_t owner)
{
    fs::create_directory(folder);
    if (::chown(folder.c_str(), owner, owner) != 0 || ::chmod(folder.c_str(), mode) != 0) {
        throw std::runtime_error("cannot set up " + folder.string());
    }
}

void MakeLink(const std::string& target, const fs::path& link, uid_t owner)
{
    fs::create_symlink(target, link);
    if (::lchown(link.c_str(), owner, owner) != 0) {
        throw std::runtime_error("cannot give away " + link.string());
    }
}

TEST(SaveScript, PlantedLinkInASharedFolderCannotRedirectTheSave)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to own links as another account";
    }
    for (const PlantedLinkCase& c : kPlantedLinks) {
        SCOPED_TRACE(c.what);
        test::TempFolder root;
        MakeFolder(root.path() / "victim", 0755, test::kRoot);
        const std::string victim = root.File("victim/target.cfg");
        test::WriteBytes(victim, "old");
        MakeFolder(root.path() / "models", c.first.folderMode, c.first.folderOwner);
        if (c.second) {
            MakeFolder(root.path() / "share", c.second->folderMode, c.second->folderOwner);
            MakeLink(victim, root.path() / "share/hop.cfg", c.second->linkOwner);
            MakeLink("../share/hop.cfg", root.path() / "models/obj.cfg", c.first.linkOwner);
        } else {
            MakeLink("../victim/target.cfg", root.path() / "models/obj.cfg", c.first.linkOwner);
        }
        const std::string modelDir = root.File("models") + "/";
        const std::string before = test::DescribeTree(root.path());

        if (c.followed) {
            EXPECT_EQ(test::SaveText("new", modelDir), "Saved to \"" + modelDir + "obj.cfg\"");
            EXPECT_EQ(test::ReadBytes(victim), "new");
            EXPECT_TRUE(fs::is_symlink(root.path() / "models/obj.cfg"));
            EXPECT_TRUE(test::OtherEntries(root.path() / "victim", {"target.cfg"}).empty());
        } else {
            ExpectCreateFailure("new", modelDir);
            EXPECT_EQ(test::DescribeTree(root.path()), before);
        }
    }
}
#endif

}  // namespace
}  // namespace kro
