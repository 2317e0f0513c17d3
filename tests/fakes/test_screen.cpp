// The test screen, installed in the terminal's call table: neither standard
// input nor standard output is a terminal, and what is written to standard
// output is dropped.
#include "tests/fakes/test_screen.h"

#include <cerrno>

#include "platform/terminal_sys.h"

namespace platform {

namespace {

int NoTerminal(int) {
    errno = ENOTTY;
    return 0;
}

int NoModes(int, termios*) {
    errno = ENOTTY;
    return -1;
}

int NoModesToSet(int, const termios*) {
    errno = ENOTTY;
    return -1;
}

int NoSize(int, winsize*) {
    errno = ENOTTY;
    return -1;
}

// Every descriptor is ready at once for what it waits for.
int AllReady(pollfd* fds, nfds_t count, int) {
    for (nfds_t i = 0; i < count; ++i) fds[i].revents = fds[i].events;
    return static_cast<int>(count);
}

ssize_t Dropped(int, const void*, size_t length) { return static_cast<ssize_t>(length); }

constexpr TerminalCalls kTestScreen = {
    .isTerminal = &NoTerminal,
    .getModes = &NoModes,
    .setModes = &NoModesToSet,
    .getSize = &NoSize,
    .poll = &AllReady,
    .write = &Dropped,
};

}  // namespace

void UseTestScreen(bool on) {
    if (on) {
        SetTerminalCalls(kTestScreen);
    } else {
        ResetTerminalCalls();
    }
}

}  // namespace platform
