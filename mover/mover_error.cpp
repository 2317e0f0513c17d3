// The program's refusals of a command line and its backups' failures: a
// block of lines each, then the way out with status 1.
#include "mover/mover_error.h"

#include "console/output.h"
#include "console/session.h"
#include "host/way_out.h"
#include "mover/job.h"
#include "mover/sysop_notes.h"
#include "platform/exit.h"
#include "platform/exit_status.h"
#include "system/values.h"

// Callers such as ParseCommandLine go straight on after this call with no check of their own, so
// each case has to break out to the EndProgram at the bottom; a return from here would let a
// refused run reach the copy.
void MoverError(MoverErrorKind kind, uint16_t first, uint16_t second) {
    NewLine();
    switch (kind) {
    case MoverErrorKind::BackupFailed:
        platform::NoteFailureLine("Error encountered backing up files!!!");
        PrintLine("Error encountered backing up files!!!");
        NewLine();
        // The switch is spelled to suit the run: a renumbering is told of --no-backups, a copy of
        // /O, the word CheckOverrideWord knows.
        PrintLine(Job.Renumbering ? "You will not be permitted to continue UNLESS you use the --no-backups "
                                  : "You will not be permitted to continue UNLESS you use the /O ");
        PrintLine("option.  Use this switch with caution; This is a beta release!!");
        TellWhenOverrideCannotHelp();
        break;
    case MoverErrorKind::NoBackupName:
        platform::NoteFailureLine("Error encountered creating backup filename!!!");
        PrintLine("Error encountered creating backup filename!!!");
        NewLine();
        PrintLine("This utility will use extensions 0 -> 9 for the extension (ten backups).");
        PrintLine("If you wish to continue you will have to delete *any* backup.");
        break;
    // RefuseSwitchWord comes here after printing and noting its own line, so the refused word
    // stands above this block.
    case MoverErrorKind::Usage:
        platform::NoteFailureLine("Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]");
        NewLine();
        PrintLine("Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]");
        NewLine();
        PrintLine("       /O .....  Override backup (no file backups)");
        PrintLine("       /TPA ...  Move TPA conference data");
        NewLine();
        break;
    // ParseCommandLine comes here when either number is above HighestConference, so both are shown
    // and neither is singled out.
    case MoverErrorKind::OutOfRange:
        NewLine();
        PrintLine("Out Of Range Error...");
        platform::NoteFailureLine("Out Of Range Error...");
        PrintText("You want to move conference ");
        PrintText(NumberToText(static_cast<int16_t>(first)));
        PrintText(" to conference ");
        PrintLine(NumberToText(static_cast<int16_t>(second)));
        NewLine();
        PrintText("There are only ");
        // One less than the count is shown: a ConferenceCount of 11 prints 10.
        PrintText(NumberToText(static_cast<uint16_t>(SystemConfig.ConferenceCount - 1)));
        PrintLine(" conferences.");
        NewLine();
        break;
    // A kind without a case prints only the blank line, yet still ends the run as failed.
    default:
        break;
    }
    EndProgram(platform::kExitFailed);
}
