#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace kro::hostile {

struct ChildOutcome {
    bool exited = false;  // ended by _exit rather than by a signal
    int exitCode = -1;
    int signal = 0;  // SIGALRM means it ran past its deadline
    // How far its resident memory rose above what it had when the body started.
    std::size_t peakGrowthBytes = 0;
    bool peakMeasured = false;

    std::string Describe() const;
};

struct ChildLimits {
    unsigned deadlineSeconds = 120;
    // RLIMIT_AS for the child alone, so running out of memory is real but contained.
    std::optional<std::size_t> addressSpaceBytes;
};

// Runs `body` in a forked child; its result is the child's exit code. A child that hangs is
// killed at its deadline, so the caller sees a hang as a failure instead of stalling.
ChildOutcome RunInChild(const std::function<int()>& body, const ChildLimits& limits = {});

// True when built with AddressSanitizer, whose shadow memory and quarantine change memory
// figures and which cannot run under a small address-space limit.
constexpr bool kUnderAddressSanitizer =
#if defined(__SANITIZE_ADDRESS__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

}  // namespace kro::hostile
