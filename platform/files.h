#pragma once
// DOS-like file services on Linux.
//
// Handles are 0..20 like DOS handles; 0..4 are taken, so the first file
// opened gets 5 and a sixteenth file open at once fails with error 4. Paths
// are DOS paths, translated here: '\' becomes '/', a drive X: maps to the
// folder in DOSDRIVE_X (unmapped: error 3), each component is matched
// exactly, then case-insensitively. Record locks are open-file-description
// locks; sharing modes are enforced through OFD locks on reserved bytes far
// above any record. Every failure is described in DOS terms.
//
// Every system call goes through a table private to the layer and its tests
// (platform/files_sys.h), so that a test can make any call fail with a
// chosen errno or a short count.
#include <cstdint>
#include <string>

#include "platform/dos_errors.h"

namespace platform {

struct DosError {
    uint16_t code = 0;       // DOS extended error code, 0 none
    uint8_t errorClass = 0;
    uint8_t locus = 0;
    uint8_t action = 0;
    // Critical errors (the INT 24h path): code 83 is reported, and these two
    // say which critical error it was (0..12) and whether a retry is allowed.
    uint8_t criticalCode = 0;
    bool criticalRetry = false;
    // The open found a FIFO, a device or a socket where a file was to be
    // (code 5 "Access denied").
    bool notRegular = false;
    // The system's errno behind the failure (0 when the layer found the
    // failure itself), for messages that give the system's own reason.
    int systemError = 0;
};

constexpr int kMaxHandles = 21;   // handles 0..20
constexpr int kFirstFileHandle = 5;
// A DOS process owns 20 handles (0..19): with 0..4 taken, 15 files can be
// open at once and the sixteenth open fails with error 4.
constexpr int kHandleLimit = 20;

// The DOS open-mode byte: access in bits 0-2, sharing in bits 4-6, and the
// bit that keeps a handle from child programs. A mode is one access or'ed
// with one sharing, e.g. kOpenReadWrite | kDenyNone (0x42).
constexpr int kOpenRead = 0x00;
constexpr int kOpenWrite = 0x01;
constexpr int kOpenReadWrite = 0x02;
constexpr int kShareCompatibility = 0x00;
constexpr int kDenyAll = 0x10;
constexpr int kDenyWrite = 0x20;
constexpr int kDenyRead = 0x30;
constexpr int kDenyNone = 0x40;
constexpr int kNotInherited = 0x80;

// What ProbePath and ProbeEntry give when nothing is there, and their
// attribute bit of a folder.
constexpr int kNoSuchFile = 0xFF;
constexpr int kFolderAttribute = 0x10;

// errno to DOS error (code, class, locus, action); one table, tested.
// Critical errors (EIO, EROFS, ENXIO ...) come back as code 83 with the
// critical code and whether a retry is allowed (see files.cpp).
DosError DosErrorFromErrno(int err, bool directoryMissing);
// The same for a failing byte-range lock: a conflict (EAGAIN, EACCES) is
// error 33 "Lock violation", class 10, locus 2, action 2.
DosError DosErrorFromLockErrno(int err);
// The system's text of an errno ("Permission denied", "Is a directory").
const char* SystemErrorText(int err);

// Translate a DOS path to a Linux path. Returns false and fills *error
// (code 3) when a drive is not mapped. Components that do not exist are
// kept as written (a file that is created keeps its name). Paths without a
// drive stay relative to the current directory; a path starting with '/'
// (or '\') is a Linux absolute path. "." is dropped and ".." steps back one
// component, never above a drive's folder or "/".
// Once SetRelativeBase has named a folder, paths without a drive start from
// that folder instead.
bool TranslatePath(const char* dosPath, std::string* linuxPath, DosError* error);

// The folder (a Linux path) that relative DOS paths start from; empty, the
// default, is the working folder.
void SetRelativeBase(const std::string& folder);
// `name` in the working folder whatever the relative base is: `name` itself
// while there is none, else the working folder's absolute path and `name`.
std::string InWorkingFolder(const char* name);
// The absolute Linux path a DOS path stands for, for messages that say
// where a file was looked for: relative paths are joined to the folder they
// start from. A drive without its DOSDRIVE_X is told as such.
std::string ShownPath(const char* dosPath);
// The absolute Linux path of the folder that holds the file at `dosPath`;
// empty when the path cannot be translated.
std::string FolderHolding(const char* dosPath);
// The absolute Linux path of the file that `dosPath` finally stands for,
// every symbolic link on the way followed; empty when the path cannot be
// translated or the file is not there.
std::string FollowedPath(const char* dosPath);
// The folder that holds FollowedPath(dosPath); empty when that is.
std::string TargetFolderHolding(const char* dosPath);
// True when `folder` (a Linux path) is the working folder itself.
bool IsWorkingFolder(const std::string& folder);
// True when `dosPath` has no drive and does not start at a root.
bool IsRelativeDosPath(const char* dosPath);

// Each returns -1 on failure with *error filled (error->code 0 otherwise;
// error may be null). mode: DOS open mode byte as above (access 3..7:
// error 12); kNotInherited is accepted and changes nothing (descriptors are
// never inherited). A sharing conflict is error 32, class 10, locus 2,
// action 2; compatibility and deny-none are plain opens. A folder cannot be
// opened (error 5; `notRegular` set except for FileOpenDevice). Reading a write-only handle or writing a read-only one
// is error 5.
// Every open and create here waits for nothing (a FIFO without a writer or a
// device waiting for a line does not hold it) and takes only a regular
// file: anything else is error 5 with `notRegular` set.
int FileOpen(const char* dosPath, int mode, DosError* error);
// FileOpen that also takes what is not a regular file: the printer's device.
int FileOpenDevice(const char* dosPath, int mode, DosError* error);
// Create or truncate, opened with `mode` like FileOpen. attributes: DOS
// attribute bits (0x01 read-only gives a file without write permission).
int FileCreate(const char* dosPath, int mode, int attributes, DosError* error);
int FileClose(int handle, DosError* error);
int FileDuplicate(int handle, DosError* error);
// Bytes transferred (a short count is not an error here; ENOSPC shows as a
// short write), or -1. A read stops short only at the end of the file; a
// partial write from the system is continued until it is done or the disk
// is full.
int32_t FileRead(int handle, void* buffer, uint32_t count, DosError* error);
int32_t FileWrite(int handle, const void* buffer, uint32_t count, DosError* error);
// New position, or -1. origin: 0 start, 1 current, 2 end.
int64_t FileSeek(int handle, int64_t offset, int origin, DosError* error);
// Byte-range lock / unlock; a conflict is error 33, class 10, locus 2, action 2.
// A region of length 0 locks nothing (0 is returned). Locks belong to the
// open file (shared with its duplicates), not to the process.
//
// On a file system shared with other machines (NFS, SMB/CIFS, CephFS, FUSE
// such as GlusterFS, ...: found with fstatfs at open), a lock drops this
// client's cached pages of the range (widened to whole pages), so that what
// is read under it comes from the server; and an unlock first syncs what
// the handle wrote (fdatasync), so that it is on the server before another
// machine can take the lock (a failed sync is reported; the lock is released
// all the same). On a local file system neither is done.
int FileLock(int handle, uint32_t offset, uint32_t length, DosError* error);
int FileUnlock(int handle, uint32_t offset, uint32_t length, DosError* error);
// On a shared file system, the writes of this handle since its last sync
// reach the server (fdatasync); nothing when it wrote nothing since or on a
// local file system. 0, or -1 with *error filled.
int FileSyncShared(int handle, DosError* error);
int FileCommit(int handle, DosError* error);
// Copies up to `count` bytes from the position of `in` to the position of
// `out` inside the kernel (copy_file_range), both positions advanced: the
// count copied (0 only at the end of `in`; a failure after some bytes went
// gives their count, and the next call fails), -1 with *error filled, or
// kRangeCopyNotOffered when the file system cannot copy between these two
// files (the caller reads and writes instead; nothing was copied).
constexpr int32_t kRangeCopyNotOffered = -2;
int32_t FileCopyRange(int in, int out, uint32_t count, DosError* error);
// Length of the open file, or -1.
int64_t FileLength(int handle, DosError* error);
// What file a handle is open on: two handles are on one file when device
// and inode agree (hard links, symlinks); `regular` is false for a FIFO, a
// device or a socket.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool regular = false;
};
// 0, or -1 with *error filled.
int IdentifyFile(int handle, FileIdentity* identity, DosError* error);
// DOS attribute byte of the path (0x10 directory, 0x01 not writable,
// 0x20 file) or kNoSuchFile when nothing is there.
int ProbePath(const char* dosPath);
// Delete a file; 0 or -1.
int DeletePath(const char* dosPath, DosError* error);
// Create a file that must not be there yet, opened with `mode` like
// FileOpen. Whatever has the name already, a symbolic link included (it is
// never followed), makes it fail with error 80 "File exists".
int FileCreateNew(const char* dosPath, int mode, int attributes, DosError* error);
// FileCreateNew of a file made from the open file `modelHandle`: it takes
// that file's permission bits and, when the program runs as root, its owner
// and group, before anything is written into it (until then only its owner
// may open it). A create, owner or mode that fails is -1 with *error, and
// nothing is left under the name.
int FileCreateNewLike(const char* dosPath, int mode, int modelHandle, DosError* error);
// Give the file `fromDosPath` the name `toDosPath` as well, atomically and
// only if that name is free (error 80 otherwise; a symbolic link there
// counts as taken and is not followed), then drop the name `fromDosPath`.
// A hard link where the file system has them, else a rename that does not
// replace. 0 or -1.
int FileClaimName(const char* fromDosPath, const char* toDosPath, DosError* error);
// Give the file `fromDosPath` the name `toDosPath` in one step, replacing
// what had that name (a symbolic link there is replaced, not followed). 0 or
// -1.
int FileReplaceName(const char* fromDosPath, const char* toDosPath, DosError* error);
// Like ProbePath, but about the name itself: a symbolic link is there
// (0x20) whatever it points at, a dangling one included.
int ProbeEntry(const char* dosPath);
// Takes the run marker of an open file: a one-byte lock in the reserved
// area above every record, held until the handle is closed or the process
// ends. Another open file holding it is error 33 (class 10, locus 2). The
// handle must be open for writing.
int FileLockRunMarker(int handle, DosError* error);
// Puts the folder that holds `dosPath` on the disk (its entries: names
// made or removed there), as FileCommit does for a file's contents. A file
// system that cannot commit a folder has nothing to do. 0 or -1.
int FileCommitFolder(const char* dosPath, DosError* error);

// A lock call on a shared file system that has not returned after this
// many seconds ends the process with status 18 and a line that says so (a
// client whose server is gone may never answer it). Until set: 60.
void SetUnansweredLockLimit(int seconds);

// For tests. The Linux descriptor behind a handle, or -1.
int HandleDescriptor(int handle);
// For tests. Closes every handle.
void CloseAllHandles();

}  // namespace platform
