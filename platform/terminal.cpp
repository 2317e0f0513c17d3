// The PC's text screen, speaker and keyboard on a Linux terminal: video
// memory in the process, the choice between renderer and transcript, the
// terminal's modes, the hardware cursor and the output that every part
// writes through. The parts: terminal_render.cpp, terminal_transcript.cpp,
// terminal_keys.cpp, terminal_signals.cpp.
#include "platform/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"
#include "platform/terminal_internal.h"

namespace platform {

uint8_t VideoMemory[kVideoBytes] = {};

namespace term {

constinit Screen screen;
constinit Tty tty;

namespace {

int RealSetModes(int fd, const termios* modes) { return tcsetattr(fd, TCSANOW, modes); }
int RealGetSize(int fd, winsize* size) { return ioctl(fd, TIOCGWINSZ, size); }

constexpr TerminalCalls kRealTerminal = {
    .isTerminal = &isatty,
    .getModes = &tcgetattr,
    .setModes = &RealSetModes,
    .getSize = &RealGetSize,
    .poll = &::poll,
    .write = &::write,
};

constexpr int kOutputSliceMs = 100;
// How long output may be stuck while a stop request waits.
constexpr int kStuckOutputMs = 1000;
// Pieces a pipe that polls writable takes without blocking.
constexpr size_t kOutputPiece = 4096;

}  // namespace

constinit TerminalCalls sys = kRealTerminal;

void WriteAll(int fd, const char* data, size_t length) {
    int stuckMs = 0;
    while (length > 0 && !tty.outputFailed) {
        pollfd p{fd, POLLOUT, 0};
        int ready = sys.poll(&p, 1, kOutputSliceMs);
        if (ready < 0 && errno != EINTR) {
            tty.outputFailed = 1;
            return;
        }
        if (ready <= 0) {
            if (StopRequested()) {
                stuckMs += kOutputSliceMs;
                if (stuckMs >= kStuckOutputMs) tty.outputFailed = 1;
            }
            continue;
        }
        ssize_t done = sys.write(fd, data, length < kOutputPiece ? length : kOutputPiece);
        if (done < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            tty.outputFailed = 1;
            return;
        }
        if (done == 0) {
            tty.outputFailed = 1;
            return;
        }
        data += done;
        length -= static_cast<size_t>(done);
        stuckMs = 0;
    }
}

void AppendNumber(std::string& out, int n) {
    char digits[12];
    int count = 0;
    if (n < 0) n = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) out += digits[--count];
}

void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    out += ';';
    AppendNumber(out, column + 1);
    out += 'H';
}

int ShownRows() { return screen.termRows < kScreenRows ? screen.termRows : kScreenRows; }
int ShownColumns() { return screen.termColumns < kScreenColumns ? screen.termColumns : kScreenColumns; }

void ReadTerminalSize() {
    winsize size{};
    if (sys.getSize(STDOUT_FILENO, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        screen.termRows = size.ws_row;
        screen.termColumns = size.ws_col;
    } else {
        screen.termRows = kScreenRows;
        screen.termColumns = kScreenColumns;
    }
}

void TakeTerminal() {
    if (tty.taken) return;
    if (screen.keyboard && tty.haveSavedModes) sys.setModes(STDIN_FILENO, &tty.rawModes);
    if (screen.renderer) {
        ReadTerminalSize();
        BuildGiveBack();
        std::string text = "\x1b[?7l";
        AppendMove(text, screen.termRows - 1, 0);
        for (int i = 0; i < screen.termRows; ++i) text += "\r\n";
        text += "\x1b[H\x1b[2J";
        WriteAll(STDOUT_FILENO, text.data(), text.size());
        screen.shownValid = false;
        screen.shownKind = -1;
        screen.shownCursorColumn = screen.shownCursorRow = -1;
        screen.dirty = true;
    }
    tty.taken = 1;
}

}  // namespace term

using namespace term;

