#pragma once

#include "editor_text.h"

#include <string>

namespace kro {

enum class ReplaceOutcome {
    Replaced,
    CannotCreate,  // the file could not be made or replaced; nothing changed
    CannotWrite,   // storing the bytes failed; nothing changed
};

// How a save went, and for a failure the system's own words for it, taken at the call that
// failed (a rule of the save's own gives the words the system uses for that rule, or none).
struct Replacement {
    ReplaceOutcome outcome;
    std::string reason;
};

// What a save promises; the other headers and the README refer here.
//
// Makes the file at `path` hold exactly `content`'s text, all or nothing: the bytes go to a
// new temporary file beside the target as `content` hands them over, are synced (a sync that
// fails fails the save), and the temporary then takes the target's place with one rename,
// after which the folder is synced too; all of it on the caller's thread, and the function
// returns once it is done. So a full disk, a file-size limit, a crash or a kill never leaves a
// torn or emptied file. Where the system allows it (Linux's O_TMPFILE) the temporary file has
// no name until that moment, so a writer that is killed leaves nothing behind; elsewhere it is
// a hidden ".obj.cfg.<n>.tmp", locked while it is written. A reported failure leaves no
// temporary file behind, unless the folder no longer lets the saver remove it; a later save
// in the same folder removes those that no one holds, of the saving account's own only, and
// only regular files. Every name the save uses is taken relative to the folder, so any path
// the system can open can be saved to.
//
// Only a regular file is replaced: a folder, a named pipe, a socket or a device, or a link to
// one, is refused and left as it is. A file past the process's file-size limit is a write
// failure, not the end of the process. A symbolic link keeps pointing where it did and the
// file it points to is replaced, except that a link in a sticky folder open to every account
// (like /tmp) is followed only when it belongs to the saver or to the folder's owner, as
// anyone could have planted it there: the rule of the kernel's fs.protected_symlinks, whether
// or not that is switched on. A hard link to the file keeps naming the old file, with the old
// script: the save makes a new file. An existing file with no write permission bit at all
// counts as read-only for every account, root included.
//
// On POSIX systems the new file gets the old one's permission bits, set-user-ID, set-group-ID
// and sticky included, once its last byte is written; its owner where the saver may give it
// (root), else the saver owns it and set-user-ID goes; its group where the saver may give it
// (root, or a member of that group), else the saver's group gets no more access than every
// account has and set-group-ID goes; its POSIX ACL as it was, but for a group not kept, whose
// entry then means the saver's group and gets no more than every account has (the named
// entries and the mask stay); and its extended attributes where the saver may set them (those
// it may not read or set are left out). All of it comes from the file that was checked, held
// from the check on, so a file that takes its name meanwhile lends the new one nothing. A file
// without an ACL gets none from its folder's default. No account gets access the old file did
// not give it: where the ACL cannot be set the save is refused as CannotCreate.
//
// On POSIX systems, where the folder takes no new file (no write permission on it, or
// immutable) but an existing regular file may be written, that file is written in place
// instead, so it stays the same file with its owner, ACL, attributes and hard links. The new
// bytes are first made sure to fit (the file-size limit, and the disk's free room as the file
// system counts it, asked without touching the file), or the save is CannotWrite with the old
// file untouched, its bytes and times as they were; then the file is truncated, written and
// synced, which is not all or nothing: a kill or a crash part way, the saver's quota running
// out, or another program taking the disk's last room meanwhile, leaves it torn. A
// written file the saver does not own loses set-user-ID and set-group-ID, as the system takes
// them. A full disk never sends the save that way. On Windows the system's ReplaceFileW keeps
// the old file's security (its ACL), attributes and creation time; a replacement that it
// leaves half done (the old file moved aside, the new one unable to take its name) keeps the
// new bytes beside it as "obj.cfg.saved-<n>", which no later save removes, and counts as
// CannotCreate.
//
// What `content` throws while it writes itself out (memory running out, say) is not caught:
// it passes to the caller once the temporary file is gone, and the target is as it was.
Replacement ReplaceFile(const std::string& path, const EditorTextSource& content);

}  // namespace kro
