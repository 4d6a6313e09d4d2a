#include "child_process.h"
#include "hostile_bytes.h"

#include "editor_text.h"
#include "failure.h"
#include "load_model.h"
#include "model_path.h"
#include "read_model_lines.h"
#include "reference_rules.h"
#include "save_text.h"
#include "script_text.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

namespace kro {
namespace {

using hostile::Bytes;
using hostile::ChildLimits;
using hostile::RunInChild;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string OpenFailureText(const std::string& path)
{
    return "Unable to open file \"" + path + "\"";
}

// Writes `count` copies of `byte` without holding them all.
void AppendRepeated(int fd, char byte, std::size_t count)
{
    const std::string block(kMiB, byte);
    while (count > 0) {
        const std::size_t piece = std::min(count, block.size());
        ASSERT_EQ(::write(fd, block.data(), piece), static_cast<ssize_t>(piece));
        count -= piece;
    }
}

void WriteAt(int fd, std::string_view bytes, off_t offset)
{
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
}

// ---------------------------------------------------------------------------------------
// A huge model that is almost all holes.

// Under AddressSanitizer every chunk's scan is checked against its shadow, which makes
// 8 GiB of holes take about 21 s instead of 6; that build reads 5 GiB, still past 4 GiB so
// a size or offset cut to 32 bits shows, through the same kinds of chunk boundaries.
constexpr std::uint64_t kSparseSize =
    hostile::kUnderAddressSanitizer ? std::uint64_t{5} << 30 : std::uint64_t{8} << 30;

TEST(HostileModel, SparseHugeFileLoadsWithItsGroupsInLittleMemory)
{
    test::TempFolder folder;
    const std::string path = folder.File("sparse.obj");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSparseSize)), 0);
        WriteAt(fd, "#\ng first\n", 0);
        // Straddles a chunk boundary: the "g" ends one chunk, its name starts the next.
        WriteAt(fd, "\r\ng straddle\r\n", static_cast<off_t>(kSparseSize / 4 - 3));
        WriteAt(fd, "\rg middle\r", static_cast<off_t>(kSparseSize / 2));
        // A "g" after a NUL of the holes is no group line.
        WriteAt(fd, Bytes("\0g not a group\n"), static_cast<off_t>(kSparseSize / 2 + kMiB));
        const std::string_view last = "\ng last";  // the file ends inside it, unterminated
        WriteAt(fd, last, static_cast<off_t>(kSparseSize - last.size()));
        ::close(fd);
    }
    struct stat status { };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    ASSERT_EQ(static_cast<std::uint64_t>(status.st_size), kSparseSize);
    if (static_cast<std::uint64_t>(status.st_blocks) * 512 > 64 * kMiB) {
        GTEST_SKIP() << "the temporary folder's file system does not keep holes";
    }

    const auto outcome = RunInChild(
        [&path] {
            std::string modelDir = "/before/";
            const std::string text = test::LoadedText(
                path, [] { return true; }, modelDir);
            const std::string expected = test::EditorTextOf(
                test::ExpectedScript("sparse.obj", {"first", "straddle", "middle", "last"},
                                     [](std::size_t) { return true; }));
            if (text != expected) {
                std::fprintf(stderr, "child: %s\n", testing::PrintToString(text).c_str());
                return 1;
            }
            return modelDir == std::filesystem::path(path).parent_path().string() + "/" ? 0 : 2;
        },
        ChildLimits{250, std::nullopt});
    std::printf("sparse model of %llu bytes: %s\n", static_cast<unsigned long long>(kSparseSize),
                outcome.Describe().c_str());
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
    ASSERT_TRUE(outcome.peakMeasured);
    EXPECT_LT(outcome.peakGrowthBytes, 64 * kMiB) << outcome.Describe();
}

// ---------------------------------------------------------------------------------------
// One group line of 500 MB.

constexpr std::size_t kLongName = 500'000'000;

