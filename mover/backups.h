#pragma once
// Numbered backups of the four board files, the plain file copy, and the
// hold on the board that keeps a second run out.
#include "platform/exit_status.h"

class ConferenceMover;

// The character in the digit's place of a backup's temporary name.
constexpr char kTempMark = '~';

// The number of the backup set the run made: the digit that USERS and
// USERS.INF both got, or -1 when they got different ones. Each file takes
// the first free number from `from` on; `taken` (when given) receives the
// four digits, in the order the files are backed up.
int MakeBackups(int from = 0, int* taken = nullptr);
// The first number from 0 whose backup names are free for all four files
// (CNAMES.@@@, USERS.INF, CNAMES, USERS), so that one set holds them all;
// 10 when there is none.
int FirstFreeBackupSet(const ConferenceMover& userFiles);
// *digitTaken (when given) receives the digit of the backup's name, the
// first free one from `from` on.
int BackupFile(const char* path, int* digitTaken = nullptr, int from = 0);
int CopyFile(const char* source, const char* target, int showLength);
// The backup name for digit d: the character after the first dot of the
// file's own name is replaced (a name without a dot gets ".d").
void BackupName(const char* path, int digit, char* work80);
// The temporary name a backup is written under until it is complete: the
// backup name with kTempMark in the digit's place (USERS.~, USERS.~NF), so
// that it never looks like a numbered backup.
void BackupTempName(const char* path, char* work80);
// Holds the board for this run (a second run ends with kExitBoardBusy and a
// message), then removes the temporary copies a killed run left.
void ClaimBoard(ConferenceMover& userFiles);
void RemoveLeftoverCopies(ConferenceMover& userFiles);
