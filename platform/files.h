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
// Every system call goes through the table `Sys`, which a test can change to
// make any call fail with a chosen errno or a short count.
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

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
};

constexpr int kMaxHandles = 21;   // handles 0..20
constexpr int kFirstFileHandle = 5;

// The system calls of the file layer. Tests override members and restore
// them with ResetSysCalls().
struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fcntl_lock)(int fd, int cmd, struct flock* lock);  // F_OFD_* commands
    int (*fsync)(int fd);
    int (*dup)(int fd);
    int (*stat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    int (*unlink)(const char* path);
};
extern SysCalls Sys;
void ResetSysCalls();

// errno to DOS error (code, class, locus, action); one table, tested.
DosError DosErrorFromErrno(int err, bool directoryMissing);

// Translate a DOS path to a Linux path. Returns false and fills *error
// (code 3) when a drive is not mapped. Components that do not exist are
// kept as written (a file that is created keeps its name).
bool TranslatePath(const char* dosPath, std::string* linuxPath, DosError* error);

// Each returns -1 on failure with *error filled (error->code 0 otherwise).
// mode: DOS open mode byte: bits 0-2 access, bits 4-6 sharing, 0x80 ignored.
int FileOpen(const char* dosPath, int mode, DosError* error);
// Create or truncate, opened with `mode` like FileOpen. attributes: DOS
// attribute bits (0x01 read-only gives a file without write permission).
int FileCreate(const char* dosPath, int mode, int attributes, DosError* error);
int FileClose(int handle, DosError* error);
int FileDuplicate(int handle, DosError* error);
// Bytes transferred (a short count is not an error here; ENOSPC shows as a
// short write), or -1.
int32_t FileRead(int handle, void* buffer, uint32_t count, DosError* error);
int32_t FileWrite(int handle, const void* buffer, uint32_t count, DosError* error);
// New position, or -1. origin: 0 start, 1 current, 2 end.
int64_t FileSeek(int handle, int64_t offset, int origin, DosError* error);
// Byte-range lock / unlock; a conflict is error 33, class 10, locus 2, action 2.
int FileLock(int handle, uint32_t offset, uint32_t length, DosError* error);
int FileUnlock(int handle, uint32_t offset, uint32_t length, DosError* error);
int FileCommit(int handle, DosError* error);
// Length of the open file, or -1.
int64_t FileLength(int handle, DosError* error);
// DOS attribute byte of the path (0x10 directory, 0x01 not writable,
// 0x20 file) or 0xFF when nothing is there.
int ProbePath(const char* dosPath);
// Delete a file; 0 or -1.
int DeletePath(const char* dosPath, DosError* error);
// Linux descriptor behind a handle, or -1 (for tools and benchmarks).
int HandleDescriptor(int handle);
// Close every handle (used between tests).
void CloseAllHandles();

}  // namespace platform
