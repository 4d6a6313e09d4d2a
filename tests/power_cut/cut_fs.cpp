// cut_fs: a FUSE file system that keeps what programs write the way a disk's cache does and,
// on a power cut, keeps only what the disk was told to keep (lossy_disk.h has the rule).
//
//   cut_fs --from SEED --survivors FOLDER [--cut-after N] [--states N] [--refuse-new-files]
//          [--log FILE] MOUNTPOINT
//
// Serves the tree under SEED, all of it kept, on MOUNTPOINT, in the foreground until it is
// unmounted. Each call that changes the file system (a file or name made, written, cut short
// by a size or by an open with O_TRUNC, given attributes, renamed, linked or removed, and
// every sync) is counted and written to the log. With --cut-after N the power goes when the call
// after the Nth arrives: that call is not made, the process that made it is killed as the power cut
// would kill it, and no later change is taken. SIGUSR1 cuts the power at once, with nobody killed.
// Without a cut by then, it goes when the file system is unmounted. Each distinct state the cut may
// leave is written out under FOLDER as 0, 1, ... (0 keeps only what was synced), ready to be served
// again with --from: each way of keeping part of the unsynced file changes where a state of the
// names has at most --states of them (12 unless given), else that many drawn with a fixed seed.
// With --refuse-new-files the root folder takes no new file, as one the saver may not write to:
// what is there may still be written, renamed and removed.
//
// Every call must reach this program, so the kernel keeps nothing: file data goes straight
// through (direct_io), names and attributes are never cached, and the kernel checks
// permissions itself (default_permissions).

#define FUSE_USE_VERSION 34

#include "lossy_disk.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kro::test::LossyDisk;
using Id = LossyDisk::Id;

volatile std::sig_atomic_t cutAsked = 0;

struct CutFs {
    LossyDisk disk;
    fs::path survivorsFolder;
    std::optional<std::uint64_t> cutAfter;
    std::size_t states = 12;
    bool refuseNewFiles = false;
    std::FILE* log = nullptr;
    std::uint64_t changes = 0;
    bool cut = false;
    std::map<Id, std::string> names;  // the last name each was given, for the log
    std::time_t started = std::time(nullptr);

    void Cut()
    {
        cut = true;
        const LossyDisk::Cut left = disk.Survivors(states);
        for (std::size_t i = 0; i < left.survivors.size(); ++i) {
            const fs::path folder = survivorsFolder / std::to_string(i);
            fs::create_directories(folder);
            LossyDisk::WriteOut(left.survivors[i], folder);
        }
        if (log != nullptr) {
            std::fprintf(log, "cut after %llu: %zu survivors of %.4g possible, %s\n",
                         static_cast<unsigned long long>(changes), left.survivors.size(),
                         left.possible, left.sampled ? "sampled" : "every one");
            std::fflush(log);
        }
    }
};

CutFs& State(fuse_req_t req)
{
    return *static_cast<CutFs*>(fuse_req_userdata(req));
}

std::string NameOf(CutFs& self, Id id)
{
    const auto found = self.names.find(id);
    return found != self.names.end() ? found->second : id == LossyDisk::kRoot ? "/" : "?";
}

// Lets a change through, or cuts the power in front of it. A change let through is
// counted and logged; after a cut every change fails as on a disk that has gone.
bool Admit(fuse_req_t req, const std::string& change)
{
    CutFs& self = State(req);
    if (!self.cut && self.cutAfter && self.changes == *self.cutAfter) {
        self.Cut();
        const pid_t pid = fuse_req_ctx(req)->pid;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
        }
    }
    if (self.cut) {
        fuse_reply_err(req, EIO);
        return false;
    }
    ++self.changes;
    if (self.log != nullptr) {
        std::fprintf(self.log, "%s\n", change.c_str());
        std::fflush(self.log);
    }
    return true;
}

