#include "memory_tuning.h"

#include <cstdlib>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <unistd.h>
#endif

void RestartWithHugePageAllocator(char* argv[])
{
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
    constexpr const char* kVariable = "GLIBC_TUNABLES";
    constexpr const char* kHugePages = "glibc.malloc.hugetlb=1";
    const char* current = std::getenv(kVariable);
    std::string tunables = current != nullptr ? current : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) {
        return;  // already set, by this restart or by the user
    }
    tunables += tunables.empty() ? kHugePages : std::string(":") + kHugePages;
    if (::setenv(kVariable, tunables.c_str(), 1) != 0) {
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
