// DOS-like file services on Linux: handles, path translation, open and
// sharing modes, record locks and the errno table.
#include "platform/files.h"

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
// The errno table.
//
// DOS fills an extended error with a code, a class (what kind of failure),
// a locus (where) and a suggested action. The classes, loci and actions
// used here:
enum : uint8_t {
    kClassOutOfResource = 1,
    kClassTemporary = 2,
    kClassAuthorization = 3,
    kClassHardware = 5,
    kClassApplication = 7,
    kClassNotFound = 8,
    kClassLocked = 10,
    kClassMedia = 11,
    kClassExists = 12,
    kClassUnknown = 13,
};
enum : uint8_t { kLocusUnknown = 1, kLocusBlock = 2, kLocusNetwork = 3, kLocusMemory = 5 };
enum : uint8_t { kActionDelayRetry = 2, kActionPrompt = 3, kActionAbort = 4 };

constexpr uint16_t kFailOnCritical = 83;  // "Fail on INT 24h"

// Critical errors. On DOS the disk and device failures go through the
// critical-error handler (INT 24h), which fails the call; the call then
// ends with error 83 and the handler has kept the critical code (0..12) and
// whether DOS allowed a retry. The layer above maps them to code
// critical + 19 and action 2 (retry allowed) or 4. These errno values are
// the ones that come back that way:
//   EIO                        -> critical 12 "General failure" (31), retry allowed
//   EROFS                      -> critical 0 "Write protect fault" (19), no retry
//   ENXIO, ENODEV, ENOMEDIUM   -> critical 2 "Drive not ready" (21), retry allowed
//   ESTALE, ETIMEDOUT          -> critical 12 "General failure" (31), retry allowed
//                                 (a network file system that lost its server)
// Every other errno is an ordinary DOS error. ENOSPC, EDQUOT and EFBIG never get
// here from a write: a full disk is a short write, as on DOS.
struct ErrnoRow {
    int err;
    uint16_t code;
    uint8_t errorClass;
    uint8_t locus;
    uint8_t action;
    bool critical;
    uint8_t criticalCode;
    bool criticalRetry;
};

