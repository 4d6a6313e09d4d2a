#pragma once

#include "editor_text.h"
#include "failure.h"
#include "save_script.h"

#include <optional>
#include <string>
#include <string_view>

#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>
#endif

namespace kro::test {

// Editor text already whole in memory, as the tests have their scripts.
class EditorTextView final : public EditorTextSource {
public:
    explicit EditorTextView(std::string_view text) : text_(text) { }
    bool Empty() const override { return text_.empty(); }
    void WriteTo(EditorTextSink& sink) const override { sink.Write(text_); }

private:
    std::string_view text_;
};

// SaveScript for a text already whole in memory.
inline std::optional<std::string> SaveText(std::string_view editorText, const std::string& modelDir)
{
    return SaveScript(EditorTextView(editorText), modelDir);
}

// What a save of `text` says: the confirmation, the failure's message, or "<nothing saved>".
inline std::string SaveAndSay(std::string_view text, const std::string& modelDir)
{
    try {
        return SaveText(text, modelDir).value_or("<nothing saved>");
    } catch (const ConvertFailure& failure) {
        return failure.what();
    }
}

#ifndef _WIN32
inline constexpr uid_t kRoot = 0;
inline constexpr uid_t kDaemon = 1;  // neither root nor the saving account
inline constexpr gid_t kUsers = 100;
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// The account a save runs as, so that the kernel checks its permissions as an ordinary
// user's (root may write anything), and the file-size limit it runs under.
struct Saver {
    uid_t user = kNobody;
    gid_t group = kNogroup;
    std::vector<gid_t> groups = {};  // supplementary
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Saves `text` in a child process that runs as `saver` and says how that went: "saved",
// "create failure", "write failure", "another message", or why the child did not save.
inline std::string SaveTextAs(const Saver& saver, std::string_view text,
                              const std::string& modelDir)
{
    const pid_t pid = ::fork();
    if (pid < 0) {
        return "no child process";
    }
    if (pid == 0) {
        const rlimit limit{saver.fileSizeLimit, saver.fileSizeLimit};
        if (::setgroups(saver.groups.size(), saver.groups.data()) != 0 ||
            ::setgid(saver.group) != 0 || ::setuid(saver.user) != 0 ||
            ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(2);
        }
        try {
            const bool confirmed =
                SaveText(text, modelDir) == "Saved to \"" + modelDir + "obj.cfg\"";
            ::_exit(confirmed ? 0 : 3);
        } catch (const ConvertFailure& failure) {
            const std::string message = failure.what();
            ::_exit(message == "Unable to create file \"" + modelDir + "obj.cfg\"" ? 1
                    : message == "Stream write error"                              ? 4
                                                                                   : 3);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        return "lost the saving process";
    }
    if (!WIFEXITED(status)) {
        return "the saving process died of signal " + std::to_string(WTERMSIG(status));
    }
    switch (WEXITSTATUS(status)) {
    case 0:
        return "saved";
    case 1:
        return "create failure";
    case 2:
        return "could not become the saving account";
    case 4:
        return "write failure";
    default:
        return "another message";
    }
}
#endif

}  // namespace kro::test
