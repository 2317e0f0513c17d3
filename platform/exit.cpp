// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/exit.h"

namespace platform {
void RegisterExitHandler(ExitHandler handler) {}
[[noreturn]] void StandardExit(int status) { for (;;) {} }
int PendingExitStatus() { return 0; }
void SetTerminateHook(TerminateHook hook) {}
void ResetExitState() {}
void InstallSignalHandlers() {}
int StopSignal() { return 0; }
void ClearStopSignal() {}
}  // namespace platform
