// The signals that take the terminal away and give it back: SIGTSTP (the
// terminal goes back to the shell, then the job stops), SIGCONT (raw mode
// again and a full redraw), SIGWINCH (a new size, a full redraw), and the
// fatal signals (the terminal is given back before the program dies).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/terminal_internal.h"

namespace platform::term {

namespace {

// Normal attributes, the cursor shown in its usual shape, line wrap on.
std::string NormalTerminalText() {
    std::string text = "\x1b[0m";
    if (screen.shapeSent) text += "\x1b[0 q";
    text += "\x1b[?25h\x1b[?7h";
    return text;
}

}  // namespace

void BuildGiveBack() {
    std::string text = NormalTerminalText();
    AppendMove(text, ShownRows() - 1, 0);
    text += "\r\n";
    size_t length = text.size() < sizeof tty.giveBackText ? text.size() : sizeof tty.giveBackText;
    std::memcpy(tty.giveBackText, text.data(), length);
    tty.giveBackLength = static_cast<sig_atomic_t>(length);
}

void GiveBackTerminal() {
    if (!tty.taken) return;
    tty.taken = 0;
    if (screen.renderer && tty.giveBackLength > 0) {
        WriteAll(STDOUT_FILENO, tty.giveBackText, static_cast<size_t>(tty.giveBackLength));
    }
    if (tty.haveSavedModes) sys.setModes(STDIN_FILENO, &tty.savedModes);
}

void GiveBackTerminalAtCursor() {
    if (!tty.taken) return;
    if (screen.renderer) {
        std::string text = NormalTerminalText();
        int row = screen.cursorRow < ShownRows() ? screen.cursorRow : ShownRows() - 1;
        int column = screen.cursorColumn < ShownColumns() ? screen.cursorColumn : ShownColumns() - 1;
        AppendMove(text, row, column);
        WriteAll(STDOUT_FILENO, text.data(), text.size());
    }
    tty.taken = 0;
    if (tty.haveSavedModes) sys.setModes(STDIN_FILENO, &tty.savedModes);
}

namespace {

void OnFatalSignal(int sig) {
    GiveBackTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnStop(int) {
    int saved = errno;
    GiveBackTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued: the handler comes back; SIGCONT takes the terminal again.
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    errno = saved;
}

void OnContinue(int) {
    int saved = errno;
    // The terminal may have been used by the shell meanwhile: raw mode again
    // and a full redraw at the next chance.
    if (tty.haveSavedModes && screen.keyboard) sys.setModes(STDIN_FILENO, &tty.rawModes);
    if (screen.renderer) {
        tty.taken = 0;  // the next draw makes room again and draws it all
        tty.redrawRequested = 1;
    } else {
        tty.taken = screen.keyboard ? 1 : 0;
    }
    errno = saved;
}

void OnWindowSize(int) {
    tty.sizeChanged = 1;
    tty.redrawRequested = 1;
}

}  // namespace

void InstallHandlers() {
    if (screen.handlersInstalled) return;
    screen.handlersInstalled = true;
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    // Fatal signals: give the terminal back, then die by the same signal. A
    // handler somebody else installed (a sanitizer) is left in place.
    const int fatal[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
    for (int sig : fatal) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        action.sa_handler = OnFatalSignal;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &action, nullptr);
    }
    action.sa_flags = SA_RESTART;
    action.sa_handler = OnStop;
    struct sigaction old {};
    // A job started with SIGTSTP ignored (no job control) stays that way.
    if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(SIGTSTP, &action, nullptr);
    action.sa_handler = OnContinue;
    sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = OnWindowSize;
    sigaction(SIGWINCH, &action, nullptr);
}

}  // namespace platform::term
