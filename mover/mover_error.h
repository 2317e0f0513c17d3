#pragma once
// MoverError, in a file of its own below the backups and the command line,
// which end the run through it.
#include <cstdint>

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
