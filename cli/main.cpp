// kro-obj-script: the window's Load and Save for scripts and build systems. It prints each
// model's script as the editor would hold it, or saves it beside the model as Save does.

#include "failure.h"
#include "load_model.h"
#include "save_script.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "platform/windows_path.h"
#endif

namespace {

constexpr std::string_view kProgram = "kro-obj-script";

constexpr std::string_view kHelp =
    "Usage: kro-obj-script [OPTION]... MODEL...\n"
    "Print the import script of each Wavefront OBJ MODEL exactly as the KRO Obj Importer\n"
    "window shows it after a load: UTF-8 with CR LF line breaks, one script after another.\n"
    "\n"
    "  --bump-map   give every group the normal map \"normals.jpg\" as well as the\n"
    "               texture \"texture.jpg\"\n"
    "  --write      save each script as obj.cfg beside its model, as the window's\n"
    "               Save does, and print where it went instead of the script\n"
    "  --help       display this help and exit\n"
    "  --version    output version information and exit\n"
    "  --           end of options: every argument after it is a MODEL, even one\n"
    "               that begins with -\n"
    "\n"
    "A model that fails is reported on standard error with the window's message, and\n"
    "the remaining models are still converted. The script is printed as it is read, so\n"
    "a model whose reading fails midway leaves the part of its script printed so far.\n"
    "\n"
    "Exit status:\n"
    "  0  every MODEL was converted (and saved, with --write)\n"
    "  1  a MODEL could not be read, its script could not be saved, or standard\n"
    "     output could not be written\n"
    "  2  the command line was wrong: an unknown option or no MODEL\n";

// As GNU programs state theirs, so that help2man makes the man page's copyright section.
constexpr std::string_view kLicenceNotice =
    "License: MIT.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

struct CommandLine {
    bool bumpMap = false;
    bool write = false;
    bool help = false;
    bool version = false;
    std::vector<std::string> models;
};

struct UsageError {
    std::string message;
};

// Options may stand anywhere before "--"; a lone "-" is refused rather than taken for
// standard input, which the core cannot read.
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string_view argument : arguments) {
        if (optionsEnded || argument.empty() || argument.front() != '-') {
            line.models.emplace_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--bump-map") {
            line.bumpMap = true;
        } else if (argument == "--write") {
            line.write = true;
        } else if (argument == "--help") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else {
            return UsageError{"unrecognized option '" + std::string(argument) + "'"};
        }
    }
    if (!line.help && !line.version && line.models.empty()) {
        return UsageError{"no MODEL given"};
    }
    return line;
}

// Standard output carries the script's bytes; a failed write is a lost script.
void WriteOut(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        throw kro::WriteFailure();
    }
}

// The script goes out as it is made, so a script of any size needs little memory.
class StandardOutput final : public kro::EditorTextSink {
public:
    void Write(std::string_view piece) override { WriteOut(piece); }
};

void Convert(const std::string& modelPath, const CommandLine& line)
{
    if (!line.write) {
        StandardOutput out;
        std::string modelDir;
        kro::LoadModel(
            modelPath, [&line] { return line.bumpMap; }, out, modelDir);
        return;
    }
    // Opened first, so a model that cannot be opened creates nothing; then read as the
    // save writes, so the script is never whole in memory.
    const kro::ModelScript script(modelPath, line.bumpMap);
    if (const std::optional<std::string> confirmation = kro::SaveScript(script, script.Folder())) {
        WriteOut(*confirmation + "\n");
    }
}

// The failure's own text, as the window's failure report shows it.
bool ConvertReportingFailure(const std::string& modelPath, const CommandLine& line)
{
    try {
        Convert(modelPath, line);
        return true;
    } catch (...) {
        std::fprintf(stderr, "%s\n", kro::CurrentFailureMessage().c_str());
        return false;
    }
}

int Run(const std::vector<std::string>& arguments)
{
    const auto parsed = ParseCommandLine(arguments);
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram.data(),
                     error->message.c_str(), kProgram.data());
        return 2;
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    if (line.help) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (line.version) {
        std::printf("%s %s\n%s.\n%s", kProgram.data(), KRO_VERSION, KRO_COPYRIGHT,
                    kLicenceNotice.data());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    bool allConverted = true;
    for (const std::string& model : line.models) {
        allConverted = ConvertReportingFailure(model, line) && allConverted;
    }
    return allConverted ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
// The narrow argv holds the arguments in the ANSI code page, where a name outside it is
// already lost; the core takes UTF-8 paths, so they are taken from the UTF-16 command line.
int wmain(int argc, wchar_t* argv[])
{
    // The script's CR LF must reach the file as they are, not as CR CR LF, and messages
    // end in the same "\n" as elsewhere.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(kro::platform::Utf8From(argv[i]));
    }
    return Run(arguments);
}
#else
int main(int argc, char* argv[])
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
