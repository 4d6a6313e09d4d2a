#include "read_model_lines.h"
#include "reference_rules.h"
#include "script_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kro {
namespace {

using Names = std::vector<std::string>;

// What a script keeps of each name: the scan need not hold a name past its first NUL.
Names TakeGroupLines(ModelLines model)
{
    Names names;
    while (const GroupName name = model.NextGroupLine()) {
        names.push_back(test::KeptOfName(*name));
    }
    return names;
}

// Reads `content` in chunks of `chunkSize` bytes and collects the group names found.
Names ScanInChunks(std::string_view content, std::size_t chunkSize)
{
    return TakeGroupLines(test::ModelInMemory(std::string(content), chunkSize));
}

// Chunks of random sizes from 0 to 9 bytes (an empty one now and then), each in a block of
// its own.
class RandomChunks final : public ModelChunks {
public:
    RandomChunks(std::string_view content, std::mt19937& random)
        : content_(content),
          random_(random)
    {
    }

    std::optional<std::string_view> Next() override
    {
        if (content_.empty()) {
            return std::nullopt;
        }
        const std::size_t size =
            std::min(content_.size(), std::uniform_int_distribution<std::size_t>(0, 9)(random_));
        chunk_ = std::make_unique_for_overwrite<char[]>(size);
        std::copy_n(content_.data(), size, chunk_.get());
        content_.remove_prefix(size);
        return std::string_view(chunk_.get(), size);
    }

private:
    std::string_view content_;
    std::mt19937& random_;
    std::unique_ptr<char[]> chunk_;
};

struct ScanCase {
    const char* what;
    std::string content;
    Names expected;
};

std::vector<ScanCase> ScanCases()
{
    using namespace std::string_literals;
    return {
        {"empty file", "", {}},
        {"single line", "g hull", {}},
        {"first line is never examined", "g first\ng second\n", {"second"}},
        {"only a terminator", "\n", {}},
        {"group after empty first line", "\ng hull", {"hull"}},
        {"LF endings", "#\ng hull\nv 1\ng deck\n", {"hull", "deck"}},
        {"CR LF endings", "#\r\ng hull\r\nv 1\r\ng deck\r\n", {"hull", "deck"}},
        {"CR endings", "#\rg hull\rv 1\rg deck\r", {"hull", "deck"}},
        {"mixed endings", "#\r\ng a\rg b\ng c", {"a", "b", "c"}},
        {"LF CR ends an empty line too", "#\n\rg a\n\r", {"a"}},
        {"last line without terminator", "#\ng last", {"last"}},
        {"g alone", "#\ng\n", {""}},
        {"g and one space", "#\ng \n", {""}},
        {"g alone at end of file", "#\ng", {""}},
        {"name keeps its blanks", "#\ng  hull \n", {" hull "}},
        {"byte behind g is not looked at", "#\ngroupA\n", {"oupA"}},
        {"several words stay one name", "#\ng a b\n", {"a b"}},
        {"upper-case G is no group", "#\nG hull\n", {}},
        {"blank before g is no group", "#\n g hull\n\tg x\n", {}},
        {"g inside a line is no group", "#\nusemtl g\nv g\n", {}},
        {"repeated names all count", "#\ng hull\ng hull\n", {"hull", "hull"}},
        {"NUL belongs to its line, and ends what is kept", "#\ng a\0b\ng c\n"s, {"a\0"s, "c"}},
        {"NUL right behind g and its space", "#\ng \0b\n"s, {"\0"s}},
        {"NUL as the byte behind g is not the name's", "#\ng\0b\0c\n"s, {"b\0"s}},
        {"byte-order mark stays in the first line", "\xEF\xBB\xBFg a\ng b\n", {"b"}},
        {"invalid UTF-8 passes unchanged", "#\ng \xFF\xC3\n", {"\xFF\xC3"}},
        {"tab behind g is not looked at", "#\ng\thull\n", {"hull"}},
    };
}

TEST(ModelLines, FindsGroupLinesWhateverTheChunkSize)
{
    for (const ScanCase& c : ScanCases()) {
        const std::size_t largest = std::max<std::size_t>(c.content.size(), 1);
        for (std::size_t chunk = 1; chunk <= largest; ++chunk) {
            EXPECT_EQ(ScanInChunks(c.content, chunk), c.expected)
                << c.what << ", chunks of " << chunk << " bytes";
        }
    }
}

TEST(ModelLines, SameScriptForEveryLineEnding)
{
    const std::string lf = "# model\ng hull\nv 1 2 3\nf 1 2 3\ng deck\n";
    std::string crlf, cr;
    for (char byte : lf) {
        crlf += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
        cr += byte == '\n' ? '\r' : byte;
    }
    EXPECT_EQ(ScanInChunks(lf, 1 << 20), (Names{"hull", "deck"}));
    EXPECT_EQ(ScanInChunks(crlf, 1 << 20), ScanInChunks(lf, 1 << 20));
    EXPECT_EQ(ScanInChunks(cr, 1 << 20), ScanInChunks(lf, 1 << 20));
}

TEST(ModelLines, GroupLineLongerThanManyChunks)
{
    const std::string name(10000, 'x');
    const std::string content = "#\r\ng " + name + "\r\ng b";
    for (std::size_t chunk : {1u, 3u, 64u, 4096u}) {
        EXPECT_EQ(ScanInChunks(content, chunk), (Names{name, "b"})) << chunk;
    }
}

// A name that runs on over many chunks is held only up to its first NUL, however long the
// line goes on behind it, and the line still ends where it does.
TEST(ModelLines, LongNameIsHeldOnlyUpToItsNul)
{
    const std::string tail(10000, 'x');
    const std::string content =
        std::string("#\ng ab\0", 7) + tail + std::string("\0\xFF\ng c\n", 7);
    for (std::size_t chunk : {1u, 2u, 3u, 64u, 4096u}) {
        Names names;
        ModelLines model = test::ModelInMemory(content, chunk);
        while (const GroupName name = model.NextGroupLine()) {
            names.emplace_back(*name);
        }
        EXPECT_EQ(names, (Names{std::string("ab\0", 3), "c"})) << chunk;
    }
}

// Random files over a small alphabet rich in the bytes that matter, each scanned in
// random chunk sizes, must give what the whole-buffer statement of the rules gives.
TEST(ModelLines, AgreesWithWholeBufferRulesOnRandomFiles)
{
    std::mt19937 random(20261215);
    const std::string alphabet = std::string("\r\n\r\ngggG a\0\xC3", 13);
    for (int round = 0; round < 3000; ++round) {
        std::string content(std::uniform_int_distribution<std::size_t>(0, 60)(random), ' ');
        for (char& byte : content) {
            byte = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() -
                                                                              1)(random)];
        }
        const Names names =
            TakeGroupLines(ModelLines(std::make_unique<RandomChunks>(content, random)));
        ASSERT_EQ(names, test::KeptOfNames(test::ReferenceGroupNames(content)))
            << "content: " << testing::PrintToString(content);
    }
}

