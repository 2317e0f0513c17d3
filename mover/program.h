#pragma once
// The program's flow and command line.
#include <cstdint>

#include "mover/job.h"
#include "mover/mover_error.h"

// The program: argc/argv as given to main.
int Main(int argc, char** argv);
int ParseCommandLine(int argc, char** argv, uint16_t* source, uint16_t* destination);
void CheckOverrideWord(const char* word);
// A switch-like word that is no switch: a line naming it, then the usage
// block, status 1.
[[noreturn]] void RefuseSwitchWord(const char* word);
void ReturnToBoard();
