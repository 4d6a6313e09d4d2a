// The disk model's rule of what a power cut keeps, on the changes a save makes and a few it
// does not: every case lists, for each state a cut may leave, what it holds; and where the
// states are too many to list, the fixed draw of them.
#include "lossy_disk.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace kro::test {
namespace {

using Id = LossyDisk::Id;

constexpr std::size_t kEvery = 1000;  // a budget no case here reaches: every state listed

// A state as "name=bytes mode" entries (a zero byte shown as ~), a folder's as "name/ mode".
std::string Describe(const LossyDisk::Survivor& survivor)
{
    std::string description;
    for (const auto& [name, entry] : survivor.entries) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", entry.attributes.mode & 07777);
        std::string bytes = entry.bytes;
        std::replace(bytes.begin(), bytes.end(), '\0', '~');
        description += description.empty() ? "" : " ";
        description +=
            S_ISDIR(entry.attributes.mode) ? name + "/ " + mode : name + "=" + bytes + " " + mode;
    }
    return description;
}

std::vector<std::string> Describe(const std::vector<LossyDisk::Survivor>& survivors)
{
    std::vector<std::string> descriptions;
    for (const LossyDisk::Survivor& survivor : survivors) {
        descriptions.push_back(Describe(survivor));
    }
    return descriptions;
}

// The owner and group are those of the running process, the same as on the seeded file, so
// SetAttributes with this value changes only the mode. A changed owner would be one more change to
// keep or lose, and would add states that Describe shows as equal texts.
LossyDisk::Attributes File(mode_t mode)
{
    return {S_IFREG | mode, ::geteuid(), ::getegid(), {}};
}

// The survivors are compared as a whole list, so their order counts, and so does a state listed
// twice. Each case starts from a disk holding just "old", with bytes "old" and mode 640.
struct Case {
    const char* what;
    std::function<void(LossyDisk&, Id old)> changes;
    std::vector<std::string> survivors;  // the first keeps only what was synced
};

