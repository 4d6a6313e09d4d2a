#include "editor_text.h"
#include "failure.h"
#include "load_model.h"
#include "read_model_lines.h"
#include "reference_rules.h"
#include "test_files.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace kro {
namespace {

const std::string kDataDir = KRO_TEST_DATA_DIR;

TEST(LoadModel, ExampleModelGivesTheGoldenScriptsAndItsFolder)
{
    struct { bool bumpMap; const char* golden; std::size_t size; } cases[] = {
        {true, "ship_bump_map.cfg", 215},
        {false, "ship_plain.cfg", 122},
    };
    for (const auto& c : cases) {
        std::string modelDir = "/unchanged/";
        const ScriptLines lines =
            LoadModel(kDataDir + "ship.obj", [&c] { return c.bumpMap; }, modelDir);
        const std::string text = EditorTextOf(lines);
        EXPECT_EQ(text.size(), c.size);
        EXPECT_EQ(text, test::ReadBytes(kDataDir + c.golden));
        EXPECT_EQ(modelDir, kDataDir);
    }
}

TEST(LoadModel, FileThatCannotBeOpenedChangesNothing)
{
    test::TempFolder folder;
    const std::string missing = folder.File("gone.obj");
    const std::string withNul = folder.File("a") + std::string("\0b.obj", 6);
    test::WriteBytes(folder.File("a"), "#\ng should not be read\n");
    std::vector<std::string> paths = {missing, folder.path().string() + "/", withNul};
#ifndef _WIN32
    const std::string pipe = folder.File("pipe.obj");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    paths.push_back(pipe);
#endif

    for (const std::string& path : paths) {
        std::string modelDir = "/before/";
        bool optionAsked = false;
        try {
            LoadModel(path, [&] { return optionAsked = true; }, modelDir);
            ADD_FAILURE() << "loaded " << path;
        } catch (const ConvertFailure& failure) {
            EXPECT_STREQ(failure.what(), ("Unable to open file \"" + path + "\"").c_str());
        }
        EXPECT_EQ(modelDir, "/before/");
        EXPECT_FALSE(optionAsked);
    }
}

TEST(LoadModel, FailureWhileBuildingLeavesModelDirUnchanged)
{
    std::string modelDir = "/before/";
    const BumpMapOption failing = []() -> bool { throw std::bad_alloc(); };
    EXPECT_THROW(LoadModel(kDataDir + "ship.obj", failing, modelDir), std::bad_alloc);
    EXPECT_EQ(modelDir, "/before/");
}

TEST(ReadModelLines, SameGroupsForEveryChunkSizeOfARealFile)
{
    test::TempFolder folder;
    const std::string path = folder.File("m.obj");
    std::string content = "# first\r\n";
    for (int i = 0; i < 200; ++i) {
        content += "v 1 2 3\r\ng group" + std::to_string(i) + (i % 3 == 0 ? "\r" : "\n");
    }
    test::WriteBytes(path, content);
    const auto expected = test::ReferenceGroupNames(content);
    ASSERT_EQ(expected.size(), 200u);
    for (std::size_t chunk : {1u, 2u, 7u, 8u, 9u, 4096u, 1u << 20}) {
        std::vector<std::string> names;
        ReadModelLines(path, [&](std::string_view name) { names.emplace_back(name); }, chunk);
        EXPECT_EQ(names, expected) << chunk;
    }
}

TEST(ReadModelLines, EmptyFileHasNoGroups)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("empty.obj"), "");
    std::string modelDir;
    EXPECT_EQ(LoadModel(folder.File("empty.obj"), [] { return true; }, modelDir),
              (ScriptLines{"objload \"empty.obj\"", "", "", "mdlscale 100"}));
    EXPECT_EQ(modelDir, folder.WithSeparator());
}

}  // namespace
}  // namespace kro
