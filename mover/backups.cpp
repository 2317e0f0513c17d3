// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "mover/backups.h"

void MakeBackups() {}
int BackupFile(const char* path) { return 0; }
int CopyFile(const char* source, const char* target, int showLength) { return 0; }
void BackupName(const char* path, int digit, char* work80) {}
