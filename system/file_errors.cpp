// The file error log: the texts of the error codes, and the report of a file
// operation that gave up or starts its long wait, handed to the reporter
// that start-up installs.
#include "system/file_errors.h"

#include "system/files.h"

const char* FileErrorText() {
    const uint16_t code = Files.LastFileError.code;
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

namespace {
FileErrorReporter Reporter = {};
}  // namespace

void SetFileErrorReporter(const FileErrorReporter& reporter) { Reporter = reporter; }

void RefuseIrregularFile(const char* path) {
    if (Reporter.refuseIrregularFile != nullptr) Reporter.refuseIrregularFile(path != nullptr ? path : "");
}

void RecordFileFailure() {
    if (Reporter.recordFailure != nullptr) Reporter.recordFailure();
}

int ReportFileError(const char* path, const char* operation, int wait) {
    if (path == nullptr) path = "";
    if (operation == nullptr) operation = "";
    // The error as it stands now. The wait and the report itself (the
    // caller log is written through file operations, which clear the code)
    // would change Files.LastFileError and Files.LastHandle; afterwards Files.LastFileError
    // still describes the failure that was reported.
    const FileErrorRecord error = Files.LastFileError;
    const int16_t lastHandle = Files.LastHandle;
    if (Reporter.report != nullptr) Reporter.report(error, lastHandle, path, operation, wait);
    Files.LastFileError = error;
    return 0;
}
