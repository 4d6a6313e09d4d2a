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
    EditorTextWriter writer(sink, EditorTextWriter::kBufferBytes);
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

// The text in the pieces a writer hands on, each piece checked against the sink's contract:
// never empty, never larger than the writer's buffer, never ending inside a UTF-8
// character or between the CR and the LF of one break (the window turns each CR LF into
// one break character as the pieces come).
std::string CheckedJoin(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const std::string& piece : pieces) {
        EXPECT_FALSE(piece.empty());
        EXPECT_LE(piece.size(), EditorTextWriter::kBufferBytes);
        if (!text.empty() && !piece.empty()) {
            EXPECT_FALSE(text.ends_with('\r') && piece.starts_with('\n'))
                << "a piece ends between CR and LF at byte " << text.size();
            EXPECT_NE(static_cast<unsigned char>(piece.front()) & 0xC0, 0x80)
                << "a piece ends inside a character at byte " << text.size();
        }
        text += piece;
    }
    return text;
}

// Short lines go whole, a piece ending between two lines.
TEST(EditorTextWriter, PiecesOfShortLinesEndBetweenLines)
{
    Pieces sink;
    EditorTextWriter writer(sink, EditorTextWriter::kBufferBytes);
    std::string expected;
    for (int i = 0; i < 100'000; ++i) {
        writer.AppendScriptLine({"objskin ", "gr\xC3\xA9up", " \"texture.jpg\""});
        expected += "objskin gr\xC3\xA9up \"texture.jpg\"\r\n";
    }
    writer.Flush();
    ASSERT_GT(sink.pieces.size(), 1u);
    for (const std::string& piece : sink.pieces) {
        EXPECT_TRUE(piece.ends_with("\"texture.jpg\"\r\n"));
    }
    EXPECT_EQ(CheckedJoin(sink.pieces), expected);
}

// A line larger than the writer's buffer goes through it in pieces, by the rule as a whole:
// whatever falls on the buffer's end (a character of two to four bytes, a break character,
// an invalid or unfinished sequence, a CR LF, a cut) is shown as in a short line.
TEST(EditorTextWriter, LinesLargerThanTheBufferGoInPiecesByTheRule)
{
    struct Tail {
        const char* what;
        std::string name;   // after the padding
        std::string shown;  // what the editor text has of it, the line's break included
    };
    const Tail tails[] = {
        {"two-, three- and four-byte characters", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \"texture.jpg\"\r\n"},
        {"line separator and frame mark", "a\xE2\x80\xA8\xEF\xB7\x90z", "a??z \"texture.jpg\"\r\n"},
        {"invalid sequences", "\xE2\x82x\xFF\xF0\x9F\x98y", "?x??y \"texture.jpg\"\r\n"},
        {"CR LF inside the line", "a\r\nb", "a??b \"texture.jpg\"\r\n"},
        {"cut at a NUL after an unfinished sequence", std::string("ab\xF0\x9F\0zz", 7), "ab"},
    };
    constexpr std::size_t kPadding = EditorTextWriter::kBufferBytes - 16;
    for (const Tail& tail : tails) {
        // The tail falls on the buffer's end at each of these offsets in turn; the second
        // line's padding carries it onto the second buffer's end as well.
        for (std::size_t shift = 0; shift < 24; shift += 3) {
            const std::string padding(kPadding + shift, 'x');
            Pieces sink;
            EditorTextWriter writer(sink, EditorTextWriter::kBufferBytes, "typed");
            writer.AppendScriptLine({"objskin ", padding + tail.name, " \"texture.jpg\""});
            writer.AppendScriptLine(
                {"objskin ", padding + padding + tail.name, " \"texture.jpg\""});
            writer.AppendScriptLine({"mdlscale 100"});
            writer.Flush();
            const std::string expected =
                "\r\nobjskin " + padding + tail.shown +
                (tail.shown.ends_with("\r\n") ? "" : "\r\n") + "objskin " + padding + padding +
                tail.shown + (tail.shown.ends_with("\r\n") ? "" : "\r\n") + "mdlscale 100\r\n";
            EXPECT_GE(sink.pieces.size(), 3u) << tail.what << ", shifted " << shift;
            EXPECT_TRUE(CheckedJoin(sink.pieces) == expected) << tail.what << ", shifted " << shift;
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
        EditorTextWriter writer(sink, EditorTextWriter::kBufferBytes, before);
        writer.AppendScriptLine({"a"});
        writer.Flush();
        ASSERT_EQ(sink.pieces.size(), 1u);
        EXPECT_EQ(sink.pieces[0], added) << testing::PrintToString(before);
    }
}

// Typed or pasted text: its own breaks become CR LF, and each line inside them follows the
// rule of a script line.
TEST(EditorTextOfTyped, SplitsAtEveryBreakAndShowsEachLineByTheRule)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"ab", "ab"},
        {"a\n", "a\r\n"},
        {"a\r", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a\r\nb\rc", "a\r\nb\r\nc"},
        {"a\n\rb", "a\r\n\r\nb"},  // LF then CR: two breaks, not one
        {"\n\n", "\r\n\r\n"},
        {"x\0y\nz"s, "x\r\nz"},  // a NUL cuts its line, not the break behind it
        {"\0y\nz"s, "\r\nz"},
        {"x\0y"s, "x"},
        {"a\xE2\x80\xA8"
         "b",
         "a?b"},
        {"\xE2\x80\xA9\xEF\xB7\x90\xEF\xB7\x91", "???"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xFF", "?"},
        {"a\x80"
         "b",
         "a?b"},
        {"\xC0\xAF", "??"},
        {"\xE2\x82x", "?x"},
        {"a\xE2\x82", "a"},          // unfinished at the end of the text: dropped
        {"a\xE2\x82\nb", "a\r\nb"},  // unfinished at the end of a line: dropped too
        {"a\xF0\x9F\rb", "a\r\nb"},
        {"\t\x0B\x0C", "\t\x0B\x0C"},
    };
    for (const auto& [typed, shown] : cases) {
        EXPECT_EQ(EditorTextOfTyped(typed), shown) << testing::PrintToString(typed);
    }
}

}  // namespace
}  // namespace kro
