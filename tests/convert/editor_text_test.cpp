#include "editor_text.h"

#include <gtest/gtest.h>

namespace kro {
namespace {

using namespace std::string_literals;

struct AppendCase {
    const char* what;
    std::string before;
    std::string line;
    std::string after;
};

TEST(AppendScriptLine, PutsEachLineOnALineOfItsOwn)
{
    const AppendCase cases[] = {
        {"into empty text", "", "objskin a", "objskin a\r\n"},
        {"empty line", "", "", "\r\n"},
        {"behind a break", "x\r\n", "y", "x\r\ny\r\n"},
        {"behind text without break", "ab", "y", "ab\r\ny\r\n"},
        {"a lone LF is no CR LF break", "ab\n", "y", "ab\n\r\ny\r\n"},
        {"a lone CR is no CR LF break", "ab\r", "y", "ab\r\r\ny\r\n"},
        {"NUL cuts the line and its break", "", "a\0b"s, "a"},
        {"NUL first adds nothing", "x\r\n", "\0b"s, "x\r\n"},
        {"line after a cut one starts anew", "a", "next", "a\r\nnext\r\n"},
        {"valid UTF-8 unchanged", "", "g \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "g \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {"invalid byte becomes ?", "", "a\xFF" "b", "a?b\r\n"},
        {"unfinished sequence at the end is dropped", "", "a\xE2\x82", "a\r\n"},
        {"unfinished sequence before NUL is dropped", "", "a\xC3\0b"s, "a"},
        {"LF inside a line never splits it", "", "objload \"a\nb.obj\"", "objload \"a?b.obj\"\r\n"},
        {"CR inside a line never splits it", "", "objload \"a\rb.obj\"", "objload \"a?b.obj\"\r\n"},
        {"each byte of a CR LF inside a line", "x\r\n", "objskin a\r\nb \"texture.jpg\"",
         "x\r\nobjskin a??b \"texture.jpg\"\r\n"},
        {"breaks before a NUL too", "", "\n\r\0\n"s, "??"},
    };
    for (const AppendCase& c : cases) {
        std::string text = c.before;
        AppendScriptLine(text, c.line);
        EXPECT_EQ(text, c.after) << c.what;
    }
}

TEST(AppendScriptLine, LinesOneToNGiveLinesJoinedByCrLf)
{
    std::string text;
    for (const char* line : {"objload \"m.obj\"", "", "mdlscale 100"}) {
        AppendScriptLine(text, line);
    }
    EXPECT_EQ(text, "objload \"m.obj\"\r\n\r\nmdlscale 100\r\n");
}

TEST(AppendEditorUtf8, EachMaximalInvalidSequenceBecomesOneQuestionMark)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x80", "?"},                           // lone continuation byte
        {"\xC0\xAF", "??"},                      // overlong lead bytes never start a sequence
        {"\xE0\x80\xAF", "???"},                 // overlong three-byte form
        {"\xED\xA0\x80", "???"},                 // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "????"},            // past U+10FFFF
        {"\xF5x", "?x"},
        {"\xE2\x82x", "?x"},                     // cut short by an ASCII byte: one "?"
        {"\xF0\x9F\x98x", "?x"},
        {"\xE2\x82\xE2\x82\xAC", "?\xE2\x82\xAC"},  // the byte that broke it starts anew
        {"\xC3", ""},                            // unfinished at the end
        {"\xF0\x9F\x98", ""},
        {"\xFF\xC3", "?"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},        // a byte-order mark is a valid character
    };
    for (const auto& [in, out] : cases) {
        std::string text;
        AppendEditorUtf8(text, in);
        EXPECT_EQ(text, out) << testing::PrintToString(in);
    }
}

TEST(EditorHoldsLine, OnlyTheEmptyTextHoldsNone)
{
    EXPECT_FALSE(EditorHoldsLine(""));
    EXPECT_TRUE(EditorHoldsLine(" "));
    EXPECT_TRUE(EditorHoldsLine("\r\n"));
}

}  // namespace
}  // namespace kro
