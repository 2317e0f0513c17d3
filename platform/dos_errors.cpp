// The errno table: each system error as the DOS extended error the file
// layer reports.
#include "platform/dos_errors.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/files_internal.h"

namespace platform {

namespace {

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
    {ENOENT, kDosFileNotFound, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ENOTDIR, kDosPathNotFound, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ENAMETOOLONG, kDosPathNotFound, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {ELOOP, kDosPathNotFound, kClassNotFound, kLocusBlock, kActionPrompt, false, 0, false},
    {EMFILE, kDosTooManyOpenFiles, kClassOutOfResource, kLocusUnknown, kActionAbort, false, 0, false},
    {ENFILE, kDosTooManyOpenFiles, kClassOutOfResource, kLocusUnknown, kActionAbort, false, 0, false},
    {EACCES, kDosAccessDenied, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EPERM, kDosAccessDenied, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EISDIR, kDosAccessDenied, kClassAuthorization, kLocusBlock, kActionPrompt, false, 0, false},
    {EBADF, kDosBadHandle, kClassApplication, kLocusUnknown, kActionAbort, false, 0, false},
    {ENOMEM, kDosNotEnoughMemory, kClassOutOfResource, kLocusMemory, kActionAbort, false, 0, false},
    {EINVAL, kDosInvalidFunction, kClassApplication, kLocusUnknown, kActionAbort, false, 0, false},
    {EBUSY, kDosSharingViolation, kClassLocked, kLocusBlock, kActionDelayRetry, false, 0, false},
    {ETXTBSY, kDosSharingViolation, kClassLocked, kLocusBlock, kActionDelayRetry, false, 0, false},
    {ENOLCK, kDosSharingBufferOverflow, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EEXIST, kDosFileExists, kClassExists, kLocusBlock, kActionPrompt, false, 0, false},
    // A full disk outside a write (creating a file, committing it).
    {ENOSPC, kDosCannotMakeEntry, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EDQUOT, kDosCannotMakeEntry, kClassOutOfResource, kLocusBlock, kActionAbort, false, 0, false},
    {EROFS, kDosFailOnCritical, kClassMedia, kLocusBlock, kActionAbort, true, kCriticalWriteProtect, false},
    {EIO, kDosFailOnCritical, kClassHardware, kLocusBlock, kActionDelayRetry, true, kCriticalGeneralFailure, true},
    {ENXIO, kDosFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, kCriticalDriveNotReady, true},
    {ENODEV, kDosFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, kCriticalDriveNotReady, true},
    {ENOMEDIUM, kDosFailOnCritical, kClassMedia, kLocusBlock, kActionDelayRetry, true, kCriticalDriveNotReady, true},
    {ESTALE, kDosFailOnCritical, kClassTemporary, kLocusNetwork, kActionDelayRetry, true, kCriticalGeneralFailure, true},
    {ETIMEDOUT, kDosFailOnCritical, kClassTemporary, kLocusNetwork, kActionDelayRetry, true, kCriticalGeneralFailure, true},
};

// Anything not in the table: 31 "General failure", give up.
constexpr ErrnoRow kUnknownErrno = {0, kDosGeneralFailure, kClassUnknown, kLocusUnknown, kActionAbort, false, 0, false};

}  // namespace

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
    if (err == ENOENT && directoryMissing) e.code = kDosPathNotFound;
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

}  // namespace platform
