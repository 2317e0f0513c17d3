#include "host/user_file_reports.h"

#include <cstdio>
#include <string>

#include "console/local_screen.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/way_out.h"
#include "host/door_user.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// The caller cancelled (Ctrl-K, Ctrl-X) the wait for a record another node
// holds: the caller's output stays cancelled, but the sysop's screen and
// the caller log say which record the job stopped at, and why.
void NoteCancelledLock(const char* path, int32_t record) {
    if (!Console.OutputAborted) return;
    char line[120];
    std::snprintf(line, sizeof line, "%.32s record %ld: cancelled by the caller", path,
                  static_cast<long>(record));
    if (GetCursorColumn() != 0) LocalWrite("\r\n");
    LocalWrite(line);
    LocalWrite("\r\n");
    WriteCallerLogWhole(line, 1);
}

void ShowMemoryReport(uint32_t size) {
    char number[16];
    NewLine();
    PrintLine("Memory requirements taken from core memory");
    PrintText("Core memory left: ");
    PrintLine(NumberToText(platform::NearFreeBytes()));
    PrintText("Far core memory left: ");
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(platform::FarFreeBytes()));
    PrintLine(number);
    PrintText("MEMORY REQUIRED: ");
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(size));
    PrintLine(number);
}

// What the program adds after a user-file failure (SetUserFileFailureNote).
void (*FailureNote)(const UserFileFailure& failure) = nullptr;

// A record lock that failed: which record, and whose; held by another
// node (a lock conflict), or refused by the file system for a reason of its
// own (a volume that lost its brick, a client cut off).
void NoteHeldRecord(const UserFileFailure& failure, bool conflict, const std::string& reason) {
    if (Console.OutputAborted) return;   // cancelled: NoteCancelledLock told it
    std::string record = "Record " + std::to_string(failure.lockRecord);
    if (failure.lockUser != nullptr && failure.lockUser[0] != '\0') record += std::string(" (") + failure.lockUser + ")";
    record += " of " + platform::ShownPath(failure.lockPath);
    const std::string line = conflict ? record + " stayed locked by another node."
                                      : record + " could not be locked: " + reason + ".";
    PrintLine(line.c_str());
    WriteCallerLogWhole(line.c_str());
}

void ShowFailure(const UserFileFailure& failure) {
    // The lock's failure as it stands, before the lines below do file work.
    const bool conflict = Files.LastFileError.code == platform::kDosLockViolation;
    const std::string reason = FileFailureReason();
    if (failure.lockPath != nullptr) NoteCancelledLock(failure.lockPath, failure.lockRecord);
    if (failure.memoryRequired != 0) ShowMemoryReport(failure.memoryRequired);
    char line[512];
    std::snprintf(line, sizeof line, "Error encountered: %s", failure.what);
    PrintLine(line);
    if (failure.failureLine) platform::NoteFailureLine(line);
    if (failure.lockPath != nullptr) NoteHeldRecord(failure, conflict, reason);
    if (FailureNote != nullptr) FailureNote(failure);
    EndProgram(failure.status);
}

void ShowProgress(CnamesProgress step) {
    switch (step) {
        case CnamesProgress::kCreating: PrintLine("Creating new CNAMES file..."); break;
        case CnamesProgress::kRecords: PrintText("*"); break;
        case CnamesProgress::kWritten: BackspaceErase(79); break;
        case CnamesProgress::kCreated: PrintLine("Created!"); break;
    }
}

void DeferStops(bool defer) { defer ? DeferStopRequests() : AllowStopRequests(); }

}  // namespace

// The values are read at each call, so changes to SystemConfig or Door made after the hooks were
// installed are seen.
BoardUserFiles BoardUserFilesOfConfig() {
    BoardUserFiles board;
    board.usersPath = SystemConfig.UsersPath;
    board.usersInfPath = SystemConfig.UsersInfPath;
    board.flagSetBytes = Door.FlagSetBytes;
    board.conferenceCount = SystemConfig.ConferenceCount;
    board.cnamesPath = SystemConfig.CnamesPath;
    board.cnamesPathSize = sizeof SystemConfig.CnamesPath;
    return board;
}

UserFileHooks ProgramUserFileHooks() { return {&ShowFailure, &BoardUserFilesOfConfig, &ShowProgress, &DeferStops}; }

void SetUserFileFailureNote(void (*note)(const UserFileFailure& failure)) { FailureNote = note; }

void InstallUserFileReports() { SetUserFileHooks(ProgramUserFileHooks()); }
