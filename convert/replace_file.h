#pragma once

#include "editor_text.h"

#include <string>

namespace kro {

enum class ReplaceOutcome {
    Replaced,
    CannotCreate,  // the file could not be made or replaced; nothing changed
    CannotWrite,   // storing the bytes failed; nothing changed
};

// Makes the file at `path` hold exactly `bytes`, all or nothing: the bytes go to a new
// temporary file beside the target, are synced, and the temporary then takes the
// target's place, so a full disk or a crash never leaves a torn or emptied file. Where
// the system allows it the temporary file has no name until that moment, so a writer
// that is killed leaves nothing behind; a named one that a killed writer left is removed
// by a later save in the same folder. An existing file keeps its permission bits (and,
// where allowed, its owner); a symbolic link keeps pointing where it did and the file it
// points to is replaced, except that a link in a sticky folder open to every account is
// followed only when it belongs to the saver or to the folder's owner, as anyone could
// have planted it there. An existing file with no write permission bit at all counts as
// read-only for every account. On POSIX systems, where the folder takes no new file (no
// write permission on it, or immutable) but an existing regular file may be written, that
// file is written in place instead: truncated, written and synced, not all or nothing. On
// Windows, a replacement that the system leaves half done (the old file moved aside, the new
// one unable to take its name) keeps the new bytes beside it under a name of their own.
// The bytes are `content`'s text, written to the temporary file as it hands them over.
ReplaceOutcome ReplaceFile(const std::string& path, const EditorTextSource& content);

}  // namespace kro
