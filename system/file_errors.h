#pragma once
// The file error log: reports of failed file operations.
#include <cstdint>

extern uint8_t ReportGuard;
int ReportFileError(const char* path, const char* operation, int wait);
// A file operation has given up after its error was reported to a caller:
// however the run ends from here on, it does not end with status 0.
void RecordFileFailure();
const char* FileErrorText();

struct FileErrorRecord;
// Who hears of a file error: the caller, on the console and in the caller
// log, floors above this one. Start-up installs the reporter (tests and
// tools install the same one); until then a report shows nothing, and a
// failure counts for nothing because nobody was told of it.
struct FileErrorReporter {
    // The report of `error`; `wait` is set for the eighth failure of a
    // retried operation, which is reported while it still retries.
    void (*report)(const FileErrorRecord& error, int16_t lastHandle, const char* path,
                   const char* operation, int wait);
    // An operation gave up after its error was reported.
    void (*recordFailure)();
};
void SetFileErrorReporter(const FileErrorReporter& reporter);
const char* FileErrorTextFor(uint16_t code);
