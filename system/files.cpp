// Checked file operations over the platform file layer.
//
// The plain operations make one call and describe a failure in
// Files.LastFileError; the checked operations repeat them under RetryFileOperation,
// which waits between attempts, tells the caller when the wait gets long and
// has the failure written to the file error log.
#include "system/files.h"

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "platform/exit.h"
#include "platform/files.h"
#include "system/file_errors.h"

FilesRecord Files;

namespace {

constexpr int kHandleSlots = 21;
constexpr int kNameBytes = 66;

RetryWaitHooks RetryWait = {};

void WaitBeforeRetry(int32_t ticks) {
    if (RetryWait.wait != nullptr) RetryWait.wait(ticks);
}

void ClearRetryPrompt() {
    if (!Files.ShowingRetryPrompt && RetryWait.clearNotice != nullptr) RetryWait.clearNotice();
}

void KeepRetryPrompt() {
    if (RetryWait.keepNotice != nullptr) RetryWait.keepNotice();
}

bool HandleInTable(int handle) { return handle >= 0 && handle < kHandleSlots; }

bool OpenedHere(int handle) { return HandleInTable(handle) && Files.HandleNames[handle][0] != '\0'; }

const char* NameOf(int handle) { return HandleInTable(handle) ? Files.HandleNames[handle] : ""; }

void SetHandleName(int handle, const char* path) {
    if (!HandleInTable(handle)) return;
    // A path longer than the slot is cut; the slot only names the file in
    // reports and marks the handle as opened here.
    size_t n = std::min(std::strlen(path), static_cast<size_t>(kNameBytes - 1));
    std::memcpy(Files.HandleNames[handle], path, n);
    Files.HandleNames[handle][n] = '\0';
}

// The critical-error handler: a disk or device error that the file layer
// failed (code 83) is described by two bytes, the critical-error code and
// whether a retry is allowed.
void CriticalErrorHandler(uint8_t criticalCode, bool retryAllowed) {
    if (criticalCode == 0x24) return;  // answered with Retry; nothing recorded
    Files.CriticalErrorCode = criticalCode;
    Files.CriticalErrorAction = retryAllowed ? platform::kActionDelayRetry : platform::kActionAbort;
}

// ReadExtendedError: all four fields of the failure the layer described.
void ReadExtendedError(const platform::DosError& error) {
    Files.LastFileError.code = error.code;
    Files.LastFileError.errorClass = error.errorClass;
    Files.LastFileError.locus = error.locus;
    Files.LastFileError.action = error.action;
    Files.LastFileError.systemError = error.systemError;
    Files.LastFileError.systemErrorCode = error.code;
    if (error.code == platform::kDosFailOnCritical) CriticalErrorHandler(error.criticalCode, error.criticalRetry);
}

}  // namespace

// --- plain operations ------------------------------------------------------

// The handle of an open that `handle` (or -1) and `error` describe: a
// failure is recorded in Files.LastFileError, a handle is named after `path`.
// A FIFO, a device or a socket under the name of a board file is refused
// (RefuseIrregularFile ends the run where the reports are installed).
static int TakeOpenedHandle(int handle, const platform::DosError& error, const char* path) {
    if (handle < 0) {
        ReadExtendedError(error);
        if (error.notRegular) {
            RefuseIrregularFile(path);
            ReadExtendedError(error);
        }
        return -1;
    }
    Files.LastHandle = static_cast<int16_t>(handle);
    Files.LastFileError.code = 0;
    SetHandleName(handle, path);
    return handle;
}

int DosOpen(const char* path, int mode) {
    platform::DosError error;
    const int handle = platform::FileOpen(path, mode | kNotInherited, &error);
    return TakeOpenedHandle(handle, error, path);
}

int DosOpenDevice(const char* path, int mode) {
    platform::DosError error;
    const int handle = platform::FileOpenDevice(path, mode | kNotInherited, &error);
    return TakeOpenedHandle(handle, error, path);
}

