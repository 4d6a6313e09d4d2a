/*
 * Makes up random names for a save's own files and recognises the temporary ones again. Both
 * functions use the same prefix and suffix constants, so changing these also changes which
 * leftovers are recognised.
 */
#include "save_names.h"

#include <random>

namespace kro::platform {
namespace {

constexpr int kNameTries = 100;
constexpr std::string_view kTemporaryPrefix = ".obj.cfg.";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kKeptPrefix = "obj.cfg.saved-";

}  // namespace

bool IsTemporaryName(std::string_view name)
{
    if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
        return false;
    }
    name.remove_prefix(kTemporaryPrefix.size());
    name.remove_suffix(kTemporarySuffix.size());
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

Result TryNewNames(SaveName kind, const std::function<Result(const std::string&)>& tryName)
{
    // Seeded afresh for each save rather than once per process: forked savers would otherwise
    // all try the same names in the same order.
    std::mt19937_64 random{std::random_device{}()};
    Result result = Result::NameTaken;
    // Any answer but NameTaken ends the loop, so a failure is not retried under another name.
    for (int attempt = 0; attempt < kNameTries && result == Result::NameTaken; ++attempt) {
        // The remainder is 0 to 999999999999, without padding: 42 gives ".obj.cfg.42.tmp" or
        // "obj.cfg.saved-42".
        const std::string digits = std::to_string(random() % 1000000000000ULL);
        result = tryName(kind == SaveName::Temporary ? std::string(kTemporaryPrefix) + digits +
                                                           std::string(kTemporarySuffix)
                                                     : std::string(kKeptPrefix) + digits);
    }
    return result;
}

}  // namespace kro::platform
