/*
 * Runs BuildImportScript on models held in memory and compares the resulting script line by line.
 * Build turns the text into a line source, passes it on with the file name and a callback for the
 * bump-map option, and returns what the collecting sink received. The expected layout is a load
 * line, a blank line, the lines of the groups in file order, another blank line and the scale
 * line. Without groups the two blank lines therefore stand side by side.
 */
#include "import_script.h"
#include "script_text.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

using test::ScriptLines;

std::function<bool()> Fixed(bool on)
{
    return [on] { return on; };
}

ScriptLines Build(std::string_view fileName, std::string model,
                  const std::function<bool()>& bumpMap)
{
    ModelLines lines = test::ModelInMemory(std::move(model));
    test::CollectedLines script;
    BuildImportScript(lines, fileName, bumpMap, script);
    return script.lines;
}

TEST(BuildImportScript, WithoutGroupsIsFourLines)
{
    EXPECT_EQ(Build("ship.obj", "# no groups\nv 1 2 3\n", Fixed(true)),
              (ScriptLines{"objload \"ship.obj\"", "", "", "mdlscale 100"}));
    EXPECT_EQ(Build("ship.obj", "", Fixed(true)),
              (ScriptLines{"objload \"ship.obj\"", "", "", "mdlscale 100"}));
}

TEST(BuildImportScript, EachSkinLineIsDirectlyFollowedByItsBumpMapLine)
{
    const std::string model = "#\ng hull\nv 1 2 3\ng deck\ng hull\n";
    EXPECT_EQ(Build("ship.obj", model, Fixed(true)),
              (ScriptLines{"objload \"ship.obj\"", "", "objskin hull \"texture.jpg\"",
                           "objbumpmap hull \"normals.jpg\"", "objskin deck \"texture.jpg\"",
                           "objbumpmap deck \"normals.jpg\"", "objskin hull \"texture.jpg\"",
                           "objbumpmap hull \"normals.jpg\"", "", "mdlscale 100"}));
    EXPECT_EQ(Build("ship.obj", model, Fixed(false)),
              (ScriptLines{"objload \"ship.obj\"", "", "objskin hull \"texture.jpg\"",
                           "objskin deck \"texture.jpg\"", "objskin hull \"texture.jpg\"", "",
                           "mdlscale 100"}));
}

TEST(BuildImportScript, NamesGoInUnchanged)
{
    // The explicit length keeps the text from ending at its embedded NUL. With the option on, each
    // group takes two lines behind the load line and the blank one, so the three skin lines stand
    // at 2, 4 and 6.
    const ScriptLines script =
        Build("My \"Ship\".OBJ", std::string("#\ng \ng  a b \ng n\0x\n", 20), Fixed(true));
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
    // Counts before comparing, so only the second call gives true and only "b" gets a bump-map
    // line.
    const std::function<bool()> onForSecondGroupOnly = [&asked] { return ++asked == 2; };
    EXPECT_EQ(Build("m.obj", "#\ng a\ng b\ng c\n", onForSecondGroupOnly),
              (ScriptLines{"objload \"m.obj\"", "", "objskin a \"texture.jpg\"",
                           "objskin b \"texture.jpg\"", "objbumpmap b \"normals.jpg\"",
                           "objskin c \"texture.jpg\"", "", "mdlscale 100"}));
    EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace kro
