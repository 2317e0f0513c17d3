// The file error log: the report of a file operation that gave up or starts
// its long wait, the texts of the error codes, and the three errors that are
// handled apart (file not found, disk full, no file handles left).
#include "system/file_errors.h"

#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "host/prompts.h"
#include "platform/exit.h"
#include "system/files.h"

uint8_t ReportGuard = 0;

const char* FileErrorTextFor(uint16_t code) {
    static const char* const kTexts[] = {
        "Error 0",
        "Invalid function number",
        "File not found",
        "Path not found",
        "Too many open files",
        "Access denied",
        "Bad file number",
        "Memory arena trashed",
        "Not enough memory",
        "Invalid memory block address",
        "Invalid environment",
        "Invalid format",
        "Invalid access code",
        "Invalid data",
        "",
        "Invalid drive",
        "Attempted to remove current directory",
        "Not same device",
        "No more files",
        "Write protect fault",
        "Unknown unit",
        "Drive not ready",
        "Unknown command",
        "CRC error",
        "Bad request",
        "Seek error",
        "Unknown media type",
        "Sector not found",
        "Printer out of paper",
        "Write fault",
        "Read fault",
        "General failure",
        "Sharing violation",
        "Lock violation",
        "Invalid disk change",
        "FCB unavailable",
        "Sharing buffer overflow",
        "unknown error",
        "Unable to complete file operation",
        "Possible disk full condition",
        "Possible read past eof",
        "Insufficient memory for file operation",
    };
    constexpr uint16_t kListed = sizeof(kTexts) / sizeof(kTexts[0]);  // 0..41
    if (code < kListed) return kTexts[code];
    if (code <= 49) return "";
    if (code <= 72) return "Network Error";
    if (code <= 79) return "";
    switch (code) {
        case 80: return "File Exists";
        case 81: return "";
        case 82: return "Cannot make directory entry";
        case 83: return "Fail on INT 24h";
        default: break;
    }
    if (code <= 88) return "Network Error";
    return "unknown error";
}

const char* FileErrorText() { return FileErrorTextFor(LastFileError.code); }

namespace {

bool CallerIsSysop() { return UserRecordNumber == 1; }

void FormatErrorLine(char* line, std::size_t size, const FileErrorRecord& error, const char* path,
                     const char* operation) {
    std::snprintf(line, size, "(%d:%d:%d:%d) Error %s File %s (%s)", error.code, error.errorClass,
                  error.locus, error.action, operation, path, FileErrorTextFor(error.code));
}

// The eighth failure of a retried operation: a dot, then about a second
// with the call checks running; an aborted output makes the waiting
// operation give up at its next failure.
void WaitBeforeReport() {
    PrintText(".");
    StartTimer(3, 18);
    while (TimeLeft(3) >= 0) {
        Idle();
        CheckSession();
        if (OutputAborted) {
            StartTimer(4, -1);
            break;
        }
    }
    NewLine();
}

int Report(const FileErrorRecord& error, int16_t lastHandle, const char* path, const char* operation,
           int wait) {
    if (wait) WaitBeforeReport();
    if (SessionKind == 0) return 0;

    char line[256];
    switch (error.code) {
        case 2: {
            if (ReportGuard) return 0;
            ReportGuard = 1;
            std::strncpy(OpText, path, sizeof(OpText) - 1);
            OpText[sizeof(OpText) - 1] = '\0';
            if (CallerIsSysop()) {
                ShowPrompt(326, 0x2160);
            } else {
                char prompt[81] = {};
                ReadPrompt(326, prompt);
                WriteCallerLog(prompt + 1, 1);
            }
            ReportGuard = 0;
            return 0;
        }
        case 39:
            if (!wait) RecordFileFailure();
            if (ReportGuard) return 0;
            ReportGuard = 1;
            FormatErrorLine(line, sizeof(line), error, path, operation);
            ShowPrompt(352, 0x25);
            WriteCallerLog(line, 1);
            ReportGuard = 0;
            return 0;
        default:
            if (!wait) RecordFileFailure();
            if (!ReportGuard) {
                FormatErrorLine(line, sizeof(line), error, path, operation);
                ReportGuard = 1;
                if (CallerIsSysop() || error.code > 2) {
                    NewLine();
                    PrintLine(line);
                }
                WriteCallerLog(line, 1);
                ReportGuard = 0;
            }
            if (error.code == 4) {
                std::snprintf(line, sizeof(line), "MaxHandle = %d", lastHandle);
                WriteCallerLog(line, 1);
                SystemConfig.Line78 = 1;
                // No handle is left to go on with: the run ends here, and
                // it is a failure.
                platform::RecordFailure(kExitFatal);
                Shutdown();
            }
            return 0;
    }
}

}  // namespace

void RecordFileFailure() {
    // Without a caller nothing was shown; the operation's own caller says
    // what failed and asks for its status.
    if (SessionKind == 0) return;
    platform::RecordFailure(kExitFatal);
}

int ReportFileError(const char* path, const char* operation, int wait) {
    if (path == nullptr) path = "";
    if (operation == nullptr) operation = "";
    // The error as it stands now. The wait and the report itself (the
    // caller log is written through file operations, which clear the code)
    // would change LastFileError and LastHandle; afterwards LastFileError
    // still describes the failure that was reported.
    const FileErrorRecord error = LastFileError;
    const int16_t lastHandle = LastHandle;
    Report(error, lastHandle, path, operation, wait);
    LastFileError = error;
    return 0;
}
