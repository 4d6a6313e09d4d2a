#include "read_model_lines.h"

#include "failure.h"
#include "platform/read_file.h"

namespace kro {

void ReadModelLines(const std::string& modelPath, const GroupLineHandler& onGroupLine,
                    std::size_t chunkSize)
{
    GroupLineScanner scanner(onGroupLine);
    const bool opened = platform::ReadFileInChunks(
        modelPath, chunkSize, [&scanner](std::string_view chunk) { scanner.Feed(chunk); });
    if (!opened) {
        throw OpenFailure(modelPath);
    }
    scanner.Finish();
}

}  // namespace kro
