// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/files.h"

namespace platform {
SysCalls Sys = {};
void ResetSysCalls() {}
DosError DosErrorFromErrno(int err, bool directoryMissing) { return {}; }
bool TranslatePath(const char* dosPath, std::string* linuxPath, DosError* error) { return false; }
int FileOpen(const char* dosPath, int mode, DosError* error) { return 0; }
int FileCreate(const char* dosPath, int mode, int attributes, DosError* error) { return 0; }
int FileClose(int handle, DosError* error) { return 0; }
int FileDuplicate(int handle, DosError* error) { return 0; }
int32_t FileRead(int handle, void* buffer, uint32_t count, DosError* error) { return 0; }
int32_t FileWrite(int handle, const void* buffer, uint32_t count, DosError* error) { return 0; }
int64_t FileSeek(int handle, int64_t offset, int origin, DosError* error) { return 0; }
int FileLock(int handle, uint32_t offset, uint32_t length, DosError* error) { return 0; }
int FileUnlock(int handle, uint32_t offset, uint32_t length, DosError* error) { return 0; }
int FileCommit(int handle, DosError* error) { return 0; }
int64_t FileLength(int handle, DosError* error) { return 0; }
int ProbePath(const char* dosPath) { return 0; }
int DeletePath(const char* dosPath, DosError* error) { return 0; }
int HandleDescriptor(int handle) { return 0; }
void CloseAllHandles() {}
}  // namespace platform