struct stat StatusOf(CutFs& self, Id id, const LossyDisk::Node& node)
{
    struct stat status { };
    status.st_ino = id;
    status.st_mode = node.attributes.mode;
    status.st_nlink = node.IsFolder() ? 2 : self.disk.Links(id);
    status.st_uid = node.attributes.owner;
    status.st_gid = node.attributes.group;
    status.st_size = static_cast<off_t>(node.bytes.size());
    status.st_blksize = 4096;
    status.st_blocks = static_cast<blkcnt_t>((node.bytes.size() + 511) / 512);
    status.st_atime = status.st_mtime = status.st_ctime = self.started;
    return status;
}

// Never cached by the kernel: every lookup and every stat comes here.
void ReplyEntry(fuse_req_t req, Id id)
{
    CutFs& self = State(req);
    fuse_entry_param entry{};
    entry.ino = id;
    entry.generation = 1;
    entry.attr = StatusOf(self, id, *self.disk.Find(id));
    entry.attr_timeout = 0;
    entry.entry_timeout = 0;
    fuse_reply_entry(req, &entry);
}

// The node `id` when it is of the kind asked for, else the reply's error.
const LossyDisk::Node* Expect(fuse_req_t req, Id id, std::optional<bool> folder, int error)
{
    const LossyDisk::Node* node = State(req).disk.Find(id);
    if (node == nullptr) {
        fuse_reply_err(req, ENOENT);
        return nullptr;
    }
    if (folder && node->IsFolder() != *folder) {
        fuse_reply_err(req, error);
        return nullptr;
    }
    return node;
}

LossyDisk::Attributes NewAttributes(fuse_req_t req, mode_t mode)
{
    const fuse_ctx* context = fuse_req_ctx(req);
    return {mode, context->uid, context->gid, {}};
}

// Checks a new name in `parent`: the folder must be there, the name free, and a new file
// welcome.
bool NameIsFree(fuse_req_t req, Id parent, const char* name)
{
    if (Expect(req, parent, true, ENOTDIR) == nullptr) {
        return false;
    }
    if (State(req).disk.Lookup(parent, name)) {
        fuse_reply_err(req, EEXIST);
        return false;
    }
    if (State(req).refuseNewFiles && parent == LossyDisk::kRoot) {
        fuse_reply_err(req, EACCES);
        return false;
    }
    return true;
}

void Init(void*, fuse_conn_info* connection)
{
    // What the kernel caches of writes, it would sync on its own terms.
    connection->want &= ~(FUSE_CAP_WRITEBACK_CACHE | FUSE_CAP_AUTO_INVAL_DATA);
}

void DoLookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    if (Expect(req, parent, true, ENOTDIR) == nullptr) {
        return;
    }
    const std::optional<Id> id = State(req).disk.Lookup(parent, name);
    if (!id) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    ReplyEntry(req, *id);
}

void DoGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    if (const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0)) {
        const struct stat status = StatusOf(State(req), ino, *node);
        fuse_reply_attr(req, &status, 0);
    }
}

void DoSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*)
{
    const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0);
    if (node == nullptr) {
        return;
    }
    if ((toSet & FUSE_SET_ATTR_SIZE) != 0 && node->IsFolder()) {
        fuse_reply_err(req, EISDIR);
        return;
    }
    CutFs& self = State(req);
    LossyDisk::Attributes attributes = node->attributes;
    std::string change = "setattr " + NameOf(self, ino);
    if ((toSet & FUSE_SET_ATTR_MODE) != 0) {
        attributes.mode = (attributes.mode & S_IFMT) | (attr->st_mode & 07777);
        char mode[16];
        std::snprintf(mode, sizeof mode, " mode=%04o", attributes.mode & 07777);
        change += mode;
    }
    if ((toSet & FUSE_SET_ATTR_UID) != 0) {
        attributes.owner = attr->st_uid;
        change += " owner=" + std::to_string(attr->st_uid);
    }
    if ((toSet & FUSE_SET_ATTR_GID) != 0) {
        attributes.group = attr->st_gid;
        change += " group=" + std::to_string(attr->st_gid);
    }
    if ((toSet & FUSE_SET_ATTR_SIZE) != 0) {
        change += " size=" + std::to_string(attr->st_size);
    }
    if ((toSet &
         ~(FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID | FUSE_SET_ATTR_SIZE)) != 0) {
        change += " times";
    }
    if (!Admit(req, change)) {
        return;
    }
    self.disk.SetAttributes(ino, attributes);
    if ((toSet & FUSE_SET_ATTR_SIZE) != 0) {
        self.disk.Resize(ino, static_cast<std::uint64_t>(attr->st_size));
    }
    DoGetattr(req, ino, nullptr);
}

