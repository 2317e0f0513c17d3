#pragma once
// The program's flow and command line.
#include <cstdint>

#include "mover/job.h"

// The program: argc/argv as given to main.
int Main(int argc, char** argv);
int ParseCommandLine(int argc, char** argv, uint16_t* source, uint16_t* destination);
void CheckOverrideWord(const char* word);
// What MoverError reports; each kind has its own message block.
enum class MoverErrorKind {
    BackupFailed = 1,  // a file could not be backed up
    NoBackupName = 2,  // all ten backup names of a file are taken
    Usage = 3,         // the command line is not two conference numbers
    OutOfRange = 4,    // a conference number above the highest (first, second)
};
// Prints the kind's block and ends the program with status 1; first and
// second (the two conference numbers) are shown by OutOfRange only.
[[noreturn]] void MoverError(MoverErrorKind kind, uint16_t first, uint16_t second);
// A switch-like word that is no switch: a line naming it, then the usage
// block, status 1.
[[noreturn]] void RefuseSwitchWord(const char* word);
void ReturnToBoard();
