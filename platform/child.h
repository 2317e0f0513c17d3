#pragma once
// Child programs: the sysop's shell runs the command processor (or a named
// program) in the foreground of the terminal and waits for it.
//
// The child gets the terminal in its normal modes, in a process group of its
// own that is made the terminal's foreground group, so that Ctrl-C and
// Ctrl-Z typed while it runs reach the child and not this program. When this
// program has no controlling terminal (a door started by a daemon) and its
// standard input is a terminal, the child starts a session of its own with
// that terminal as its controlling terminal, so that a shell there has job
// control all the same. It keeps
// standard input, output and error only: every other descriptor of this
// program (files, the caller's line) is closed in it. Afterwards the
// terminal is taken back (foreground group, raw modes, a full redraw) however
// the child ended. A child that stops (Ctrl-Z in a program without job
// control of its own) is given the terminal again and continued: this
// program has no prompt of its own to go to while the child is stopped.
#include <cstdint>

namespace platform {

// Why a child could not be started: the errno of the failed start, put in the
// classes the shell's messages tell apart.
constexpr int kExecStarted = 0;
constexpr int kExecTooManyArguments = 1;  // E2BIG
constexpr int kExecInvalidArgument = 2;   // EINVAL
constexpr int kExecNoSuchFile = 3;        // ENOENT, ENOTDIR, ENAMETOOLONG, ELOOP, an unmapped drive
constexpr int kExecNotExecutable = 4;     // ENOEXEC, ELIBBAD
constexpr int kExecNoMemory = 5;          // ENOMEM, EAGAIN (no process could be made)
constexpr int kExecOtherFailure = 6;      // anything else (EACCES, EPERM, ETXTBSY ...)

// The class of an errno of a failed start.
int ExecErrorClass(int err);

// Runs `program` (a DOS or Linux path; a name without a folder is looked for
// along PATH) with argument 1 `argument` (none when empty) and waits for it.
// Returns its exit status (128 + the signal when a signal ended it), or -1
// when it could not be started, with *startError set to the class above (and
// kExecStarted otherwise).
// The start (fork and exec) goes through a call that a test double can take
// over (platform/child_sys.h).
int RunChildProgram(const char* program, const char* argument, int* startError);

}  // namespace platform