constexpr ErrnoRow kErrnoTable[] = {
    {ENOENT, 2, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ENOTDIR, 3, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ENAMETOOLONG, 3, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ELOOP, 3, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {EMFILE, 4, kClassOutOfResource, kLocusUnknown, kActionAbort, false, 0, false},
    {ENFILE, 4, kClassOutOfResource, kLocusUnknown, kActionAbort, false, 0, false},
    {EACCES, 5, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EPERM, 5, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EISDIR, 5, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EBADF, 6, kClassApplication, kLocusUnknown, kActionAbort, false, 0, false},
    {ENOMEM, 8, kClassOutOfResource, kLocusMemory, kActionAbort, false, 0, false},
    {EINVAL, 1, kClassApplication, kLocusUnknown, kActionAbort, false, 0, false},
    {EBUSY, 32, kClassLocked, kLocusBlock, kActionDelayRetry, false, 0, false},
    {ETXTBSY, 32, kClassLocked, kLocusBlock, kActionDelayRetry, false, 0, false},
    {ENOLCK, 36, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EEXIST, 80, kClassExists, kLocusBlock, kActionPrompt, false, 0, false},
    // A full disk outside a write (creating a file, committing it).
    {ENOSPC, 82, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EDQUOT, 82, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EROFS, kFailOnCritical, kClassMedia, kLocusBlock, kActionAbort, true, 0, false},
    {EIO, kFailOnCritical, kClassHardware, kLocusBlock, kActionDelayRetry, true, 12, true},
    {ENXIO, kFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, 2, true},
    {ENODEV, kFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, 2, true},
    {ENOMEDIUM, kFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, 2, true},
    {ESTALE, kFailOnCritical, kClassTemporary, kLocusNetwork, kActionDelayRetry, true, 12, true},
    {ETIMEDOUT, kFailOnCritical, kClassTemporary, kLocusNetwork, kActionDelayRetry, true, 12, true},
};

// Anything not in the table: 31 "General failure", give up.
constexpr ErrnoRow kUnknownErrno = {0, 31, kClassUnknown, kLocusUnknown, kActionAbort, false, 0, false};

DosError MakeError(uint16_t code, uint8_t errorClass, uint8_t locus, uint8_t action) {
    DosError e;
    e.code = code;
    e.errorClass = errorClass;
    e.locus = locus;
    e.action = action;
    return e;
}

DosError SharingViolation() { return MakeError(32, kClassLocked, kLocusBlock, kActionDelayRetry); }
DosError LockViolation() { return MakeError(33, kClassLocked, kLocusBlock, kActionDelayRetry); }
DosError PathNotFound() { return MakeError(3, kClassNotFound, kLocusBlock, kActionPrompt); }
DosError TooManyOpenFiles() { return MakeError(4, kClassOutOfResource, kLocusUnknown, kActionAbort); }
DosError AccessDenied() { return MakeError(5, kClassAuthorization, kLocusBlock, kActionPrompt); }
DosError BadHandle() { return MakeError(6, kClassApplication, kLocusUnknown, kActionAbort); }
DosError InvalidFunction() { return MakeError(1, kClassApplication, kLocusUnknown, kActionAbort); }
DosError InvalidAccessCode() { return MakeError(12, kClassApplication, kLocusUnknown, kActionAbort); }
DosError NotRegularFile() {
    DosError e = AccessDenied();
    e.notRegular = true;
    return e;
}

// ---------------------------------------------------------------------------
// Handles.

enum Access { kRead = 0, kWrite = 1, kReadWrite = 2 };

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

// ---------------------------------------------------------------------------
// System calls with EINTR retried.

// Makes the call again for as long as it fails with EINTR; the result of the
// last call. Not for close: a close that gives EINTR has released the
// descriptor already.
template <typename Call>
auto RetryInterrupted(Call call) {
    auto r = call();
    while (r < 0 && errno == EINTR) r = call();
    return r;
}

int SysOpen(const char* path, int flags, mode_t mode) {
    return RetryInterrupted([&] { return Sys.open(path, flags, mode); });
}

int SysLock(int fd, int cmd, struct flock* lock) {
    return RetryInterrupted([&] { return Sys.fcntl_lock(fd, cmd, lock); });
}

// A lock call on a shared file system, which may never come back: it is
// made in a child process, and a stop signal or the end of its time still
// ends the run (platform/lock_watch.h).
int SharedAwareLock(bool shared, int fd, int cmd, struct flock* lock) {
    if (!shared) return SysLock(fd, cmd, lock);
    UnanswerableCall watched(fd);
    return RetryInterrupted([&] { return Sys.lock_apart(fd, cmd, lock); });
}

int SysStat(const char* path, struct stat* st) {
    return RetryInterrupted([&] { return Sys.stat(path, st); });
}

int SysFstat(int fd, struct stat* st) {
    return RetryInterrupted([&] { return Sys.fstat(fd, st); });
}

// Close without letting the close overwrite the errno being reported.
void CloseQuietly(int fd) {
    int saved = errno;
    Sys.close(fd);
    errno = saved;
}

// ---------------------------------------------------------------------------
// Path translation.

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size() || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return i == b.size();
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The entry of `directory` whose name equals `name` ignoring case (the
// smallest such name when several differ only in case), or "" if none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
    DIR* dir = Sys.opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return {};
    std::string found;
    while (struct dirent* entry = Sys.readdir(dir)) {
        if (SameIgnoringCase(entry->d_name, name) && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    }
    Sys.closedir(dir);
    return found;
}

// The folder holding the last component of a Linux path ("" for the
// current directory).
std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Error for a failed call on `path`: ENOENT is "Path not found" when the
// folder that should hold the file is missing.
DosError ErrorForPath(int err, const std::string& path) {
    bool directoryMissing = false;
    if (err == ENOENT) {
        std::string parent = ParentOf(path);
        struct stat st;
        if (!parent.empty() && (SysStat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) directoryMissing = true;
    }
    return DosErrorFromErrno(err, directoryMissing);
}

// ---------------------------------------------------------------------------
// Sharing modes.
//
// DOS sharing modes are enforced between processes that use this layer
// (and between handles of one process) with open-file-description locks on
// reserved bytes far above any record offset (records lie below 2^33). Four
// marker regions of kMarkerSlots bytes each:
//
//   kReadMarker       the holder reads the file
//   kWriteMarker      the holder writes the file
//   kDenyReadMarker   the holder denies reading to others
//   kDenyWriteMarker  the holder denies writing to others
//
// An open in deny-all, deny-write or deny-read mode first announces itself
// by locking one byte in each region that applies (its access, its
// denials), then checks the opposite regions for a lock held through any
// other open file: a reader looks at kDenyReadMarker, a writer at
// kDenyWriteMarker, a denier of reading at kReadMarker, a denier of writing
// at kWriteMarker. Any
// lock found there is a sharing violation (error 32) and the new descriptor
// is closed, which drops its markers. Announcing before checking means two
// conflicting opens racing each other cannot both succeed (at worst both
// fail and are retried).
//
// A descriptor that can read holds its markers as shared read locks on the
// first byte of a region; a write-only descriptor cannot take read locks,
// so it takes a write lock on a free byte of the rest of the region. The
// check asks F_OFD_GETLK for a write lock over the whole region, which
// finds either kind.
//
// Deny-none and compatibility opens are plain opens: they neither announce
// nor check. Markers are released with the open file (close of the last
// handle sharing it, duplicates included).
constexpr off_t kShareBase = static_cast<off_t>(0x7FFFFFFFFFFFF000LL);
constexpr off_t kMarkerSlots = 64;
enum Marker { kReadMarker = 0, kWriteMarker = 1, kDenyReadMarker = 2, kDenyWriteMarker = 3 };

off_t MarkerStart(Marker m) { return kShareBase + static_cast<off_t>(m) * kMarkerSlots; }

// Lock one byte of marker region m. Returns 0, or -1 with errno.
int TakeMarker(int fd, bool canRead, Marker m) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (canRead) {
        lock.l_type = F_RDLCK;
        lock.l_start = MarkerStart(m);
        return SysLock(fd, F_OFD_SETLK, &lock);
    }
    for (off_t slot = 1; slot < kMarkerSlots; ++slot) {
        lock.l_type = F_WRLCK;
        lock.l_start = MarkerStart(m) + slot;
        lock.l_pid = 0;
        if (SysLock(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES) return -1;
    }
    errno = EAGAIN;
    return -1;
}

// 1 when another open file holds a lock in region m, 0 when none, -1 with
// errno when the test failed.
int MarkerHeld(int fd, Marker m) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkerStart(m);
    lock.l_len = kMarkerSlots;
    if (SysLock(fd, F_OFD_GETLK, &lock) != 0) return -1;
    return lock.l_type == F_UNLCK ? 0 : 1;
}

// Sharing check for a new descriptor. Returns 0, or -1 with *error filled.
int ApplySharing(int fd, int access, int sharing, DosError* error) {
    bool deniesRead = sharing == 1 || sharing == 3;   // 0x10 deny all, 0x30 deny read
    bool deniesWrite = sharing == 1 || sharing == 2;  // 0x10 deny all, 0x20 deny write
    if (!deniesRead && !deniesWrite) return 0;
    bool reads = access != kWrite;
    bool writes = access != kRead;

    Marker announce[4];
    int announced = 0;
    if (reads) announce[announced++] = kReadMarker;
    if (writes) announce[announced++] = kWriteMarker;
    if (deniesRead) announce[announced++] = kDenyReadMarker;
    if (deniesWrite) announce[announced++] = kDenyWriteMarker;
    for (int i = 0; i < announced; ++i) {
        if (TakeMarker(fd, reads, announce[i]) != 0) {
            *error = (errno == EAGAIN || errno == EACCES) ? SharingViolation() : DosErrorFromErrno(errno, false);
            return -1;
        }
    }

    Marker check[4];
    int checks = 0;
    if (reads) check[checks++] = kDenyReadMarker;
    if (writes) check[checks++] = kDenyWriteMarker;
    if (deniesRead) check[checks++] = kReadMarker;
    if (deniesWrite) check[checks++] = kWriteMarker;
    for (int i = 0; i < checks; ++i) {
        int held = MarkerHeld(fd, check[i]);
        if (held != 0) {
            *error = held > 0 ? SharingViolation() : DosErrorFromErrno(errno, false);
            return -1;
        }
    }
    return 0;
}

// The open-mode byte without the not-inherited bit, which changes nothing
// here: descriptors are never inherited.
constexpr int kModeByte = 0xFF & ~kNotInherited;

// Validate a DOS open-mode byte. Returns false with *error filled.
bool SplitMode(int mode, int* access, int* sharing, DosError* error) {
    *access = mode & 0x07;
    *sharing = (mode >> 4) & 0x07;
    if (*access > kReadWrite || *sharing > 4 || (mode & 0x08) != 0 || mode < 0 || mode > 0xFF) {
        *error = InvalidAccessCode();
        return false;
    }
    return true;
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

DosError DosErrorFromErrno(int err, bool directoryMissing) {
    if (err == 0) return DosError{};
    const ErrnoRow* row = &kUnknownErrno;
    for (const ErrnoRow& r : kErrnoTable) {
        if (r.err == err) {
            row = &r;
            break;
        }
    }
    DosError e = MakeError(row->code, row->errorClass, row->locus, row->action);
    if (err == ENOENT && directoryMissing) e.code = 3;
    if (row->critical) {
        e.criticalCode = row->criticalCode;
        e.criticalRetry = row->criticalRetry;
    }
    e.systemError = err;
    return e;
}

const char* SystemErrorText(int err) { return std::strerror(err); }

DosError DosErrorFromLockErrno(int err) {
    if (err == EAGAIN || err == EACCES) return LockViolation();
    return DosErrorFromErrno(err, false);
}

namespace {

std::string RelativeBaseFolder;  // empty: the working folder

std::string WorkingFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= 65536) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

// `path` made absolute from the working folder.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path.empty() || path == ".") return WorkingFolder();
    return Join(WorkingFolder(), path);
}

}  // namespace

void SetRelativeBase(const std::string& folder) { RelativeBaseFolder = folder; }

std::string InWorkingFolder(const char* name) {
    if (RelativeBaseFolder.empty()) return name;
    return Join(WorkingFolder(), name);
}

std::string ShownPath(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) {
        std::string drive(dosPath != nullptr ? dosPath : "");
        drive.resize(drive.size() >= 2 ? 2 : drive.size());
        return std::string(dosPath != nullptr ? dosPath : "") + ", drive " + drive + " without DOSDRIVE_" +
               drive.substr(0, 1);
    }
    return Absolute(path);
}

