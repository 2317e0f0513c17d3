#pragma once
// What the program tells the sysop beyond its messages, so that a failure
// can be acted on: where the board is, how far a copy got when a record
// stayed locked, and the command that finishes it.
#include <string>

struct UserFileFailure;

// One line on the screen and, whole however long, in the caller log.
void TellWhole(const char* line);
// The absolute folder that holds VELDARA.DAT, the BOARD-DIR of the tools.
std::string BoardFolder();
// The same, quoted for the shell: '/srv/bbs', a ' inside as '\''.
std::string QuotedBoardFolder();
// The command that runs the copy the Job record holds again in the
// board's folder: "cd '/srv/bbs' && transfix 3 7 /TPA".
std::string FinishingCommand();
// Installed while the copy changes records: after a user-file failure,
// which users the copy had done and the command that finishes it.
void NoteUnfinishedCopy(const UserFileFailure& failure);
// A file of the backups that could not be opened or made: its name and the
// message ("CNAMES.~@@: Can't open output file."), then where it is and the
// system's reason. An output refused for want of permission in the copy
// marker's folder is remembered for TellWhenOverrideCannotHelp.
void ShowCopyFailure(const char* name, const char* message, bool output);
// After the backups' failure: when a backup could not be made in the
// folder the copy marker goes in for want of permission, /O cannot help.
void TellWhenOverrideCannotHelp();
