// Measures the conversion core on generated models: how LoadModel compares with `wc -l`
// reading the same file, how much memory a load takes, and how long the whole path from
// model to saved script takes. Prints every figure with its target; exits 0 unless a
// result is wrong or a measured process crashes.

#include "editor_text.h"
#include "load_model.h"
#include "save_script.h"

#include "model_generator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Turns the command line into scenarios and takes each through the same steps: generate the model,
// let wc count its lines, time wc and the load in turn, then time load, editor text and save
// together. Apart from wc, generation and measurements run in forked children, which check their
// own results and send a fixed-size report back through a pipe. A wrong result travels as text in
// that report, and the parent rethrows it, which ends the run with exit code 1; a missed target
// only prints MISS. The parent gathers the reports of all repetitions and prints best and median.
// Bad arguments exit with 2 before any folder is made.
extern char** environ;

namespace {

using kro::bench::LineEnd;
using kro::bench::ModelShape;
using Clock = std::chrono::steady_clock;

// Passed to every WriteModel call and printed in the opening line, so the output names the seed
// its models were made with.
constexpr std::uint64_t kSeed = 0x6b726f2d6f626aULL;
constexpr double kMiB = 1024.0 * 1024.0;

// One model to generate and measure. A target left unset means that its figure is printed without
// a verdict, as for a custom model.
struct Scenario {
    std::string id;  // names the model file and the script folder
    std::string title;
    ModelShape shape;
    bool bumpMap = false;
    std::optional<double> maxLoadToWc;         // LoadModel time over wc -l time
    std::optional<std::uint64_t> maxPeakBytes;  // the loading process's resident high-water mark
    std::optional<double> maxWholePathSeconds;  // load + editor text + save
};

// The model is 1,073,741,824 bytes and the memory limit 16,777,216, a 64th of it, so a load that
// keeps a larger share of the file resident at once misses the target.
Scenario LargeScenario(LineEnd lineEnd)
{
    Scenario s;
    s.id = lineEnd == LineEnd::Lf ? "large-lf" : "large-crlf";
    s.title = std::string("A: 1 GiB, 200 groups, ") + (lineEnd == LineEnd::Lf ? "LF" : "CR LF") +
              ", bump map off";
    s.shape = {std::uint64_t{1} << 30, 200, lineEnd};
    s.maxLoadToWc = 1.2;
    s.maxPeakBytes = std::uint64_t{16} << 20;
    return s;
}

// This comes to 50 bytes of model per group. With the bump map on, each group gives two script
// lines, so the script has 4 + 2 * 1,000,000 = 2,000,004 lines. Only the whole path has a target
// here; the load ratio and the peak are just printed.
Scenario ManyGroupsScenario()
{
    Scenario s;
    s.id = "many-groups";
    s.title = "B: 50 MB, 1,000,000 groups, LF, bump map on";
    s.shape = {50'000'000, 1'000'000, LineEnd::Lf};
    s.bumpMap = true;
    s.maxWholePathSeconds = 1.0;
    return s;
}

// Scenarios run in the order they stand here. An empty `dir` asks MakeWorkDir for a new folder
// under /tmp.
struct Options {
    std::vector<Scenario> scenarios;
    std::string dir;
    bool keep = false;
    int repetitions = 5;
};

void PrintUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: convert_bench [scenarios] [options]\n"
                 "scenarios (default: --large --large-crlf --many-groups):\n"
                 "  --large          A: 1 GiB (1<<30 bytes), 200 groups, LF\n"
                 "  --large-crlf     A with CR LF line ends\n"
                 "  --many-groups    B: 50,000,000 bytes, 1,000,000 groups, bump map on\n"
                 "  --size BYTES --groups N [--crlf] [--bump]\n"
                 "                   a custom model, measured without targets\n"
                 "options:\n"
                 "  --dir DIR        generate into DIR (created if missing) instead of a new\n"
                 "                   folder under /tmp\n"
                 "  --keep           leave the generated models and scripts in place\n"
                 "  --reps N         repetitions of each timing (default 5)\n");
}

// Reads a whole decimal number or throws, naming the flag.
std::uint64_t ParseCount(const char* text, const char* flag)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // Each test stops a different input: errno a number too large for the type, `end == text` one
    // without digits, `*end` trailing characters as in "5k". The minus needs its own test because
    // strtoull accepts it and wraps, so "-1" would read as 18446744073709551615.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-') {
        throw std::runtime_error(std::string("bad number for ") + flag + ": " + text);
    }
    return value;
}

