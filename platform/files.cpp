// DOS-like file services on Linux: handles, opens, reads and writes,
// record locks and commits. The errno table, the path translation, the
// sharing modes and the operations on names have files of their own
// (platform/dos_errors.cpp, dos_paths.cpp, sharing.cpp, file_names.cpp).
#include "platform/files.h"

#include "platform/files_internal.h"
#include "platform/files_sys.h"
#include "platform/lock_watch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

namespace platform {

namespace {

// ---------------------------------------------------------------------------
// The real system calls.

int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealClose(int fd) { return ::close(fd); }
ssize_t RealRead(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t RealWrite(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
off_t RealLseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int RealFcntlLock(int fd, int cmd, struct flock* lock) { return ::fcntl(fd, cmd, lock); }
int RealFcntlFlags(int fd, int cmd, int flags) { return ::fcntl(fd, cmd, flags); }
int RealFsync(int fd) { return ::fsync(fd); }
// A duplicate is not inherited by child programs either.
int RealDup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
int RealStat(const char* path, struct stat* st) { return ::stat(path, st); }
int RealFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int RealUnlink(const char* path) { return ::unlink(path); }
int RealFtruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
DIR* RealOpendir(const char* path) { return ::opendir(path); }
struct dirent* RealReaddir(DIR* dir) { return ::readdir(dir); }
int RealClosedir(DIR* dir) { return ::closedir(dir); }
int RealLstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int RealLink(const char* from, const char* to) { return ::link(from, to); }
int RealRenameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int RealRename(const char* from, const char* to) { return ::rename(from, to); }
ssize_t RealCopyFileRange(int in, int out, size_t count) {
    return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
}
int RealFstatfs(int fd, struct statfs* st) { return ::fstatfs(fd, st); }
int RealDropCached(int fd, off_t offset, off_t length) {
    return ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED);
}
int RealFdatasync(int fd) { return ::fdatasync(fd); }
int RealFchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int RealFchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int RealLockApart(int fd, int cmd, struct flock* lock) { return LockInChild(fd, cmd, lock, Sys.fcntl_lock); }

constexpr SysCalls kRealSysCalls = {
    .open = RealOpen,
    .close = RealClose,
    .read = RealRead,
    .write = RealWrite,
    .lseek = RealLseek,
    .fcntl_lock = RealFcntlLock,
    .fcntl_flags = RealFcntlFlags,
    .fsync = RealFsync,
    .dup = RealDup,
    .stat = RealStat,
    .fstat = RealFstat,
    .unlink = RealUnlink,
    .ftruncate = RealFtruncate,
    .opendir = RealOpendir,
    .readdir = RealReaddir,
    .closedir = RealClosedir,
    .lstat = RealLstat,
    .link = RealLink,
    .rename_noreplace = RealRenameNoReplace,
    .rename = RealRename,
    .copy_file_range = RealCopyFileRange,
    .fstatfs = RealFstatfs,
    .drop_cached = RealDropCached,
    .fdatasync = RealFdatasync,
    .fchmod = RealFchmod,
    .fchown = RealFchown,
    .lock_apart = RealLockApart,
};

// ---------------------------------------------------------------------------
// Handles.

struct HandleSlot {
    bool open = false;
    int fd = -1;
    int access = kRead;
    // On a file system shared with other machines (see OnSharedFileSystem).
    bool shared = false;
    // Written through this handle since its last sync (shared files only).
    bool unsynced = false;
};

HandleSlot gHandles[kMaxHandles];

HandleSlot* OpenSlot(int handle) {
    if (handle < kFirstFileHandle || handle >= kMaxHandles || !gHandles[handle].open) return nullptr;
    return &gHandles[handle];
}

// The open slot of a handle, or null with error 6 "Bad file number".
HandleSlot* SlotOrBadHandle(int handle, DosError* error) {
    HandleSlot* slot = OpenSlot(handle);
    if (!slot) *error = BadHandle();
    return slot;
}

int FreeHandle() {
    for (int h = kFirstFileHandle; h < kHandleLimit; ++h)
        if (!gHandles[h].open) return h;
    return -1;
}

// A lock call on a shared file system, which may never come back: it is
// made in a child process, and a stop signal or the end of its time still
// ends the run (platform/lock_watch.h).
int SharedAwareLock(bool shared, int fd, int cmd, struct flock* lock) {
    if (!shared) return SysLock(fd, cmd, lock);
    UnanswerableCall watched(fd);
    return RetryInterrupted([&] { return Sys.lock_apart(fd, cmd, lock); });
}

// Whether the open file lives on a file system that other machines share
// (the magic numbers of statfs's f_type). Their clients keep file data in
// their own page cache, which a record lock does not refresh, and may hold
// writes back: a record read under a lock must come from the server, and
// written records must reach it before their lock goes. A file system that
// cannot be asked counts as shared: the cost is a little time, not data.
bool OnSharedFileSystem(int fd) {
    struct statfs st;
    if (RetryInterrupted([&] { return Sys.fstatfs(fd, &st); }) != 0) return true;
    static const unsigned long kShared[] = {
        0x65735546,   // FUSE (GlusterFS, sshfs, ...)
        0x6969,       // NFS
        0x517B,       // SMB
        0xFE534D42,   // SMB2
        0xFF534D42,   // CIFS
        0x00C36400,   // CephFS
        0x5346414F,   // AFS
        0x6B414653,   // kAFS
        0x73757245,   // Coda
        0x01021997,   // 9P
        0x7461636F,   // OCFS2
        0x01161970,   // GFS2
        0x0BD00BD0,   // Lustre
        0x564C,       // NCP
        0x47504653,   // GPFS
        0x19920108,   // OrangeFS
    };
    const unsigned long type = static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul;
    for (unsigned long shared : kShared)
        if (type == shared) return true;
    return false;
}

// What an open takes under the name: a board file is a regular file; the
// printer may be a device.
enum class Takes { kRegularFile, kAnyFile };

// The one open of the layer. O_NONBLOCK keeps the open itself from waiting:
// a FIFO without a writer (or, to write, without a reader) and a device that
// waits for a line would otherwise hold the program in open(), deaf to its
// stop signals. What was opened is then looked at: a folder is refused
// (DOS does not open folders as files), and so is anything but a regular
// file unless `takes` allows it (a board file that is a folder is one that
// is not a regular file); then O_NONBLOCK is cleared again. Returns
// the descriptor, or -1 with *error filled.
int OpenWithoutWaiting(const std::string& path, int flags, mode_t permissions, Takes takes, DosError* error) {
    int fd = SysOpen(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, permissions);
    if (fd < 0) {
        // ENXIO: a FIFO without a reader, or a socket, opened to write;
        // EISDIR: a folder opened to write.
        struct stat st;
        if ((errno == ENXIO || errno == EISDIR) && takes == Takes::kRegularFile &&
            SysStat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            *error = NotRegularFile();
        } else {
            *error = ErrorForPath(errno, path);
        }
        return -1;
    }
    struct stat st;
    if (SysFstat(fd, &st) != 0) {
        *error = DosErrorFromErrno(errno, false);
        CloseQuietly(fd);
        return -1;
    }
    if (S_ISDIR(st.st_mode) || (takes == Takes::kRegularFile && !S_ISREG(st.st_mode))) {
        if (takes == Takes::kRegularFile) {
            *error = NotRegularFile();
        } else {
            *error = AccessDenied();
            if (S_ISDIR(st.st_mode)) error->systemError = EISDIR;
        }
        CloseQuietly(fd);
        return -1;
    }
    const int status = RetryInterrupted([&] { return Sys.fcntl_flags(fd, F_GETFL, 0); });
    if (status < 0 || RetryInterrupted([&] { return Sys.fcntl_flags(fd, F_SETFL, status & ~O_NONBLOCK); }) < 0) {
        *error = DosErrorFromErrno(errno, false);
        CloseQuietly(fd);
        return -1;
    }
    return fd;
}

// createFlags: O_CREAT | O_EXCL ... for a file that is made here.
int OpenTranslated(const std::string& path, int access, int sharing, DosError* error, int createFlags = 0,
                   mode_t permissions = 0, Takes takes = Takes::kRegularFile) {
    int handle = FreeHandle();
    if (handle < 0) {
        *error = TooManyOpenFiles();
        return -1;
    }
    static const int kAccessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = OpenWithoutWaiting(path, kAccessFlags[access] | createFlags, permissions, takes, error);
    if (fd < 0) return -1;
    if (ApplySharing(fd, access, sharing, error) != 0) {
        CloseQuietly(fd);
        return -1;
    }
    gHandles[handle].open = true;
    gHandles[handle].fd = fd;
    gHandles[handle].access = access;
    gHandles[handle].shared = OnSharedFileSystem(fd);
    gHandles[handle].unsynced = false;
    *error = DosError{};
    return handle;
}

}  // namespace

SysCalls Sys = kRealSysCalls;

void ResetSysCalls() { Sys = kRealSysCalls; }

// The access and sharing of a DOS open mode and the Linux path of a DOS
// path; false with *error filled when either is wrong.
// An empty name names no file (not the folder "." it would translate to).
static bool PrepareOpen(const char* dosPath, int mode, int* access, int* sharing, std::string* path,
                        DosError* error) {
    if (dosPath != nullptr && dosPath[0] == '\0') {
        *error = DosErrorFromErrno(ENOENT, false);
        return false;
    }
    return SplitMode(mode & kModeByte, access, sharing, error) && TranslatePath(dosPath, path, error);
}

static int OpenPath(const char* dosPath, int mode, Takes takes, DosError* error) {
    DosError local;
    if (!error) error = &local;
    int access, sharing;
    std::string path;
    if (!PrepareOpen(dosPath, mode, &access, &sharing, &path, error)) return -1;
    return OpenTranslated(path, access, sharing, error, 0, 0, takes);
}

int FileOpen(const char* dosPath, int mode, DosError* error) {
    return OpenPath(dosPath, mode, Takes::kRegularFile, error);
}

int FileOpenDevice(const char* dosPath, int mode, DosError* error) {
    return OpenPath(dosPath, mode, Takes::kAnyFile, error);
}

int FileCreate(const char* dosPath, int mode, int attributes, DosError* error) {
    DosError local;
    if (!error) error = &local;
    int access, sharing;
    std::string path;
    if (!PrepareOpen(dosPath, mode, &access, &sharing, &path, error)) return -1;
    if (FreeHandle() < 0) {  // fail before anything is truncated
        *error = TooManyOpenFiles();
        return -1;
    }
    mode_t permissions = (attributes & 0x01) ? 0444 : 0666;
    int fd = OpenWithoutWaiting(path, O_WRONLY | O_CREAT, permissions, Takes::kRegularFile, error);
    if (fd < 0) return -1;
    // Creating writes the file: refused while another open denies writing.
    int held = WritingDeniedElsewhere(fd);
    if (held != 0) {
        *error = held > 0 ? SharingViolation() : DosErrorFromErrno(errno, false);
        CloseQuietly(fd);
        return -1;
    }
    if (RetryInterrupted([&] { return Sys.ftruncate(fd, 0); }) != 0) {
        *error = DosErrorFromErrno(errno, false);
        CloseQuietly(fd);
        return -1;
    }
    if (Sys.close(fd) != 0 && errno != EINTR) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    return OpenTranslated(path, access, sharing, error);
}

int FileClose(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    int fd = slot->fd;
    *slot = HandleSlot{};
    // The descriptor is released even when close fails (EINTR included), so
    // close is never repeated.
    if (Sys.close(fd) != 0 && errno != EINTR) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int FileDuplicate(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    int copy = FreeHandle();
    if (copy < 0) {
        *error = TooManyOpenFiles();
        return -1;
    }
    int fd = RetryInterrupted([&] { return Sys.dup(slot->fd); });
    if (fd < 0) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    gHandles[copy].open = true;
    gHandles[copy].fd = fd;
    gHandles[copy].access = slot->access;
    gHandles[copy].shared = slot->shared;
    gHandles[copy].unsynced = false;
    *error = DosError{};
    return copy;
}

int32_t FileRead(int handle, void* buffer, uint32_t count, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    if (slot->access == kWrite) {
        *error = AccessDenied();
        return -1;
    }
    if (count > INT32_MAX) count = INT32_MAX;
    char* bytes = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = RetryInterrupted([&] { return Sys.read(slot->fd, bytes + done, count - done); });
        if (n < 0) {
            *error = DosErrorFromErrno(errno, false);
            return -1;
        }
        if (n == 0) break;  // end of file
        done += static_cast<uint32_t>(n);
    }
    *error = DosError{};
    return static_cast<int32_t>(done);
}

int32_t FileWrite(int handle, const void* buffer, uint32_t count, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    if (slot->access == kRead) {
        *error = AccessDenied();
        return -1;
    }
    if (count > INT32_MAX) count = INT32_MAX;
    const char* bytes = static_cast<const char*>(buffer);
    uint32_t done = 0;
    // Even a write that fails may have left bytes with the client.
    if (slot->shared && count > 0) slot->unsynced = true;
    while (done < count) {
        ssize_t n = RetryInterrupted([&] { return Sys.write(slot->fd, bytes + done, count - done); });
        if (n < 0) {
            // A full disk, a quota or a file-size limit: a short write.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            // An error after part of the data went out still reports what
            // was written, so the caller sees the short write.
            if (done > 0) break;
            *error = DosErrorFromErrno(errno, false);
            return -1;
        }
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    *error = DosError{};
    return static_cast<int32_t>(done);
}

int32_t FileCopyRange(int in, int out, uint32_t count, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* from = SlotOrBadHandle(in, error);
    if (!from) return -1;
    HandleSlot* to = SlotOrBadHandle(out, error);
    if (!to) return -1;
    if (from->access == kWrite || to->access == kRead) {
        *error = AccessDenied();
        return -1;
    }
    if (count > INT32_MAX) count = INT32_MAX;
    uint32_t done = 0;
    if (to->shared && count > 0) to->unsynced = true;
    while (done < count) {
        ssize_t n = RetryInterrupted([&] { return Sys.copy_file_range(from->fd, to->fd, count - done); });
        if (n < 0) {
            // What was copied before the failure is reported; the next call
            // meets the failure again.
            if (done > 0) break;
            // Not offered for these files (an older kernel, two file
            // systems, a file system without it): nothing has moved.
            if (errno == ENOSYS || errno == EXDEV || errno == EOPNOTSUPP || errno == EINVAL) {
                *error = DosError{};
                return kRangeCopyNotOffered;
            }
            *error = DosErrorFromErrno(errno, false);
            return -1;
        }
        if (n == 0) break;   // end of `in`
        done += static_cast<uint32_t>(n);
    }
    *error = DosError{};
    return static_cast<int32_t>(done);
}

int64_t FileSeek(int handle, int64_t offset, int origin, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        *error = InvalidFunction();
        return -1;
    }
    off_t r = RetryInterrupted([&] { return Sys.lseek(slot->fd, static_cast<off_t>(offset), kWhence[origin]); });
    if (r < 0) {  // a position before the start of the file gives EINVAL
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    *error = DosError{};
    return static_cast<int64_t>(r);
}

namespace {

int ChangeLock(HandleSlot* slot, uint32_t offset, uint32_t length, bool lock, DosError* error) {
    *error = DosError{};
    if (length == 0) return 0;  // l_len 0 would mean "to the end of all offsets"
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    // A write lock needs a descriptor that can write; a read-only handle
    // takes a read lock, which still keeps every writer's lock out.
    fl.l_type = !lock ? F_UNLCK : (slot->access == kRead ? F_RDLCK : F_WRLCK);
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    if (SharedAwareLock(slot->shared, slot->fd, F_OFD_SETLK, &fl) != 0) {
        *error = DosErrorFromLockErrno(errno);
        return -1;
    }
    return 0;
}

// fdatasync of a shared file written since its last sync: 0, or -1 with
// *error filled (the handle stays unsynced).
int SyncSlot(HandleSlot* slot, DosError* error) {
    *error = DosError{};
    if (!slot->shared || !slot->unsynced) return 0;
    if (RetryInterrupted([&] { return Sys.fdatasync(slot->fd); }) != 0) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    slot->unsynced = false;
    return 0;
}

}  // namespace

int FileLock(int handle, uint32_t offset, uint32_t length, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    if (ChangeLock(slot, offset, length, true, error) != 0) return -1;
    if (slot->shared && length != 0) {
        // What this client cached of the range may be older than what
        // another machine wrote under the lock: the cached pages go, and the
        // next read fetches the range from the server. The advice drops only
        // whole pages, so the range is widened to the pages it touches; the
        // neighbours are clean (every write is synced before its unlock) and
        // are simply read again.
        constexpr uint64_t kPage = 4096;
        const uint64_t start = offset / kPage * kPage;
        const uint64_t end = (uint64_t{offset} + length + kPage - 1) / kPage * kPage;
        // Only a bad descriptor makes the advice fail, and the lock has just
        // used it.
        Sys.drop_cached(slot->fd, static_cast<off_t>(start), static_cast<off_t>(end - start));
    }
    return 0;
}

int FileUnlock(int handle, uint32_t offset, uint32_t length, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    // What was written under the lock reaches the server before another
    // machine can take the lock. A failed sync is reported, and the lock is
    // released all the same.
    DosError syncError;
    const int synced = SyncSlot(slot, &syncError);
    if (ChangeLock(slot, offset, length, false, error) != 0) return -1;
    if (synced != 0) {
        *error = syncError;
        return -1;
    }
    return 0;
}

int FileSyncShared(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    return SyncSlot(slot, error);
}

int FileCommit(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    int r = RetryInterrupted([&] { return Sys.fsync(slot->fd); });
    // EINVAL: a device or pipe has nothing to commit.
    if (r != 0 && errno != EINVAL) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    if (r == 0) slot->unsynced = false;
    *error = DosError{};
    return 0;
}

// The status of the open file behind `handle`: 0, or -1 with *error filled.
static int StatHandle(int handle, struct stat* st, DosError* error) {
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    if (SysFstat(slot->fd, st) != 0) {
        *error = DosErrorFromErrno(errno, false);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int64_t FileLength(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    struct stat st;
    if (StatHandle(handle, &st, error) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int IdentifyFile(int handle, FileIdentity* identity, DosError* error) {
    DosError local;
    if (!error) error = &local;
    struct stat st;
    if (StatHandle(handle, &st, error) != 0) return -1;
    identity->device = static_cast<uint64_t>(st.st_dev);
    identity->inode = static_cast<uint64_t>(st.st_ino);
    identity->regular = S_ISREG(st.st_mode);
    return 0;
}

int FileCreateNew(const char* dosPath, int mode, int attributes, DosError* error) {
    DosError local;
    if (!error) error = &local;
    int access, sharing;
    std::string path;
    if (!PrepareOpen(dosPath, mode, &access, &sharing, &path, error)) return -1;
    // O_EXCL never follows a symbolic link in the last component; O_NOFOLLOW
    // says so once more.
    mode_t permissions = (attributes & 0x01) ? 0444 : 0666;
    return OpenTranslated(path, access, sharing, error, O_CREAT | O_EXCL | O_NOFOLLOW, permissions);
}

int FileCreateNewLike(const char* dosPath, int mode, int modelHandle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    struct stat model;
    if (StatHandle(modelHandle, &model, error) != 0) return -1;
    int access, sharing;
    std::string path;
    if (!PrepareOpen(dosPath, mode, &access, &sharing, &path, error)) return -1;
    // Made for the owner alone, so that nobody can open it before it has
    // the model's bits; the owner and group go first, since a change of
    // owner may clear bits.
    const int handle = OpenTranslated(path, access, sharing, error, O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (handle < 0) return -1;
    const int fd = gHandles[handle].fd;
    const bool owned = ::geteuid() != 0 ||
                       RetryInterrupted([&] { return Sys.fchown(fd, model.st_uid, model.st_gid); }) == 0;
    if (!owned || RetryInterrupted([&] { return Sys.fchmod(fd, model.st_mode & 0777); }) != 0) {
        *error = ErrorForPath(errno, path);
        FileClose(handle, nullptr);
        RetryInterrupted([&] { return Sys.unlink(path.c_str()); });
        return -1;
    }
    return handle;
}

// The run marker: one byte just above the four sharing regions. Record
// locks of every node lie far below it (records under 2^33, a DOS program's
// locks under 2^32), so holding the marker never delays another node, and
// the sharing checks look only at their own regions. It is an OFD lock like
// the record locks, so it works wherever they do, a network file system
// shared by nodes on other machines included; flock() of the board folder
// would not (on NFS it becomes a whole-file lock, which a folder cannot
// take). It goes away with the open file, so a killed run leaves none.
int FileLockRunMarker(int handle, DosError* error) {
    DosError local;
    if (!error) error = &local;
    HandleSlot* slot = SlotOrBadHandle(handle, error);
    if (!slot) return -1;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;   // exclusive: the handle must be able to write
    fl.l_whence = SEEK_SET;
    fl.l_start = kShareBase + 4 * kMarkerSlots;
    fl.l_len = 1;
    if (SharedAwareLock(slot->shared, slot->fd, F_OFD_SETLK, &fl) != 0) {
        *error = DosErrorFromLockErrno(errno);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int HandleDescriptor(int handle) {
    HandleSlot* slot = OpenSlot(handle);
    return slot ? slot->fd : -1;
}

void CloseAllHandles() {
    for (int h = kFirstFileHandle; h < kMaxHandles; ++h) {
        if (gHandles[h].open) Sys.close(gHandles[h].fd);
        gHandles[h] = HandleSlot{};
    }
}

}  // namespace platform