Id MakeFile(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, const char* how)
{
    CutFs& self = State(req);
    if (!Admit(req, std::string(how) + " " + name)) {
        return 0;
    }
    const Id id = self.disk.MakeFile(parent, name, NewAttributes(req, mode));
    self.names[id] = name;
    return id;
}

void DoMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t)
{
    if (!S_ISREG(mode)) {
        fuse_reply_err(req, EPERM);
        return;
    }
    if (NameIsFree(req, parent, name)) {
        if (const Id id = MakeFile(req, parent, name, mode, "mknod")) {
            ReplyEntry(req, id);
        }
    }
}

void DoCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi)
{
    if (!NameIsFree(req, parent, name)) {
        return;
    }
    if (const Id id = MakeFile(req, parent, name, S_IFREG | (mode & 07777), "create")) {
        CutFs& self = State(req);
        fuse_entry_param entry{};
        entry.ino = id;
        entry.generation = 1;
        entry.attr = StatusOf(self, id, *self.disk.Find(id));
        fi->direct_io = 1;
        fi->keep_cache = 0;
        fuse_reply_create(req, &entry, fi);
    }
}

void DoMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    if (!NameIsFree(req, parent, name) || !Admit(req, std::string("mkdir ") + name)) {
        return;
    }
    CutFs& self = State(req);
    const Id id = self.disk.MakeFolder(parent, name, NewAttributes(req, S_IFDIR | (mode & 07777)));
    self.names[id] = name;
    ReplyEntry(req, id);
}

void RemoveName(fuse_req_t req, fuse_ino_t parent, const char* name, bool folder)
{
    CutFs& self = State(req);
    if (Expect(req, parent, true, ENOTDIR) == nullptr) {
        return;
    }
    const std::optional<Id> id = self.disk.Lookup(parent, name);
    if (!id) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    const LossyDisk::Node* node = Expect(req, *id, folder, folder ? ENOTDIR : EISDIR);
    if (node == nullptr) {
        return;
    }
    if (folder && !node->entries.empty()) {
        fuse_reply_err(req, ENOTEMPTY);
        return;
    }
    if (Admit(req, std::string(folder ? "rmdir " : "unlink ") + name)) {
        self.disk.Remove(parent, name);
        fuse_reply_err(req, 0);
    }
}

void DoUnlink(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    RemoveName(req, parent, name, false);
}

void DoRmdir(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    RemoveName(req, parent, name, true);
}

void DoRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent,
              const char* newName, unsigned int flags)
{
    CutFs& self = State(req);
    if (Expect(req, parent, true, ENOTDIR) == nullptr ||
        Expect(req, newParent, true, ENOTDIR) == nullptr) {
        return;
    }
    if ((flags & ~RENAME_NOREPLACE) != 0) {
        fuse_reply_err(req, EINVAL);
        return;
    }
    const std::optional<Id> moved = self.disk.Lookup(parent, name);
    const std::optional<Id> replaced = self.disk.Lookup(newParent, newName);
    if (!moved) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    if (replaced && (flags & RENAME_NOREPLACE) != 0) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if (replaced && *replaced == *moved) {
        fuse_reply_err(req, 0);
        return;
    }
    if (replaced) {
        const bool movedFolder = self.disk.Find(*moved)->IsFolder();
        const LossyDisk::Node* target = self.disk.Find(*replaced);
        if (target->IsFolder() != movedFolder) {
            fuse_reply_err(req, movedFolder ? ENOTDIR : EISDIR);
            return;
        }
        if (target->IsFolder() && !target->entries.empty()) {
            fuse_reply_err(req, ENOTEMPTY);
            return;
        }
    }
    if (Admit(req, std::string("rename ") + name + " " + newName)) {
        self.disk.Rename(parent, name, newParent, newName);
        self.names[*moved] = newName;
        fuse_reply_err(req, 0);
    }
}

void DoLink(fuse_req_t req, fuse_ino_t ino, fuse_ino_t newParent, const char* newName)
{
    CutFs& self = State(req);
    if (Expect(req, ino, false, EPERM) == nullptr || !NameIsFree(req, newParent, newName) ||
        !Admit(req, "link " + NameOf(self, ino) + " " + newName)) {
        return;
    }
    self.disk.Link(ino, newParent, newName);
    self.names[ino] = newName;
    ReplyEntry(req, ino);
}

// With the kernel's atomic O_TRUNC (libfuse asks for it) an open may cut the file to nothing:
// a change like any other.
void DoOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    CutFs& self = State(req);
    if (Expect(req, ino, false, EISDIR) == nullptr) {
        return;
    }
    if ((fi->flags & O_TRUNC) != 0) {
        if (!Admit(req, "open O_TRUNC " + NameOf(self, ino))) {
            return;
        }
        self.disk.Resize(ino, 0);
    }
    fi->direct_io = 1;
    fi->keep_cache = 0;
    fuse_reply_open(req, fi);
}

void DoRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*)
{
    if (const LossyDisk::Node* node = Expect(req, ino, false, EISDIR)) {
        const std::size_t from = std::min(node->bytes.size(), static_cast<std::size_t>(off));
        fuse_reply_buf(req, node->bytes.data() + from, std::min(size, node->bytes.size() - from));
    }
}

void DoWrite(fuse_req_t req, fuse_ino_t ino, const char* buf, size_t size, off_t off,
             fuse_file_info*)
{
    CutFs& self = State(req);
    if (Expect(req, ino, false, EISDIR) == nullptr ||
        !Admit(req, "write " + NameOf(self, ino) + " " + std::to_string(off) + " " +
                        std::to_string(size))) {
        return;
    }
    self.disk.Write(ino, static_cast<std::uint64_t>(off), std::string(buf, size));
    fuse_reply_write(req, size);
}

void DoFsync(fuse_req_t req, fuse_ino_t ino, int datasync, fuse_file_info*)
{
    CutFs& self = State(req);
    if (Expect(req, ino, false, EISDIR) == nullptr ||
        !Admit(req, (datasync != 0 ? "fdatasync " : "fsync ") + NameOf(self, ino))) {
        return;
    }
    self.disk.SyncFile(ino, datasync != 0);
    fuse_reply_err(req, 0);
}

void DoOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    if (Expect(req, ino, true, ENOTDIR) != nullptr) {
        fuse_reply_open(req, fi);
    }
}

void DoReaddir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info*)
{
    const LossyDisk::Node* node = Expect(req, ino, true, ENOTDIR);
    if (node == nullptr) {
        return;
    }
    // The whole listing each time, of which the part asked for is sent.
    std::vector<std::pair<std::string, Id>> names{{".", ino}, {"..", ino}};
    names.insert(names.end(), node->entries.begin(), node->entries.end());
    std::string listing;
    for (const auto& [name, id] : names) {
        struct stat status { };
        status.st_ino = id;
        status.st_mode = State(req).disk.Find(id)->attributes.mode;
        const std::size_t need = fuse_add_direntry(req, nullptr, 0, name.c_str(), nullptr, 0);
        const std::size_t at = listing.size();
        listing.resize(at + need);
        fuse_add_direntry(req, listing.data() + at, need, name.c_str(), &status,
                          static_cast<off_t>(at + need));
    }
    const std::size_t from = std::min(listing.size(), static_cast<std::size_t>(off));
    fuse_reply_buf(req, listing.data() + from, std::min(size, listing.size() - from));
}