// Named scenarios are appended as they are met, while the parts of a custom model are only noted,
// since --size, --groups, --crlf and --bump may come in any order. They are checked and put
// together after the loop, so a custom model runs last. Throws on bad input; main prints the
// message and the usage.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    std::optional<std::uint64_t> customSize;
    std::optional<std::uint64_t> customGroups;
    bool customCrLf = false;
    bool customBump = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the argument after the current flag. It moves the loop's own `i`, so the loop does
        // not then read the value as a flag; call it once per flag.
        const auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                throw std::runtime_error(std::string(arg) + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--large") {
            options.scenarios.push_back(LargeScenario(LineEnd::Lf));
        } else if (arg == "--large-crlf") {
            options.scenarios.push_back(LargeScenario(LineEnd::CrLf));
        } else if (arg == "--many-groups") {
            options.scenarios.push_back(ManyGroupsScenario());
        } else if (arg == "--size") {
            customSize = ParseCount(value(), "--size");
        } else if (arg == "--groups") {
            customGroups = ParseCount(value(), "--groups");
        } else if (arg == "--crlf") {
            customCrLf = true;
        } else if (arg == "--bump") {
            customBump = true;
        } else if (arg == "--dir") {
            options.dir = value();
        } else if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--reps") {
            const std::uint64_t reps = ParseCount(value(), "--reps");
            // At least one repetition is needed because Best and Median read elements of their
            // list without checking for an empty one. The upper limit also keeps the cast to int
            // in range.
            if (reps < 1 || reps > 1000) {
                throw std::runtime_error("--reps must be between 1 and 1000");
            }
            options.repetitions = static_cast<int>(reps);
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        } else {
            throw std::runtime_error("unknown argument " + std::string(arg));
        }
    }
    // True when exactly one of the two was given. Past this test, `customSize` alone stands for
    // both.
    if (customSize.has_value() != customGroups.has_value()) {
        throw std::runtime_error("--size and --groups go together");
    }
    if ((customCrLf || customBump) && !customSize) {
        throw std::runtime_error("--crlf and --bump apply to a custom model (--size, --groups)");
    }
    if (customSize) {
        Scenario s;
        s.id = "custom";
        s.shape = {*customSize, *customGroups, customCrLf ? LineEnd::CrLf : LineEnd::Lf};
        s.bumpMap = customBump;
        s.title = "custom: " + std::to_string(*customSize) + " bytes, " +
                  std::to_string(*customGroups) + " groups, " + (customCrLf ? "CR LF" : "LF") +
                  ", bump map " + (customBump ? "on" : "off");
        options.scenarios.push_back(s);
    }
    // The defaults apply only when neither a named scenario nor a custom model was asked for;
    // options such as --keep or --reps leave them in force.
    if (options.scenarios.empty()) {
        options.scenarios = {LargeScenario(LineEnd::Lf), LargeScenario(LineEnd::CrLf),
                             ManyGroupsScenario()};
    }
    return options;
}

// Measured on the steady clock, so a change of the system time during a run cannot distort it.
double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The smallest value, the run least disturbed by other work. `values` must not be empty: the
// result of min_element is dereferenced at once.
double Best(std::vector<double> values)
{
    return *std::min_element(values.begin(), values.end());
}

// Sorts its own copy, so the caller's list keeps the order of the repetitions. With an even count
// it averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3. Needs at least one value.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Only a word for the printout; MISS does not change the exit code.
const char* Verdict(bool met)
{
    return met ? "PASS" : "MISS";
}

// ---- measuring in a child process ----------------------------------------------------

