#include "memory_tuning.h"

#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

std::optional<std::string> TunablesForRestart(const char* current)
{
    constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1";
    std::string tunables = current != nullptr ? current : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) {
        return std::nullopt;  // set already, by this restart or by the user
    }
    if (!tunables.empty()) {
        tunables += ':';
    }
    tunables += kHugePages;
    return tunables;
}

void RestartWithHugePageAllocator(char* argv[])
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    constexpr const char* kVariable = "GLIBC_TUNABLES";
    const char* current = std::getenv(kVariable);
    const std::optional<std::string> tunables = TunablesForRestart(current);
    if (!tunables || ::setenv(kVariable, tunables->c_str(), 1) != 0) {
        return;
    }
    ::execv("/proc/self/exe", argv);
    // Still here: the restart failed; run as we are, without the setting.
    if (current != nullptr) {
        ::setenv(kVariable, current, 1);
    } else {
        ::unsetenv(kVariable);
    }
#else
    (void)argv;
#endif
}
