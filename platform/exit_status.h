#pragma once
// The statuses the program and its tools end with, named once. A failure of
// the user files ends the run with the error's own number, 1 to 24
// (UserFileError, userdb/user_file_reports.h).

namespace platform {

constexpr int kExitDone = 0;
// A run that cannot go on and says why: a message block of the copy, a
// renumbering refused, a tool that cannot do its work.
constexpr int kExitFailed = 1;
constexpr int kExitUnanswered = 18;     // a call not answered in time
constexpr int kExitNoPlace = 25;        // a conference the user files have no room for
// A USERS.INF that does not fit: its header sizes, its length, its record
// count, or its flag area for USERS.SYS.
constexpr int kExitBadHeader = 26;
// A board file that is not a regular file, or two user files that are one.
constexpr int kExitWrongFile = 27;
constexpr int kExitBoardBusy = 28;      // another run holds the board
// A copy refused because the last one did not finish (or a marker that
// cannot be read), and a copy whose end could not be put on the disk.
constexpr int kExitUnfinishedCopy = 29;
constexpr int kExitCallEnded = 98;      // the call ended before the job was done
constexpr int kExitFatal = 99;          // a host file that cannot be used
constexpr int kExitNotStarted = 127;    // a child whose program could not be started
constexpr int kExitSignalBase = 128;    // plus the number of the signal that stopped the run

}  // namespace platform
