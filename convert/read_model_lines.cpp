#include "read_model_lines.h"

#include "failure.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kro {
namespace {

platform::ReadOnlyFile OpenModel(const std::string& modelPath)
{
    std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(modelPath);
    if (!file) {
        throw OpenFailure(modelPath);
    }
    return std::move(*file);
}

}  // namespace

ModelScriptReader::ModelScriptReader(const std::string& modelPath, std::string_view modelFileName,
                                     std::size_t chunkSize)
    : file_(OpenModel(modelPath)),
      chunkSize_(std::max<std::size_t>(chunkSize, 1)),
      chunk_(std::make_unique_for_overwrite<char[]>(chunkSize_)),
      script_(modelFileName)
{
}

bool ModelScriptReader::ReadMore(const std::function<bool()>& bumpMap)
{
    if (complete_) {
        return false;
    }
    const std::optional<std::size_t> got = file_.Read(chunk_.get(), chunkSize_);
    if (!got) {
        throw ReadFailure();
    }
    const bool atEnd = *got == 0;
    if (atEnd) {
        groupLines_.Finish();
    } else {
        groupLines_.Feed(std::string_view(chunk_.get(), *got));
    }
    while (const std::optional<std::string_view> name = groupLines_.NextGroupLine()) {
        script_.AddSkinLine(*name);
        if (bumpMap()) {
            script_.AddBumpMapLine(*name);
        }
    }
    if (atEnd) {
        script_.AddClosingLines();
        complete_ = true;
    }
    return !complete_;
}

ScriptLines ModelScriptReader::TakeLines()
{
    return script_.TakeLines();
}

ScriptLines ReadModelLines(const std::string& modelPath, std::string_view modelFileName,
                           const std::function<bool()>& bumpMap, std::size_t chunkSize)
{
    ModelScriptReader reader(modelPath, modelFileName, chunkSize);
    while (reader.ReadMore(bumpMap)) { }
    return reader.TakeLines();
}

}  // namespace kro
