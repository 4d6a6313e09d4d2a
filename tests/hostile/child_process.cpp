/*
 * Runs a test body in a forked child and reports to the parent how it ended and how far its
 * resident memory rose. The child sets its own alarm and address-space limit, runs the body and
 * sends one PeakReport through a pipe before it exits. The parent reads the pipe until that report
 * or end of file arrives, then reaps the child and combines both results in a ChildOutcome.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

namespace kro::hostile {
namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or nothing when absent.
std::optional<std::size_t> StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.starts_with(prefix)) {
            // The kernel gives these fields in kB: for "VmRSS:   2048 kB", stoull skips the
            // blanks, stops at the unit and yields 2048, so 2097152 bytes are returned.
            return static_cast<std::size_t>(std::stoull(line.substr(prefix.size()))) * 1024;
        }
    }
    return std::nullopt;
}

// The child inherits its parent's high-water mark; "5" resets it to the present size.
bool ResetPeak()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return written;
}

struct PeakReport {
    std::size_t growth = 0;
    bool measured = false;
};

}  // namespace

std::string ChildOutcome::Describe() const
{
    std::ostringstream out;
    if (exited) {
        out << "exit code " << exitCode;
    } else {
        out << "killed by signal " << signal << " (" << strsignal(signal) << ")";
    }
    if (peakMeasured) {
        out << ", peak memory growth " << static_cast<double>(peakGrowthBytes) / (1024.0 * 1024.0)
            << " MiB";
    }
    return out.str();
}

ChildOutcome RunInChild(const std::function<int()>& body, const ChildLimits& limits)
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return {};
    }
    // Output still buffered here would be copied into the child and printed twice, since the child
    // flushes its streams too.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ::alarm(limits.deadlineSeconds);
        if (limits.addressSpaceBytes) {
            const rlimit limit{*limits.addressSpaceBytes, *limits.addressSpaceBytes};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(120);
            }
        }
        PeakReport peak;
        // The reset must come before the body runs, or a peak inherited from the parent would
        // count as the body's growth.
        const bool reset = ResetPeak();
        const auto before = StatusBytes("VmRSS");
        int code;
        try {
            code = body();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "child: unexpected exception: %s\n", failure.what());
            code = 121;
        } catch (...) {
            code = 122;
        }
        const auto high = StatusBytes("VmHWM");
        if (reset && before && high) {
            peak.measured = true;
            // Both figures are unsigned, so a peak below the starting size is reported as 0
            // instead of wrapping round.
            peak.growth = *high > *before ? *high - *before : 0;
        }
        [[maybe_unused]] const ssize_t sent = ::write(report[1], &peak, sizeof peak);
        std::fflush(nullptr);
        ::_exit(code);  // no destructors, atexit handlers or leak checks of the parent's state
    }
    ::close(report[1]);
    ChildOutcome outcome;
    if (child < 0) {
        ::close(report[0]);
        return outcome;
    }
    PeakReport peak;
    ssize_t got;
    do {
        // A child killed before it reports closes its write end by dying, so this returns 0 and
        // the peak stays unmeasured.
        got = ::read(report[0], &peak, sizeof peak);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    outcome.exited = WIFEXITED(status);
    outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (got == static_cast<ssize_t>(sizeof peak)) {
        outcome.peakMeasured = peak.measured;
        outcome.peakGrowthBytes = peak.growth;
    }
    return outcome;
}

}  // namespace kro::hostile
