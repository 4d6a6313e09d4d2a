// Reading a model that fails part way, injected by the preloaded fault library at the first,
// a middle and the last chunk, and at the read that would find the end of the file.
#include "fault_control.h"
#include "test_files.h"

#include "failure.h"
#include "load_model.h"
#include "script_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace kro {
namespace {

using test::ArmedFault;
using test::FaultLibrary;

// Four chunks: three whole ones and a part, with group lines in every one.
std::string FourChunkModel()
{
    std::string model = "# model\n";
    for (int group = 0; model.size() < 3 * kModelChunkSize + kModelChunkSize / 2; ++group) {
        model += "g group_" + std::to_string(group) + "\nv 1 2 3\nf 1 2 3\n";
    }
    return model;
}

TEST(LoadFaults, ReadErrorAtAnyChunkFailsTheLoadAndChangesNothing)
{
    ASSERT_TRUE(FaultLibrary::Loaded()) << "the fault library is not preloaded";
    test::TempFolder folder;
    const std::string path = folder.File("model.obj");
    test::WriteBytes(path, FourChunkModel());

    struct ReadCase {
        const char* what;
        int nth;
    };
    const ReadCase cases[] = {{"first chunk", 1},
                              {"a middle chunk", 2},
                              {"last chunk", 4},
                              {"the read that finds the end", 5}};
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string modelDir = "/before/";
        int groupsSeen = 0;
        {
            KroFaultPlan plan;
            plan.step = kKroFaultRead;
            plan.nth = c.nth;
            plan.error = EIO;
            ArmedFault fault(plan);
            try {
                test::LoadedText(
                    path, [&groupsSeen] { return ++groupsSeen % 2 == 0; }, modelDir);
                ADD_FAILURE() << "the load succeeded";
            } catch (const ConvertFailure& failure) {
                EXPECT_STREQ(failure.what(), "Stream read error");
            }
        }
        EXPECT_EQ(FaultLibrary::Calls(kKroFaultRead), c.nth);
        EXPECT_EQ(FaultLibrary::Failed(kKroFaultRead), 1);
        EXPECT_EQ(modelDir, "/before/");
        // The failure came where it was put: groups of the chunks before it were seen.
        EXPECT_EQ(groupsSeen > 0, c.nth > 1);
    }

    // Without the fault the same model loads, so the failures above came from the reads.
    std::string modelDir = "/before/";
    const std::string script = test::LoadedText(
        path, [] { return false; }, modelDir);
    EXPECT_EQ(modelDir, folder.WithSeparator());
    EXPECT_TRUE(script.starts_with("objload \"model.obj\"\r\n\r\nobjskin ")) << script;
}

}  // namespace
}  // namespace kro
