#pragma once

// What the preloaded fault library is told to break. Shared by the library and the tests,
// so both read the same layout; plain C types because the library is looked up with dlsym.

extern "C" {

enum KroFaultStep : int {
    kKroFaultNone = 0,
    kKroFaultCreate,         // open/openat with O_CREAT|O_EXCL of a ".obj.cfg." temporary file
    kKroFaultWrite,          // write, pwrite or writev to the save's file: the temporary one,
                             // or obj.cfg in place
    kKroFaultSync,           // fsync or fdatasync of the save's file
    kKroFaultClose,          // close of the save's file (the descriptor is released all the same)
    kKroFaultRename,         // rename (or renameat) of that file
    kKroFaultSyncFolder,     // fsync or fdatasync of any folder
    kKroFaultCreateUnnamed,  // open/openat with O_TMPFILE (a file without a name)
    kKroFaultLink,           // linkat that gives a name to the unnamed temporary file
    kKroFaultLock,           // flock of the temporary file
    kKroFaultRead,          // read from a model: a file whose name ends in ".obj", opened read-only
    kKroFaultOpenInPlace,   // open of an existing obj.cfg for writing, without O_CREAT
    kKroFaultTruncate,      // ftruncate of the save's file
    kKroFaultSetAttribute,  // fsetxattr on the save's file (its ACL or another attribute)
    kKroFaultStepCount
};

// Syncs a save leaves out or makes too late, as a save that got them wrong would: what the
// power-cut tests must notice. Set for a whole process by the environment variable
// KRO_FAULT_PLANTED (file-skipped, folder-skipped or file-after-rename) as well; its fourth
// value, in-place, refuses every temporary file instead (temporaryCreateError EACCES), so
// that the save writes obj.cfg in place.
enum KroSyncFault : int {
    kKroSyncsAsMade = 0,
    kKroFileSyncSkipped,      // every sync of the save's file answers 0 and syncs nothing
    kKroFolderSyncSkipped,    // every sync of a folder likewise
    kKroFileSyncAfterRename,  // the file's fsync is skipped, and made right after its rename
};

struct KroFaultPlan {
    KroFaultStep step = kKroFaultNone;
    // Which call of `step` fails, counting from 1; 0 makes every call fail.
    int nth = 1;
    // The errno the failing call reports. For a write, 0 means "returns 0, stores nothing".
    int error = 0;
    // Every write to the temporary file stores at most this many bytes (0: no limit), so
    // callers see short writes that succeed.
    long writeChunk = 0;
    // The temporary file holds at most this many bytes; a write beyond stores what fits and
    // the next one fails with ENOSPC, as on a disk that fills up (-1: no limit).
    long diskSpace = -1;
    // Every O_TMPFILE open fails with EOPNOTSUPP, as on a file system without unnamed files
    // (counted as calls of kKroFaultCreateUnnamed, not as planned failures).
    bool noUnnamedFiles = false;
    // Every create of a temporary file, unnamed or named, fails with this errno, as in a
    // folder that takes no new file (0: none refused). Counted as calls of the create's
    // step, not as planned failures; after noUnnamedFiles where both are set.
    int temporaryCreateError = 0;
    // Every removal (unlink, unlinkat) of a temporary file's name fails with this errno, as in
    // a folder that has stopped letting the saver remove files (0: none refused).
    int temporaryRemoveError = 0;
    // Instead of failing, the chosen call kills its process with SIGKILL before it is made,
    // as a kill at that moment would: the state the save has reached just then stays.
    bool killBefore = false;
    KroSyncFault syncs = kKroSyncsAsMade;
    // Each call of the save's that changes the file system is logged, once it succeeded:
    // creates, attribute changes, writes (with their bytes), cuts, syncs, links, renames and
    // removals (see kro_fault_call_log). obj.cfg opened for writing in any way but as a new
    // file of its own (O_EXCL) counts as the save's file then.
    bool logCalls = false;
};

// Replaces the plan and clears the counts; disarming lifts the fault but keeps the counts.
void kro_fault_arm(const KroFaultPlan* plan);
void kro_fault_disarm();
// Calls of `step` seen on the temporary file (or the model) since arming, and how many of
// them failed.
int kro_fault_calls(KroFaultStep step);
int kro_fault_failed(KroFaultStep step);
// The calls logged since arming, one a line: "tmpfile INODE MODE OWNER GROUP", "create INODE
// MODE OWNER GROUP PLACE", "chmod INODE MODE", "chown INODE OWNER GROUP", "truncate INODE
// SIZE" (an ftruncate, or an open with O_TRUNC), "fsync INODE", "fdatasync INODE", "fsyncdir
// INODE", "link INODE PLACE", "rename PLACE PLACE", "unlink PLACE", "removexattr INODE NAME",
// and "write INODE OFFSET SIZE" (write, pwrite, writev) or "setxattr INODE NAME SIZE", each
// followed by a line of exactly SIZE bytes. A PLACE is "FOLDER NAME", the folder given by its
// inode; modes are octal. Copies at most `capacity`
// bytes to `out` and returns the log's whole size.
unsigned long kro_fault_call_log(char* out, unsigned long capacity);

}  // extern "C"
