#pragma once
// The program's side of the user-file hooks (userdb/user_file_reports.h):
// the board's values from VELDARA.DAT and USERS.SYS, the failure shown as
// the "Error encountered" line that ends the run, and the progress of the
// conference name export on the screen. InstallSystemReports installs them.
#include "userdb/user_file_reports.h"

void InstallUserFileReports();
// What the program adds after a user-file failure's lines (null: nothing),
// such as how far its copy got and the command that finishes it.
void SetUserFileFailureNote(void (*note)(const UserFileFailure& failure));
// The hooks InstallUserFileReports installs, for a tool that replaces one.
UserFileHooks ProgramUserFileHooks();

// The board's user files and conference names as the board's files give
// them (SystemConfig, Door.FlagSetBytes); the tools install it too.
BoardUserFiles BoardUserFilesOfConfig();
