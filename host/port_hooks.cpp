// The serial port's hooks: the session and the board's port values from the
// node file and VELDARA.DAT, the console's timers and waits, the end of a
// call whose carrier is gone, and "FLOW TIMEOUT" in the caller log.
#include "host/port_hooks.h"

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/way_out.h"
#include "host/node.h"
#include "platform/terminal.h"
#include "serial/port.h"

namespace {

bool RemoteCaller() { return Call.SessionKind == kSessionRemote; }
bool CarrierIsLost() { return Console.CarrierLost != 0; }

void CarrierGone() {
    Console.MarkCarrierLost();
    EndCall(2);
}

// A key the sysop typed while the port waits goes back into the type-ahead,
// so that the wait neither loses it nor acts on it.
void PassLocalKey() {
    if (!platform::KeyWaiting()) return;
    int key = platform::ReadKey();
    if (key != 0) PushBackKey(key);
}

void LogNote(const char* text) { WriteCallerLog(text, 1); }

void ReadSettings(PortSettingsRecord& s) {
    s.PortSpeed = Call.PortSpeed;
    s.CarrierSpeed = Call.CarrierSpeed;
    s.DataBits = Call.DataBits;
    s.ComIrq = SystemConfig.ComIrq;
    s.ComBase = SystemConfig.ComBase;
    s.DisableCtsRts = SystemConfig.DisableCtsRts;
    s.ShareIrq = SystemConfig.ShareIrq;
    s.HangupDelay = SystemConfig.HangupDelay;
}

}  // namespace

void InstallPortHooks() {
    PortHooks h;
    h.remoteCaller = &RemoteCaller;
    h.carrierLost = &CarrierIsLost;
    h.carrierGone = &CarrierGone;
    h.startTimer = &StartTimer;
    h.timeLeft = &TimeLeft;
    h.waitTicks = &WaitTicks;
    h.idle = &Idle;
    h.passLocalKey = &PassLocalKey;
    h.logNote = &LogNote;
    h.readSettings = &ReadSettings;
    SetPortHooks(h);
}
