#pragma once
// Checked file operations: plain operations that make one call and record
// any failure in Files.LastFileError, and checked operations that repeat under one
// retry policy and report to the file error log.
#include <cstdint>

#include "platform/files.h"

// The DOS open-mode byte (access | sharing), ProbeFile's "nothing there"
// and its folder bit, as the file layer defines them.
using platform::kDenyAll;
using platform::kDenyNone;
using platform::kDenyRead;
using platform::kDenyWrite;
using platform::kFolderAttribute;
using platform::kNoSuchFile;
using platform::kNotInherited;
using platform::kOpenRead;
using platform::kOpenReadWrite;
using platform::kOpenWrite;
using platform::kShareCompatibility;

// The file layer's own codes beside the DOS ones (platform/dos_errors.h),
// and the action of a failure on a handle it did not open: that one is
// reported, never retried.
constexpr uint16_t kErrorShortWrite = 39;      // "Possible disk full condition"
constexpr uint16_t kErrorShortRead = 40;       // "Possible read past eof"
constexpr uint16_t kErrorNoBufferMemory = 41;  // "Insufficient memory for file operation"
constexpr uint8_t kActionNotRetried = 8;

struct FileErrorRecord {
    uint16_t code;       // DOS extended error code, 0 none; or one of the layer's own above
    uint8_t errorClass;
    uint8_t locus;
    uint8_t action;
    // The system's errno behind `code`, and the code it came with: the
    // system's reason is told only while that code is still the one here.
    int systemError = 0;
    uint16_t systemErrorCode = 0;
};

// The buffer of every open BufferedFile by its handle, for the shutdown.
constexpr int kBufferTableSlots = 21;

// The file layer's state: the last failure, the names of the open handles,
// the last handle opened, the critical-error values, the report guard of
// the file error log (system/file_errors) and the buffers of the buffered
// files (system/buffered).
struct FilesRecord {
    FileErrorRecord LastFileError = {};
    char HandleNames[21][66] = {};
    int16_t LastHandle = 0;
    uint8_t CriticalErrorCode = 0;
    uint8_t CriticalErrorAction = 0;
    uint8_t ReportGuard = 0;
    uint8_t* BufferTable[kBufferTableSlots] = {};
    // The program's critical-error routing is in place (InstallErrorHandlers).
    bool ErrorHandlersSaved = false;
    bool ErrorHandlersActive = false;
    // The long-wait prompt is being shown.
    bool ShowingRetryPrompt = false;

    // What the floors above set, each write named for what it does: the
    // last failure put back after a clean-up that may have replaced it, or
    // cleared; the report guard held while a report is shown.
    void SetLastFileError(const FileErrorRecord& failure) { LastFileError = failure; }
    void SetLastFileErrorCode(uint16_t code) { LastFileError.code = code; }
    void ClearLastFileError() { LastFileError.code = 0; }
    void HoldReportGuard() { ReportGuard = 1; }
    void ReleaseReportGuard() { ReportGuard = 0; }

    void Reset() { *this = FilesRecord{}; }
};
extern FilesRecord Files;

