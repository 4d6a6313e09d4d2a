/*
 * Loads model files from disk and checks three results together: the script text, the folder
 * stored in modelDir, and whether the option callback was asked. A successful load replaces
 * modelDir with the model's folder, closing separator included. A load that throws must leave it
 * alone, so those tests start it at a marker value and compare afterwards. The callback is asked
 * once per group while the script is built, which makes it a sign of how far a load got.
 */
#include "failure.h"
#include "load_model.h"
#include "reference_rules.h"
#include "script_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kro {
namespace {

// Must end in a separator, because file names are appended to it directly and modelDir is compared
// with it as it stands.
const std::string kDataDir = KRO_TEST_DATA_DIR;

TEST(LoadModel, ExampleModelGivesTheGoldenScriptsAndItsFolder)
{
    struct {
        bool bumpMap;
        const char* golden;
        std::size_t size;
    } cases[] = {
        {true, "ship_bump_map.cfg", 215},
        {false, "ship_plain.cfg", 122},
    };
    for (const auto& c : cases) {
        std::string modelDir = "/unchanged/";
        const std::string text = test::LoadedText(
            kDataDir + "ship.obj", [&c] { return c.bumpMap; }, modelDir);
        // The size is also fixed in the table, so a golden file whose line endings were converted
        // cannot pass unnoticed.
        EXPECT_EQ(text.size(), c.size);
        EXPECT_EQ(text, test::ReadBytes(kDataDir + c.golden));
        EXPECT_EQ(modelDir, kDataDir);
    }
}

TEST(LoadModel, FileThatCannotBeOpenedChangesNothing)
{
    test::TempFolder folder;
    const std::string missing = folder.File("gone.obj");
    // The explicit length 6 keeps the leading NUL, at which a plain C string would end. The file
    // "a" exists, so an open that stopped at the NUL would succeed and reach ADD_FAILURE.
    const std::string withNul = folder.File("a") + std::string("\0b.obj", 6);
    test::WriteBytes(folder.File("a"), "#\ng should not be read\n");
    // Each with the system's reason beside the message, where the system gave one.
    struct Unopened {
        std::string path;
        const char* reason;
    };
    const std::string inFolder = folder.path().string() + "/";
    std::vector<Unopened> cases = {{missing, nullptr}, {inFolder, nullptr}};
#ifndef _WIN32
    cases = {{missing, "No such file or directory"}, {inFolder, "Is a directory"}};
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a load
    // that simply waited would hang the test.
    const std::string pipe = folder.File("pipe.obj");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // An empty reason is still compared, while nullptr skips the check.
    cases.push_back({pipe, ""});
#endif
    // Added last because the assignment in the POSIX branch replaces the whole list.
    cases.push_back({withNul, nullptr});

    for (const auto& [path, reason] : cases) {
        std::string modelDir = "/before/";
        bool optionAsked = false;
        std::string text;
        EditorTextString editor(text);
        try {
            LoadModel(
                path, [&] { return optionAsked = true; }, editor, modelDir);
            ADD_FAILURE() << "loaded " << path;
        } catch (const ConvertFailure& failure) {
            EXPECT_STREQ(failure.what(), ("Unable to open file \"" + path + "\"").c_str());
            if (reason != nullptr) {
                EXPECT_EQ(failure.reason, reason) << path;
            }
        }
        EXPECT_EQ(modelDir, "/before/");
        EXPECT_FALSE(optionAsked);
        EXPECT_EQ(text, "") << "no script line is produced";
    }
}

TEST(LoadModel, FailureWhileBuildingLeavesModelDirUnchanged)
{
    std::string modelDir = "/before/";
    // The callback runs in the middle of building, after the file was opened, so this fails if
    // modelDir is set before the script is complete.
    const std::function<bool()> failing = []() -> bool { throw std::bad_alloc(); };
    EXPECT_THROW(test::LoadedText(kDataDir + "ship.obj", failing, modelDir), std::bad_alloc);
    EXPECT_EQ(modelDir, "/before/");
}

TEST(LoadModel, SameScriptForEveryChunkSizeOfARealFile)
{
    test::TempFolder folder;
    const std::string path = folder.File("m.obj");
    std::string content = "# first\r\n";
    for (int i = 0; i < 200; ++i) {
        // Mixes endings: the "v" lines end in CR LF, groups 0, 3, 6 and so on in a lone CR, the
        // others in LF.
        content += "v 1 2 3\r\ng group" + std::to_string(i) + (i % 3 == 0 ? "\r" : "\n");
    }
    test::WriteBytes(path, content);
    const std::vector<std::string> names = test::ReferenceGroupNames(content);
    ASSERT_EQ(names.size(), 200u);
    const test::ScriptLines expected =
        test::ExpectedScript("m.obj", names, [](std::size_t group) { return group % 3 == 0; });
    int asked = 0;
    const auto everyThirdGroup = [&asked] { return asked++ % 3 == 0; };
    // The file has 3899 bytes, so the two largest sizes take it in one chunk, while size 1 splits
    // each CR LF pair.
    for (std::size_t chunk : {1u, 2u, 7u, 8u, 9u, 16u, 17u, 4096u, 1u << 20}) {
        // The counter doubles as the group index. Left at 200, it would give the next run's first
        // group 200 % 3 = 2, so false instead of true.
        asked = 0;
        EXPECT_EQ(test::ModelScriptLines(path, everyThirdGroup, chunk), expected) << chunk;
        EXPECT_EQ(asked, 200) << chunk;
    }
}

// A file that opens but cannot be read (reading the process's own memory at address 0
// fails with an I/O error): a short script would look plausible, so the load fails.
TEST(LoadModel, ReadErrorAfterOpeningFailsAndChangesNothing)
{
    const std::string path = "/proc/self/mem";
    std::string modelDir = "/before/";
    bool optionAsked = false;
    try {
        test::LoadedText(
            path, [&] { return optionAsked = true; }, modelDir);
        ADD_FAILURE() << "loaded " << path;
    } catch (const ConvertFailure& failure) {
        EXPECT_STREQ(failure.what(), "Stream read error");
#ifdef _WIN32
        EXPECT_NE(failure.reason, "");
#else
        EXPECT_EQ(failure.reason, "Input/output error");
#endif
    }
    EXPECT_EQ(modelDir, "/before/");
    EXPECT_FALSE(optionAsked);
}

// A line feed or carriage return is legal in a file or folder name on POSIX systems (not
// on Windows); in the editor it shows as "?", so the load line stays one line.
#ifndef _WIN32
TEST(LoadModel, BreaksInTheFileNameNeverSplitTheLoadLine)
{
    struct NameCase {
        std::string name;
        const char* shown;
    };
    // Each break byte gets its own "?", so a CR LF pair becomes two.
    const NameCase cases[] = {
        {"a\nb.obj", "a?b.obj"}, {"a\rb.obj", "a?b.obj"}, {"\r\nx.obj", "??x.obj"}};
    for (const NameCase& c : cases) {
        test::TempFolder folder;
        test::WriteBytes(folder.File(c.name), "#\ng hull\n");
        std::string modelDir;
        const test::ScriptLines lines =
            test::ModelScriptLines(folder.File(c.name), [] { return false; });
        // The script lines keep the name's raw bytes; the replacement shows up only in the editor
        // text checked next.
        EXPECT_EQ(lines[0], "objload \"" + c.name + "\"");
        EXPECT_EQ(test::LoadedText(
                      folder.File(c.name), [] { return false; }, modelDir),
                  "objload \"" + std::string(c.shown) +
                      "\"\r\n\r\nobjskin hull \"texture.jpg\"\r\n\r\nmdlscale 100\r\n");
        EXPECT_EQ(modelDir, folder.WithSeparator());
    }
}
#endif

TEST(LoadModel, EmptyFileHasNoGroups)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("empty.obj"), "");
    std::string modelDir;
    // Without groups the middle part is empty, but the blank lines on both sides of it stay.
    EXPECT_EQ(test::LoadedText(
                  folder.File("empty.obj"), [] { return true; }, modelDir),
              "objload \"empty.obj\"\r\n\r\n\r\nmdlscale 100\r\n");
    EXPECT_EQ(modelDir, folder.WithSeparator());
}

}  // namespace
}  // namespace kro
