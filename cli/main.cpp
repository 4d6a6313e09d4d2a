// kro-obj-script: the window's Load and Save for scripts and build systems. It prints each
// model's script as the editor would hold it, or saves it beside the model as Save does.

#include "failure.h"
#include "load_model.h"
#include "save_script.h"
#include "system.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
    "A model that fails is reported on standard error, after the program's name, with\n"
    "the window's message and the system's reason where it gave one; the remaining\n"
    "models are still converted. The script is printed as it is read, so a model whose\n"
    "reading fails midway leaves the part of its script printed so far.\n"
    "\n"
    "Exit status:\n"
    "  0  every MODEL was converted (and saved, with --write)\n"
    "  1  a MODEL could not be read, its script could not be saved, or standard\n"
    "     output could not be written\n"
    "  2  the command line was wrong: an unknown option or no MODEL\n";

// As GNU programs state theirs, with the licence, so that help2man makes the man page's
// copyright section.
constexpr std::string_view kVersion =
    "kro-obj-script " KRO_VERSION "\n" KRO_COPYRIGHT ".\n"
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
        throw kro::WriteFailure(kro::LastSystemError());
    }
}

// The script goes out as it is made, so a script of any size needs little memory.
class StandardOutput final : public kro::EditorTextSink {
public:
    void Write(std::string_view piece) override { WriteOut(piece); }
};

// The whole script, as the window's editor holds it after a load, for the window's Save.
class ScriptText final : public kro::EditorTextSource {
public:
    explicit ScriptText(const std::string& text) : text_(text) { }
    bool Empty() const override { return text_.empty(); }
    void WriteTo(kro::EditorTextSink& sink) const override { sink.Write(text_); }

private:
    const std::string& text_;
};

void Convert(const std::string& modelPath, const CommandLine& line)
{
    std::string modelDir;
    const auto bumpMap = [&line] { return line.bumpMap; };
    if (!line.write) {
        StandardOutput out;
        kro::LoadModel(modelPath, bumpMap, out, modelDir);
        return;
    }
    // Loaded whole first, as the window does, so a model that cannot be read creates nothing.
    std::string script;
    kro::EditorTextString editor(script);
    kro::LoadModel(modelPath, bumpMap, editor, modelDir);
    if (const std::optional<std::string> confirmation =
            kro::SaveScript(ScriptText(script), modelDir)) {
        WriteOut(*confirmation + "\n");
    }
}

// Runs one step of the run. A failure is reported with the window's message, after the
// program's name and before the system's reason where it gave one.
bool Reported(const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (...) {
        std::string reason;
        const std::string message = kro::CurrentFailureMessage(&reason);
        std::fprintf(stderr, "%s: %s%s%s\n", kProgram.data(), message.c_str(),
                     reason.empty() ? "" : ": ", reason.c_str());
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
    // What --help and --version print is all they do, so a failed write fails the run.
    if (line.help || line.version) {
        return Reported([&line] { WriteOut(line.help ? kHelp : kVersion); }) ? 0 : 1;
    }
    bool allConverted = true;
    for (const std::string& model : line.models) {
        allConverted = Reported([&] { Convert(model, line); }) && allConverted;
    }
    return allConverted ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    return Run(kro::StartCommandLine(argc, argv));
}