class LongGroupLine : public testing::Test {
protected:
    void SetUp() override
    {
        const auto space = std::filesystem::space(folder_.path());
        if (space.available < 4 * kLongName) {
            GTEST_SKIP() << "too little room in the temporary folder for a 500 MB model";
        }
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "#\ng ", 4), 4);
        AppendRepeated(fd, 'x', kLongName);
        ASSERT_EQ(::write(fd, "\n", 1), 1);
        ::close(fd);
    }

    test::TempFolder folder_;
    const std::string path_ = folder_.File("long.obj");
};

// Compares the editor text a load writes, piece by piece, with a text made of parts, each a
// text or a run of one byte, without holding either whole.
class ExpectedText final : public EditorTextSink {
public:
    struct Part {
        std::string text;        // or, when empty,
        char byte = 0;           // this byte
        std::size_t repeat = 0;  // so many times
    };

    explicit ExpectedText(std::vector<Part> parts) : parts_(std::move(parts)) { }

    void Write(std::string_view piece) override
    {
        for (char c : piece) {
            while (part_ < parts_.size() && at_ == Length(parts_[part_])) {
                ++part_;
                at_ = 0;
            }
            const bool same =
                part_ < parts_.size() &&
                c == (parts_[part_].text.empty() ? parts_[part_].byte : parts_[part_].text[at_]);
            if (!same && matched_) {
                std::fprintf(stderr, "child: text differs in part %zu at byte %zu\n", part_, at_);
                matched_ = false;
            }
            ++at_;
        }
    }

    bool Matched() const
    {
        return matched_ && part_ + 1 == parts_.size() && at_ == Length(parts_.back());
    }

private:
    static std::size_t Length(const Part& part)
    {
        return part.text.empty() ? part.repeat : part.text.size();
    }

    std::vector<Part> parts_;
    std::size_t part_ = 0;
    std::size_t at_ = 0;
    bool matched_ = true;
};

TEST_F(LongGroupLine, LoadsExactlyWithBoundedMemory)
{
    const auto outcome = RunInChild(
        [this] {
            std::string modelDir = "/before/";
            ExpectedText editor({{"objload \"long.obj\"\r\n\r\nobjskin "},
                                 {"", 'x', kLongName},
                                 {" \"texture.jpg\"\r\nobjbumpmap "},
                                 {"", 'x', kLongName},
                                 {" \"normals.jpg\"\r\n\r\nmdlscale 100\r\n"}});
            LoadModel(path_, true, editor, modelDir);
            if (!editor.Matched()) {
                return 1;
            }
            return modelDir == folder_.WithSeparator() ? 0 : 3;
        },
        ChildLimits{250, std::nullopt});
    std::printf("500 MB group line: %s\n", outcome.Describe().c_str());
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
    ASSERT_TRUE(outcome.peakMeasured);
    // The name once, as the scanner holds it, and buffers of a few megabytes: the editor
    // text takes the line through its buffer in pieces, and the held name grows without a
    // second copy. Under AddressSanitizer, whose realloc copies, the old and the new block,
    // their shadow (an eighth) and the quarantine of freed growth steps come on top.
    const std::size_t bound = hostile::kUnderAddressSanitizer
                                  ? 2 * kLongName + 2 * kLongName / 8 + 512 * kMiB
                                  : kLongName + 64 * kMiB;
    EXPECT_LT(outcome.peakGrowthBytes, bound) << outcome.Describe();
}

// The same line cut by a NUL right behind "g ": the script keeps nothing of the name, so
// nothing of it is held, however long the line runs on.
TEST(HostileModel, LongGroupLineCutByANulHoldsNothingOfIt)
{
    test::TempFolder folder;
    const std::string path = folder.File("nul.obj");
    const auto space = std::filesystem::space(folder.path());
    if (space.available < 4 * kLongName) {
        GTEST_SKIP() << "too little room in the temporary folder for a 500 MB model";
    }
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "#\ng \0", 5), 5);
        AppendRepeated(fd, 'x', kLongName);
        ASSERT_EQ(::write(fd, "\ng last\n", 8), 8);
        ::close(fd);
    }
    const auto outcome = RunInChild(
        [&] {
            std::string modelDir;
            ExpectedText editor(
                {{"objload \"nul.obj\"\r\n\r\nobjskin \r\nobjbumpmap \r\n"
                  "objskin last \"texture.jpg\"\r\nobjbumpmap last \"normals.jpg\"\r\n"
                  "\r\nmdlscale 100\r\n"}});
            LoadModel(path, true, editor, modelDir);
            return editor.Matched() ? 0 : 1;
        },
        ChildLimits{250, std::nullopt});
    std::printf("500 MB group line cut by a NUL: %s\n", outcome.Describe().c_str());
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe();
    ASSERT_TRUE(outcome.peakMeasured);
    EXPECT_LT(outcome.peakGrowthBytes, 64 * kMiB) << outcome.Describe();
}

