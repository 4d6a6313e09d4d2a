#include "model_path.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

struct PathCase {
    const char* path;
    const char* folder;
    const char* fileName;
};

TEST(SplitModelPath, SplitsAtTheRightMostSeparatorBeforeTheLastByte)
{
    const PathCase cases[] = {
        {R"(C:\models\ship.obj)", R"(C:\models\)", "ship.obj"},
        {"C:/models/ship.obj", "C:/models/", "ship.obj"},
        {"/home/ann/models/Ship.OBJ", "/home/ann/models/", "Ship.OBJ"},
        {R"(C:\models/sub\ship.obj)", R"(C:\models/sub\)", "ship.obj"},
        {R"(C:/models\sub/ship.obj)", R"(C:/models\sub/)", "ship.obj"},
        {"/ship.obj", "/", "ship.obj"},
        {"/a b/\"q\" %s.obj", "/a b/", "\"q\" %s.obj"},
        // The last byte is never taken as the separator.
        {"/models/", "/", "models/"},
        {"a/", "", "a/"},
        // No separator before the last byte: no folder, the whole path as the name.
        {"ship.obj", "", "ship.obj"},
        {"x", "", "x"},
        {"", "", ""},
        {"/", "", "/"},
    };
    for (const PathCase& c : cases) {
        const ModelPathParts parts = SplitModelPath(c.path);
        EXPECT_EQ(parts.folder, c.folder) << c.path;
        EXPECT_EQ(parts.fileName, c.fileName) << c.path;
        EXPECT_EQ(parts.folder + parts.fileName, c.path) << "nothing lost or added: " << c.path;
    }
}

}  // namespace
}  // namespace kro
