// What a replacement keeps of the file it replaces: the permission bits a write takes away,
// the owner and the group each where the saver may give them, the ACL and the extended
// attributes, all of them from the file the save checked; and that no account gets access the
// old file did not give it.
#include "failure.h"
#include "save_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kro {
namespace {

namespace fs = std::filesystem;
using test::kDaemon;
using test::kNobody;
using test::kNogroup;
using test::kRoot;
using test::kUsers;

// The owner may read and write, the group read, `nobody` read and write; others nothing.
const std::string kNobodyMayWrite = test::AclValue({{test::kAclUserObj, 6},
                                                    {test::kAclUser, 6, kNobody},
                                                    {test::kAclGroupObj, 4},
                                                    {test::kAclMask, 6},
                                                    {test::kAclOther, 0}});

struct stat StatusOf(const std::string& path)
{
    struct stat status { };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// A folder every account may write, with an old script of the given owner, group and mode.
struct SharedFolder {
    SharedFolder(uid_t owner, gid_t group, mode_t mode)
    {
        EXPECT_EQ(::chmod(folder.path().c_str(), 0777), 0);
        test::WriteBytes(path, "old");
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    }

    test::TempFolder folder;
    const std::string modelDir = folder.WithSeparator();
    const std::string path = modelDir + "obj.cfg";
};

// Saves as `saver`, or as root where there is none: "saved", or what went wrong.
std::string SaveAs(const std::optional<test::Saver>& saver, const std::string& modelDir)
{
    if (saver) {
        return test::SaveTextAs(*saver, "new", modelDir);
    }
    try {
        return test::SaveText("new", modelDir) ? "saved" : "nothing saved";
    } catch (const ConvertFailure& failure) {
        return failure.what();
    }
}

class SaveKeeps : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to save as another account";
        }
    }
};

// The system takes set-user-ID and set-group-ID away when a saver who is not root writes the
// file; the save gives them back once the last byte is written.
TEST_F(SaveKeeps, PermissionBitsThatAWriteTakesAway)
{
    for (const mode_t mode : {04755, 02755, 06755, 01644, 0600}) {
        SCOPED_TRACE(mode);
        SharedFolder shared(kNobody, kNogroup, mode);
        EXPECT_EQ(test::SaveTextAs({}, "new", shared.modelDir), "saved");
        EXPECT_EQ(test::ReadBytes(shared.path), "new");
        EXPECT_EQ(StatusOf(shared.path).st_mode & 07777, mode);
        EXPECT_TRUE(test::OtherEntries(shared.folder.path(), {"obj.cfg"}).empty());
    }
}

// Owner and group are each kept where the saver may give them. A group the saver cannot
// give gets no more than every account has, and set-user-ID or set-group-ID goes with the
// owner or the group it meant.
TEST_F(SaveKeeps, OwnerAndGroupEachWhereTheSaverMayGiveThem)
{
    const test::Saver inUsers{kNobody, kNogroup, {kUsers}};
    const test::Saver notInUsers{};
    const struct {
        const char* what;
        std::optional<test::Saver> saver;  // nothing: root
        mode_t mode;
        uid_t savedOwner;
        gid_t savedGroup;
        mode_t savedMode;
    } cases[] = {
        {"root keeps both", std::nullopt, 06664, kDaemon, kUsers, 06664},
        {"a member of the group keeps the group", inUsers, 0664, kNobody, kUsers, 0664},
        {"and its set-group-ID", inUsers, 02664, kNobody, kUsers, 02664},
        {"a stranger to the group", notInUsers, 0666, kNobody, kNogroup, 0666},
        {"gives its group no more than others", notInUsers, 0662, kNobody, kNogroup, 0622},
        {"and drops the set-ID bits", notInUsers, 06666, kNobody, kNogroup, 0666},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared(kDaemon, kUsers, c.mode);
        EXPECT_EQ(SaveAs(c.saver, shared.modelDir), "saved");
        EXPECT_EQ(test::ReadBytes(shared.path), "new");
        const struct stat status = StatusOf(shared.path);
        EXPECT_EQ(status.st_uid, c.savedOwner);
        EXPECT_EQ(status.st_gid, c.savedGroup);
        EXPECT_EQ(status.st_mode & 07777, c.savedMode);
    }
}