TEST_F(LongGroupLine, SmallAddressSpaceFailsWithBadAllocAndChangesNothing)
{
    if (hostile::kUnderAddressSanitizer) {
        GTEST_SKIP()
            << "AddressSanitizer reserves terabytes of shadow and cannot run under RLIMIT_AS";
    }
    const auto outcome = RunInChild(
        [this] {
            std::string modelDir = "/before/";
            try {
                test::LoadedText(
                    path_, [] { return true; }, modelDir);
                return 1;
            } catch (const std::bad_alloc&) {
                return modelDir == "/before/" ? 0 : 2;
            }
        },
        ChildLimits{120, 256 * kMiB});
    ASSERT_TRUE(outcome.exited) << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << outcome.Describe() << " (1: it loaded, 2: ModelDir changed)";
}

// ---------------------------------------------------------------------------------------
// Nothing but line breaks; NUL bytes and broken UTF-8 everywhere.

TEST(HostileModel, OnlyLineBreaksGiveTheFourLineScript)
{
    test::TempFolder folder;
    std::mt19937 random(7);
    std::string content;
    static constexpr std::string_view kBreaks[] = {"\r", "\n", "\r\n", "\n\r"};
    while (content.size() < 3 * kMiB) {
        content += kBreaks[random() % 4];
    }
    test::WriteBytes(folder.File("breaks.obj"), content);
    for (bool bumpMap : {false, true}) {
        std::string modelDir;
        EXPECT_EQ(test::LoadedText(
                      folder.File("breaks.obj"), [bumpMap] { return bumpMap; }, modelDir),
                  "objload \"breaks.obj\"\r\n\r\n\r\nmdlscale 100\r\n");
        EXPECT_EQ(modelDir, folder.WithSeparator());
    }
}

// Drops every byte that is not ASCII and every "?": what is left of an editor line must be
// what is left of its script line up to the first NUL.
std::string AsciiSkeleton(std::string_view text)
{
    std::string kept;
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x80 && c != '?') {
            kept.push_back(c);
        }
    }
    return kept;
}

