// The load loop (the chunked group scan and the script built from it, as the window and the
// command line run it), against the whole-buffer rules.
//
// Input layout: byte 0 holds the number of chunk sizes that follow (bits 0-2) and the
// bump-map behaviour (bits 3-4: 0 off, 1 on, 2 or 3 following the bits of a pattern byte,
// group by group). Then come the chunk sizes, one byte each, used in turn (0 feeds an empty
// chunk; none at all feeds the model in one piece), then the pattern byte when one is used,
// then the model bytes.

#include "editor_text.h"
#include "fuzz_check.h"
#include "import_script.h"
#include "reference_rules.h"
#include "script_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kro::fuzz::Require;
using kro::fuzz::RequireEqual;

struct Plan {
    std::vector<std::size_t> chunkSizes;
    unsigned bumpMode = 0;
    unsigned bumpPattern = 0;
    std::string_view model;
};

Plan ReadPlan(const std::uint8_t* data, std::size_t size)
{
    Plan plan;
    std::size_t at = 0;
    const unsigned control = size > at ? data[at++] : 0;
    const std::size_t sizeCount = control & 7u;
    plan.bumpMode = (control >> 3) & 3u;
    for (std::size_t i = 0; i < sizeCount && at < size; ++i) {
        plan.chunkSizes.push_back(data[at++]);
    }
    // Chunk sizes that are all zero would never move on.
    if (std::all_of(plan.chunkSizes.begin(), plan.chunkSizes.end(),
                    [](std::size_t chunk) { return chunk == 0; })) {
        plan.chunkSizes.clear();
    }
    if (plan.bumpMode >= 2 && at < size) {
        plan.bumpPattern = data[at++];
    }
    plan.model = std::string_view(reinterpret_cast<const char*>(data) + at, size - at);
    return plan;
}

bool BumpMapAnswer(const Plan& plan, std::size_t turn)
{
    switch (plan.bumpMode) {
    case 0:
        return false;
    case 1:
        return true;
    default:
        return ((plan.bumpPattern >> (turn % 8)) & 1u) != 0;
    }
}

// Hands out the model in the plan's chunks. Each chunk lives in a heap block of exactly its
// size, so AddressSanitizer stops any read past a chunk's end, the way a read past the file
// reader's buffer would go wrong.
class PlanChunks final : public kro::ModelChunks {
public:
    explicit PlanChunks(const Plan& plan) : plan_(plan) { }

    std::optional<std::string_view> Next() override
    {
        if (at_ == plan_.model.size()) {
            return std::nullopt;
        }
        const std::size_t left = plan_.model.size() - at_;
        const std::size_t size =
            plan_.chunkSizes.empty()
                ? left
                : std::min(left, plan_.chunkSizes[turn_++ % plan_.chunkSizes.size()]);
        block_.reset(new char[size]);
        if (size != 0) {
            std::memcpy(block_.get(), plan_.model.data() + at_, size);
        }
        at_ += size;
        return std::string_view(block_.get(), size);
    }

private:
    const Plan& plan_;
    std::size_t at_ = 0;
    std::size_t turn_ = 0;
    std::unique_ptr<char[]> block_;
};

// Runs the load loop over the plan's chunks into `script`, answering the bump-map option
// from the plan; returns how often it was asked.
template <typename ScriptLines>
std::size_t RunLoadLoop(const Plan& plan, std::string_view fileName, ScriptLines& script)
{
    kro::ModelLines model(std::make_unique<PlanChunks>(plan));
    std::size_t questions = 0;
    kro::BuildImportScript(
        model, fileName, [&] { return BumpMapAnswer(plan, questions++); }, script);
    return questions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Plan plan = ReadPlan(data, size);
    // Quotes, a NUL and an invalid byte: the file name must pass through untouched.
    const std::string fileName("m \"1\"\0\xFF.obj", 12);

    kro::test::CollectedLines script;
    const std::size_t bumpMapQuestions = RunLoadLoop(plan, fileName, script);

    const std::vector<std::string> reference = kro::test::ReferenceGroupNames(plan.model);
    Require(bumpMapQuestions == reference.size(), "the bump-map option is asked once per group");

    const kro::test::ScriptLines expected = kro::test::ExpectedScript(
        fileName, reference, [&plan](std::size_t group) { return BumpMapAnswer(plan, group); });
    if (script.lines.size() != expected.size()) {
        kro::fuzz::PrintEscaped("model", plan.model);
        kro::fuzz::Fail("the chunked scan finds as many group lines as the whole-buffer rules");
    }
    // Past a NUL the editor text keeps nothing of a line, and the scan need not hold it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        RequireEqual(kro::test::KeptOfName(script.lines[i]), kro::test::KeptOfName(expected[i]),
                     "each script line is built from its group name, as far as it is kept");
    }

    // The same loop writing editor text gives each line by the text rule.
    std::string text;
    kro::EditorTextString sink(text);
    kro::EditorTextWriter writer(sink, kro::EditorTextWriter::kBufferBytes);
    RunLoadLoop(plan, fileName, writer);
    writer.Flush();
    RequireEqual(text, kro::test::EditorTextOf(expected),
                 "the loop's editor text is its lines appended one by one");
    return 0;
}