int DosCreate(const char* path, int mode, int attributes) {
    platform::DosError error;
    // Create (or truncate) in the compatibility mode of the create call, then
    // hold the file under the caller's own access and share mode.
    int handle = platform::FileCreate(path, kNotInherited | kOpenReadWrite | kShareCompatibility, attributes, &error);
    if (handle < 0) return TakeOpenedHandle(handle, error, path);
    platform::DosError closeError;
    platform::FileClose(handle, &closeError);
    return DosOpen(path, mode);
}

int DosDuplicate(int handle) {
    platform::DosError error;
    int copy = platform::FileDuplicate(handle, &error);
    if (copy < 0) {
        ReadExtendedError(error);
        return -1;
    }
    Files.LastHandle = static_cast<int16_t>(copy);
    Files.LastFileError.code = 0;
    if (HandleInTable(copy)) {
        char name[kNameBytes];
        std::memcpy(name, NameOf(handle), std::strlen(NameOf(handle)) + 1);
        SetHandleName(copy, name);
    }
    return copy;
}

int32_t DosRead(int handle, void* buffer, uint32_t count) {
    Files.LastFileError.code = 0;
    platform::DosError error;
    int32_t n = platform::FileRead(handle, buffer, count, &error);
    if (n < 0) {
        ReadExtendedError(error);
        return error.code;
    }
    if (static_cast<uint32_t>(n) < count) {
        Files.LastFileError.code = kErrorShortRead;
        Files.LastFileError.action = platform::kActionPrompt;
    }
    return n;
}

int32_t DosWrite(int handle, const void* buffer, uint32_t count) {
    Files.LastFileError.code = 0;
    platform::DosError error;
    int32_t n = platform::FileWrite(handle, buffer, count, &error);
    if (n < 0) {
        ReadExtendedError(error);
        return error.code;
    }
    if (static_cast<uint32_t>(n) < count) {
        Files.LastFileError.code = kErrorShortWrite;
        Files.LastFileError.action = platform::kActionPrompt;
    }
    return n;
}

int32_t CheckedSeek(int handle, int32_t offset, int origin) {
    platform::DosError error;
    int64_t position = platform::FileSeek(handle, offset, origin, &error);
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int32_t>(position);
}

void CheckedClose(int handle) {
    if (!OpenedHere(handle)) return;
    Files.HandleNames[handle][0] = '\0';
    platform::DosError error;
    if (platform::FileClose(handle, &error) < 0) ReadExtendedError(error);
}

int CheckedUnlock(int handle, uint32_t offset, uint32_t length) {
    platform::DosError error;
    return platform::FileUnlock(handle, offset, length, &error) < 0 ? -1 : 0;
}

// A platform operation's 0 or failure: the failure is described in
// Files.LastFileError, a success clears its code.
static int Recorded(int result, const platform::DosError& error) {
    if (result < 0) {
        ReadExtendedError(error);
        return -1;
    }
    Files.LastFileError.code = 0;
    return 0;
}

int DosLock(int handle, uint32_t offset, uint32_t length) {
    platform::DosError error;
    return Recorded(platform::FileLock(handle, offset, length, &error), error);
}

int32_t DosCopyRange(int in, int out, uint32_t count) {
    Files.LastFileError.code = 0;
    platform::DosError error;
    const int32_t n = platform::FileCopyRange(in, out, count, &error);
    if (n == platform::kRangeCopyNotOffered) return kCopyNotOffered;
    if (n < 0) {
        ReadExtendedError(error);
        return -1;
    }
    return n;
}

int DosCommit(int handle) {
    platform::DosError error;
    if (platform::FileCommit(handle, &error) < 0) {
        ReadExtendedError(error);
        return -1;
    }
    return 0;
}

int DosCommitFolder(const char* path) {
    platform::DosError error;
    return Recorded(platform::FileCommitFolder(path, &error), error);
}

