#pragma once
// The program's flow and command line.
#include <cstdint>

#include "mover/job.h"

// The program: argc/argv as given to main.
int Main(int argc, char** argv);
int ParseCommandLine(int argc, char** argv, uint16_t* source, uint16_t* destination);
void CheckOverrideWord(const char* word);
[[noreturn]] void MoverError(int kind, uint16_t first, uint16_t second);
void ReturnToBoard();
