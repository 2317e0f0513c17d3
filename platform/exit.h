#pragma once
// The program's own standard exit: a list of exit handlers run last
// registered first, then the process ends. A handler may ask for the exit
// again; that call runs the handlers still left and ends the process.
// The status the process ends with is the first non-zero status asked for,
// else the first failure recorded, else 0.

namespace platform {

using ExitHandler = void (*)();

// Handlers registered once run once. At most 32 handlers.
void RegisterExitHandler(ExitHandler handler);

// Run the remaining handlers and end the process.
[[noreturn]] void StandardExit(int status);

// A failure that has been reported but does not end the program here. When
// every exit is later asked for with 0, the process ends with the first
// status recorded here instead; a status asked for by an exit wins over it.
void RecordFailure(int status);

// The status that the process would end with now.
int PendingExitStatus();  // For tests.

// A run that fails with standard output not on a terminal also writes one
// line to standard error, "PROGRAM: LINE", so that a log file or cron shows
// why: the first line noted with NoteFailureLine, else the status. Only
// after ReportFailuresOnStandardError named the program.
void ReportFailuresOnStandardError(const char* program);
void NoteFailureLine(const char* line);

// Tests: instead of ending the process, StandardExit calls this hook after
// the handlers have run (it must not return; tests throw from it).
using TerminateHook = void (*)(int status);
void SetTerminateHook(TerminateHook hook);  // For tests.
// For tests. Forgets all handlers, the pending status and recorded failures.
void ResetExitState();

// True while StandardExit runs the exit handlers: the program is already
// on its way out.
bool ExitInProgress();

// Signals: SIGTERM, SIGHUP and SIGINT only set a flag that the program looks
// at in safe places (every wait is one); SIGPIPE and SIGXFSZ are ignored, so
// that a reader of standard output that went away and a file-size limit show
// as the failing writes they are; SIGTSTP/SIGCONT and SIGWINCH are handled by
// the terminal; fatal signals restore the terminal first.
void InstallSignalHandlers();
// 0, or the number of the signal that asked the program to stop and whose
// request has not been taken yet. Async-signal-safe.
int StopSignal();
// The request is being honoured: StopSignal() reads 0 again (the exit path
// prints, and every line is a safe point), StopRequested() stays true.
void TakeStopSignal();
// A stop signal has come: from then on nothing may wait for a reader, so
// output that cannot leave at once is dropped. Stays true to the end.
bool StopRequested();
// For tests. Forgets the request altogether (StopSignal and StopRequested).
void ClearStopSignal();
// SIGINT's stop request, made by the program itself (the sysop's Ctrl-C
// when no caller is online).
void RequestInterruptStop();
// A stop request for `signal`, as the handler makes it (for a signal that
// another thread of platform/ took in the handler's place).
void RequestStopSignal(int signal);
// "Stopped by signal 15 (SIGTERM)." into `text`: the line a stop ends with.
void FormatStopLine(int signal, char* text, unsigned long size);
// The end for a thread other than the program's own, while the program's
// thread is held in a call that does not return: the screen is finished and
// the terminal given back, `line` is written on standard output, the
// failure line on standard error as at every end, and the process ends with
// `status`. The exit
// handlers do not run (they would wait on the same file system); the copy's
// marker therefore stays, and the next run finishes the copy.
[[noreturn]] void EndAtOnce(int status, const char* line);
// The kind of a stop signal: a hang-up (SIGHUP) is the loss of a remote
// caller's line; the others are a request to stop.
bool IsHangUpSignal(int signal);
// "SIGTERM", "SIGHUP" or "SIGINT", nullptr for another number.
const char* StopSignalName(int signal);

}  // namespace platform