int DosSyncShared(int handle) {
    platform::DosError error;
    return Recorded(platform::FileSyncShared(handle, &error), error);
}

uint8_t ProbeFile(const char* path) { return static_cast<uint8_t>(platform::ProbePath(path)); }

int DeleteFile(const char* path) {
    platform::DosError error;
    if (platform::DeletePath(path, &error) < 0) {
        ReadExtendedError(error);
        return -1;
    }
    return 0;
}

int32_t FileSize(int handle) {
    platform::DosError error;
    int64_t length = platform::FileLength(handle, &error);
    if (length < 0) {
        ReadExtendedError(error);
        return -1;
    }
    if (length > INT32_MAX) return -1;
    return static_cast<int32_t>(length);
}

int DosCreateNew(const char* path, int mode, int attributes) {
    platform::DosError error;
    const int handle = platform::FileCreateNew(path, mode | kNotInherited, attributes, &error);
    return TakeOpenedHandle(handle, error, path);
}

int DosCreateNewLike(const char* path, int mode, int modelHandle) {
    platform::DosError error;
    const int handle = platform::FileCreateNewLike(path, mode | kNotInherited, modelHandle, &error);
    return TakeOpenedHandle(handle, error, path);
}

int ClaimFileName(const char* temp, const char* name) {
    platform::DosError error;
    return Recorded(platform::FileClaimName(temp, name, &error), error);
}

int ReplaceFileName(const char* temp, const char* name) {
    platform::DosError error;
    return Recorded(platform::FileReplaceName(temp, name, &error), error);
}

uint8_t ProbeName(const char* path) { return static_cast<uint8_t>(platform::ProbeEntry(path)); }

int LockRunMarker(int handle) {
    platform::DosError error;
    return Recorded(platform::FileLockRunMarker(handle, &error), error);
}

int IdentifyFile(int handle, platform::FileIdentity* identity) {
    platform::DosError error;
    return Recorded(platform::IdentifyFile(handle, identity, &error), error);
}

// --- checked operations ----------------------------------------------------

namespace {

// A checked operation that got through: after the long wait (the eighth
// attempt and later) its prompt is taken off the screen.
template <typename Result>
Result Succeeded(int attempt, Result result) {
    if (attempt >= 8) ClearRetryPrompt();
    return result;
}

}  // namespace

void SetRetryWaitHooks(const RetryWaitHooks& hooks) { RetryWait = hooks; }

const char* FileFailureReason() {
    const FileErrorRecord& e = Files.LastFileError;
    if (e.systemError != 0 && e.systemErrorCode == e.code) return platform::SystemErrorText(e.systemError);
    return FileErrorText();
}

int RetryFileOperation(int attempt, const char* path, const char* operation) {
    if (Files.LastFileError.code == platform::kDosFailOnCritical) {
        // The critical-error handler failed the call: the critical errors
        // 0..12 become the codes 19 "Write protect fault" .. 31.
        Files.LastFileError.code = static_cast<uint16_t>(Files.CriticalErrorCode + platform::kDosWriteProtect);
        Files.LastFileError.action = Files.CriticalErrorAction;
        if (Files.LastFileError.systemErrorCode == platform::kDosFailOnCritical)
            Files.LastFileError.systemErrorCode = Files.LastFileError.code;
    }
    if (Files.LastFileError.action > platform::kActionDelayRetry) {
        KeepRetryPrompt();
        ReportFileError(path, operation, 0);
        return -1;
    }
    WaitBeforeRetry(4);
    ++attempt;
    if (attempt < 8) return attempt;
    if (attempt == 8) {
        // Showing the prompt reads the prompt file, which clears the error;
        // the report is about the failure, so it is kept across the prompt.
        // A failing read of the prompt file itself would come back here
        // from inside the prompt, again and again: the prompt is shown by
        // the outermost wait only.
        const FileErrorRecord failure = Files.LastFileError;
        if (!Files.ShowingRetryPrompt && RetryWait.showNotice != nullptr) {
            Files.ShowingRetryPrompt = true;
            RetryWait.showNotice();
            Files.ShowingRetryPrompt = false;
        }
        Files.LastFileError = failure;
        if (RetryWait.startDeadline != nullptr) RetryWait.startDeadline();
        ReportFileError(path, operation, 1);
        return 8;
    }
    WaitBeforeRetry(18);
    if (RetryWait.deadlinePassed == nullptr || RetryWait.deadlinePassed()) {
        KeepRetryPrompt();
        if (RetryWait.endLine != nullptr) RetryWait.endLine();
        RecordFileFailure();
        return -1;
    }
    return attempt;
}

