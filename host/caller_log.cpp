// The caller log: fixed 64-byte lines appended at a whole-line position.
#include "host/caller_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/output.h"
#include "host/config.h"
#include "host/way_out.h"
#include "system/files.h"

// Keeps a log of 64-byte lines on the handle in Door.CallerLogHandle, where 0 means no log and
// writing does nothing. OpenCallerLog finds or creates the file and moves to a line boundary; from
// then on each write continues at the file position. WriteCallerLog cuts a text to one line, while
// WriteCallerLogWhole splits a long one over several calls to it.
constexpr int kCallerLogLine = 64;

void CallerLogFilePath(char* buffer80) {
    if (SystemConfig.MultiNode)
        snprintf(buffer80, 80, "%s%d", SystemConfig.CallerLogPath, SystemConfig.NodeNumber);
    else
        snprintf(buffer80, 80, "%s", SystemConfig.CallerLogPath);
}

// Text beyond the room, 62 characters or 56 when indented, is cut. The result has no NUL, so it is
// written by length.
void BuildCallerLogLine(const char* text, int indent, uint8_t* line64) {
    memset(line64, ' ', 62);
    int start = indent ? 6 : 0;
    int room = 62 - start;
    for (int i = 0; i < room && text[i] != 0; i++) line64[start + i] = static_cast<uint8_t>(text[i]);
    line64[62] = '\r';
    line64[63] = '\n';
}

void AlignCallerLog() {
    if (Door.CallerLogHandle == 0) return;
    int32_t length = CheckedSeek(Door.CallerLogHandle, 0, 2);
    if (length < 0) return;
    // An incomplete last line is overwritten: a length of 200 gives 200 / 64 = 3 whole lines and
    // position 192.
    CheckedSeek(Door.CallerLogHandle, (length / kCallerLogLine) * kCallerLogLine, 0);
}

void OpenCallerLog() {
    if (Door.CallerLogHandle != 0) return;
    char path[80];
    CallerLogFilePath(path);
    int handle = DosOpen(path, kOpenReadWrite | kDenyNone);
    if (handle == -1) handle = DosCreate(path, kOpenReadWrite | kDenyNone, 0);
    if (handle == -1) {
        char message[400];
        snprintf(message, sizeof message, "Can't create caller log: [%s] (%s: %s)", path,
                 platform::ShownPath(path).c_str(), FileFailureReason());
        FatalExit(message);
    }
    Door.CallerLogHandle = static_cast<int16_t>(handle);
    AlignCallerLog();
}


void WriteCallerLog(const char* text, int indent) {
    if (Door.CallerLogHandle == 0) return;
    uint8_t line[kCallerLogLine];
    BuildCallerLogLine(text, indent, line);
    if (SystemConfig.CommitCallerLog) {
        // Closing a duplicate makes DOS commit the file while the log's own handle stays open.
        // Both share one file position, so the next line follows on.
        int duplicate = DosDuplicate(Door.CallerLogHandle);
        if (duplicate != -1) {
            CheckedWrite(duplicate, line, kCallerLogLine);
            CheckedClose(duplicate);
        }
    } else {
        CheckedWrite(Door.CallerLogHandle, line, kCallerLogLine);
    }
    if (Call.PrinterOn && Call.PrinterHandle > 0) {
        // A failed write switches the printer off, so later lines do not try it again.
        if (PrinterWrite(line, kCallerLogLine) == -1) Call.PrinterOn = 0;
    }
}

void WriteCallerLogWhole(const char* text, int indent) {
    // Each piece ends at the last blank that lets it fit (or is cut where
    // there is none). The pieces after the first are indented by two more
    // blanks than a note, so that a reader tells them from a line of their
    // own, plain or indented.
    const std::size_t length = strlen(text);
    std::size_t at = 0;
    bool first = true;
    do {
        // A later piece has 62 - 6 - 2 = 54. Without blanks, 130 characters unindented split into
        // 62, 54 and 14.
        const std::size_t room = first ? (indent ? 56 : 62) : 54;
        std::size_t piece = length - at;
        if (piece > room) {
            piece = room;
            while (piece > 0 && text[at + piece] != ' ') --piece;
            if (piece == 0) piece = room;
        }
        const std::string part = (first ? std::string() : std::string("  ")) + std::string(text + at, piece);
        WriteCallerLog(part.c_str(), first ? indent : 1);
        at += piece;
        while (at < length && text[at] == ' ') ++at;
        first = false;
    } while (at < length);
}