void DoFsyncdir(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*)
{
    CutFs& self = State(req);
    if (Expect(req, ino, true, ENOTDIR) != nullptr && Admit(req, "fsyncdir " + NameOf(self, ino))) {
        self.disk.SyncFolder(ino);
        fuse_reply_err(req, 0);
    }
}

void DoSetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size,
                int flags)
{
    CutFs& self = State(req);
    const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0);
    if (node == nullptr) {
        return;
    }
    LossyDisk::Attributes attributes = node->attributes;
    const bool exists = attributes.extended.count(name) != 0;
    if ((flags & XATTR_CREATE) != 0 && exists) {
        fuse_reply_err(req, EEXIST);
        return;
    }
    if ((flags & XATTR_REPLACE) != 0 && !exists) {
        fuse_reply_err(req, ENODATA);
        return;
    }
    if (Admit(req, "setxattr " + NameOf(self, ino) + " " + name)) {
        attributes.extended[name] = std::string(value, size);
        self.disk.SetAttributes(ino, attributes);
        fuse_reply_err(req, 0);
    }
}

// Answers a query for `value`: its size when asked for none, else the value if it fits.
void ReplyValue(fuse_req_t req, const std::string& value, size_t size)
{
    if (size == 0) {
        fuse_reply_xattr(req, value.size());
    } else if (size < value.size()) {
        fuse_reply_err(req, ERANGE);
    } else {
        fuse_reply_buf(req, value.data(), value.size());
    }
}

void DoGetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size)
{
    if (const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0)) {
        const auto found = node->attributes.extended.find(name);
        if (found == node->attributes.extended.end()) {
            fuse_reply_err(req, ENODATA);
        } else {
            ReplyValue(req, found->second, size);
        }
    }
}

void DoListxattr(fuse_req_t req, fuse_ino_t ino, size_t size)
{
    if (const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0)) {
        std::string names;
        for (const auto& [name, value] : node->attributes.extended) {
            names += name;
            names += '\0';
        }
        ReplyValue(req, names, size);
    }
}

void DoRemovexattr(fuse_req_t req, fuse_ino_t ino, const char* name)
{
    CutFs& self = State(req);
    const LossyDisk::Node* node = Expect(req, ino, std::nullopt, 0);
    if (node == nullptr) {
        return;
    }
    LossyDisk::Attributes attributes = node->attributes;
    if (attributes.extended.erase(name) == 0) {
        fuse_reply_err(req, ENODATA);
    } else if (Admit(req, "removexattr " + NameOf(self, ino) + " " + name)) {
        self.disk.SetAttributes(ino, attributes);
        fuse_reply_err(req, 0);
    }
}

// Room enough for any save: the write in place checks for it.
void DoStatfs(fuse_req_t req, fuse_ino_t)
{
    struct statvfs room { };
    room.f_bsize = room.f_frsize = 4096;
    room.f_blocks = room.f_bfree = room.f_bavail = 1 << 20;
    room.f_files = room.f_ffree = room.f_favail = 1 << 20;
    room.f_namemax = 255;
    fuse_reply_statfs(req, &room);
}

void AskForCut(int)
{
    cutAsked = 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: cut_fs --from SEED --survivors FOLDER [--cut-after N] "
                         "[--states N] [--refuse-new-files] [--log FILE] MOUNTPOINT\n");
    return 2;
}