int CheckedOpen(const char* path, int mode) {
    int attempt = 0;
    for (;;) {
        int handle = DosOpen(path, mode);
        if (handle != -1) return Succeeded(attempt, handle);
        attempt = RetryFileOperation(attempt, path, "Opening");
        if (attempt == -1) return -1;
    }
}

int CheckedCreate(const char* path, int mode, int attributes) {
    int attempt = 0;
    for (;;) {
        int handle = DosCreate(path, mode, attributes);
        if (handle != -1) return Succeeded(attempt, handle);
        attempt = RetryFileOperation(attempt, path, "Opening");
        if (attempt == -1) return -1;
    }
}

int32_t CheckedRead(int handle, void* buffer, uint16_t count) {
    int attempt = 0;
    for (;;) {
        int32_t n = DosRead(handle, buffer, count);
        // A failed read returns its error code, which may happen to equal
        // count: success is a full count with no error recorded.
        if (n == count && Files.LastFileError.code == 0) return Succeeded(attempt, n);
        if (Files.LastFileError.code == kErrorShortRead) return n;  // the file ended
        if (!OpenedHere(handle)) Files.LastFileError.action = kActionNotRetried;
        attempt = RetryFileOperation(attempt, NameOf(handle), "Reading");
        if (attempt == -1) return -1;
    }
}

int CheckedWrite(int handle, const void* buffer, uint16_t count) {
    int attempt = 0;
    for (;;) {
        int32_t n = DosWrite(handle, buffer, count);
        if (n == count && Files.LastFileError.code == 0) return Succeeded(attempt, 0);
        if (!OpenedHere(handle)) Files.LastFileError.action = kActionNotRetried;
        attempt = RetryFileOperation(attempt, NameOf(handle), "Writing");
        if (attempt == -1) return -1;
    }
}

int CheckedLock(int handle, uint32_t offset, uint32_t length) {
    int attempt = 0;
    for (;;) {
        platform::DosError error;
        if (platform::FileLock(handle, offset, length, &error) == 0) {
            Files.LastFileError.code = 0;
            return Succeeded(attempt, 0);
        }
        ReadExtendedError(error);
        attempt = RetryFileOperation(attempt, NameOf(handle), "Locking");
        if (attempt == -1) return -1;
    }
}

// --- error handlers ----------------------------------------------------------
//
// There are no interrupt vectors here. Ctrl-C and Ctrl-Break are keys of the
// raw terminal (and SIGINT a stop request at the next safe point), so they
// need no handler. What remains is the critical-error routing: while it is
// installed, a disk or device error is failed back to the program and judged
// by the retry policy. The file layer describes every critical error with its
// code and whether a retry is allowed, so the handler's two bytes are filled
// from that description.

void InstallErrorHandlers() {
    Files.ErrorHandlersSaved = true;
    Files.ErrorHandlersActive = true;
    platform::RegisterExitHandler(&RestoreErrorHandlers);
}

void RestoreErrorHandlers() {
    if (!Files.ErrorHandlersSaved) return;  // nothing was saved
    Files.ErrorHandlersActive = false;
}

void ReinstallErrorHandlers() { Files.ErrorHandlersActive = true; }

bool ErrorHandlersInstalled() { return Files.ErrorHandlersActive; }
