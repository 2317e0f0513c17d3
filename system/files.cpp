// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "system/files.h"

FileErrorRecord LastFileError = {};
char HandleNames[21][66] = {};
int16_t LastHandle = {};
uint8_t CriticalErrorCode = {};
uint8_t CriticalErrorAction = {};
int DosOpen(const char* path, int mode) { return 0; }
int DosCreate(const char* path, int mode, int attributes) { return 0; }
int DosDuplicate(int handle) { return 0; }
int32_t DosRead(int handle, void* buffer, uint16_t count) { return 0; }
int32_t DosWrite(int handle, const void* buffer, uint16_t count) { return 0; }
int32_t CheckedSeek(int handle, int32_t offset, int origin) { return 0; }
void CheckedClose(int handle) {}
int CheckedUnlock(int handle, uint32_t offset, uint32_t length) { return 0; }
int DosCommit(int handle) { return 0; }
uint8_t ProbeFile(const char* path) { return 0; }
int DeleteFile(const char* path) { return 0; }
int32_t FileSize(int handle) { return 0; }
int CheckedOpen(const char* path, int mode) { return 0; }
int CheckedCreate(const char* path, int mode, int attributes) { return 0; }
int32_t CheckedRead(int handle, void* buffer, uint16_t count) { return 0; }
int CheckedWrite(int handle, const void* buffer, uint16_t count) { return 0; }
int CheckedLock(int handle, uint32_t offset, uint32_t length) { return 0; }
int RetryFileOperation(int attempt, const char* path, const char* operation) { return 0; }
void InstallErrorHandlers() {}
void RestoreErrorHandlers() {}
void ReinstallErrorHandlers() {}