// The opens take only regular files: a FIFO, a device or a socket under the
// name is refused through RefuseIrregularFile (system/file_errors.h), and
// fails with code 5 where nothing ends the run.
int DosOpen(const char* path, int mode);
// DosOpen of the printer, which may be a device.
int DosOpenDevice(const char* path, int mode);
int DosCreate(const char* path, int mode, int attributes);
int DosDuplicate(int handle);
int32_t DosRead(int handle, void* buffer, uint32_t count);
int32_t DosWrite(int handle, const void* buffer, uint32_t count);
int32_t CheckedSeek(int handle, int32_t offset, int origin);
void CheckedClose(int handle);
int CheckedUnlock(int handle, uint32_t offset, uint32_t length);
// One try at a byte-range lock, not retried and not reported: 0, or -1
// with LastFileError (code 33 when another node holds part of the range).
int DosLock(int handle, uint32_t offset, uint32_t length);
// Copies up to `count` bytes from the position of `in` to that of `out`
// inside the file system: the count copied (0 only at the end of `in`), -1 with
// Files.LastFileError, or kCopyNotOffered when the file system cannot copy
// between these two files (read and write them instead).
constexpr int32_t kCopyNotOffered = -2;
int32_t DosCopyRange(int in, int out, uint32_t count);
// The file's writes on the disk: 0, or -1 with Files.LastFileError.
int DosCommit(int handle);
// On a file system shared with other machines, what the handle wrote
// reaches the server (see platform::FileSyncShared): 0, or -1 with
// Files.LastFileError. Nothing to do elsewhere.
int DosSyncShared(int handle);
// The folder of `path` on the disk (the names made or removed in it): 0, or
// -1 with Files.LastFileError.
int DosCommitFolder(const char* path);
// Attribute byte of the path, or kNoSuchFile.
uint8_t ProbeFile(const char* path);
// File deletion and the length of an open file, for the backups.
int DeleteFile(const char* path);
int32_t FileSize(int handle);
// Create a file under a name that must be free (a symbolic link there is
// not followed; code 80 "File exists").
int DosCreateNew(const char* path, int mode, int attributes);
// DosCreateNew of a file made from the open file `modelHandle`: it has that
// file's permission bits (and, as root, its owner and group) before a byte
// is written; a mode or owner that cannot be set is a failed create.
int DosCreateNewLike(const char* path, int mode, int modelHandle);
// Give the file `temp` the name `name` only if that name is free, and drop
// the name `temp`: 0, or -1 with LastFileError (code 80 when it is taken).
int ClaimFileName(const char* temp, const char* name);
// Give the file `temp` the name `name` in one step, in place of the file
// that had it: 0, or -1 with Files.LastFileError.
int ReplaceFileName(const char* temp, const char* name);
// Like ProbeFile, but a symbolic link counts as there whatever it points at.
uint8_t ProbeName(const char* path);
// Hold the run marker of an open file until it is closed: 0, or -1 with
// LastFileError (code 33 when another open file holds it).
int LockRunMarker(int handle);
// Device, inode and kind of the file behind a handle; 0, or -1 with
// Files.LastFileError set.
int IdentifyFile(int handle, platform::FileIdentity* identity);

int CheckedOpen(const char* path, int mode);
int CheckedCreate(const char* path, int mode, int attributes);
int32_t CheckedRead(int handle, void* buffer, uint16_t count);
int CheckedWrite(int handle, const void* buffer, uint16_t count);
int CheckedLock(int handle, uint32_t offset, uint32_t length);
int RetryFileOperation(int attempt, const char* path, const char* operation);
// Why the last file operation failed, for a sysop: the system's own reason
// ("Permission denied", "Is a directory") when one came with the failure,
// else the text of the DOS code ("Lock violation").
const char* FileFailureReason();

// The waits of a retried operation and its long-wait notice belong to the
// console, a floor above this one: start-up installs them (tests and tools
// install the same ones). Until then a retry does not wait and shows nothing.
struct RetryWaitHooks {
    void (*wait)(int32_t ticks);  // a pause with the call checks running
    void (*showNotice)();         // the eighth failure: the long-wait notice
    void (*startDeadline)();      // the long wait begins
    bool (*deadlinePassed)();     // the long wait is over
    void (*clearNotice)();        // the operation got through after the notice: it is taken away
    void (*keepNotice)();         // the operation gave up: the notice stays above the report
    void (*endLine)();            // ends the line the wait wrote on
};
void SetRetryWaitHooks(const RetryWaitHooks& hooks);

void InstallErrorHandlers();
void RestoreErrorHandlers();
void ReinstallErrorHandlers();
// For tests. True while the program's critical-error routing is installed.
bool ErrorHandlersInstalled();
