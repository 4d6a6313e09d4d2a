/*
 * Checks that ScriptLines gives back appended lines intact and in order, and that comparing two of
 * them respects where each line ends.
 */
#include "script_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace kro {
namespace {

// Far more than one growth step of the buffer, so moved content must survive intact.
TEST(ScriptLines, KeepsEveryLineThroughManyGrowthSteps)
{
    ScriptLines lines;
    constexpr std::size_t kLines = 300000;
    for (std::size_t i = 0; i < kLines; ++i) {
        lines.Append({"line ", std::to_string(i), std::string(i % 40, 'x')});
    }
    ASSERT_EQ(lines.size(), kLines);
    std::size_t i = 0;
    for (std::string_view line : lines) {
        ASSERT_EQ(line, "line " + std::to_string(i) + std::string(i % 40, 'x')) << i;
        ++i;
    }
    EXPECT_EQ(i, kLines);
}

TEST(ScriptLines, EqualityLooksAtLineBoundariesToo)
{
    EXPECT_EQ((ScriptLines{"ab", ""}), (ScriptLines{"ab", ""}));
    // Both sides join to the same "ab", so only the boundary tells them apart.
    EXPECT_NE((ScriptLines{"ab", ""}), (ScriptLines{"a", "b"}));
    EXPECT_NE((ScriptLines{"ab"}), (ScriptLines{"ab", ""}));
    ScriptLines moved{"kept"};
    ScriptLines target = std::move(moved);
    EXPECT_EQ(target, ScriptLines{"kept"});
}

}  // namespace
}  // namespace kro
