#include "editor_text.h"
#include "import_script.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

using Groups = std::vector<std::string_view>;

std::function<bool()> Fixed(bool on)
{
    return [on] { return on; };
}

TEST(BuildImportScript, WithoutGroupsIsFourLines)
{
    EXPECT_EQ(BuildImportScript("ship.obj", Groups{}, Fixed(true)),
              (ScriptLines{"objload \"ship.obj\"", "", "", "mdlscale 100"}));
}

TEST(BuildImportScript, EachSkinLineIsDirectlyFollowedByItsBumpMapLine)
{
    EXPECT_EQ(BuildImportScript("ship.obj", Groups{"hull", "deck", "hull"}, Fixed(true)),
              (ScriptLines{"objload \"ship.obj\"", "",
                           "objskin hull \"texture.jpg\"", "objbumpmap hull \"normals.jpg\"",
                           "objskin deck \"texture.jpg\"", "objbumpmap deck \"normals.jpg\"",
                           "objskin hull \"texture.jpg\"", "objbumpmap hull \"normals.jpg\"",
                           "", "mdlscale 100"}));
    EXPECT_EQ(BuildImportScript("ship.obj", Groups{"hull", "deck", "hull"}, Fixed(false)),
              (ScriptLines{"objload \"ship.obj\"", "", "objskin hull \"texture.jpg\"",
                           "objskin deck \"texture.jpg\"", "objskin hull \"texture.jpg\"", "",
                           "mdlscale 100"}));
}

TEST(BuildImportScript, NamesGoInUnchanged)
{
    const ScriptLines script =
        BuildImportScript("My \"Ship\".OBJ", Groups{"", " a b ", std::string_view("n\0x", 3)}, Fixed(true));
    EXPECT_EQ(script[0], "objload \"My \"Ship\".OBJ\"");
    EXPECT_EQ(script[2], "objskin  \"texture.jpg\"");
    EXPECT_EQ(script[3], "objbumpmap  \"normals.jpg\"");
    EXPECT_EQ(script[4], "objskin  a b  \"texture.jpg\"");
    EXPECT_EQ(script[6], std::string("objskin n\0x \"texture.jpg\"", 25));
}

// The option is the window's live state: it is asked once per group line, right after
// that group's skin line, so a change in between shows from the next group on.
TEST(BuildImportScript, ReadsTheOptionOncePerGroupLineAsItStands)
{
    int asked = 0;
    const std::function<bool()> onForSecondGroupOnly = [&asked] { return ++asked == 2; };
    EXPECT_EQ(BuildImportScript("m.obj", Groups{"a", "b", "c"}, onForSecondGroupOnly),
              (ScriptLines{"objload \"m.obj\"", "", "objskin a \"texture.jpg\"",
                           "objskin b \"texture.jpg\"", "objbumpmap b \"normals.jpg\"",
                           "objskin c \"texture.jpg\"", "", "mdlscale 100"}));
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace kro
