#pragma once
// What the files of the file layer share and nobody else sees: the DOS
// errors they fill in, the system calls with EINTR retried (through the
// layer's table, platform/files_sys.h), and the pieces of an open that the
// path translation (platform/dos_paths.cpp) and the sharing modes
// (platform/sharing.cpp) give the handles' file (platform/files.cpp).
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/files_sys.h"

namespace platform {

enum Access { kRead = 0, kWrite = 1, kReadWrite = 2 };

// The errors the layer makes itself.
inline DosError MakeError(uint16_t code, uint8_t errorClass, uint8_t locus, uint8_t action) {
    DosError e;
    e.code = code;
    e.errorClass = errorClass;
    e.locus = locus;
    e.action = action;
    return e;
}

inline DosError SharingViolation() { return MakeError(kDosSharingViolation, kClassLocked, kLocusBlock, kActionDelayRetry); }
inline DosError LockViolation() { return MakeError(kDosLockViolation, kClassLocked, kLocusBlock, kActionDelayRetry); }
inline DosError PathNotFound() { return MakeError(kDosPathNotFound, kClassNotFound, kLocusBlock, kActionPrompt); }
inline DosError TooManyOpenFiles() { return MakeError(kDosTooManyOpenFiles, kClassOutOfResource, kLocusUnknown, kActionAbort); }
inline DosError AccessDenied() { return MakeError(kDosAccessDenied, kClassAuthorization, kLocusBlock, kActionPrompt); }
inline DosError BadHandle() { return MakeError(kDosBadHandle, kClassApplication, kLocusUnknown, kActionAbort); }
inline DosError InvalidFunction() { return MakeError(kDosInvalidFunction, kClassApplication, kLocusUnknown, kActionAbort); }
inline DosError InvalidAccessCode() { return MakeError(kDosInvalidAccessCode, kClassApplication, kLocusUnknown, kActionAbort); }
inline DosError NotRegularFile() {
    DosError e = AccessDenied();
    e.notRegular = true;
    return e;
}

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

inline int SysOpen(const char* path, int flags, mode_t mode) {
    return RetryInterrupted([&] { return Sys.open(path, flags, mode); });
}

inline int SysLock(int fd, int cmd, struct flock* lock) {
    return RetryInterrupted([&] { return Sys.fcntl_lock(fd, cmd, lock); });
}

inline int SysStat(const char* path, struct stat* st) {
    return RetryInterrupted([&] { return Sys.stat(path, st); });
}

inline int SysFstat(int fd, struct stat* st) {
    return RetryInterrupted([&] { return Sys.fstat(fd, st); });
}

// Close without letting the close overwrite the errno being reported.
inline void CloseQuietly(int fd) {
    int saved = errno;
    Sys.close(fd);
    errno = saved;
}

// Error for a failed call on `path`: ENOENT is "Path not found" when the
// folder that should hold the file is missing (platform/dos_paths.cpp).
DosError ErrorForPath(int err, const std::string& path);

// The sharing modes' marker regions lie from kShareBase up, kMarkerSlots
// bytes each, far above any record (platform/sharing.cpp).
constexpr off_t kShareBase = static_cast<off_t>(0x7FFFFFFFFFFFF000LL);
constexpr off_t kMarkerSlots = 64;

// The open-mode byte without the not-inherited bit, which changes nothing
// here: descriptors are never inherited.
constexpr int kModeByte = 0xFF & ~kNotInherited;

// Sharing check for a new descriptor. Returns 0, or -1 with *error filled.
int ApplySharing(int fd, int access, int sharing, DosError* error);
// 1 when another open file denies writing, 0 when none, -1 with errno when
// the test failed.
int WritingDeniedElsewhere(int fd);
// Validate a DOS open-mode byte. Returns false with *error filled.
bool SplitMode(int mode, int* access, int* sharing, DosError* error);

}  // namespace platform
