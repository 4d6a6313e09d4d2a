#include "editor_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        {"valid UTF-8 unchanged", "", "g \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "g \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\r\n"},
        {"invalid byte becomes ?", "",
         "a\xFF"
         "b",
         "a?b\r\n"},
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

TEST(AppendScriptLine, EachMaximalInvalidSequenceBecomesOneQuestionMark)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\x80", "?"},                 // lone continuation byte
        {"\xC0\xAF", "??"},            // overlong lead bytes never start a sequence
        {"\xE0\x80\xAF", "???"},       // overlong three-byte form
        {"\xED\xA0\x80", "???"},       // UTF-16 surrogate
        {"\xF4\x90\x80\x80", "????"},  // past U+10FFFF
        {"\xF5x", "?x"},
        {"\xE2\x82x", "?x"},  // cut short by an ASCII byte: one "?"
        {"\xF0\x9F\x98x", "?x"},
        {"\xE2\x82\xE2\x82\xAC", "?\xE2\x82\xAC"},  // the byte that broke it starts anew
        {"\xC3", ""},                               // unfinished at the end
        {"\xF0\x9F\x98", ""},
        {"\xFF\xC3", "?"},
        {"\xEF\xBB\xBF", "\xEF\xBB\xBF"},  // a byte-order mark is a valid character
        // A long line, so the eight-byte steps meet it too, with the fault in the last eight.
        {"objskin abcdefghijklmnop\xFF", "objskin abcdefghijklmnop?"},
    };
    for (const auto& [in, out] : cases) {
        std::string text;
        AppendScriptLine(text, in);
        EXPECT_EQ(text, out + "\r\n") << testing::PrintToString(in);
    }
}

// Characters an editor takes for a break would split the line there, in the editor and in
// the saved file; their neighbours are plain characters.
TEST(AppendScriptLine, CharactersEditorsTakeForBreaksAreShownAsQuestionMarks)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a\xE2\x80\xA8"
         "b",
         "a?b"},                                                   // U+2028 line separator
        {"\xE2\x80\xA9", "?"},                                     // U+2029 paragraph separator
        {"\xEF\xB7\x90\xEF\xB7\x91", "??"},                        // U+FDD0 and U+FDD1, frame marks
        {"\xE2\x80\xA7\xE2\x80\xAA", "\xE2\x80\xA7\xE2\x80\xAA"},  // U+2027, U+202A
        {"\xEF\xB7\x8F\xEF\xB7\x92", "\xEF\xB7\x8F\xEF\xB7\x92"},  // U+FDCF, U+FDD2
        {"objskin group_with_a_long_name\xE2\x80\xA8 \"texture.jpg\"",
         "objskin group_with_a_long_name? \"texture.jpg\""},
    };
    for (const auto& [in, out] : cases) {
        std::string text;
        AppendScriptLine(text, in);
        EXPECT_EQ(text, out + "\r\n") << testing::PrintToString(in);
    }
}

// Tabs and other control characters are plain text, also where a line is long enough to
// be checked eight bytes at a time.
TEST(AppendScriptLine, ControlCharactersOtherThanBreaksAndNulStay)
{
    for (const std::string line :
         {"\t", "objskin a\tb \"texture.jpg\"", "x\x01\x0B\x0C\x1F\x7Fyyyyyyyy"}) {
        std::string text;
        AppendScriptLine(text, line);
        EXPECT_EQ(text, line + "\r\n") << testing::PrintToString(line);
    }
}

// Records the pieces a writer hands on.
struct Pieces final : EditorTextSink {
    void Write(std::string_view piece) override { pieces.emplace_back(piece); }
    std::vector<std::string> pieces;
};

TEST(EditorTextWriter, LinesMadeOfPiecesFollowTheRuleAsAWhole)
{
    Pieces sink;
    EditorTextWriter writer(sink);
    writer.AppendScriptLine({"objskin ", "ab", " \"texture.jpg\""});
    writer.AppendScriptLine(
        {"objload \"", "a\xE2\x82", "\"\xAC"});  // a sequence broken by the piece after it
    writer.AppendScriptLine({"objskin ", "\xE2", "\x82\xAC"});  // one made whole by it
    writer.AppendScriptLine({"objskin ", std::string_view("n\0x", 3), " \"texture.jpg\""});
    writer.AppendScriptLine({});
    writer.Flush();
    std::string text;
    for (const std::string& piece : sink.pieces) {
        text += piece;
    }
    EXPECT_EQ(text,
              "objskin ab \"texture.jpg\"\r\nobjload \"a?\"?\r\nobjskin \xE2\x82\xAC\r\nobjskin n"
              "\r\n\r\n");
}

// The window turns each CR LF into one break character as the pieces come, so no piece may
// end between the two; and the pieces together are the text, whatever the buffer's size.
TEST(EditorTextWriter, PiecesEndBetweenLinesAndJoinToTheText)
{
    const std::string lines[] = {"objload \"m.obj\"",
                                 "",
                                 std::string("cut\0off", 7),
                                 "a line longer than the writer's whole buffer",
                                 std::string("\0", 1),
                                 "x\xFFy",
                                 "mdlscale 100"};
    std::string expected;
    for (const std::string& line : lines) {
        AppendScriptLine(expected, line);
    }
    for (std::size_t buffer : {1u, 2u, 5u, 16u, 64u, 4096u}) {
        Pieces sink;
        EditorTextWriter writer(sink, {}, buffer);
        for (const std::string& line : lines) {
            writer.AppendScriptLine({.name = line});
        }
        writer.Flush();
        std::string text;
        for (const std::string& piece : sink.pieces) {
            EXPECT_FALSE(piece.ends_with('\r')) << buffer << ": " << testing::PrintToString(piece);
            EXPECT_FALSE(piece.empty()) << buffer;
            text += piece;
        }
        EXPECT_EQ(text, expected) << buffer;
        if (buffer < 64) {
            EXPECT_GT(sink.pieces.size(), 1u) << buffer;
        }
    }
}

// A writer that goes on from text already there (typed by the user) needs only to know
// whether that text ends within a line.
TEST(EditorTextWriter, GoesOnFromTextAlreadyThere)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "a\r\n"}, {"x\r\n", "a\r\n"}, {"x", "\r\na\r\n"}, {"x\n", "\r\na\r\n"}};
    for (const auto& [before, added] : cases) {
        Pieces sink;
        EditorTextWriter writer(sink, before);
        writer.AppendScriptLine({"a"});
        writer.Flush();
        ASSERT_EQ(sink.pieces.size(), 1u);
        EXPECT_EQ(sink.pieces[0], added) << testing::PrintToString(before);
    }
}

}  // namespace
}  // namespace kro
