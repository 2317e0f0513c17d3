// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "mover/program.h"

int16_t BackupEnabled = {};
int Main(int argc, char** argv) { return 0; }
int ParseCommandLine(int argc, char** argv, uint16_t* source, uint16_t* destination) { return 0; }
void CheckOverrideWord(const char* word) {}
[[noreturn]] void MoverError(int kind, uint16_t first, uint16_t second) { for (;;) {} }
void ReturnToBoard() {}
