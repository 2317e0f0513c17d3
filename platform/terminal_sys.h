#pragma once
// The terminal's calls as a table that the screen, its output and its give-
// back go through: whether standard input and output are terminals, their
// modes and size, and the wait for room and the write of standard output.
// Only platform/terminal*.cpp and the test doubles (tests/fakes) include
// this: a double installs a table of its own with SetTerminalCalls, and
// ResetTerminalCalls puts the real calls back. Every member a signal
// handler reaches (setModes, poll, write) is async-signal-safe in the real
// table and must be in a double's.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

namespace platform {

struct TerminalCalls {
    int (*isTerminal)(int fd);                            // isatty
    int (*getModes)(int fd, termios* modes);              // tcgetattr
    int (*setModes)(int fd, const termios* modes);        // tcsetattr, TCSANOW
    int (*getSize)(int fd, winsize* size);                // ioctl TIOCGWINSZ
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);  // the wait for room to write
    ssize_t (*write)(int fd, const void* data, size_t length);
};
void SetTerminalCalls(const TerminalCalls& calls);
void ResetTerminalCalls();

}  // namespace platform
