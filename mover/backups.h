#pragma once
// Numbered backups of the four board files and the plain file copy.
void MakeBackups();
int BackupFile(const char* path);
int CopyFile(const char* source, const char* target, int showLength);
// The backup name for digit d: the character after the first dot of the
// file's own name is replaced (a name without a dot gets ".d").
void BackupName(const char* path, int digit, char* work80);
