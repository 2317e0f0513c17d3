#pragma once
// The file error log: reports of failed file operations.
#include <cstdint>

#include "platform/exit_status.h"

int ReportFileError(const char* path, const char* operation, int wait);
void RefuseIrregularFile(const char* path);
// A file operation has given up after its error was reported to a caller:
// however the run ends from here on, it does not end with status 0.
void RecordFileFailure();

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
    // A board file that is a FIFO, a device or a socket: the run says so and
    // ends with kExitWrongFile (it returns only while the program is
    // ending already, and the open then just fails).
    void (*refuseIrregularFile)(const char* path);
};
void SetFileErrorReporter(const FileErrorReporter& reporter);
// The text of Files.LastFileError's code ("Access denied", "unknown error").
const char* FileErrorText();
