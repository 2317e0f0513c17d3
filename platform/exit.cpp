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

#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int kMaxExitHandlers = 32;

ExitHandler handlers[kMaxExitHandlers];
int handlerCount = 0;
int pendingStatus = 0;
int recordedFailure = 0;
TerminateHook terminateHook = nullptr;
bool exiting = false;

volatile std::sig_atomic_t stopSignal = 0;

const char* failureProgram = nullptr;
std::string failureLine;

// The failure line on standard error, when standard output is no terminal.
void WriteFailureLine(int status) {
    if (failureProgram == nullptr || status == 0 || isatty(STDOUT_FILENO)) return;
    std::string line = failureLine;
    if (line.empty()) {
        const char* name = status > 128 ? StopSignalName(status - 128) : nullptr;
        line = name != nullptr ? std::string("stopped by ") + name : "ended with status " + std::to_string(status);
    }
    std::fprintf(stderr, "%s: %s\n", failureProgram, line.c_str());
    std::fflush(stderr);
}

void OnStopSignal(int signalNumber) {
    // Only the first request is kept; the program ends at its next safe point.
    if (stopSignal == 0) stopSignal = signalNumber;
}

}  // namespace

void RegisterExitHandler(ExitHandler handler) {
    if (handler == nullptr || handlerCount >= kMaxExitHandlers) return;
    handlers[handlerCount++] = handler;
}

void RecordFailure(int status) {
    if (recordedFailure == 0) recordedFailure = status;
}

[[noreturn]] void StandardExit(int status) {
    if (pendingStatus == 0) pendingStatus = status;
    exiting = true;
    while (handlerCount > 0) {
        ExitHandler handler = handlers[--handlerCount];
        handler();
    }
    // An end asked for with 0 after a reported failure is not a success.
    if (pendingStatus == 0) pendingStatus = recordedFailure;
    if (terminateHook != nullptr) terminateHook(pendingStatus);
    FinishScreen();
    std::fflush(stdout);
    WriteFailureLine(pendingStatus);
    // The process status keeps only 8 bits; a failure must not read as 0.
    int code = pendingStatus & 0xFF;
    if (pendingStatus != 0 && code == 0) code = 1;
    _exit(code);
}

int PendingExitStatus() { return pendingStatus != 0 ? pendingStatus : recordedFailure; }

bool ExitInProgress() { return exiting; }

void SetTerminateHook(TerminateHook hook) { terminateHook = hook; }

void ReportFailuresOnStandardError(const char* program) { failureProgram = program; }

void NoteFailureLine(const char* line) {
    if (failureLine.empty() && line != nullptr) failureLine = line;
}

void ResetExitState() {
    failureLine.clear();
    handlerCount = 0;
    pendingStatus = 0;
    recordedFailure = 0;
    exiting = false;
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

int StopSignal() { return stopSignal; }

void ClearStopSignal() { stopSignal = 0; }

void RequestInterruptStop() { OnStopSignal(SIGINT); }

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