void InitScreen() {
    if (screen.initialised) return;
    screen.initialised = true;
    const char* term = std::getenv("TERM");
    const char* noColour = std::getenv("NO_COLOR");
    bool dumb = term && std::strcmp(term, "dumb") == 0;
    // A terminal that cannot address the cursor gets the transcript, as a
    // pipe does.
    screen.renderer = sys.isTerminal(STDOUT_FILENO) == 1 && !dumb;
    screen.colour = screen.renderer && !dumb && !(noColour && noColour[0] != '\0');
    // The Linux console and a dumb terminal know no cursor shapes.
    screen.cursorShapes = !dumb && !(term && std::strncmp(term, "linux", 5) == 0);
    if (sys.isTerminal(STDIN_FILENO) == 1 && sys.getModes(STDIN_FILENO, &tty.savedModes) == 0) {
        termios& rawModes = tty.rawModes;
        rawModes = tty.savedModes;
        // No echo, no line editing, no flow control, CR stays CR; output
        // untouched. Ctrl-C and Ctrl-\ are keys. The suspend key (Ctrl-Z)
        // stays what it is in the shell, so that the sysop can stop the
        // program as any job and take it back with fg; a job started with
        // SIGTSTP ignored (no job control) gets Ctrl-Z as a key instead.
        rawModes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        rawModes.c_cc[VINTR] = _POSIX_VDISABLE;
        rawModes.c_cc[VQUIT] = _POSIX_VDISABLE;
        struct sigaction stop {};
        bool jobControl = sigaction(SIGTSTP, nullptr, &stop) == 0 && stop.sa_handler != SIG_IGN;
        if (!jobControl || rawModes.c_cc[VSUSP] == _POSIX_VDISABLE) {
            rawModes.c_cc[VSUSP] = _POSIX_VDISABLE;
            rawModes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
        }
        rawModes.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
        rawModes.c_cc[VMIN] = 0;
        rawModes.c_cc[VTIME] = 0;
        tty.haveSavedModes = 1;
        screen.keyboard = true;
    }
    if (screen.renderer || screen.keyboard) {
        InstallHandlers();
        TakeTerminal();
    }
    // A way out past the standard exit (a return from main, exit()) still
    // ends the transcript and gives the terminal back.
    std::atexit([] { FinishScreen(); });
    if (screen.renderer) Render();
}

bool ScreenHasColour() { return screen.renderer && screen.colour; }
bool ScreenIsTerminal() { return screen.renderer; }
bool ScreenTerminalTooSmall() {
    return screen.renderer && (screen.termRows < kScreenRows || screen.termColumns < kScreenColumns);
}

void SetHardwareCursor(int column, int row) {
    if (column < 0) column = 0;
    if (column >= kScreenColumns) column = kScreenColumns - 1;
    if (row < 0) row = 0;
    if (row >= kScreenRows) row = kScreenRows - 1;
    if (column == screen.cursorColumn && row == screen.cursorRow) return;
    screen.cursorColumn = column;
    screen.cursorRow = row;
    ScreenChanged();
}

void GetHardwareCursor(int* column, int* row) {
    if (column) *column = screen.cursorColumn;
    if (row) *row = screen.cursorRow;
}

void SetCursorKind(int kind) {
    if (kind < 0 || kind > 3 || kind == screen.kind) return;
    screen.kind = kind;
    ScreenChanged();
}

int CursorKind() { return screen.kind; }

void FinishScreen() {
    if (screen.finished) return;
    screen.suspended = false;
    if (TranscriptOn()) {
        const uint8_t* cells = screen.windowCells != nullptr ? screen.windowCells : VideoMemory;
        for (int row = 0; row < screen.windowRows; ++row) TranscriptRow(cells + row * kScreenColumns * 2);
    }
    if (screen.renderer && screen.initialised) Render();
    screen.finished = true;
    GiveBackTerminal();
}

void Bell() {
    if (screen.renderer) WriteAll(STDOUT_FILENO, "\a", 1);
}

void SuspendTerminal(bool atCursor) {
    if (!screen.initialised || screen.finished || screen.suspended) return;
    RenderNow();
    if (atCursor) {
        GiveBackTerminalAtCursor();
    } else {
        GiveBackTerminal();
    }
    screen.suspended = true;
}

void ResumeTerminal() {
    if (!screen.suspended) return;
    screen.suspended = false;
    if (screen.finished) return;
    if (!screen.renderer && !screen.keyboard) return;
    TakeTerminal();
    if (screen.renderer) Render();
}

void SetTerminalCalls(const TerminalCalls& calls) { sys = calls; }
void ResetTerminalCalls() { sys = kRealTerminal; }

void ResetScreen() {
    std::memset(VideoMemory, 0, sizeof VideoMemory);
    screen.finished = false;
    screen.cursorColumn = screen.cursorRow = 0;
    screen.kind = 1;
    screen.windowRows = kScreenRows;
    screen.heldBlankRows = 0;
    screen.transcriptStarted = false;
    screen.windowCells = nullptr;
    screen.keyCount = screen.keyHead = 0;
    screen.inputLength = 0;
    tty.outputFailed = 0;
}

}  // namespace platform
