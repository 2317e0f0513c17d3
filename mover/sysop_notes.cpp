/*
 * Turns failures into lines the sysop can act on, using the shared Job record. A stopped copy
 * yields the range of users done and a shell command built from the board's folder and Job's
 * conferences. A failed backup file is shown with its reason and may set Job.MarkerFolderRefused,
 * which TellWhenOverrideCannotHelp reads, so that call must come after ShowCopyFailure.
 */
#include "mover/sysop_notes.h"

#include <cstdio>

#include "console/output.h"
#include "host/caller_log.h"
#include "host/door.h"
#include "mover/job.h"
#include "mover/marker_path.h"
#include "platform/files.h"
#include "system/files.h"
#include "userdb/user_file_reports.h"

void TellWhole(const char* line) {
    PrintLine(line);
    WriteCallerLogWhole(line);
}

std::string BoardFolder() {
    std::string folder = platform::FolderHolding(Door.ConfigFilePath != nullptr ? Door.ConfigFilePath : "VELDARA.DAT");
    // An empty result falls back to the current directory, so the cd command still has a folder to
    // name.
    if (folder.empty()) folder = platform::ShownPath(".");
    return folder;
}

std::string QuotedBoardFolder() {
    std::string quoted = "'";
    // A quote can't be escaped inside single quotes, so the string is closed, \' added and the
    // string reopened: it's becomes 'it'\''s'.
    for (char c : BoardFolder()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string FinishingCommand() {
    char command[40];
    std::snprintf(command, sizeof command, "transfix %u %u%s", static_cast<unsigned>(Job.Source),
                  static_cast<unsigned>(Job.Destination), Job.TpaEnabled == 1 ? " /TPA" : "");
    // With && the copy runs only if the cd succeeded.
    return "cd " + QuotedBoardFolder() + " && " + command;
}

void NoteUnfinishedCopy(const UserFileFailure& failure) {
    if (!Job.CopyUnderWay) return;
    // The copy goes through the records in order, each whole: those before
    // the one it stopped at are done.
    const long at = failure.lockRecord > 0 ? failure.lockRecord : Job.RecordsDone + 1;
    const long count = Job.Users;
    // Nothing is told when no record is left to name: RecordsDone 10 of 10 gives at 11. With 4 of
    // 10 done, at is 5: users 1-4 copied, 5-10 not.
    if (at < 1 || at > count) return;
    char line[200];
    if (at == 1)
        std::snprintf(line, sizeof line, "No user copied yet, users 1-%ld not: the copy is not finished.", count);
    else if (at == count)
        std::snprintf(line, sizeof line, "Users 1-%ld copied, %ld not: the copy is not finished.", at - 1, at);
    else
        std::snprintf(line, sizeof line, "Users 1-%ld copied, %ld-%ld not: the copy is not finished.", at - 1, at,
                      count);
    TellWhole(line);
    std::snprintf(line, sizeof line, "To finish it: %s", FinishingCommand().c_str());
    TellWhole(line);
}

void ShowCopyFailure(const char* name, const char* message, bool output) {
    // Read before the calls below, so the test further down uses the error as it stood on entry.
    const uint16_t code = Files.LastFileError.code;
    char line[400];
    std::snprintf(line, sizeof line, "%s%s (%s: %s)", name, message, platform::ShownPath(name).c_str(),
                  FileFailureReason());
    NewLine();
    PrintLine(line);
    // "Access denied", "Write protect fault" (or the critical error before
    // its mapping): the folder takes no new file.
    char marker[80];
    CopyMarkerPath(marker);
    const bool refused = code == platform::kDosAccessDenied || code == platform::kDosWriteProtect ||
                         code == platform::kDosFailOnCritical;
    // The flag is only ever set here, so a later failure of another kind doesn't clear it.
    if (output && refused &&
        platform::FolderHolding(name) == platform::FolderHolding(marker))
        Job.MarkerFolderRefused = true;
}

void TellWhenOverrideCannotHelp() {
    if (!Job.MarkerFolderRefused) return;
    char path[80];
    CopyMarkerPath(path);
    char line[200];
    std::snprintf(line, sizeof line, "/O cannot help either: %s cannot be written in %s.", kCopyMarkerName,
                  platform::FolderHolding(path).c_str());
    TellWhole(line);
}
