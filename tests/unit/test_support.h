#pragma once
// Shared helpers for in-process tests.
#include <string>

#include "console/console_state.h"
#include "console/session.h"
#include "platform/exit.h"
#include "platform/serial_line.h"
#include "serial/port.h"
#include "tests/fakes/scripted_line.h"

// Thrown by the terminate hook instead of ending the process.
struct ProgramEnded {
    int status;
};

inline void ThrowProgramEnded(int status) { throw ProgramEnded{status}; }

// Installs the throwing terminate hook for the life of the object.
struct CatchProgramEnd {
    CatchProgramEnd() {
        platform::ResetExitState();
        platform::SetTerminateHook(&ThrowProgramEnded);
    }
    ~CatchProgramEnd() {
        platform::ResetExitState();
        platform::SetTerminateHook(nullptr);
    }
};

// A remote caller on COM1 (IRQ 4 at 3F8h) at `speed` bit/s, carrier and
// port alike, with the port's settings otherwise at their start.
inline void SetRemoteCallOnCom1(int32_t speed) {
    Call.SessionKind = kSessionRemote;
    Console.CarrierLost = 0;
    Port.Number = 1;
    Port.Settings = {};
    Port.Settings.PortSpeed = speed;
    Port.Settings.CarrierSpeed = speed;
    Port.Settings.ComIrq = 4;
    Port.Settings.ComBase = 0x3F8;
}

// A remote caller at 38400 bit/s, 8 data bits and ANSI on the scripted
// line, its port opened: what OpenPort returned.
inline int OpenScriptedRemoteCall() {
    platform::UseScriptedLine(true);
    Call.SessionKind = kSessionRemote;
    Port.Number = 1;
    Call.PortSpeed = Call.CarrierSpeed = 38400;
    Call.DataBits = 8;
    Call.AnsiMode = 1;
    return OpenPort();
}

// Text of the video memory rows [first, last] with trailing blanks dropped,
// rows joined by '\n', blank rows at the end dropped (CP437 bytes as they are).
std::string ScreenText(int first = 0, int last = 24);
