// Splitting a model path made of any bytes at all, under both rule sets.

#include "fuzz_check.h"
#include "model_path.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Only "/" closes a folder part on POSIX systems; on Windows "\\" does too, and a drive's ":".
bool ClosesFolder(char byte, kro::PathRules rules)
{
    return byte == '/' || (rules == kro::PathRules::Windows && (byte == '\\' || byte == ':'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A heap block of exactly the path's size: AddressSanitizer stops a read on either side.
    const std::unique_ptr<char[]> bytes(new char[size]);
    if (size != 0) {
        std::memcpy(bytes.get(), data, size);
    }
    const std::string_view path(bytes.get(), size);

    for (const kro::PathRules rules : {kro::PathRules::Posix, kro::PathRules::Windows}) {
        const kro::ModelPathParts parts = kro::SplitModelPath(path, rules);

        kro::fuzz::RequireEqual(parts.folder + parts.fileName, path,
                                "folder and file name make up the path");
        kro::fuzz::Require(parts.folder.empty() || ClosesFolder(parts.folder.back(), rules),
                           "a folder ends with what closes it");
        std::size_t folderSize = 0;
        for (std::size_t i = 0; i + 1 < size; ++i) {
            if (ClosesFolder(path[i], rules)) {
                folderSize = i + 1;
            }
        }
        if (parts.folder.size() != folderSize) {
            kro::fuzz::PrintEscaped("path", path);
            kro::fuzz::Fail("the split is behind the last character before the last byte that "
                            "closes a folder part");
        }
        kro::fuzz::Require(size == 0 || !parts.fileName.empty(),
                           "a path that is not empty keeps a file name");
    }
    return 0;
}
