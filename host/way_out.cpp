// The way out of the program (docs/architecture.md, "The way out"), at the
// bottom of host/ since every host file may end the run: EndProgram and
// FatalExit, the door's exit handler and the host's close, the end of a
// call, the stop requests and their deferral.
#include "host/way_out.h"

#include <cstring>

#include "console/local_screen.h"
#include "console/output.h"
#include "console/session.h"
#include "platform/exit.h"
#include "platform/exit_status.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

DoorRecord Door;

namespace {

constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h";

// The program's last words, said before the host closes (SetFarewell).
void (*Farewell)() = nullptr;
// The program's note of the run's end (SetRunEndNote).
void (*RunEndNote)(int status) = nullptr;

void TakeRunEndNote(int status) {
    if (void (*note)(int) = RunEndNote) {
        RunEndNote = nullptr;
        note(status);
    }
}

// Closes the host's resources: the caller's terminal put back, the port,
// the caller log and the prompt file closed, the memory freed. Once.
void CloseHost() {
    if (Door.ShuttingDown) return;
    Door.ShuttingDown = 1;
    Console.StopCallChecks();
    // The caller's terminal is left as it was found: the attributes reset
    // and the cursor shown, as the last bytes of the session.
    if (Call.SessionKind == kSessionRemote && Call.AnsiMode && !Console.CarrierLost) RemoteSend(kTerminalReset);
    ClosePort(Door.HangUpOnExit);
    CloseCallerLog();
    ClosePromptFile();
    DropSavedScreens();
    FreeAllTracked();
    FreeAllBuffers();
    // Ctrl-Break checking has no Linux counterpart: the terminal is in raw
    // mode and the signal handlers decide what Ctrl-C does, so there is no
    // saved state to put back here.
}

}  // namespace

void EndOfDoor() {
    TakeRunEndNote(platform::PendingExitStatus());
    if (void (*farewell)() = Farewell) {
        Farewell = nullptr;
        farewell();
    }
    CloseHost();
}

namespace {

// The host closed at once, then the way out with `status`. Returns at once
// when a shutdown is already under way.
void ShutdownWith(int status) {
    if (Door.ShuttingDown) return;
    TakeRunEndNote(status);
    CloseHost();
    EndProgram(status);
}

}  // namespace

void SetFarewell(void (*farewell)()) { Farewell = farewell; }

void SetRunEndNote(void (*note)(int status)) { RunEndNote = note; }

void EndProgram(int status) { platform::StandardExit(status); }

void CloseCallerLog() {
    if (Door.CallerLogHandle != 0) CheckedClose(Door.CallerLogHandle);
    Door.CallerLogHandle = 0;
}

void ClosePromptFile() {
    if (Door.PromptHandle != 0) CheckedClose(Door.PromptHandle);
    Door.PromptHandle = 0;
}

void Shutdown() { ShutdownWith(platform::kExitDone); }

void EndCall(int reason) {
    if (Door.ShuttingDown) return;
    Door.HangUpOnExit = (reason == 2) ? 1 : 0;
    // A call that ends before the job is done is a failure of the job.
    ShutdownWith(Door.JobFinished ? platform::kExitDone : platform::kExitCallEnded);
}

void FatalExit(const char* message) {
    Tone(1000, 30);
    ClearWholeScreen();
    // A message longer than a row (one that names a path and a reason)
    // goes on over the rows below it.
    int row = 0;
    const size_t length = std::strlen(message);
    for (size_t at = 0; at < length && row < 3; at += platform::kScreenColumns, ++row) {
        char piece[platform::kScreenColumns + 1];
        BoundedCopy(piece, message + at, sizeof piece);
        WriteAt(0, row, piece, 0x0F);
    }
    if (row == 0) row = 1;
    WriteAt(0, row, "Exiting to DOS!", 0x0F);
    platform::NoteFailureLine(message);
    SetHardwareCursor(0, row + 2);
    // The pause lets the sysop read the message; without a terminal (a
    // transcript) nobody is watching, so the run does not wait.
    if (platform::ScreenIsTerminal()) Delay(300);
    EndProgram(platform::kExitFatal);
}

void ClosePrinter() {
    if (Call.PrinterHandle > 0) CheckedClose(Call.PrinterHandle);
    Call.PrinterHandle = 0;
}

void DeferStopRequests() { ++Door.StopDeferralDepth; }

void AllowStopRequests() {
    if (Door.StopDeferralDepth > 0) --Door.StopDeferralDepth;
}

void CheckStopRequest() {
    int signal = platform::StopSignal();
    if (signal == 0 || Door.ShuttingDown || Door.StopDeferralDepth > 0 || platform::ExitInProgress()) return;
    // Taken first: the exit handlers print lines, and every line comes
    // back here. The request itself stays known, so that nothing on the way
    // out waits for a caller who does not read.
    platform::TakeStopSignal();
    if (Call.SessionKind == kSessionRemote && platform::IsHangUpSignal(signal)) {
        Console.MarkCarrierLost();
        EndCall(2);
        return;
    }
    char text[64];
    platform::FormatStopLine(signal, text, sizeof text);
    NewLine();
    PrintLine(text);
    EndProgram(platform::kExitSignalBase + signal);
}