// Resident-set figures of the calling process, in KiB; 0 when unavailable.
std::uint64_t ReadStatusKiB(const char* field)
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return 0;
    }
    char line[256];
    std::uint64_t value = 0;
    const std::size_t fieldLength = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        // The colon must follow the name directly, so a field whose name merely begins with
        // `field` does not match. strtoull then skips the blanks before the number and stops at
        // the unit after it.
        if (std::strncmp(line, field, fieldLength) == 0 && line[fieldLength] == ':') {
            value = std::strtoull(line + fieldLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return value;
}

// After fork the child's high-water mark starts at whatever it inherited; resetting it
// makes VmHWM the peak of the measured work alone (plus the child's resident baseline).
bool ResetPeakRss()
{
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Writing 5 to this file sets the process's peak resident size back to its current one. A
    // failure is no error for the run: the caller records it, and PrintPeak adds a note to the
    // figure.
    const bool reset = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return reset;
}

// Both figures include what the process held before the work; the start is printed beside the
// peak, not subtracted from it.
struct MemoryFigures {
    std::uint64_t startKiB = 0;  // resident right before the measured work
    std::uint64_t peakKiB = 0;   // VmHWM right after it
    bool isolated = false;       // the high-water mark was reset before the work
};

// The part that RunInChild's reports share, as a member named `child`. The message is a fixed
// array because the report crosses the pipe as raw bytes, where a std::string would arrive as a
// pointer into the child's memory. `ok` starts false, so the work must set it as its last step.
struct ChildReport {
    bool ok = false;
    char error[512] = {};
};

// A message longer than 511 characters is cut to fit, with its closing zero. Passing it through
// "%s" keeps a percent sign in a path from being read as a format.
void SetError(ChildReport& report, const std::string& message)
{
    report.ok = false;
    std::snprintf(report.error, sizeof report.error, "%s", message.c_str());
}

// A write may take only part of the data, so this goes on from where the last one stopped. An
// interrupted call is tried again; another error, or a write of nothing, gives false.
bool WriteAllTo(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t done = ::write(fd, bytes, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Runs `work` in a forked child so each measurement starts from a fresh heap and its
// memory peak is not mixed up with the generator's or an earlier repetition's.
template <typename Report>
Report RunInChild(const std::function<void(Report&)>& work)
{
    // The report is sent and rebuilt byte by byte, so a member that owns memory, such as a string
    // or vector, must not be added to one.
    static_assert(std::is_trivially_copyable_v<Report>);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // Empties the stdio buffers before the fork; otherwise the child would hold a copy of text not
    // yet printed, which a flush there would print a second time.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        Report report{};
        try {
            // An exception must not leave this block: the child would unwind into the parent's
            // code and carry on as a second benchmark. It is turned into an error in the report
            // instead.
            work(report);
        } catch (const std::exception& failure) {
            SetError(report.child, std::string("exception: ") + failure.what());
        }
        // The exit code tells the parent whether the report went out whole. _exit ends the child
        // at once, without destructors, exit handlers or a flush of stdio buffers.
        const bool sent = WriteAllTo(pipeFds[1], &report, sizeof report);
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipeFds[1]);
    Report report{};
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&report);
    // The pipe may deliver the report in parts, so reading goes on until it is complete. The
    // parent has closed its own write end, so a child that dies early makes read return 0 and ends
    // the loop with `got` too small, rather than leaving it waiting.
    while (got < sizeof report) {
        const ssize_t n = ::read(pipeFds[0], bytes + got, sizeof report - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    // Waits even when the report is already complete, so that no ended child is left behind and
    // its exit status can be checked; an interrupted wait is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the report's size, because a crashed child usually leaves a short report too,
    // and the signal says more than its absence.
    if (WIFSIGNALED(status)) {
        throw std::runtime_error("measured process died of signal " +
                                 std::to_string(WTERMSIG(status)) + " (" +
                                 strsignal(WTERMSIG(status)) + ")");
    }
    if (got != sizeof report || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("measured process ended without a report");
    }
    return report;
}

// ---- checking results -----------------------------------------------------------------

// The script is checked at its ends and at its first and last group, which catches lost, extra or
// misread group lines without holding a second copy of two million lines.
std::string CheckScript(const kro::ScriptLines& lines, const Scenario& scenario,
                        const std::string& modelDir, const std::string& expectedDir,
                        const std::string& modelFileName)
{
    const std::uint64_t groups = scenario.shape.groups;
    const std::uint64_t perGroup = scenario.bumpMap ? 2 : 1;
    // Four lines stand outside the groups: objload and a blank line before them, a blank line and
    // mdlscale after. 200 groups without bump map give 204 lines. Once this count is right there
    // are at least four lines, so the indexes used below are in range.
    const std::uint64_t expectedLines = 4 + groups * perGroup;
    if (lines.size() != expectedLines) {
        return "script has " + std::to_string(lines.size()) + " lines, expected " +
               std::to_string(expectedLines);
    }
    if (modelDir != expectedDir) {
        return "model folder is \"" + modelDir + "\", expected \"" + expectedDir + "\"";
    }
    // Gives an empty string when the line matches. `index` counts from 0, while the message counts
    // from 1.
    const auto expectLine = [&](std::size_t index, const std::string& text) -> std::string {
        if (lines[index] != text) {
            return "script line " + std::to_string(index + 1) + " is \"" + std::string(lines[index]) +
                   "\", expected \"" + text + "\"";
        }
        return {};
    };
    std::string problem = expectLine(0, "objload \"" + modelFileName + "\"");
    if (problem.empty()) problem = expectLine(1, "");
    if (problem.empty()) problem = expectLine(lines.size() - 2, "");
    if (problem.empty()) problem = expectLine(lines.size() - 1, "mdlscale 100");
    // Without groups, `groups - 1` wraps to the largest 64-bit value, but the test inside leaves
    // the loop before it is used. With a single group the same lines are checked twice, which does
    // no harm.
    for (const std::uint64_t group : {std::uint64_t{0}, groups - 1}) {
        if (groups == 0 || !problem.empty()) {
            break;
        }
        // The first group follows two opening lines. For the last of 1,000,000 groups with bump
        // map this is 2 + 999,999 * 2 = 2,000,000, with its bump line at 2,000,001, just before
        // the two closing lines at 2,000,002 and 2,000,003.
        const std::size_t skin = 2 + group * perGroup;
        const std::string name = kro::bench::GroupName(group);
        problem = expectLine(skin, "objskin " + name + " \"texture.jpg\"");
        if (problem.empty() && scenario.bumpMap) {
            problem = expectLine(skin + 1, "objbumpmap " + name + " \"normals.jpg\"");
        }
    }
    return problem;
}

// Asks for one byte more than expected, so a file that is too long gives a longer string and
// compares unequal instead of looking right up to its expected end. A file that cannot be opened
// gives an empty string.
std::string ReadWholeFile(const std::string& path, std::size_t expectedSize)
{
    std::string content(expectedSize + 1, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

// ---- wc -l ----------------------------------------------------------------------------

struct WcRun {
    double seconds = 0;
    std::string output;
};

// Runs `wc -l path` and waits for it; the time covers the process start, as a user
// running wc sees it. Output goes to /dev/null unless it is wanted.
WcRun RunWc(const std::string& path, bool captureOutput)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (captureOutput) {
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        // The actions run in wc in the order they are added: its output is first joined to the
        // pipe, and only then are the two original descriptors closed.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // The argument list takes pointers to writable characters, so the words are held in strings
    // that outlive the spawn call.
    std::string program = "wc";
    std::string flag = "-l";
    std::string file = path;
    char* argv[] = {program.data(), flag.data(), file.data(), nullptr};

    WcRun run;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    // Looks wc up in the PATH. The call returns its error number rather than setting errno, so the
    // message below is made from `spawned`.
    const int spawned = ::posix_spawnp(&pid, "wc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start wc: ") + std::strerror(spawned));
    }
    if (captureOutput) {
        ::close(pipeFds[1]);
        char buffer[256];
        ssize_t n;
        // Reads until the end of the output before waiting for the process. Waiting first could
        // hang if the output filled the pipe. The end is seen only because the parent has closed
        // its own write end above.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                break;
            }
            run.output.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(pipeFds[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Taken after the wait, so the figure runs from before the spawn until wc has ended.
    run.seconds = SecondsSince(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("wc -l " + path + " failed");
    }
    return run;
}

// ---- the measured work ----------------------------------------------------------------

// Wall time of one phase, with the CPU time and page faults behind it: on a virtual machine
// a page fault can cost microseconds, so the split shows whether time goes to the code or
// to fresh memory.
struct Phase {
    double seconds = 0;
    double userSeconds = 0;
    double systemSeconds = 0;
    std::uint64_t pageFaults = 0;
};

// Timing starts when the object is made. Stop() changes nothing in it, so each call gives the
// figures since that start. The CPU times cover all threads of the process, so with several at
// work the user time can exceed the wall time.
class PhaseTimer {
public:
    PhaseTimer() : usage_(Usage()), start_(Clock::now()) {}
    Phase Stop() const
    {
        // The wall time is read before the usage, so the cost of asking for the usage stays out of
        // it. The constructor does the mirror image.
        const double seconds = SecondsSince(start_);
        const rusage now = Usage();
        Phase phase;
        phase.seconds = seconds;
        phase.userSeconds = Seconds(now.ru_utime) - Seconds(usage_.ru_utime);
        phase.systemSeconds = Seconds(now.ru_stime) - Seconds(usage_.ru_stime);
        // Minor and major faults are added together, so pages already in memory and pages that had
        // to be read from disk count alike.
        phase.pageFaults = static_cast<std::uint64_t>((now.ru_minflt - usage_.ru_minflt) +
                                                      (now.ru_majflt - usage_.ru_majflt));
        return phase;
    }

private:
    static rusage Usage()
    {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage;
    }
    static double Seconds(const timeval& time)
    {
        // Joins the two parts of the time: 2 s and 500,000 us give 2.5.
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    }

    // The order of these two members matters: they are initialised as declared, so the usage is
    // taken first and the clock starts last, right before the measured work.
    rusage usage_;
    Clock::time_point start_;
};

// What one repetition of the load alone sends back to the parent.
struct LoadReport {
    ChildReport child;
    Phase load;
    MemoryFigures memory;
};

// What one repetition of load, editor text and save sends back; each phase has its own timer.
struct WholePathReport {
    ChildReport child;
    Phase load;
    Phase editor;
    Phase save;
    Phase release;  // freeing the script lines, which the user also waits for
    std::uint64_t editorBytes = 0;
    MemoryFigures memory;
};

// The folders end in "/" because file names are simply appended to them. With the work folder
// /tmp/w, the scenario large-lf has its model at /tmp/w/large-lf.obj and its script folder at
// /tmp/w/script-large-lf/.
struct Paths {
    std::string dir;  // with its closing "/"
    std::string modelFileName;
    std::string model;
    std::string saveDir;  // with its closing "/"
};

// Runs inside a child of its own for each repetition. The callback and the string for the folder
// are made first, so neither falls into the timed part.
void MeasureLoad(LoadReport& report, const Scenario& scenario, const Paths& paths)
{
    const bool bump = scenario.bumpMap;
    const std::function<bool()> bumpMap = [bump] { return bump; };
    std::string modelDir;
    report.memory.isolated = ResetPeakRss();
    report.memory.startKiB = ReadStatusKiB("VmRSS");
    const PhaseTimer timer;
    kro::ScriptLines lines = kro::LoadModel(paths.model, bumpMap, modelDir);
    report.load = timer.Stop();
    // Read before the script is checked, so the strings that CheckScript builds cannot raise the
    // peak. The mark keeps the highest value reached, including memory the load has already given
    // back.
    report.memory.peakKiB = ReadStatusKiB("VmHWM");
    const std::string problem =
        CheckScript(lines, scenario, modelDir, paths.dir, paths.modelFileName);
    if (!problem.empty()) {
        SetError(report.child, problem);
        return;
    }
    report.child.ok = true;
}

// Takes the steps in the order the user goes through them. The results are checked between or
// after the timers, so checking adds to no phase's time. `problem` keeps the first fault found:
// each later check runs only while it is still empty.
void MeasureWholePath(WholePathReport& report, const Scenario& scenario, const Paths& paths)
{
    const bool bump = scenario.bumpMap;
    const std::function<bool()> bumpMap = [bump] { return bump; };
    const std::string scriptPath = kro::ScriptFilePath(paths.saveDir);
    ::unlink(scriptPath.c_str());  // every repetition creates the script, none replaces it
    std::string modelDir;
    std::string editorText;
    std::uint64_t expectedEditorBytes = 0;
    std::string problem;

    report.memory.isolated = ResetPeakRss();
    report.memory.startKiB = ReadStatusKiB("VmRSS");
    {
        const PhaseTimer loadTimer;
        kro::ScriptLines lines = kro::LoadModel(paths.model, bumpMap, modelDir);
        report.load = loadTimer.Stop();

        // As the window builds it.
        const PhaseTimer editorTimer;
        editorText = kro::EditorTextOf(lines);
        report.editor = editorTimer.Stop();

        problem = CheckScript(lines, scenario, modelDir, paths.dir, paths.modelFileName);
        for (const std::string_view line : lines) {
            // Each line counts with its CR LF, the last one included: a blank line adds 2 bytes
            // and "mdlscale 100" adds 12 + 2 = 14.
            expectedEditorBytes += line.size() + 2;
        }
        // Timed apart from the other phases, because RunScenario leaves it out of the total that
        // is held against the target.
        const PhaseTimer releaseTimer;
        lines = {};
        report.release = releaseTimer.Stop();
    }
    const PhaseTimer saveTimer;
    const std::optional<std::string> confirmation = kro::SaveScript(editorText, paths.saveDir);
    report.save = saveTimer.Stop();
    report.memory.peakKiB = ReadStatusKiB("VmHWM");
    report.editorBytes = editorText.size();

    if (problem.empty() && editorText.size() != expectedEditorBytes) {
        problem = "editor text has " + std::to_string(editorText.size()) + " bytes, expected " +
                  std::to_string(expectedEditorBytes);
    }
    // The confirmation is optional, and one without a value is unequal to any string, so a save
    // that returns nothing is caught here as well.
    if (problem.empty() && confirmation != "Saved to \"" + scriptPath + "\"") {
        problem = "unexpected save confirmation";
    }
    if (problem.empty()) {
        // A missing file and a wrong size are reported in their own words before the contents are
        // read and compared, which would only show that something differs.
        struct stat saved {};
        if (::stat(scriptPath.c_str(), &saved) != 0) {
            problem = "the script file was not created";
        } else if (static_cast<std::uint64_t>(saved.st_size) != editorText.size()) {
            problem = "saved script has " + std::to_string(saved.st_size) +
                      " bytes, editor text " + std::to_string(editorText.size());
        } else if (ReadWholeFile(scriptPath, editorText.size()) != editorText) {
            problem = "saved script differs from the editor text";
        }
    }
    if (!problem.empty()) {
        SetError(report.child, problem);
        return;
    }
    report.child.ok = true;
}

// What a first touch of fresh memory costs here, to read the phase figures against.
struct FaultCostReport {
    ChildReport child;
    double microsecondsPerPage = 0;
    std::uint64_t pages = 0;
};

// Maps 64 MiB of fresh memory and writes one byte in each page, so that nearly all the time goes
// to the page faults. Main prints the result as background to the other figures; a failed mmap
// only drops that line.
void MeasureFaultCost(FaultCostReport& report)
{
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    void* memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                          -1, 0);
    if (memory == MAP_FAILED) {
        SetError(report.child, std::string("mmap: ") + std::strerror(errno));
        return;
    }
    // The memory is never read back, so without volatile the compiler could leave the writes out
    // and nothing would be measured.
    auto* bytes = static_cast<volatile char*>(memory);
    const PhaseTimer timer;
    for (std::size_t offset = 0; offset < kBytes; offset += static_cast<std::size_t>(pageSize)) {
        bytes[offset] = 1;
    }
    const Phase touched = timer.Stop();
    ::munmap(memory, kBytes);
    // This is the number of faults, not of writes. With 4 KiB pages the loop makes 16,384 writes,
    // but where the kernel answers a fault with a huge page, many of them share one fault. The
    // cost below is therefore divided by the faults counted, and is 0 if none were.
    report.pages = touched.pageFaults;
    report.microsecondsPerPage = touched.pageFaults == 0
                                     ? 0
                                     : touched.seconds * 1e6 /
                                           static_cast<double>(touched.pageFaults);
    report.child.ok = true;
}

// ---- reporting --------------------------------------------------------------------------

std::vector<double> WallSeconds(const std::vector<Phase>& phases)
{
    std::vector<double> seconds;
    for (const Phase& phase : phases) {
        seconds.push_back(phase.seconds);
    }
    return seconds;
}

// Zero `bytes` leaves the throughput out, for phases where the size of the model says little. A GB
// here is 1e9 bytes: 1 GiB in 0.5 s prints as 2.15 GB/s.
void PrintTimes(const char* label, const std::vector<double>& seconds, std::uint64_t bytes)
{
    const double best = Best(seconds);
    std::printf("  %-24s best %8.4f s   median %8.4f s", label, best, Median(seconds));
    if (bytes != 0) {
        std::printf("   %6.2f GB/s (best)", static_cast<double>(bytes) / best / 1e9);
    }
    std::printf("\n");
}

// Times, then where the fastest run spent its time.
void PrintPhase(const char* label, const std::vector<Phase>& phases, std::uint64_t bytes)
{
    const std::vector<double> seconds = WallSeconds(phases);
    PrintTimes(label, seconds, bytes);
    // Picks the run whose wall time PrintTimes has just shown as the best, so the split into user
    // and system time belongs to that figure. The list must not be empty.
    const auto fastest = std::min_element(
        phases.begin(), phases.end(),
        [](const Phase& a, const Phase& b) { return a.seconds < b.seconds; });
    std::printf("  %-24s   fastest run: user %.3f s, system %.3f s, %llu page faults\n", "",
                fastest->userSeconds, fastest->systemSeconds,
                static_cast<unsigned long long>(fastest->pageFaults));
}

// Shows the worst repetition, since a memory limit has to hold in each of them, together with the
// resident size that same run started from.
void PrintPeak(const char* label, const std::vector<MemoryFigures>& runs,
               std::optional<std::uint64_t> maxBytes)
{
    std::uint64_t peak = 0;
    std::uint64_t start = 0;
    bool isolated = true;
    for (const MemoryFigures& m : runs) {
        // With >= rather than >, the start is also taken over when the peak reads 0 because the
        // status file was unavailable.
        if (m.peakKiB >= peak) {
            peak = m.peakKiB;
            start = m.startKiB;
        }
        // One run whose mark could not be reset is enough to put the note on the figure, as the
        // highest peak may then come from inherited memory.
        isolated = isolated && m.isolated;
    }
    const double peakMiB = static_cast<double>(peak) / 1024.0;
    std::printf("  %-24s %.1f MiB (resident %.1f MiB before the work)%s", label, peakMiB,
                static_cast<double>(start) / 1024.0,
                isolated ? "" : " [high-water mark could not be reset: includes fork inheritance]");
    if (maxBytes) {
        const double limitMiB = static_cast<double>(*maxBytes) / kMiB;
        // The peak goes from KiB to bytes for the comparison, and must stay below the limit:
        // against 16 MiB, 16,380 KiB passes and 16,384 KiB misses.
        std::printf("   target < %.0f MiB  %s", limitMiB,
                    Verdict(static_cast<double>(peak) * 1024.0 < static_cast<double>(*maxBytes)));
    }
    std::printf("\n");
}

// The kernel lists all modes and puts the active one in brackets: from "always [madvise] never"
// this returns "madvise". If the file cannot be read, the line stays empty and the answer is
// "unknown".
std::string TransparentHugePageMode()
{
    std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(in, modes);
    const auto open = modes.find('[');
    const auto close = modes.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return "unknown";
    }
    return modes.substr(open + 1, close - open - 1);
}

// Sets `created` only when the folder is new, since main removes the folder at the end only in
// that case.
std::string MakeWorkDir(const Options& options, bool& created)
{
    created = false;
    if (!options.dir.empty()) {
        std::error_code error;
        created = std::filesystem::create_directories(options.dir, error);
        if (error) {
            throw std::runtime_error("cannot create " + options.dir + ": " + error.message());
        }
        // Made absolute so that the folder the load reports can be compared with it as text,
        // wherever the benchmark was started.
        return std::filesystem::absolute(options.dir).lexically_normal().string();
    }
    // mkdtemp writes the name it chose over the six X characters, so this string is both the
    // pattern and the result.
    std::string pattern = "/tmp/kro-convert-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    created = true;
    return pattern;
}

void SyncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // The reason is put into words before the file is closed, because close may change errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("cannot sync " + path + ": " + reason);
    }
    ::close(fd);
}

struct GenerateReport {
    ChildReport child;
    kro::bench::GeneratedModel model;
    double generateSeconds = 0;
    double syncSeconds = 0;
};

// Writing and syncing are timed apart, so the generator's printed speed does not include the wait
// for the disk.
void Generate(GenerateReport& report, const Scenario& scenario, const Paths& paths)
{
    Clock::time_point start = Clock::now();
    report.model = kro::bench::WriteModel(paths.model, scenario.shape, kSeed);
    report.generateSeconds = SecondsSince(start);
    // Written-back pages would otherwise be flushed to disk in the middle of the timings.
    start = Clock::now();
    SyncFile(paths.model);
    report.syncSeconds = SecondsSince(start);
    report.child.ok = true;
}

// Takes one scenario from generation to printout and throws at the first wrong result, which also
// ends the scenarios still to come.
void RunScenario(const Scenario& scenario, const std::string& dir, const Options& options,
                 std::vector<std::string>& toRemove)
{
    Paths paths;
    paths.dir = dir + "/";
    paths.modelFileName = scenario.id + ".obj";
    paths.model = paths.dir + paths.modelFileName;
    paths.saveDir = paths.dir + "script-" + scenario.id + "/";
    // Noted before anything is created, so main can remove the files even if a later step here
    // throws.
    toRemove.push_back(paths.model);
    toRemove.push_back(paths.saveDir);
    std::filesystem::create_directories(paths.saveDir);

    const std::uint64_t bytes = scenario.shape.bytes;
    const int reps = options.repetitions;
    std::printf("\n== %s\n", scenario.title.c_str());

    // The generator runs in its own process: its buffers, once freed, can stay in this
    // process's heap, and every forked measurement would then inherit them.
    const GenerateReport generated = RunInChild<GenerateReport>(
        [&](GenerateReport& r) { Generate(r, scenario, paths); });
    if (!generated.child.ok) {
        throw std::runtime_error(std::string("generating the model: ") + generated.child.error);
    }
    const kro::bench::GeneratedModel model = generated.model;
    const double generateSeconds = generated.generateSeconds;
    const double syncSeconds = generated.syncSeconds;
    std::printf("  generated %s: %llu bytes, %llu lines, %llu groups in %.2f s (%.2f GB/s), "
                "synced in %.2f s\n",
                paths.model.c_str(), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(model.lines),
                static_cast<unsigned long long>(scenario.shape.groups), generateSeconds,
                static_cast<double>(bytes) / generateSeconds / 1e9, syncSeconds);

    // Warms the page cache, and checks the generator's own line count on the way.
    const WcRun warm = RunWc(paths.model, true);
    // wc prints the count and then the path; the conversion stops at the blank between them.
    const unsigned long long counted = std::strtoull(warm.output.c_str(), nullptr, 10);
    if (counted != model.lines) {
        throw std::runtime_error("wc -l counted " + std::to_string(counted) +
                                 " lines, the generator wrote " + std::to_string(model.lines));
    }

    // LoadModel against wc -l, alternating so that drift hits both alike.
    std::vector<double> wcSeconds;
    std::vector<Phase> loadPhases;
    std::vector<MemoryFigures> loadMemory;
    for (int rep = 0; rep < reps; ++rep) {
        wcSeconds.push_back(RunWc(paths.model, false).seconds);
        const LoadReport report = RunInChild<LoadReport>(
            [&](LoadReport& r) { MeasureLoad(r, scenario, paths); });
        if (!report.child.ok) {
            throw std::runtime_error(std::string("wrong result: ") + report.child.error);
        }
        loadPhases.push_back(report.load);
        loadMemory.push_back(report.memory);
    }
    // Printed for information only. The ratio below is not corrected for it, so the process start
    // stays part of the wc time that LoadModel is compared with.
    const double wcEmpty = RunWc("/dev/null", false).seconds;

    std::printf("  load vs wc -l, %d repetitions each (LoadModel in a fresh forked process "
                "per repetition, warm page cache):\n",
                reps);
    PrintTimes("wc -l", wcSeconds, bytes);
    PrintPhase("LoadModel", loadPhases, bytes);
    const std::vector<double> loadSeconds = WallSeconds(loadPhases);
    // Best is set against best and median against median, each with its own verdict: 0.55 s
    // against 0.50 s gives 1.1 and meets a target of 1.2.
    const double ratioBest = Best(loadSeconds) / Best(wcSeconds);
    const double ratioMedian = Median(loadSeconds) / Median(wcSeconds);
    std::printf("  %-24s best %8.3f     median %8.3f  ", "LoadModel / wc -l", ratioBest,
                ratioMedian);
    if (scenario.maxLoadToWc) {
        std::printf("   target <= %.2f  best %s, median %s", *scenario.maxLoadToWc,
                    Verdict(ratioBest <= *scenario.maxLoadToWc),
                    Verdict(ratioMedian <= *scenario.maxLoadToWc));
    }
    std::printf("\n  %-24s %.4f s (wc -l on an empty file: the process start inside "
                "the wc figures)\n",
                "wc start-up", wcEmpty);
    PrintPeak("LoadModel peak memory", loadMemory, scenario.maxPeakBytes);

    // The whole path: load, build the editor text, save.
    std::vector<Phase> load;
    std::vector<Phase> editor;
    std::vector<Phase> save;
    std::vector<double> total;
    std::vector<Phase> release;
    std::vector<MemoryFigures> wholeMemory;
    std::uint64_t editorBytes = 0;
    for (int rep = 0; rep < reps; ++rep) {
        const WholePathReport report = RunInChild<WholePathReport>(
            [&](WholePathReport& r) { MeasureWholePath(r, scenario, paths); });
        if (!report.child.ok) {
            throw std::runtime_error(std::string("wrong result: ") + report.child.error);
        }
        load.push_back(report.load);
        editor.push_back(report.editor);
        save.push_back(report.save);
        // Added up within each repetition, so the best total is a run that really took place and
        // not the sum of the best phases from different runs.
        total.push_back(report.load.seconds + report.editor.seconds + report.save.seconds);
        release.push_back(report.release);
        wholeMemory.push_back(report.memory);
        editorBytes = report.editorBytes;
    }
    std::printf("  whole path, %d repetitions (script of %llu lines, editor text %llu bytes, "
                "saved and checked):\n",
                reps,
                static_cast<unsigned long long>(4 + scenario.shape.groups *
                                                        (scenario.bumpMap ? 2 : 1)),
                static_cast<unsigned long long>(editorBytes));
    PrintPhase("LoadModel", load, 0);
    PrintPhase("editor text", editor, 0);
    PrintPhase("SaveScript", save, 0);
    PrintTimes("total", total, 0);
    if (scenario.maxWholePathSeconds) {
        std::printf("  %-24s target <= %.2f s  best %s, median %s\n", "total",
                    *scenario.maxWholePathSeconds,
                    Verdict(Best(total) <= *scenario.maxWholePathSeconds),
                    Verdict(Median(total) <= *scenario.maxWholePathSeconds));
    }
    PrintPhase("freeing script lines", release, 0);
    PrintPeak("whole path peak memory", wholeMemory, std::nullopt);

    if (!options.keep) {
        // Two 1 GiB models need not share the disk and the page cache.
        std::filesystem::remove(paths.model);
        std::filesystem::remove_all(paths.saveDir);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseOptions(argc, argv);
        for (const Scenario& scenario : options.scenarios) {
            // Every shape is checked before the first model is generated, so a bad custom size
            // fails at once rather than after minutes of measuring the scenarios ahead of it.
            if (const std::string problem = kro::bench::CheckModelShape(scenario.shape);
                !problem.empty()) {
                throw std::runtime_error(scenario.title + ": " + problem);
            }
        }
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "convert_bench: %s\n", failure.what());
        PrintUsage(stderr);
        return 2;
    }

    bool createdDir = false;
    std::string dir;
    std::vector<std::string> toRemove;
    int exitCode = 0;
    try {
        dir = MakeWorkDir(options, createdDir);
        std::printf("convert_bench: work folder %s, %d repetitions, seed %#llx\n", dir.c_str(),
                    options.repetitions, static_cast<unsigned long long>(kSeed));
        const FaultCostReport faults =
            RunInChild<FaultCostReport>([](FaultCostReport& r) { MeasureFaultCost(r); });
        // A failure reported here is passed over, as the figure is only background; in the
        // scenarios below it would end the run.
        if (faults.child.ok) {
            std::printf("machine: first touch of fresh memory costs %.2f us per page "
                        "(%llu pages of 64 MiB touched)\n",
                        faults.microsecondsPerPage, static_cast<unsigned long long>(faults.pages));
        }
        // Both decide how many of those first touches a large heap takes.
        std::printf("machine: %ld online CPUs, transparent huge pages: %s, GLIBC_TUNABLES=%s\n",
                    ::sysconf(_SC_NPROCESSORS_ONLN), TransparentHugePageMode().c_str(),
                    std::getenv("GLIBC_TUNABLES") != nullptr ? std::getenv("GLIBC_TUNABLES")
                                                             : "(unset)");
        for (const Scenario& scenario : options.scenarios) {
            RunScenario(scenario, dir, options, toRemove);
        }
    } catch (const std::exception& failure) {
        // Results still in the buffer go out first, so the message follows them when both streams
        // go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "convert_bench: %s\n", failure.what());
        exitCode = 1;
    }

    // Reached after a failure as well as after a full run. RunScenario has usually removed its
    // files by then, and remove_all does not mind a missing path; other errors are ignored, so
    // cleaning up does not alter the exit code.
    if (!options.keep) {
        std::error_code ignored;
        for (const std::string& path : toRemove) {
            std::filesystem::remove_all(path, ignored);
        }
        if (createdDir) {
            std::filesystem::remove(dir, ignored);  // only if empty: never someone else's files
        }
    }
    return exitCode;
}
