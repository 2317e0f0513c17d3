#pragma once
// The way out of the program, at the bottom of host/: every end, success or
// failure, the door's exit handler, the end of a call and the stop requests.
#include <cstdint>

#include "host/door_state.h"

// Exit statuses beyond the ones the messages ask for.
constexpr int kExitFatal = 99;
constexpr int kExitCallEnded = 98;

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
// The exit handler that DoorStart registers first, so that it runs last:
// the run's note, the program's farewell, then the host closed.
void EndOfDoor();

void Shutdown();
void EndCall(int reason);
[[noreturn]] void FatalExit(const char* message);
void ClosePrinter();
// The board files the door holds open (Door.CallerLogHandle,
// Door.PromptHandle), closed; the host's close closes both.
void CloseCallerLog();
void ClosePromptFile();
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