TEST(HostileModel, NulAndBrokenUtf8FollowTheWholeBufferRulesAndLeaveCleanEditorText)
{
    test::TempFolder folder;
    const std::string content = hostile::NulAndBrokenUtf8Model(4000, 11);
    test::WriteBytes(folder.File("nul.obj"), content);
    const auto names = test::ReferenceGroupNames(content);
    const auto hasNul = [](const std::string& name) {
        return name.find('\0') != std::string::npos;
    };
    const auto hasHighByte = [](const std::string& name) {
        return std::any_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    ASSERT_GT(std::count_if(names.begin(), names.end(), hasNul), 100);
    ASSERT_GT(std::count_if(names.begin(), names.end(), hasHighByte), 100);

    // The option is asked once per group, so alternating answers interleave bump-map lines.
    bool answer = false;
    std::vector<bool> answers;
    const auto alternating = [&] { return answers.push_back(answer = !answer), answer; };
    // Each line as far as the editor text keeps it: past a NUL the scan need not hold a name.
    const test::ScriptLines lines =
        test::KeptOfNames(test::ModelScriptLines(folder.File("nul.obj"), alternating));
    const test::ScriptLines expected = test::KeptOfNames(
        test::ExpectedScript("nul.obj", names, [](std::size_t group) { return group % 2 == 0; }));
    EXPECT_EQ(answers.size(), names.size());
    ASSERT_EQ(lines, expected);

    answer = false;
    std::string modelDir;
    const std::string text = test::LoadedText(folder.File("nul.obj"), alternating, modelDir);
    EXPECT_TRUE(hostile::IsValidUtf8(text));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    ASSERT_TRUE(text.ends_with("\r\n"));
    std::size_t lineStart = 0;
    std::size_t index = 0;
    for (std::size_t end; (end = text.find("\r\n", lineStart)) != std::string::npos;
         lineStart = end + 2, ++index) {
        ASSERT_LT(index, lines.size());
        const std::string_view shown(text.data() + lineStart, end - lineStart);
        const std::string_view script = lines[index];
        EXPECT_EQ(shown.find_first_of("\r\n"), std::string_view::npos) << index;
        const std::string_view beforeNul = script.substr(0, script.find('\0'));
        EXPECT_EQ(AsciiSkeleton(shown), AsciiSkeleton(beforeNul)) << index;
        if (beforeNul.size() == script.size() && hostile::IsValidUtf8(script)) {
            EXPECT_EQ(shown, script) << index;
        }
    }
    EXPECT_EQ(index, lines.size());
}

// ---------------------------------------------------------------------------------------
// Files that are no model, or gone.

enum class NotAModel { Removed, Folder, Fifo, FifoWithWriter, Device, LinkToFifo };

struct NotAModelCase {
    const char* what;
    NotAModel kind;
};

class NotAModelTest : public testing::TestWithParam<NotAModelCase> { };

TEST_P(NotAModelTest, GivesTheOpenFailureAtOnceAndChangesNothing)
{
    test::TempFolder folder;
    const std::string path = folder.File("model \"x\" %1.obj");
    int writer = -1;
    switch (GetParam().kind) {
    case NotAModel::Removed:
        test::WriteBytes(path, "#\ng was here\n");
        ASSERT_EQ(::unlink(path.c_str()), 0);
        break;
    case NotAModel::Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        break;
    case NotAModel::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case NotAModel::FifoWithWriter:
        // A writer that never writes: a blocking read would wait for ever.
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        break;
    case NotAModel::Device:
        // Endless zeros: read as a model it would never end.
        ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
        break;
    case NotAModel::LinkToFifo:
        ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
        ASSERT_EQ(::symlink(folder.File("fifo").c_str(), path.c_str()), 0);
        break;
    }
    const auto outcome = RunInChild(
        [&path] {
            std::string modelDir = "/before/";
            bool asked = false;
            try {
                test::LoadedText(
                    path, [&asked] { return asked = true; }, modelDir);
                std::fprintf(stderr, "child: loaded\n");
                return 1;
            } catch (const ConvertFailure& failure) {
                if (failure.what() != OpenFailureText(path)) {
                    std::fprintf(stderr, "child: message %s\n", failure.what());
                    return 2;
                }
            }
            return modelDir == "/before/" && !asked ? 0 : 3;
        },
        ChildLimits{60, std::nullopt});
    if (writer >= 0) {
        ::close(writer);
    }
    ASSERT_TRUE(outcome.exited) << GetParam().what << ": " << outcome.Describe();
    EXPECT_EQ(outcome.exitCode, 0) << GetParam().what << ": " << outcome.Describe();
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotAModelTest,
                         testing::Values(NotAModelCase{"Removed", NotAModel::Removed},
                                         NotAModelCase{"Folder", NotAModel::Folder},
                                         NotAModelCase{"Fifo", NotAModel::Fifo},
                                         NotAModelCase{"FifoWithWriter", NotAModel::FifoWithWriter},
                                         NotAModelCase{"Device", NotAModel::Device},
                                         NotAModelCase{"LinkToFifo", NotAModel::LinkToFifo}),
                         [](const testing::TestParamInfo<NotAModelCase>& c) {
                             return std::string(c.param.what);
                         });

// ---------------------------------------------------------------------------------------
// Names that a shell, a format string or a path splitter could take for something else.

struct NameCase {
    const char* label;
    std::string name;           // created inside the temporary folder; may hold a "/"
    std::string loadName;       // the file name in the load line
    std::string dirBehindTemp;  // ModelDir after the temporary folder and its "/"
};

class HostileNameTest : public testing::TestWithParam<NameCase> { };

TEST_P(HostileNameTest, ReachesFilesAndMessagesUnchanged)
{
    const NameCase& c = GetParam();
    test::TempFolder folder;
    const std::string path = folder.File(c.name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteBytes(path, "#\ng hull\n");

    const test::ScriptLines lines = test::ModelScriptLines(path, [] { return false; });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "objload \"" + c.loadName + "\"");
    EXPECT_EQ(lines[2], "objskin hull \"texture.jpg\"");

    std::string modelDir = "/before/";
    const std::string text = test::LoadedText(
        path, [] { return false; }, modelDir);
    EXPECT_EQ(text, test::EditorTextOf(lines));
    EXPECT_EQ(modelDir, folder.WithSeparator() + c.dirBehindTemp);
    EXPECT_TRUE(hostile::IsValidUtf8(text));
    const auto confirmation = test::SaveText(text, modelDir);
    ASSERT_TRUE(confirmation.has_value());
    EXPECT_EQ(*confirmation, "Saved to \"" + modelDir + "obj.cfg\"");
    EXPECT_EQ(test::ReadBytes(modelDir + "obj.cfg"), text);

    // A pipe under the same name is refused with the name, byte for byte, in the message.
    test::TempFolder other;
    const std::string pipePath = other.File(c.name);
    std::filesystem::create_directories(std::filesystem::path(pipePath).parent_path());
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    std::string unchanged = "/before/";
    try {
        test::LoadedText(
            pipePath, [] { return false; }, unchanged);
        ADD_FAILURE() << "a pipe loaded";
    } catch (const ConvertFailure& failure) {
        EXPECT_EQ(failure.what(), OpenFailureText(pipePath));
    }
    EXPECT_EQ(unchanged, "/before/");
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostileNameTest,
    testing::Values(
        NameCase{"Spaces", "with  spaces .obj", "with  spaces .obj", ""},
        NameCase{"DoubleQuotes", "say \"hi\".obj", "say \"hi\".obj", ""},
        NameCase{"PercentSigns", "100% %s%n%d %1%2.obj", "100% %s%n%d %1%2.obj", ""},
        NameCase{"NonAscii", "mod\xC3\xA8le.obj", "mod\xC3\xA8le.obj", ""},
        NameCase{"NotUtf8", "\xFF.obj", "\xFF.obj", ""},
        NameCase{"LeadingDash", "-x.obj", "-x.obj", ""},
        NameCase{"LooksLikeAnOption", "--help.obj", "--help.obj", ""},
        // Only "/" separates folders here: a backslash or a colon is part of the name.
        NameCase{"Backslash", "a\\b.obj", "a\\b.obj", ""},
        NameCase{"Colon", "x:y.obj", "x:y.obj", ""},
        NameCase{"HostileFolder", "dir \"q\" %1 \xC3\xA9/m.obj", "m.obj", "dir \"q\" %1 \xC3\xA9/"},
        NameCase{"TrailingBackslash", "ends in backslash.obj\\", "ends in backslash.obj\\", ""}),
    [](const testing::TestParamInfo<NameCase>& c) { return std::string(c.param.label); });

TEST(HostileName, NonUtf8FileNameIsShownWithAReplacementInTheEditor)
{
    test::TempFolder folder;
    test::WriteBytes(folder.File("\xFF\xC3.obj"), "#\n");
    const test::ScriptLines lines =
        test::ModelScriptLines(folder.File("\xFF\xC3.obj"), [] { return false; });
    EXPECT_EQ(lines[0], "objload \"\xFF\xC3.obj\"");
    std::string modelDir;
    EXPECT_EQ(test::LoadedText(
                  folder.File("\xFF\xC3.obj"), [] { return false; }, modelDir),
              "objload \"??.obj\"\r\n\r\n\r\nmdlscale 100\r\n");
}

}  // namespace
}  // namespace kro