// The folder part of an absolute Linux path.
static std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FolderHolding(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) return {};
    return FolderOf(Absolute(path));
}

std::string FollowedPath(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) return {};
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    path = resolved;
    std::free(resolved);
    return path;
}

std::string TargetFolderHolding(const char* dosPath) {
    const std::string path = FollowedPath(dosPath);
    return path.empty() ? path : FolderOf(path);
}

bool IsWorkingFolder(const std::string& folder) {
    struct stat a, b;
    return SysStat(folder.c_str(), &a) == 0 && SysStat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsRelativeDosPath(const char* dosPath) {
    if (dosPath == nullptr || dosPath[0] == '\0') return false;
    if (dosPath[0] == '\\' || dosPath[0] == '/') return false;
    return !(dosPath[1] == ':');
}

bool TranslatePath(const char* dosPath, std::string* linuxPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    if (!dosPath || !linuxPath) {
        *error = PathNotFound();
        return false;
    }
    std::string path(dosPath);
    for (char& c : path)
        if (c == '\\') c = '/';

    std::string base;  // the resolved part: "" relative, "/..." absolute
    bool relative = false;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        const char* mapped = nullptr;
        if (letter >= 'A' && letter <= 'Z') {
            char name[] = "DOSDRIVE_X";
            name[9] = letter;
            mapped = std::getenv(name);
        }
        if (!mapped || mapped[0] == '\0') {
            *error = PathNotFound();
            return false;
        }
        base = mapped;
        pos = 2;
    } else if (!path.empty() && path[0] == '/') {
        base = "/";
    } else {
        base = RelativeBaseFolder;  // "" for the working folder
        relative = true;
    }
    size_t rootLength = relative ? 0 : base.size();  // ".." never climbs above this

    // The resolved components, as the length of `base` before each and
    // whether it was missing then, so that ".." can step back.
    struct Level {
        size_t length;
        bool missing;
    };
    Level stack[128];
    size_t depth = 0;
    bool missing = false;  // once a component is missing, the rest is as written
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (depth > 0) {
                --depth;
                base.resize(stack[depth].length);
                missing = stack[depth].missing;
            } else if (rootLength == 0) {
                base = Join(base, "..");  // above the current directory
            }
            continue;  // the root's parent is the root
        }
        if (depth == sizeof stack / sizeof stack[0]) {
            *error = PathNotFound();
            return false;
        }
        stack[depth++] = Level{base.size(), missing};
        std::string candidate = Join(base, component);
        if (!missing) {
            struct stat st;
            if (SysStat(candidate.c_str(), &st) != 0) {
                std::string found = FindIgnoringCase(base, component);
                if (found.empty())
                    missing = true;
                else
                    candidate = Join(base, found);
            }
        }
        base = candidate;
    }
    if (base.empty()) base.push_back('.');
    *linuxPath = base;
    *error = DosError{};
    return true;
}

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
    int held = MarkerHeld(fd, kDenyWriteMarker);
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

