// The session's values and the door's operations as the console reaches them.
#include "console/session.h"

#include <cstring>

SystemConfigRecord SystemConfig = {};
uint8_t LocalDisplayOn = 0;
uint8_t PrinterOn = 0;
uint8_t PageBell = 0;
uint8_t ErrorCorrecting = 0;
uint8_t GraphicsMode = 0;
uint8_t DataBits = 0;
uint8_t AnsiMode = 0;
int32_t PortSpeed = 0;
int32_t CarrierSpeed = 0;
int32_t EffectiveSpeed = 0;
uint8_t SessionKind = kSessionNone;
int32_t UserRecordNumber = 0;
uint16_t LogonMinutes = 0;
char LogonTime[9] = {};
char LogonDate[9] = {};
uint16_t LogonDay = 0;
char Language[5] = {};
uint16_t NodeSecurityLevel = 0;
uint16_t TimeCreditMinutes = 0;
uint16_t TimeAddedMinutes = 0;
uint8_t NodeEventFlag = 0;
uint8_t ScreenBlanked = 0;
DoorUserRecordData DoorUserRecord = {};
char LastDateOnText[9] = {};
uint16_t CurrentSecurityLevel = 0;
char CallerFirstName[26] = {};
char CallerName[26] = {};
char ProgramTitle[21] = {};
int16_t PrinterHandle = 0;
char OpText[80] = {};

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
