#include "read_model_lines.h"

#include "failure.h"
#include "platform/read_file.h"

#include <algorithm>
#include <new>
#include <utility>

namespace kro {
namespace {

// The chunk starts on a page. malloc puts a large block a few bytes into one, and on some
// processors the kernel's copy of a read into a buffer that starts off a page is slow
// enough that the read, not the scan, would set the load's speed.
constexpr std::align_val_t kChunkAlignment{4096};

struct ChunkDelete {
    void operator()(char* chunk) const { ::operator delete[](chunk, kChunkAlignment); }
};

class ModelFile final : public ModelChunks {
public:
    ModelFile(platform::ReadOnlyFile file, std::size_t chunkSize)
        : file_(std::move(file)),
          chunkSize_(std::max<std::size_t>(chunkSize, 1)),
          chunk_(static_cast<char*>(::operator new[](chunkSize_, kChunkAlignment)))
    {
    }

    std::optional<std::string_view> Next() override
    {
        const std::optional<std::size_t> got = file_.Read(chunk_.get(), chunkSize_);
        if (!got) {
            throw ReadFailure();
        }
        if (*got == 0) {
            return std::nullopt;
        }
        return std::string_view(chunk_.get(), *got);
    }

private:
    platform::ReadOnlyFile file_;
    std::size_t chunkSize_;
    std::unique_ptr<char[], ChunkDelete> chunk_;
};

}  // namespace

ModelLines::ModelLines(std::unique_ptr<ModelChunks> chunks) : chunks_(std::move(chunks))
{
}

GroupName ModelLines::ReadOn()
{
    while (!scanner_.Finished()) {
        if (const std::optional<std::string_view> chunk = chunks_->Next()) {
            scanner_.Feed(*chunk);
        } else {
            scanner_.Finish();
        }
        if (const GroupName name = scanner_.NextGroupLine()) {
            return name;
        }
    }
    return {};
}

ModelLines ReadModelLines(const std::string& modelPath, std::size_t chunkSize)
{
    std::optional<platform::ReadOnlyFile> file = platform::ReadOnlyFile::Open(modelPath);
    if (!file) {
        throw OpenFailure(modelPath);
    }
    return ModelLines(std::make_unique<ModelFile>(std::move(*file), chunkSize));
}

}  // namespace kro