// The DOS attribute byte of what a stat describes.
static int AttributesOf(const struct stat& st) {
    int attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= 0x01;
    return attributes;
}

int ProbePath(const char* dosPath) {
    std::string path;
    DosError error;
    if (!TranslatePath(dosPath, &path, &error)) return kNoSuchFile;
    struct stat st;
    if (SysStat(path.c_str(), &st) != 0) return kNoSuchFile;
    return AttributesOf(st);
}

int DeletePath(const char* dosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string path;
    if (!TranslatePath(dosPath, &path, error)) return -1;
    if (RetryInterrupted([&] { return Sys.unlink(path.c_str()); }) != 0) {
        // unlink of a folder gives EISDIR: DOS says "Access denied" (5).
        *error = ErrorForPath(errno, path);
        return -1;
    }
    *error = DosError{};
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

int FileClaimName(const char* fromDosPath, const char* toDosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string from, to;
    if (!TranslatePath(fromDosPath, &from, error) || !TranslatePath(toDosPath, &to, error)) return -1;
    int r = RetryInterrupted([&] { return Sys.link(from.c_str(), to.c_str()); });
    if (r == 0) {
        // The file has its new name; a failure to drop the old one leaves
        // only a second name behind.
        RetryInterrupted([&] { return Sys.unlink(from.c_str()); });
        *error = DosError{};
        return 0;
    }
    // File systems without hard links (FAT, some network and FUSE file
    // systems) refuse the link; a rename that does not replace claims the
    // name as atomically.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
        if (RetryInterrupted([&] { return Sys.rename_noreplace(from.c_str(), to.c_str()); }) == 0) {
            *error = DosError{};
            return 0;
        }
    }
    *error = ErrorForPath(errno, to);
    return -1;
}

int FileReplaceName(const char* fromDosPath, const char* toDosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string from, to;
    if (!TranslatePath(fromDosPath, &from, error) || !TranslatePath(toDosPath, &to, error)) return -1;
    if (RetryInterrupted([&] { return Sys.rename(from.c_str(), to.c_str()); }) != 0) {
        *error = ErrorForPath(errno, to);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int ProbeEntry(const char* dosPath) {
    std::string path;
    DosError error;
    if (!TranslatePath(dosPath, &path, &error)) return kNoSuchFile;
    struct stat st;
    if (RetryInterrupted([&] { return Sys.lstat(path.c_str(), &st); }) != 0) return kNoSuchFile;
    if (S_ISLNK(st.st_mode)) return 0x20;
    return AttributesOf(st);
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

int FileCommitFolder(const char* dosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string path;
    if (!TranslatePath(dosPath, &path, error)) return -1;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = SysOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = ErrorForPath(errno, path);   // the folder missing: "Path not found"
        return -1;
    }
    int r = RetryInterrupted([&] { return Sys.fsync(fd); });
    const int err = errno;
    Sys.close(fd);
    // EINVAL: this file system does not commit folders.
    if (r != 0 && err != EINVAL) {
        *error = DosErrorFromErrno(err, false);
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
