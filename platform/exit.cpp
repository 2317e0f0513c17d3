// The program's standard exit and the stop signals.
//
// Handlers run last registered first. Each is taken off the list before it
// runs, so a handler that asks for the exit again only runs the handlers
// still left; that nested call ends the process itself and never returns to
// the handler. The C library's exit is never called: the screen is finished,
// standard output flushed and the process ends with _exit.
#include "platform/exit.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/exit_status.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int kMaxExitHandlers = 32;

// The way out: the handlers still to run, the status asked for, and what
// the failure line on standard error says.
struct Exit {
    ExitHandler handlers[kMaxExitHandlers] = {};
    int handlerCount = 0;
    int pendingStatus = 0;
    int recordedFailure = 0;
    bool exiting = false;
    TerminateHook terminateHook = nullptr;
    const char* failureProgram = nullptr;
    std::string failureLine;
};
Exit wayOut;

// The stop request, set by the signal handler: plain data only.
struct Stop {
    volatile std::sig_atomic_t signal = 0;
    volatile std::sig_atomic_t requested = 0;
};
Stop stop;

// The failure line on standard error, when standard output is no terminal.
void WriteFailureLine(int status) {
    if (wayOut.failureProgram == nullptr || status == 0 || isatty(STDOUT_FILENO)) return;
    std::string line = wayOut.failureLine;
    if (line.empty()) {
        const char* name = status > 128 ? StopSignalName(status - 128) : nullptr;
        line = name != nullptr ? std::string("stopped by ") + name : "ended with status " + std::to_string(status);
    }
    std::fprintf(stderr, "%s: %s\n", wayOut.failureProgram, line.c_str());
    std::fflush(stderr);
}

void OnStopSignal(int signalNumber) {
    stop.requested = 1;
    // Only the first request is kept; the program ends at its next safe point.
    if (stop.signal == 0) stop.signal = signalNumber;
}

}  // namespace

void RegisterExitHandler(ExitHandler handler) {
    if (handler == nullptr || wayOut.handlerCount >= kMaxExitHandlers) return;
    wayOut.handlers[wayOut.handlerCount++] = handler;
}

void RecordFailure(int status) {
    if (wayOut.recordedFailure == 0) wayOut.recordedFailure = status;
}

[[noreturn]] void StandardExit(int status) {
    if (wayOut.pendingStatus == 0) wayOut.pendingStatus = status;
    wayOut.exiting = true;
    while (wayOut.handlerCount > 0) {
        ExitHandler handler = wayOut.handlers[--wayOut.handlerCount];
        handler();
    }
    // An end asked for with 0 after a reported failure is not a success.
    if (wayOut.pendingStatus == 0) wayOut.pendingStatus = wayOut.recordedFailure;
    if (wayOut.terminateHook != nullptr) wayOut.terminateHook(wayOut.pendingStatus);
    FinishScreen();
    std::fflush(stdout);
    WriteFailureLine(wayOut.pendingStatus);
    // The process status keeps only 8 bits; a failure must not read as 0.
    int code = wayOut.pendingStatus & 0xFF;
    if (wayOut.pendingStatus != 0 && code == 0) code = kExitFailed;
    _exit(code);
}

int PendingExitStatus() { return wayOut.pendingStatus != 0 ? wayOut.pendingStatus : wayOut.recordedFailure; }

bool ExitInProgress() { return wayOut.exiting; }

void SetTerminateHook(TerminateHook hook) { wayOut.terminateHook = hook; }

void ReportFailuresOnStandardError(const char* program) { wayOut.failureProgram = program; }

void NoteFailureLine(const char* line) {
    if (wayOut.failureLine.empty() && line != nullptr) wayOut.failureLine = line;
}

void ResetExitState() {
    wayOut.failureLine.clear();
    wayOut.handlerCount = 0;
    wayOut.pendingStatus = 0;
    wayOut.recordedFailure = 0;
    wayOut.exiting = false;
}

void InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted file calls; poll() still returns early, so a wait
    // notices the request within the tick.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // A closed pipe on standard output fails the write with EPIPE and a
    // file-size limit makes it short; neither may kill the job half done.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal() { return stop.signal; }

void TakeStopSignal() { stop.signal = 0; }

bool StopRequested() { return stop.requested != 0; }

void ClearStopSignal() {
    stop.signal = 0;
    stop.requested = 0;
}

void RequestInterruptStop() { OnStopSignal(SIGINT); }

void RequestStopSignal(int signal) { OnStopSignal(signal); }

void FormatStopLine(int signal, char* text, unsigned long size) {
    const char* name = StopSignalName(signal);
    if (name != nullptr) {
        std::snprintf(text, size, "Stopped by signal %d (%s).", signal, name);
    } else {
        std::snprintf(text, size, "Stopped by signal %d.", signal);
    }
}

[[noreturn]] void EndAtOnce(int status, const char* line) {
    wayOut.exiting = true;
    if (wayOut.pendingStatus == 0) wayOut.pendingStatus = status;
    FinishScreen();
    std::fflush(stdout);
    const std::string text = std::string(line) + "\n";
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
    WriteFailureLine(wayOut.pendingStatus);
    int code = wayOut.pendingStatus & 0xFF;
    if (wayOut.pendingStatus != 0 && code == 0) code = kExitFailed;
    _exit(code);
}

bool IsHangUpSignal(int signal) { return signal == SIGHUP; }

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        default: return nullptr;
    }
}

}  // namespace platform
