// The streaming group scan and the script built from it, against the whole-buffer rules.
//
// Input layout: byte 0 holds the number of chunk sizes that follow (bits 0-2) and the
// bump-map behaviour (bits 3-4: 0 off, 1 on, 2 or 3 following the bits of a pattern byte,
// group by group). Then come the chunk sizes, one byte each, used in turn (0 feeds an empty
// chunk; none at all feeds the model in one piece), then the pattern byte when one is used,
// then the model bytes.

#include "fuzz_check.h"
#include "group_line_scanner.h"
#include "import_script.h"
#include "reference_rules.h"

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

// Feeds the model in the plan's chunks and builds its script the way a load does. Each
// chunk lives in a heap block of exactly its size, so AddressSanitizer stops any read past
// a chunk's end, the way a read past the file reader's buffer would go wrong.
kro::ScriptLines ScanAndBuild(const Plan& plan, std::string_view fileName, std::vector<std::string>& scanned,
                              std::size_t& bumpMapQuestions)
{
    kro::GroupLineScanner groupLines;
    kro::ImportScriptBuilder script(fileName);
    const auto takeGroupLines = [&] {
        while (const std::optional<std::string_view> name = groupLines.NextGroupLine()) {
            scanned.emplace_back(*name);
            script.AddSkinLine(*name);
            if (BumpMapAnswer(plan, bumpMapQuestions++)) {
                script.AddBumpMapLine(*name);
            }
        }
    };
    std::size_t at = 0;
    std::size_t turn = 0;
    while (at < plan.model.size()) {
        const std::size_t left = plan.model.size() - at;
        const std::size_t chunk = plan.chunkSizes.empty()
                                      ? left
                                      : std::min(left, plan.chunkSizes[turn++ % plan.chunkSizes.size()]);
        const std::unique_ptr<char[]> block(new char[chunk]);
        if (chunk != 0) {
            std::memcpy(block.get(), plan.model.data() + at, chunk);
        }
        groupLines.Feed(std::string_view(block.get(), chunk));
        takeGroupLines();
        at += chunk;
    }
    groupLines.Finish();
    takeGroupLines();
    return script.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Plan plan = ReadPlan(data, size);
    // Quotes, a NUL and an invalid byte: the file name must pass through untouched.
    const std::string fileName("m \"1\"\0\xFF.obj", 12);

    std::vector<std::string> scanned;
    std::size_t bumpMapQuestions = 0;
    const kro::ScriptLines script = ScanAndBuild(plan, fileName, scanned, bumpMapQuestions);

    const std::vector<std::string> reference = kro::test::ReferenceGroupNames(plan.model);
    if (scanned.size() != reference.size()) {
        kro::fuzz::PrintEscaped("model", plan.model);
        kro::fuzz::Fail("the chunked scan finds as many group lines as the whole-buffer rules");
    }
    for (std::size_t i = 0; i < reference.size(); ++i) {
        RequireEqual(scanned[i], reference[i], "each group name matches the whole-buffer rules");
    }
    Require(bumpMapQuestions == reference.size(), "the bump-map option is asked once per group");

    std::vector<std::string> expected;
    expected.push_back("objload \"" + fileName + "\"");
    expected.emplace_back();
    for (std::size_t i = 0; i < reference.size(); ++i) {
        expected.push_back("objskin " + reference[i] + " \"texture.jpg\"");
        if (BumpMapAnswer(plan, i)) {
            expected.push_back("objbumpmap " + reference[i] + " \"normals.jpg\"");
        }
    }
    expected.emplace_back();
    expected.emplace_back("mdlscale 100");

    Require(script.size() == expected.size(), "the script has the expected number of lines");
    std::size_t textBytes = 0;
    auto line = script.begin();
    for (std::size_t i = 0; i < expected.size(); ++i, ++line) {
        RequireEqual(script[i], expected[i], "each script line is built from its group name");
        RequireEqual(*line, expected[i], "iterating gives the same lines as indexing");
        textBytes += expected[i].size();
    }
    Require(line == script.end(), "iteration ends after the last line");
    Require(script.TextBytes() == textBytes, "the script's byte count covers its lines exactly");
    return 0;
}