TEST(LossyDisk, KeepsWhatWasSyncedAndMayKeepAnyPartOfTheRest)
{
    const Case cases[] = {
        {"nothing changed", [](LossyDisk&, Id) {}, {"old=old 640"}},
        {"bytes written, not synced: kept or lost",
         [](LossyDisk& disk, Id old) { disk.Write(old, 0, "new"); },
         {"old=old 640", "old=new 640"}},
        {"bytes written and synced",
         [](LossyDisk& disk, Id old) {
             disk.Write(old, 0, "new");
             disk.SyncFile(old, false);
         },
         {"old=new 640"}},
        // The size may reach the disk without the page, or the page without the size.
        {"a sync keeps what was written before it; what came after may be kept in part",
         [](LossyDisk& disk, Id old) {
             disk.Resize(old, 0);
             disk.Write(old, 0, "n");
             disk.SyncFile(old, false);
             // The size grows from 1 to 3 and the page changes, each kept or not: neither gives
             // "n", the size alone "n~~", both "new". The page alone, read at size 1, is "n" again
             // and is listed once.
             disk.Write(old, 1, "ew");
         },
         {"old=n 640", "old=n~~ 640", "old=new 640"}},
        // Old bytes cut off and not written again read as zeros; a write in place may land
        // inside the old size.
        {"a write in place: cut to nothing, written, not synced",
         [](LossyDisk& disk, Id old) {
             disk.Resize(old, 0);
             // Two sizes besides the old 3 are possible here: 0 from the cut and 8 from the write.
             // The new page read at size 3 gives "new", at 8 the whole text; size 8 without the
             // page gives eight zeros, not "old" followed by zeros.
             disk.Write(old, 0, "new text");
         },
         {"old=old 640", "old= 640", "old=~~~~~~~~ 640", "old=new 640", "old=new text 640"}},
        {"the same, synced",
         [](LossyDisk& disk, Id old) {
             disk.Resize(old, 0);
             disk.Write(old, 0, "new text");
             disk.SyncFile(old, false);
         },
         {"old=new text 640"}},
        {"fdatasync keeps the bytes; the mode may be kept or lost",
         [](LossyDisk& disk, Id old) {
             disk.Write(old, 0, "new");
             disk.SetAttributes(old, File(0600));
             disk.SyncFile(old, true);
         },
         {"old=new 640", "old=new 600"}},
        {"fsync keeps the mode too",
         [](LossyDisk& disk, Id old) {
             disk.SetAttributes(old, File(0600));
             disk.SyncFile(old, false);
         },
         {"old=old 600"}},
        {"a file made, written and synced, its folder not",
         [](LossyDisk& disk, Id) {
             const Id file = disk.MakeFile(LossyDisk::kRoot, "tmp", File(0644));
             disk.Write(file, 0, "new");
             // The bytes are settled before the cut, so if the name survives it leads to the full
             // content; no state has "tmp" empty or zeroed.
             disk.SyncFile(file, false);
         },
         {"old=old 640", "old=old 640 tmp=new 644"}},
        {"a file's name kept before its bytes: empty, zeros or the bytes",
         [](LossyDisk& disk, Id) {
             const Id file = disk.MakeFile(LossyDisk::kRoot, "tmp", File(0644));
             disk.Write(file, 0, "new");
             // The folder's sync settles the name and nothing of the content. Size 0 or 3 and page
             // kept or not make four combinations, but at size 0 both look empty, so three states
             // remain. The mode 644 comes with the file in each.
             disk.SyncFolder(LossyDisk::kRoot);
         },
         {"old=old 640 tmp= 644", "old=old 640 tmp=~~~ 644", "old=old 640 tmp=new 644"}},
        {"a rename over the old file, its folder not synced",
         [](LossyDisk& disk, Id) {
             const Id file = disk.MakeFile(LossyDisk::kRoot, "tmp", File(0640));
             disk.Write(file, 0, "new");
             disk.SyncFile(file, false);
             // The two changes to the folder survive in order: neither, the new name alone, or the
             // name and the rename. The rename is one step, so no state lacks "old".
             disk.Rename(LossyDisk::kRoot, "tmp", LossyDisk::kRoot, "old");
         },
         {"old=old 640", "old=old 640 tmp=new 640", "old=new 640"}},
        {"the same, the folder synced",
         [](LossyDisk& disk, Id) {
             const Id file = disk.MakeFile(LossyDisk::kRoot, "tmp", File(0640));
             disk.Write(file, 0, "new");
             disk.SyncFile(file, false);
             disk.Rename(LossyDisk::kRoot, "tmp", LossyDisk::kRoot, "old");
             disk.SyncFolder(LossyDisk::kRoot);
         },
         {"old=new 640"}},
        {"a file without a name, then linked and renamed",
         [](LossyDisk& disk, Id) {
             const Id file = disk.MakeFile(std::nullopt, "", File(0640));
             disk.Write(file, 0, "new");
             disk.SyncFile(file, false);
             disk.Link(file, LossyDisk::kRoot, "tmp");
             disk.Rename(LossyDisk::kRoot, "tmp", LossyDisk::kRoot, "old");
         },
         {"old=old 640", "old=old 640 tmp=new 640", "old=new 640"}},
        {"a removal, its folder not synced",
         [](LossyDisk& disk, Id) { disk.Remove(LossyDisk::kRoot, "old"); },
         {"old=old 640", ""}},
        {"a second link, then the first name removed, the folder synced",
         [](LossyDisk& disk, Id old) {
             disk.Link(old, LossyDisk::kRoot, "other");
             disk.Remove(LossyDisk::kRoot, "old");
             disk.SyncFolder(LossyDisk::kRoot);
         },
         {"other=old 640"}},
        // A folder's sync keeps its own names, not its name in the folder above.
        {"a new folder with a file, only the new folder synced",
         [](LossyDisk& disk, Id) {
             const Id folder = disk.MakeFolder(LossyDisk::kRoot, "sub", {S_IFDIR | 0755, 0, 0, {}});
             const Id file = disk.MakeFile(folder, "f", File(0644));
             disk.Write(file, 0, "x");
             disk.SyncFile(file, false);
             // This settles "f" inside "sub", but "sub" itself is still pending in the root.
             // Either both show up or neither does.
             disk.SyncFolder(folder);
         },
         {"old=old 640", "old=old 640 sub/ 755 sub/f=x 644"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder seed;
        WriteBytes(seed.File("old"), "old");
        ASSERT_EQ(::chmod(seed.File("old").c_str(), 0640), 0);
        // What the disk reads from the seed folder counts as synced, which is why the case with no
        // changes has one state.
        LossyDisk disk(seed.path());
        c.changes(disk, *disk.Lookup(LossyDisk::kRoot, "old"));
        const LossyDisk::Cut cut = disk.Survivors(kEvery);
        EXPECT_EQ(Describe(cut.survivors), c.survivors);
        EXPECT_FALSE(cut.sampled);
    }
}

// Three pages rewritten and three attributes changed, none synced: 64 ways, each its own
// state. A budget below that draws the same states every time, keeping none and keeping all
// among them.
TEST(LossyDisk, ListsEveryPartialStateOrDrawsAFixedSample)
{
    TempFolder seed;
    WriteBytes(seed.File("old"), std::string(3 * LossyDisk::kPage, 'o'));
    LossyDisk disk(seed.path());
    const Id old = *disk.Lookup(LossyDisk::kRoot, "old");
    const LossyDisk::Attributes before = disk.Find(old)->attributes;
    LossyDisk::Attributes after = before;
    after.mode = S_IFREG | 0600;
    after.owner = before.owner + 1;
    after.extended["user.note"] = "new";
    disk.SetAttributes(old, after);
    // The write covers the same three pages, so the size stays as it was. Three pages and three
    // attributes, each kept or lost alone, give 2^6 = 64 states; a longer write would add the size
    // as another change.
    disk.Write(old, 0, std::string(3 * LossyDisk::kPage, 'n'));

    const LossyDisk::Cut every = disk.Survivors(64);
    EXPECT_FALSE(every.sampled);
    EXPECT_EQ(every.possible, 64);
    ASSERT_EQ(every.survivors.size(), 64u);
    const auto entry = [](const LossyDisk::Survivor& survivor) {
        return survivor.entries.at("old");
    };
    EXPECT_EQ(entry(every.survivors.front()).bytes, std::string(3 * LossyDisk::kPage, 'o'));
    EXPECT_EQ(entry(every.survivors.front()).attributes, before);
    EXPECT_EQ(entry(every.survivors.back()).bytes, std::string(3 * LossyDisk::kPage, 'n'));
    EXPECT_EQ(entry(every.survivors.back()).attributes, after);
    const std::string middleOnly = std::string(LossyDisk::kPage, 'o') +
                                   std::string(LossyDisk::kPage, 'n') +
                                   std::string(LossyDisk::kPage, 'o');
    EXPECT_TRUE(std::any_of(
        every.survivors.begin(), every.survivors.end(), [&](const LossyDisk::Survivor& survivor) {
            // Pages and attributes survive independently, in no order: the second page without the
            // first, the extended attribute without the mode. The owner is left open, so two of
            // the 64 states match.
            const auto kept = entry(survivor);
            return kept.bytes == middleOnly && kept.attributes.extended == after.extended &&
                   kept.attributes.mode == before.mode;
        }));

    const LossyDisk::Cut drawn = disk.Survivors(10);
    EXPECT_TRUE(drawn.sampled);
    EXPECT_EQ(drawn.possible, 64);
    // The two extremes are read by index below, so the test must stop here if they are missing. In
    // a sample they come first and second, while the full list ends with the state that keeps all.
    ASSERT_GE(drawn.survivors.size(), 2u);
    EXPECT_LE(drawn.survivors.size(), 10u);
    EXPECT_EQ(drawn.survivors[0], every.survivors.front());
    EXPECT_EQ(drawn.survivors[1], every.survivors.back());
    EXPECT_EQ(disk.Survivors(10).survivors, drawn.survivors);
}

// What a cut left is written out as real files and read back as the same disk: that is how
// cut_fs serves it again.
TEST(LossyDisk, WritesOutWhatACutLeft)
{
    TempFolder seed;
    WriteBytes(seed.File("old"), "old");
    ASSERT_EQ(::chmod(seed.File("old").c_str(), 0640), 0);
    LossyDisk disk(seed.path());
    // Mode 0500 lets an ordinary user add nothing to the folder, so WriteOut cannot simply give it
    // this mode and then create "f" inside.
    const Id folder = disk.MakeFolder(LossyDisk::kRoot, "sub", {S_IFDIR | 0500, 0, 0, {}});
    const Id file = disk.MakeFile(folder, "f", File(0600));
    disk.Write(file, 0, "bytes");
    disk.SyncFile(file, false);
    disk.Link(file, LossyDisk::kRoot, "link");
    disk.SyncFolder(folder);
    // Both folder syncs are needed: the one above settles "f" in "sub", this one settles "sub" and
    // "link" in the root. With either left out, more than one state could survive.
    disk.SyncFolder(LossyDisk::kRoot);
    const std::vector<LossyDisk::Survivor> survivors = disk.Survivors(kEvery).survivors;
    ASSERT_EQ(survivors.size(), 1u);

    TempFolder out;
    LossyDisk::WriteOut(survivors[0], out.path());
    struct stat linked { };
    struct stat original { };
    ASSERT_EQ(::stat(out.File("link").c_str(), &linked), 0);
    ASSERT_EQ(::stat(out.File("sub/f").c_str(), &original), 0);
    EXPECT_EQ(linked.st_ino, original.st_ino) << "the two names are one file again";
    EXPECT_EQ(ReadBytes(out.File("link")), "bytes");
    // Descriptions leave out owners and extended attributes, so this compares names, bytes and
    // modes. They do not show that two names share a file either, hence the inode check above.
    EXPECT_EQ(Describe(LossyDisk(out.path()).Survivors(kEvery).survivors), Describe(survivors));
}

}  // namespace
}  // namespace kro::test
