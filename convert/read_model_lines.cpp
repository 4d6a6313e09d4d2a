#include "read_model_lines.h"

#include "failure.h"
#include "platform/read_file.h"

#include <memory>

namespace kro {

void ReadModelLines(const std::string& modelPath, const GroupLineHandler& onGroupLine,
                    std::size_t chunkSize)
{
    std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(modelPath);
    if (!file) {
        throw OpenFailure(modelPath);
    }
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    const auto buffer = std::make_unique_for_overwrite<char[]>(chunkSize);
    GroupLineScanner scanner(onGroupLine);
    for (;;) {
        const std::optional<std::size_t> got = file->Read(buffer.get(), chunkSize);
        if (!got) {
            throw ReadFailure();
        }
        if (*got == 0) {
            break;
        }
        scanner.Feed(std::string_view(buffer.get(), *got));
    }
    scanner.Finish();
}

}  // namespace kro
