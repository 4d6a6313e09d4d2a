#include "replace_file.h"

#include "platform/save_calls.h"
#include "platform/save_names.h"
#include "system.h"

#include <utility>

namespace kro {
namespace {

using platform::Result;

// What killed saves left goes before the new file is made, so that the room it took is free
// again for this one.
void RemoveLeftovers(const platform::SaveTarget& target)
{
    for (const std::string& name : platform::FolderNames(target)) {
        if (platform::IsTemporaryName(name)) {
            platform::RemoveUnlessHeld(target, name);
        }
    }
}

// A failure with the system's words for the call that has just failed, read before cleanup
// makes calls of its own.
Replacement Refused(ReplaceOutcome outcome)
{
    return {outcome, LastSystemError()};
}

bool WriteAll(platform::SystemFile file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::optional<std::size_t> written = platform::Write(file, bytes);
        if (!written || *written == 0) {
            return false;
        }
        bytes.remove_prefix(*written);
    }
    return true;
}

// Writes each piece of the content as it comes; after a failure the rest is not written.
class FileWriter final : public EditorTextSink {
public:
    explicit FileWriter(platform::SystemFile file) : file_(file) { }

    void Write(std::string_view piece) override
    {
        if (!failure_ && !WriteAll(file_, piece)) {
            failure_ = LastSystemError();  // before the content's own work can change it
        }
    }

    // The system's words for why not all of the content was written; nothing where it was.
    const std::optional<std::string>& Failure() const { return failure_; }

private:
    platform::SystemFile file_;
    std::optional<std::string> failure_;
};

// The new content on its way to the target, beside it so that it can take the target's place
// in one step. Until it has, the file is this object's, and goes with it.
class TemporaryFile {
public:
    explicit TemporaryFile(const platform::SaveTarget& target) : target_(target) { }
    ~TemporaryFile() { Discard(); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Done, or why there is no file: FolderRefuses where the folder takes none at all.
    Result Create()
    {
        // A file without a name leaves nothing behind when its writer is killed; only where
        // there are no such files does the save need a name, and a fresh one.
        Result result = platform::CreateTemporary(target_, {}, file_);
        if (result == Result::Unsupported) {
            result = platform::TryNewNames(
                platform::SaveName::Temporary, [this](const std::string& name) {
                    return platform::CreateTemporary(target_, name, file_);
                });
        }
        return result;
    }

    // Why not all of the content was written; nothing where it was.
    std::optional<std::string> Write(const EditorTextSource& content)
    {
        FileWriter writer(file_.file);
        content.WriteTo(writer);
        return writer.Failure();
    }

    // After the last write, which would take set-user-ID and set-group-ID away again.
    bool KeepPermissions() { return platform::KeepPermissions(target_, file_); }

    // Whether all of the file reached the disk. A failure to sync counts: the bytes may never
    // get there, and the file they would replace is then still whole.
    bool Sync() { return platform::Sync(file_.file) && CloseWritten(); }

    bool TakeTargetsPlace()
    {
        if (!file_.name.empty()) {
            return platform::Replace(target_, file_, file_.name) == Result::Done;
        }
        // Named for this instant only, and the name can be taken meanwhile.
        return platform::TryNewNames(platform::SaveName::Temporary,
                                     [this](const std::string& name) {
                                         return platform::Replace(target_, file_, name);
                                     }) == Result::Done;
    }

private:
    bool CloseWritten() { return platform::Close(std::exchange(file_.file, platform::kNoFile)); }

    void Discard()
    {
        if (file_.file != platform::kNoFile) {
            CloseWritten();
        }
        // The name goes before the keeper (where there is one) lets the file go, so that no
        // other save can take it for a leftover meanwhile.
        if (!file_.name.empty()) {
            platform::Remove(target_, std::exchange(file_.name, {}));
        }
        if (file_.keeper != platform::kNoFile) {
            platform::Close(std::exchange(file_.keeper, platform::kNoFile));
        }
    }

    const platform::SaveTarget& target_;
    platform::NewFile file_;
};

// Writes over the existing regular file, keeping it the same file with its mode, owner,
// attributes and links. Unlike the replacement this is not all or nothing: a failure part way
// leaves the file torn, so it is only for a folder that takes no new file, and only once the
// new bytes are sure to fit.
Replacement WriteInPlace(const platform::SaveTarget& target, const EditorTextSource& content)
{
    const std::optional<platform::SystemFile> file = platform::OpenInPlace(target);
    if (!file) {
        return Refused(ReplaceOutcome::CannotCreate);
    }
    // Whole before the file is cut, so that memory running out cannot tear it.
    std::string bytes;
    try {
        EditorTextString text(bytes);
        content.WriteTo(text);
    } catch (...) {
        platform::Close(*file);
        throw;
    }
    bool stored = platform::RoomFor(*file, bytes.size()) && platform::Truncate(*file) &&
                  WriteAll(*file, bytes);
    if (stored) {
        platform::KeepModeInPlace(target, *file);
        stored = platform::Sync(*file);
    }
    // Why it failed is read before the close, which is a call of its own.
    Replacement replaced =
        stored ? Replacement{ReplaceOutcome::Replaced, {}} : Refused(ReplaceOutcome::CannotWrite);
    if (!platform::Close(*file) && stored) {
        replaced = Refused(ReplaceOutcome::CannotWrite);
    }
    return replaced;
}

}  // namespace

Replacement ReplaceFile(const std::string& path, const EditorTextSource& content)
{
    const platform::CheckedTarget target = platform::CheckTarget(path);
    if (!target) {
        return Refused(ReplaceOutcome::CannotCreate);
    }
    RemoveLeftovers(*target);
    TemporaryFile temporary(*target);
    const Result created = temporary.Create();
    if (created == Result::FolderRefuses) {
        // A shared or system folder where only obj.cfg was made writable: the file is all the
        // saver may change, so it is written where it is, as any editor would.
        return WriteInPlace(*target, content);
    }
    // Each failure is told before the temporary file goes, which takes calls of its own.
    if (created != Result::Done) {
        return Refused(ReplaceOutcome::CannotCreate);
    }
    if (const std::optional<std::string> failure = temporary.Write(content)) {
        return {ReplaceOutcome::CannotWrite, *failure};
    }
    if (!temporary.KeepPermissions()) {
        return Refused(ReplaceOutcome::CannotCreate);
    }
    if (!temporary.Sync()) {
        return Refused(ReplaceOutcome::CannotWrite);
    }
    return temporary.TakeTargetsPlace() ? Replacement{ReplaceOutcome::Replaced, {}}
                                        : Refused(ReplaceOutcome::CannotCreate);
}

}  // namespace kro
