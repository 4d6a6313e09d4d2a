#include "read_model_lines.h"

#include "failure.h"
#include "group_line_scanner.h"
#include "import_script.h"
#include "platform/read_file.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace kro {

ScriptLines ReadModelLines(const std::string& modelPath, std::string_view modelFileName,
                           const std::function<bool()>& bumpMap, std::size_t chunkSize)
{
    std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(modelPath);
    if (!file) {
        throw OpenFailure(modelPath);
    }
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
    GroupLineScanner groupLines;
    ImportScriptBuilder script(modelFileName);
    for (bool atEnd = false; !atEnd;) {
        const std::optional<std::size_t> got = file->Read(chunk.get(), chunkSize);
        if (!got) {
            throw ReadFailure();
        }
        atEnd = *got == 0;
        if (atEnd) {
            groupLines.Finish();
        } else {
            groupLines.Feed(std::string_view(chunk.get(), *got));
        }
        while (const std::optional<std::string_view> name = groupLines.NextGroupLine()) {
            script.AddSkinLine(*name);
            if (bumpMap()) {
                script.AddBumpMapLine(*name);
            }
        }
    }
    return script.Finish();
}

}  // namespace kro
