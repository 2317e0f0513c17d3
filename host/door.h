#pragma once
// Start-up and shutdown of the door library.
#include <cstdint>

#include "host/door_state.h"
#include "platform/exit_status.h"

// DoorStart's flags.
constexpr uint16_t kDoorCheckInactivity = 0x01;  // end the call after the keyboard time-out
constexpr uint16_t kDoorCheckTimeLimit = 0x02;   // end the call when the caller's time is up
constexpr uint16_t kDoorReadUser = 0x04;         // read the caller's record from USERS.SYS
constexpr uint16_t kDoorStatusLines = 0x08;      // the sysop's status lines on the two bottom rows

// Gives the console the door's operations it calls (console/session.h).
// Start-up installs them; the tools and the tests install the same ones.
void InstallSessionHooks();

// The call forgotten (the whole Call record), with the sysop's flag letter
// and the program's time limit; DoorStart starts from it.
void ClearCallState();

// The one way out of the program (docs/architecture.md, "The way out"):
// every end, success or failure, asks for it with its status. The exit
// handlers run, last registered first; the last is the door's own, which
// DoorStart registers: the program's farewell (SetFarewell), then the host
// closed (the caller's terminal, the port, the caller log, the prompt file,
// the memory). Then the process ends with the status.
[[noreturn]] void EndProgram(int status);
// What the program says last, on the way out before the host closes.
void SetFarewell(void (*farewell)());
// The program's note of how its run ends, with the status: made once, while
// the caller log is still open, before the farewell; also when the host
// closes first (a call that ends, its carrier gone).
void SetRunEndNote(void (*note)(int status));

int DoorStart(const char* title, uint16_t timeLimit, uint16_t keyboardTimeout, uint16_t flags);
void DoorExit(int writeBack);
void Shutdown();
void EndCall(int reason);
[[noreturn]] void FatalExit(const char* message);
void AddTrailingBackslash(char* path, int max);
void ClosePrinter();
// A safe point: when SIGTERM, SIGHUP or SIGINT asked the program to stop,
// end through the normal exit path with a message and status 128 + signal
// (in a remote session SIGHUP counts as loss of carrier). Called from the
// per-line call check, from every wait and between records of the copy.
// Does nothing while stop requests are deferred, and once the exit handlers
// run (the program is ending already).
void CheckStopRequest();

// A stretch in which a stop request must wait, so that no record is cut in
// half: from the read of a record to the end of its write. Stretches nest;
// the request is honoured at the first safe point after the outermost one.
void DeferStopRequests();
void AllowStopRequests();

// Defers stop requests for the life of the object.
struct StopDeferral {
    StopDeferral() { DeferStopRequests(); }
    ~StopDeferral() { AllowStopRequests(); }
    StopDeferral(const StopDeferral&) = delete;
    StopDeferral& operator=(const StopDeferral&) = delete;
};
