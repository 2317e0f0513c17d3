// Child programs: fork, hand the terminal over, exec, wait, take it back.
#include "platform/child.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/child_sys.h"
#include "platform/exit_status.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace platform {

namespace {

ChildProgramHook childHook = nullptr;

// The signals this program handles or ignores; a child starts with each of
// them at its default (an ignored one would stay ignored across exec).
const int kChildDefaultSignals[] = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGPIPE,
                                    SIGTERM, SIGHUP, SIGWINCH, SIGCONT, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2};

// Only standard input, output and error go to the child. Descriptors are
// marked close-on-exec rather than closed, so that the pipe that reports a
// failed exec stays open until the exec.
void KeepOnlyStandardDescriptors() {
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    long most = sysconf(_SC_OPEN_MAX);
    if (most < 0 || most > 65536) most = 65536;
    for (int fd = 3; fd < most; ++fd) {
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// In the child after fork: only async-signal-safe calls.
// With `ownSession` the child starts a session of its own with the terminal
// as its controlling terminal (this program has none): its group is then the
// terminal's foreground group, and a shell has job control.
[[noreturn]] void StartChild(const char* path, char* const* argv, int terminal, bool ownSession, int reportFd) {
    if (ownSession) {
        if (setsid() >= 0) ioctl(terminal, TIOCSCTTY, 0);
    } else if (terminal >= 0) {
        setpgid(0, 0);
        // SIGTTOU is still ignored here, so that the background group may
        // take the terminal.
        tcsetpgrp(terminal, getpid());
    }
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kChildDefaultSignals) sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    KeepOnlyStandardDescriptors();
    execvp(path, argv);
    int err = errno;
    ssize_t ignored = write(reportFd, &err, sizeof err);
    (void)ignored;
    _exit(kExitNotStarted);
}

// Whether this process has a controlling terminal at all.
bool HasControllingTerminal() {
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Reads the errno a failed exec sent; 0 when the exec went through (the
// pipe closed without a word).
int ReadStartError(int fd) {
    int err = 0;
    ssize_t got;
    do {
        got = read(fd, &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

// Waits for the child to end. A child that stops is given the terminal in
// its normal modes again and continued.
int WaitForChild(pid_t pid, int terminal, const termios* normalModes) {
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WUNTRACED);
        if (done < 0) {
            if (errno == EINTR) continue;  // a stop request waits until the child is done
            return -1;
        }
        if (WIFSTOPPED(status)) {
            if (terminal >= 0) {
                if (normalModes != nullptr) tcsetattr(terminal, TCSANOW, normalModes);
                tcsetpgrp(terminal, pid);
                kill(-pid, SIGCONT);
            } else {
                kill(pid, SIGCONT);
            }
            continue;
        }
        return ExitStatusOf(status);
    }
}

}  // namespace

int ExecErrorClass(int err) {
    switch (err) {
        case 0: return kExecStarted;
        case E2BIG: return kExecTooManyArguments;
        case EINVAL: return kExecInvalidArgument;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return kExecNoSuchFile;
        case ENOEXEC:
        case ELIBBAD: return kExecNotExecutable;
        case ENOMEM:
        case EAGAIN: return kExecNoMemory;
        default: return kExecOtherFailure;
    }
}

void SetChildProgramHook(ChildProgramHook hook) { childHook = hook; }

int RunChildProgram(const char* program, const char* argument, int* startError) {
    int ignoredError = 0;
    if (startError == nullptr) startError = &ignoredError;
    *startError = kExecStarted;
    if (childHook != nullptr) return childHook(program, argument, startError);
    if (program == nullptr || *program == '\0') {
        *startError = kExecNoSuchFile;
        return -1;
    }

    std::string path;
    DosError translateError;
    if (!TranslatePath(program, &path, &translateError)) {
        *startError = kExecNoSuchFile;
        return -1;
    }
    std::string firstArgument = argument != nullptr ? argument : "";
    char* argv[3] = {path.data(), firstArgument.empty() ? nullptr : firstArgument.data(), nullptr};

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *startError = ExecErrorClass(errno == EMFILE || errno == ENFILE ? ENOMEM : errno);
        return -1;
    }

    // The terminal goes to the child only when this program has it: standard
    // input a terminal whose foreground group is ours.
    // Standard input a terminal that is not this program's controlling
    // terminal, and this program has none (a door started by a daemon): the
    // child makes it its own, in a session of its own.
    int terminal = -1;
    bool ownSession = false;
    termios normalModes{};
    bool haveNormalModes = false;
    if (isatty(STDIN_FILENO) == 1) {
        if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            terminal = STDIN_FILENO;
        } else if (!HasControllingTerminal()) {
            terminal = STDIN_FILENO;
            ownSession = true;
        }
    }

    // A background group that sets the terminal's foreground group gets
    // SIGTTOU; this program and the child (until its exec) ignore it.
    struct sigaction ignore {}, previousTtou {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTTOU, &ignore, &previousTtou);

    SuspendTerminal(kGiveBackAtCursor);
    if (terminal >= 0) haveNormalModes = tcgetattr(terminal, &normalModes) == 0;

    pid_t pid = fork();
    if (pid == 0) StartChild(path.c_str(), argv, terminal, ownSession, report[1]);
    int forkErrno = errno;
    close(report[1]);

    int result;
    if (pid < 0) {
        *startError = ExecErrorClass(forkErrno);
        result = -1;
    } else {
        if (terminal >= 0 && !ownSession) {
            setpgid(pid, pid);  // both sides, so that neither waits on the other
            tcsetpgrp(terminal, pid);
        }
        int err = ReadStartError(report[0]);
        result = WaitForChild(pid, terminal, haveNormalModes ? &normalModes : nullptr);
        if (err != 0) {
            *startError = ExecErrorClass(err);
            result = -1;
        } else if (result == -1) {
            *startError = kExecOtherFailure;  // the child could not be waited for
        }
    }
    close(report[0]);

    if (terminal >= 0 && !ownSession) tcsetpgrp(terminal, getpgrp());
    sigaction(SIGTTOU, &previousTtou, nullptr);
    ResumeTerminal();
    return result;
}

}  // namespace platform
