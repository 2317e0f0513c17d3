/*
 * Closes a run's log from the shared Job record and the given status. NoteRunEnd first reports a
 * lost carrier on the screen and in the caller log, then logs one summary line, so the carrier
 * note comes before the summary.
 */
#include "mover/run_note.h"

#include <cstdio>
#include <cstring>

#include "console/console_state.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/door.h"
#include "mover/job.h"
#include "mover/marker.h"

namespace {

// The carrier went before the job was done: where the copy stood.
void NoteLostCarrier() {
    char screen[100], log[100];
    // A negative Users means there is no user count yet, so no record number can be given.
    if (Job.Users < 0) {
        std::snprintf(screen, sizeof screen, "Carrier lost before the copy began: no record was copied.");
        std::snprintf(log, sizeof log, "Carrier lost before the copy began");
    } else {
        // The record in hand is the one after the last the counter showed.
        const long reached = Job.RecordsDone < Job.Users ? Job.RecordsDone + 1L : static_cast<long>(Job.Users);
        // With RecordsDone 41 and Users 200 this says record 42 of 200; at RecordsDone 200 it
        // stays at 200.
        std::snprintf(screen, sizeof screen, "Carrier lost at record %ld of %ld: the copy is not finished.", reached,
                      static_cast<long>(Job.Users));
        std::snprintf(log, sizeof log, "Carrier lost at record %ld of %ld: copy not finished", reached,
                      static_cast<long>(Job.Users));
    }
    FreshLine();
    PrintLine(screen);
    WriteCallerLog(log, 0);
}

}  // namespace

void NoteRunEnd(int status) {
    if (status == platform::kExitCallEnded && Console.CarrierLost) NoteLostCarrier();
    char line[120] = "TRANSFIX";
    if (Job.ConferencesGiven) {
        CopyMarker copy;
        copy.source = Job.Source;
        copy.destination = Job.Destination;
        copy.backups = Job.BackupEnabled != 0;
        copy.tpa = Job.TpaEnabled == 1;
        CopyCommand(copy, line, sizeof line);
    }
    // The parts after the command, each after ": " or ", ".
    char parts[3][32] = {};
    int count = 0;
    // A negative Users or BackupSet is left out; the status always goes in, so parts holds one to
    // three entries.
    if (Job.Users >= 0) std::snprintf(parts[count++], sizeof parts[0], "%ld users", static_cast<long>(Job.Users));
    if (Job.BackupSet >= 0) std::snprintf(parts[count++], sizeof parts[0], "backup set %d", Job.BackupSet);
    std::snprintf(parts[count++], sizeof parts[0], "status %d", status);
    for (int i = 0; i < count; ++i) {
        const size_t used = std::strlen(line);
        // Bounded by the space left, so a long line is cut, not overrun: ": 200 users, backup set
        // 3, status 0".
        std::snprintf(line + used, sizeof line - used, "%s%s", i == 0 ? ": " : ", ", parts[i]);
    }
    WriteCallerLog(line, 0);
}