// The same on longer files made of pieces where "g" is dense but mostly not at a line
// start, so the scan crosses from jumping to checking stretches byte for byte and back,
// at every offset from the chunk edges.
TEST(ModelLines, AgreesWithWholeBufferRulesWhereGIsDense)
{
    std::mt19937 random(7);
    const std::string pieces[] = {"g",
                                  "gg",
                                  "ggggggggggggggggggggggggggggggggg",
                                  "xg",
                                  " g ",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  "\ng name",
                                  "\rg",
                                  "usemtl gold",
                                  std::string(300, 'g'),
                                  std::string(5000, 'x')};
    for (int round = 0; round < 200; ++round) {
        std::string content;
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 30000)(random);
        while (content.size() < length) {
            content += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) -
                                                                                1)(random)];
        }
        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 20000)(random);
        ASSERT_EQ(ScanInChunks(content, chunk), test::ReferenceGroupNames(content))
            << "round " << round << ", chunks of " << chunk;
    }
}

// Short group lines of every length around 64 bytes, the first stretch the search for a
// line's end looks at, in chunks that end anywhere.
TEST(ModelLines, AgreesWithWholeBufferRulesWhereGroupLinesAreShort)
{
    std::mt19937 random(64);
    const std::string ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\n\r\n"};
    for (int round = 0; round < 300; ++round) {
        std::string content = "# model\n";
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 8000)(random);
        while (content.size() < length) {
            const std::size_t name = std::uniform_int_distribution<std::size_t>(0, 130)(random);
            content += "g ";
            for (std::size_t i = 0; i < name; ++i) {
                content += static_cast<char>('a' + i % 26);
            }
            content +=
                ends[std::uniform_int_distribution<std::size_t>(0, std::size(ends) - 1)(random)];
        }
        const std::size_t chunk = std::uniform_int_distribution<std::size_t>(1, 300)(random);
        ASSERT_EQ(ScanInChunks(content, chunk), test::ReferenceGroupNames(content))
            << "round " << round << ", chunks of " << chunk;
    }
}

}  // namespace
}  // namespace kro