// The ACL goes over to the new file as it was. Where the owning group cannot be kept, its
// entry would go to the saver's group instead, so it gets no more than others have, as the
// group bits of a file without an ACL; the named entries and the mask stay.
TEST_F(SaveKeeps, AclAsItWasTheOwningGroupsEntryNarrowedWhereTheGroupGoes)
{
    // The owning group and `daemon`'s may read and write, `nobody` too; others may read.
    const std::string acl = test::AclValue({{test::kAclUserObj, 6},
                                            {test::kAclUser, 6, kNobody},
                                            {test::kAclGroupObj, 6},
                                            {test::kAclGroup, 6, kDaemon},
                                            {test::kAclMask, 6},
                                            {test::kAclOther, 4}});
    const std::string narrowed = test::AclValue({{test::kAclUserObj, 6},
                                                 {test::kAclUser, 6, kNobody},
                                                 {test::kAclGroupObj, 4},
                                                 {test::kAclGroup, 6, kDaemon},
                                                 {test::kAclMask, 6},
                                                 {test::kAclOther, 4}});
    const struct {
        const char* what;
        std::optional<test::Saver> saver;  // nothing: root
        gid_t savedGroup;
        const std::string& savedAcl;
    } cases[] = {
        {"root saves", std::nullopt, kUsers, acl},
        {"an account the ACL names, in the group", test::Saver{kNobody, kNogroup, {kUsers}}, kUsers,
         acl},
        {"an account the ACL names, not in the group", test::Saver{}, kNogroup, narrowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SharedFolder shared(kDaemon, kUsers, 0664);
        test::SetAttribute(shared.path, test::kAclAttribute, acl);
        EXPECT_EQ(SaveAs(c.saver, shared.modelDir), "saved");
        EXPECT_EQ(test::ReadBytes(shared.path), "new");
        EXPECT_EQ(test::Attribute(shared.path, test::kAclAttribute), c.savedAcl);
        EXPECT_EQ(StatusOf(shared.path).st_gid, c.savedGroup);
        EXPECT_EQ(StatusOf(shared.path).st_mode & 07777, 0664u);
        EXPECT_TRUE(test::OtherEntries(shared.folder.path(), {"obj.cfg"}).empty());
    }
}

// A folder's default ACL is for new files; a replacement of a file without an ACL gets none,
// or the accounts it names would get access the old file never gave them.
TEST_F(SaveKeeps, NoAclWhereTheOldFileHadNone)
{
    test::TempFolder folder;
    const std::string path = folder.File("obj.cfg");
    test::WriteBytes(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    test::SetAttribute(folder.path().string(), test::kDefaultAclAttribute,
                       test::AclValue({{test::kAclUserObj, 7},
                                       {test::kAclUser, 6, kNobody},
                                       {test::kAclGroupObj, 5},
                                       {test::kAclMask, 7},
                                       {test::kAclOther, 0}}));

    EXPECT_EQ(SaveAs(std::nullopt, folder.WithSeparator()), "saved");
    EXPECT_EQ(test::ReadBytes(path), "new");
    EXPECT_EQ(test::Attribute(path, test::kAclAttribute), std::nullopt);
    EXPECT_EQ(StatusOf(path).st_mode & 07777, 0640u);
}

// Extended attributes go over where the saver may set them; those it may not even see stay
// behind and do not stop the save.
TEST_F(SaveKeeps, ExtendedAttributesWhereTheSaverMaySetThem)
{
    for (const bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "root saves" : "the owner saves");
        SharedFolder shared(kNobody, kNogroup, 0644);
        test::SetAttribute(shared.path, "user.kro.origin", "ship.obj");
        test::SetAttribute(shared.path, "trusted.kro.checked", std::string("\0\1", 2));
        EXPECT_EQ(SaveAs(asRoot ? std::nullopt : std::optional(test::Saver{}), shared.modelDir),
                  "saved");
        EXPECT_EQ(test::ReadBytes(shared.path), "new");
        EXPECT_EQ(test::Attribute(shared.path, "user.kro.origin"), "ship.obj");
        EXPECT_EQ(test::Attribute(shared.path, "trusted.kro.checked"),
                  asRoot ? std::optional(std::string("\0\1", 2)) : std::nullopt);
        EXPECT_EQ(StatusOf(shared.path).st_uid, kNobody);
    }
}

// Editor text that, while the save asks for it, puts another file in obj.cfg's place, as
// another program replacing obj.cfg meanwhile would.
class TextThatSwapsTheFile final : public EditorTextSource {
public:
    TextThatSwapsTheFile(std::string other, std::string path)
        : other_(std::move(other)),
          path_(std::move(path))
    {
    }
    bool Empty() const override { return false; }
    void WriteTo(EditorTextSink& sink) const override
    {
        EXPECT_EQ(::rename(other_.c_str(), path_.c_str()), 0);
        sink.Write("new");
    }

private:
    std::string other_;
    std::string path_;
};

// What the new file keeps comes from the file the save checked, all of it: mode, owner, ACL
// and attributes from the other file that took its name since would not mean the same.
TEST_F(SaveKeeps, WhatTheCheckedFileHadThoughAnotherTookItsName)
{
    SharedFolder shared(kDaemon, kUsers, 0660);
    test::SetAttribute(shared.path, test::kAclAttribute, kNobodyMayWrite);
    test::SetAttribute(shared.path, "user.kro.origin", "ship.obj");
    const std::string other = shared.folder.File("other.cfg");
    test::WriteBytes(other, "other");
    ASSERT_EQ(::chmod(other.c_str(), 0604), 0);
    test::SetAttribute(other, "user.kro.origin", "other.obj");

    EXPECT_EQ(SaveScript(TextThatSwapsTheFile(other, shared.path), shared.modelDir),
              "Saved to \"" + shared.path + "\"");
    EXPECT_EQ(test::ReadBytes(shared.path), "new");
    EXPECT_EQ(test::Attribute(shared.path, test::kAclAttribute), kNobodyMayWrite);
    EXPECT_EQ(test::Attribute(shared.path, "user.kro.origin"), std::string("ship.obj"));
    const struct stat status = StatusOf(shared.path);
    EXPECT_EQ(status.st_uid, kDaemon);
    EXPECT_EQ(status.st_gid, kUsers);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    EXPECT_TRUE(test::OtherEntries(shared.folder.path(), {"obj.cfg"}).empty());
}

}  // namespace
}  // namespace kro
