// The session's values and the door's operations as the console reaches them.
#include "console/session.h"

#include <cstring>

// Keeps the two global records and forwards each session operation to a function pointer installed
// through SetSessionHooks; an operation whose pointer is still null returns without effect.
SystemConfigRecord SystemConfig = {};
CallRecord Call;

namespace {
SessionHooks hooks = {};
}  // namespace

void SetSessionHooks(const SessionHooks& installed) { hooks = installed; }

namespace session {

void CheckStopRequest() {
    if (hooks.checkStopRequest != nullptr) hooks.checkStopRequest();
}

void EndCall(int reason) {
    if (hooks.endCall != nullptr) hooks.endCall(reason);
}

void WriteNodeFile() {
    if (hooks.writeNodeFile != nullptr) hooks.writeNodeFile();
}

void ReadPrompt(int number, char* buffer81) {
    // Cleared before the hook is tested, so the text is empty even with no hook; the buffer must
    // hold 81 bytes.
    std::memset(buffer81, 0, 81);
    if (hooks.readPrompt != nullptr) hooks.readPrompt(number, buffer81);
}

void ShowPrompt(int number, int options) {
    if (hooks.showPrompt != nullptr) hooks.showPrompt(number, options);
}

void SysopShell() {
    if (hooks.sysopShell != nullptr) hooks.sysopShell();
}

}  // namespace session