int Serve(CutFs& self, const std::string& mountpoint)
{
    fuse_lowlevel_ops ops{};
    ops.init = Init;
    ops.lookup = DoLookup;
    ops.getattr = DoGetattr;
    ops.setattr = DoSetattr;
    ops.mknod = DoMknod;
    ops.mkdir = DoMkdir;
    ops.unlink = DoUnlink;
    ops.rmdir = DoRmdir;
    ops.rename = DoRename;
    ops.link = DoLink;
    ops.open = DoOpen;
    ops.read = DoRead;
    ops.write = DoWrite;
    ops.fsync = DoFsync;
    ops.opendir = DoOpendir;
    ops.readdir = DoReaddir;
    ops.fsyncdir = DoFsyncdir;
    ops.setxattr = DoSetxattr;
    ops.getxattr = DoGetxattr;
    ops.listxattr = DoListxattr;
    ops.removexattr = DoRemovexattr;
    ops.create = DoCreate;
    ops.statfs = DoStatfs;

    char program[] = "cut_fs";
    char option[] = "-o";
    char options[] = "default_permissions,fsname=cut_fs";
    char* argv[] = {program, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &self);
    fuse_opt_free_args(&args);
    if (session == nullptr) {
        return 1;
    }
    // Set before the mount shows, so that no cut asked for can find it missing. Without
    // SA_RESTART the signal ends the wait for the next request: the cut comes at once.
    struct sigaction action { };
    action.sa_handler = AskForCut;
    ::sigaction(SIGUSR1, &action, nullptr);
    int status = 1;
    if (fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, mountpoint.c_str()) == 0) {
            fuse_buf buffer{};
            status = 0;
            while (!fuse_session_exited(session)) {
                const int received = fuse_session_receive_buf(session, &buffer);
                if (cutAsked != 0 && !self.cut) {
                    self.Cut();
                }
                if (received == -EINTR) {
                    continue;
                }
                if (received <= 0) {
                    status = received < 0 ? 1 : 0;
                    break;
                }
                fuse_session_process_buf(session, &buffer);
            }
            std::free(buffer.mem);
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    fuse_session_destroy(session);
    return status;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::optional<fs::path> seed;
    std::optional<fs::path> survivors;
    std::optional<std::uint64_t> cutAfter;
    std::size_t states = 12;
    bool refuseNewFiles = false;
    std::string logPath;
    std::string mountpoint;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--from" && hasValue) {
            seed = argv[++i];
        } else if (argument == "--survivors" && hasValue) {
            survivors = argv[++i];
        } else if (argument == "--cut-after" && hasValue) {
            cutAfter = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--states" && hasValue) {
            states = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--refuse-new-files") {
            refuseNewFiles = true;
        } else if (argument == "--log" && hasValue) {
            logPath = argv[++i];
        } else if (mountpoint.empty() && !argument.starts_with("-")) {
            mountpoint = argument;
        } else {
            return Usage();
        }
    }
    if (!seed || !survivors || mountpoint.empty()) {
        return Usage();
    }
    try {
        CutFs self{LossyDisk(*seed), *survivors, cutAfter, states, refuseNewFiles,
                   nullptr,          0,          false,    {}};
        // The seed's own names, for the log.
        const auto nameFrom = [&self](const auto& again, Id folder) -> void {
            for (const auto& [entry, id] : self.disk.Find(folder)->entries) {
                self.names[id] = entry;
                if (self.disk.Find(id)->IsFolder()) {
                    again(again, id);
                }
            }
        };
        nameFrom(nameFrom, LossyDisk::kRoot);
        if (!logPath.empty() && (self.log = std::fopen(logPath.c_str(), "w")) == nullptr) {
            std::perror(logPath.c_str());
            return 1;
        }
        int status = Serve(self, mountpoint);
        if (status == 0 && !self.cut) {
            self.Cut();
        }
        if (self.log != nullptr) {
            std::fclose(self.log);
        }
        return status;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "cut_fs: %s\n", failure.what());
        return 1;
    }
}
