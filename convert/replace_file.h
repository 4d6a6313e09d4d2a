#pragma once

#include "editor_text.h"

#include <string>

namespace kro {

enum class ReplaceOutcome {
    Replaced,
    CannotCreate,  // the file could not be made or replaced; nothing changed
    CannotWrite,   // storing the bytes failed; nothing changed
};

// What a save promises; the other headers and the README refer here.
//
// Makes the file at `path` hold exactly `content`'s text, all or nothing: the bytes go to a
// new temporary file beside the target as `content` hands them over, are synced (a sync that
// fails fails the save), and the temporary then takes the target's place with one rename,
// after which the folder is synced too; all of it on the caller's thread, and the function
// returns once it is done. So a full disk, a crash or a kill never leaves a torn or emptied file,
// and a reported failure leaves no temporary file behind. Where the system allows it (Linux's
// O_TMPFILE) the temporary file has no name until that moment, so a writer that is killed leaves
// nothing behind; elsewhere it is a hidden ".obj.cfg.<n>.tmp", locked while it is written,
// and a later save in the same folder removes those that no one holds.
//
// An existing file keeps its permission bits (and, where allowed, its owner). A symbolic
// link keeps pointing where it did and the file it points to is replaced, except that a
// link in a sticky folder open to every account (like /tmp) is followed only when it belongs
// to the saver or to the folder's owner, as anyone could have planted it there: the rule of
// the kernel's fs.protected_symlinks, whether or not that is switched on. An existing file
// with no write permission bit at all counts as read-only for every account, root included.
//
// On POSIX systems, where the folder takes no new file (no write permission on it, or
// immutable) but an existing regular file may be written, that file is written in place
// instead: truncated, written and synced, not all or nothing. A full disk never sends the
// save that way. On Windows, a replacement that the system leaves half done (the old file
// moved aside, the new one unable to take its name) keeps the new bytes beside it as
// "obj.cfg.saved-<n>", which no later save removes, and counts as CannotCreate.
//
// What `content` throws while it writes itself out (memory running out, say) is not caught:
// it passes to the caller once the temporary file is gone, and the target is as it was.
ReplaceOutcome ReplaceFile(const std::string& path, const EditorTextSource& content);

}  // namespace kro
