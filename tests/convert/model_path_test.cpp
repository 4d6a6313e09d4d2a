#include "model_path.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

struct PathCase {
    const char* path;
    const char* windowsFolder;  // the folder part under each rule set; the name is the rest
    const char* posixFolder;
};

TEST(SplitModelPath, SplitsBehindTheFolderPartOfAllButTheLastByte)
{
    const PathCase cases[] = {
        {R"(C:\models\ship.obj)", R"(C:\models\)", ""},
        {"C:/models/ship.obj", "C:/models/", "C:/models/"},
        {"/home/ann/models/Ship.OBJ", "/home/ann/models/", "/home/ann/models/"},
        {R"(C:\models/sub\ship.obj)", R"(C:\models/sub\)", "C:\\models/"},
        {R"(C:/models\sub/ship.obj)", R"(C:/models\sub/)", R"(C:/models\sub/)"},
        {"/ship.obj", "/", "/"},
        {"/a b/\"q\" %s.obj", "/a b/", "/a b/"},
        // On POSIX a backslash or a colon is part of the name.
        {R"(/tmp/we\ird.obj)", R"(/tmp/we\)", "/tmp/"},
        {"/tmp/x:y/a:b.obj", "/tmp/x:y/a:", "/tmp/x:y/"},
        {"C:ship.obj", "C:", ""},
        {"C:\\", "C:", ""},
        // The last byte is never taken as the separator.
        {"/models/", "/", "/"},
        {R"(C:\models\)", R"(C:\)", ""},
        {"a/", "", ""},
        // No separator before the last byte: no folder, the whole path as the name.
        {"ship.obj", "", ""},
        {"x", "", ""},
        {"", "", ""},
        {"/", "", ""},
    };
    for (const PathCase& c : cases) {
        const std::string path = c.path;
        for (const auto& [rules, folder] : {std::pair{PathRules::Windows, c.windowsFolder},
                                            std::pair{PathRules::Posix, c.posixFolder}}) {
            const ModelPathParts parts = SplitModelPath(path, rules);
            const bool windows = rules == PathRules::Windows;
            EXPECT_EQ(parts.folder, folder) << c.path << (windows ? " (Windows)" : " (POSIX)");
            EXPECT_EQ(parts.folder + parts.fileName, path) << "nothing lost or added: " << c.path;
        }
    }
}

TEST(FolderPartLength, EndsAtTheLastSeparatorOrDriveUnderEachRuleSet)
{
    struct FolderCase {
        const char* path;
        std::size_t windows;
        std::size_t posix;
    };
    const FolderCase cases[] = {
        {R"(C:\Tools\converter.exe)", 9, 0},
        {"/usr/bin/kro-obj-importer", 9, 9},
        {"C:converter.exe", 2, 0},
        {R"(/opt/we\ird:x/prog)", 14, 14},
        {R"(/opt/a\b)", 7, 5},
        {"/", 1, 1},
        {"prog", 0, 0},
        {"", 0, 0},
    };
    for (const FolderCase& c : cases) {
        EXPECT_EQ(FolderPartLength(c.path, PathRules::Windows), c.windows) << c.path;
        EXPECT_EQ(FolderPartLength(c.path, PathRules::Posix), c.posix) << c.path;
    }
}

// The folder the save makes its file in on POSIX systems, the links it follows are read from
// and the chooser checks: the same cut as FolderPartLength.
TEST(FolderOf, NamesTheFolderWithoutItsClosingSeparatorUnderEachRuleSet)
{
    struct FolderCase {
        const char* path;
        const char* windows;
        const char* posix;
    };
    const FolderCase cases[] = {
        {"/usr/bin/kro-obj-importer", "/usr/bin", "/usr/bin"},
        {R"(\\?\C:\models\obj.cfg)", R"(\\?\C:\models)", "."},
        {R"(\\?\UNC\server\share\obj.cfg)", R"(\\?\UNC\server\share)", "."},
        {R"(C:\models/sub\ship.obj)", R"(C:\models/sub)", "C:\\models"},
        // A drive's ":" is part of its name; the root keeps its separator.
        {"C:ship.obj", "C:", "."},
        {R"(/tmp/x:y\a:b.obj)", R"(/tmp/x:y\a:)", "/tmp"},
        {"/ship.obj", "/", "/"},
        {R"(\ship.obj)", R"(\)", "."},
        {"ship.obj", ".", "."},
        {"", ".", "."},
    };
    for (const FolderCase& c : cases) {
        const std::string path = c.path;
        for (const auto& [rules, folder] :
             {std::pair{PathRules::Windows, c.windows}, std::pair{PathRules::Posix, c.posix}}) {
            const char* const where = rules == PathRules::Windows ? " (Windows)" : " (POSIX)";
            const std::string expected = folder;
            EXPECT_EQ(FolderOf(path, rules), expected) << c.path << where;
        }
    }
}

}  // namespace
}  // namespace kro
