// The PC's text screen, speaker and keyboard on a Linux terminal: video
// memory in the process, a renderer that mirrors it onto the terminal (or a
// plain-text transcript when standard output is not one), the raw keyboard
// with its escape sequences decoded into BIOS key codes, and the signals that
// take the terminal away and give it back.
#include "platform/terminal.h"

#include "platform/colours.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/exit.h"

namespace platform {

uint8_t VideoMemory[kVideoBytes] = {};

namespace {

// CP437 as UTF-8; the control range shows its glyphs (0 is a blank).
const char* const kCp437[256] = {
    " ", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2",  // 00
    "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",  // 08
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8",  // 10
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",  // 18
    " ", "!", "\"", "#", "$", "%", "&", "'",  // 20
    "(", ")", "*", "+", ",", "-", ".", "/",  // 28
    "0", "1", "2", "3", "4", "5", "6", "7",  // 30
    "8", "9", ":", ";", "<", "=", ">", "?",  // 38
    "@", "A", "B", "C", "D", "E", "F", "G",  // 40
    "H", "I", "J", "K", "L", "M", "N", "O",  // 48
    "P", "Q", "R", "S", "T", "U", "V", "W",  // 50
    "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 58
    "`", "a", "b", "c", "d", "e", "f", "g",  // 60
    "h", "i", "j", "k", "l", "m", "n", "o",  // 68
    "p", "q", "r", "s", "t", "u", "v", "w",  // 70
    "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",  // 78
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",  // 80
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",  // 88
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",  // 90
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",  // 98
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",  // A0
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",  // A8
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",  // B0
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",  // B8
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",  // C0
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",  // C8
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",  // D0
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",  // D8
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",  // E0
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",  // E8
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",  // F0
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",  // F8
};

// PC colour i (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
// 7 grey) as an ANSI colour digit.

constexpr int kRenderIntervalMs = 33;  // about 30 draws a second
constexpr int kEscapeWaitMs = 30;      // how long a lone ESC waits for the rest

struct Screen {
    bool initialised = false;
    bool finished = false;
    bool suspended = false;  // a child program has the terminal
    bool renderer = false;   // standard output is a terminal
    bool colour = false;
    bool cursorShapes = false;  // the terminal takes DECSCUSR
    bool keyboard = false;  // standard input is a terminal in raw mode
    bool handlersInstalled = false;
    bool shapeSent = false;  // a DECSCUSR was sent, reset it at the end

    // Renderer: what the terminal shows.
    uint8_t shown[kVideoBytes] = {};
    bool shownValid = false;
    bool dirty = false;
    int shownCursorColumn = -1, shownCursorRow = -1, shownKind = -1;
    timespec lastRender{};
    int termRows = kScreenRows, termColumns = kScreenColumns;

    // The hardware cursor.
    int cursorColumn = 0, cursorRow = 0, kind = 1;

    // Transcript.
    int windowRows = kScreenRows;
    int heldBlankRows = 0;
    bool transcriptStarted = false;
    TranscriptSink sink = nullptr;

    // Keyboard.
    uint8_t input[64] = {};
    int inputLength = 0;
    int keys[64] = {};
    int keyHead = 0, keyCount = 0;
    bool scripted = false;
    int script[256] = {};
    int scriptHead = 0, scriptCount = 0;
    int pollDescriptor = -1;
};
Screen screen;
bool testScreen = false;  // plain and constant-initialised: set before main

// Touched from signal handlers: plain data only.
termios savedModes;
termios rawModes;
volatile sig_atomic_t haveSavedModes = 0;
volatile sig_atomic_t terminalTaken = 0;
volatile sig_atomic_t redrawRequested = 0;
volatile sig_atomic_t sizeChanged = 0;
// What gives the terminal back (attributes, cursor, wrap, below the screen),
// built ahead so that a signal handler only has to write it.
char giveBackText[96];
volatile sig_atomic_t giveBackLength = 0;

// Standard output failed for good (a reader that went away, a full disk, a
// file-size limit): from then on nothing more is written to it, and the job
// goes on without its transcript or screen.
volatile sig_atomic_t outputFailed = 0;

constexpr int kOutputSliceMs = 100;
// How long output may be stuck while a stop request waits.
constexpr int kStuckOutputMs = 1000;
// Pieces a pipe that polls writable takes without blocking.
constexpr size_t kOutputPiece = 4096;

// Writes everything, or gives up when the output fails. It waits for room
// in slices, so that a reader that stops reading cannot hold a stop request
// (SIGTERM and the like) for longer than about a second: then the output is
// given up and the program ends. Async-signal-safe (poll, write).
void WriteAll(int fd, const char* data, size_t length) {
    int stuckMs = 0;
    while (length > 0 && !outputFailed) {
        pollfd p{fd, POLLOUT, 0};
        int ready = poll(&p, 1, kOutputSliceMs);
        if (ready < 0 && errno != EINTR) {
            outputFailed = 1;
            return;
        }
        if (ready <= 0) {
            if (StopSignal() != 0) {
                stuckMs += kOutputSliceMs;
                if (stuckMs >= kStuckOutputMs) outputFailed = 1;
            }
            continue;
        }
        ssize_t done = write(fd, data, length < kOutputPiece ? length : kOutputPiece);
        if (done < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            outputFailed = 1;
            return;
        }
        if (done == 0) {
            outputFailed = 1;
            return;
        }
        data += done;
        length -= static_cast<size_t>(done);
        stuckMs = 0;
    }
}

long MillisSince(const timespec& then) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - then.tv_sec) * 1000L + (now.tv_nsec - then.tv_nsec) / 1000000L;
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
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        screen.termRows = size.ws_row;
        screen.termColumns = size.ws_col;
    } else {
        screen.termRows = kScreenRows;
        screen.termColumns = kScreenColumns;
    }
}

// Prepares the give-back text for the current terminal size: normal
// attributes, the cursor shown in its usual shape, line wrap on, and the
// cursor on a fresh line below the screen.
void BuildGiveBack() {
    std::string text = "\x1b[0m";
    if (screen.shapeSent) text += "\x1b[0 q";
    text += "\x1b[?25h\x1b[?7h";
    AppendMove(text, ShownRows() - 1, 0);
    text += "\r\n";
    size_t length = text.size() < sizeof giveBackText ? text.size() : sizeof giveBackText;
    std::memcpy(giveBackText, text.data(), length);
    giveBackLength = static_cast<sig_atomic_t>(length);
}

// Async-signal-safe: only write and tcsetattr.
void GiveBackTerminal() {
    if (!terminalTaken) return;
    terminalTaken = 0;
    if (screen.renderer && giveBackLength > 0) {
        WriteAll(STDOUT_FILENO, giveBackText, static_cast<size_t>(giveBackLength));
    }
    if (haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
}

// Raw keyboard, and (renderer) room for the screen: what the terminal showed
// moves up into its scroll-back, the screen is drawn from the top left.
void TakeTerminal() {
    if (terminalTaken) return;
    if (screen.keyboard && haveSavedModes) tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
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
    terminalTaken = 1;
}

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
    if (haveSavedModes && screen.keyboard) tcsetattr(STDIN_FILENO, TCSANOW, &rawModes);
    if (screen.renderer) {
        terminalTaken = 0;  // the next draw makes room again and draws it all
        redrawRequested = 1;
    } else {
        terminalTaken = screen.keyboard ? 1 : 0;
    }
    errno = saved;
}

void OnWindowSize(int) {
    sizeChanged = 1;
    redrawRequested = 1;
}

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

// --- renderer -------------------------------------------------------------

void Render() {
    if (!screen.renderer || !screen.initialised || screen.finished || screen.suspended) return;
    std::string out;
    if (!terminalTaken) TakeTerminal();
    if (sizeChanged) {
        sizeChanged = 0;
        ReadTerminalSize();
        BuildGiveBack();
    }
    if (redrawRequested) {
        redrawRequested = 0;
        out += "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
        screen.shownValid = false;
        screen.shownKind = -1;
        screen.shownCursorColumn = screen.shownCursorRow = -1;
    }
    size_t before = out.size();
    BuildScreenUpdate(screen.shownValid ? screen.shown : nullptr, VideoMemory, screen.colour, ShownRows(),
                      ShownColumns(), out);
    bool drew = out.size() != before;
    if (screen.kind != screen.shownKind) {
        if (screen.kind == 0) {
            out += "\x1b[?25l";
        } else {
            // DECSCUSR: 3 blinking underline (the PC's normal cursor), 1
            // blinking block (block, and half: there is no half-height shape).
            if (screen.cursorShapes) out += screen.kind == 1 ? "\x1b[3 q" : "\x1b[1 q";
            out += "\x1b[?25h";
            if (screen.cursorShapes && !screen.shapeSent) {
                screen.shapeSent = true;
                BuildGiveBack();
            }
        }
        screen.shownKind = screen.kind;
    }
    if (drew || screen.cursorColumn != screen.shownCursorColumn || screen.cursorRow != screen.shownCursorRow) {
        int row = screen.cursorRow < ShownRows() ? screen.cursorRow : ShownRows() - 1;
        int column = screen.cursorColumn < ShownColumns() ? screen.cursorColumn : ShownColumns() - 1;
        AppendMove(out, row, column);
        screen.shownCursorColumn = screen.cursorColumn;
        screen.shownCursorRow = screen.cursorRow;
    }
    if (!out.empty()) WriteAll(STDOUT_FILENO, out.data(), out.size());
    std::memcpy(screen.shown, VideoMemory, kVideoBytes);
    screen.shownValid = true;
    screen.dirty = false;
    clock_gettime(CLOCK_MONOTONIC, &screen.lastRender);
}

bool RenderPending() { return screen.dirty || redrawRequested || !terminalTaken; }

// --- transcript -----------------------------------------------------------

bool TranscriptOn() {
    if (screen.finished) return false;
    if (screen.sink) return true;
    return screen.initialised && !testScreen && !screen.renderer;
}

void TranscriptOut(const char* text, size_t length) {
    if (screen.sink) {
        screen.sink(text, static_cast<int>(length));
    } else {
        WriteAll(STDOUT_FILENO, text, length);
    }
}

// One row of cells as a line: trailing blanks dropped; blank rows are held
// back until a row with text follows, so that none start or end the text.
void TranscriptRow(const uint8_t* cells) {
    int end = kScreenColumns;
    while (end > 0 && (cells[(end - 1) * 2] == ' ' || cells[(end - 1) * 2] == 0)) --end;
    if (end == 0) {
        if (screen.transcriptStarted) ++screen.heldBlankRows;
        return;
    }
    std::string line(static_cast<size_t>(screen.heldBlankRows), '\n');
    screen.heldBlankRows = 0;
    screen.transcriptStarted = true;
    for (int column = 0; column < end; ++column) line += kCp437[cells[column * 2]];
    line += '\n';
    TranscriptOut(line.data(), line.size());
}

// --- keyboard -------------------------------------------------------------

// Scan codes of the letters a..z.
const uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                 0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

constexpr int Extended(int scan) { return 1000 + scan; }

int AltKey(uint8_t b) {
    if (b >= 'a' && b <= 'z') return Extended(kLetterScan[b - 'a']);
    if (b >= 'A' && b <= 'Z') return Extended(kLetterScan[b - 'A']);
    if (b >= '1' && b <= '9') return Extended(0x78 + (b - '1'));
    if (b == '0') return Extended(0x81);
    return 0;
}

// Key kinds of the cursor block and function keys, before modifiers.
enum Key { kNone, kUp, kDown, kRight, kLeft, kHome, kEnd, kIns, kDel, kPgUp, kPgDn, kF1 };  // kF1 + n: F(n+1)

// BIOS scan code of a key with the xterm modifier number (1 none, 2 shift,
// 3 alt, 5 ctrl, and sums of those bits plus one).
int KeyCode(int key, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    bool shift = bits & 1, alt = bits & 2, ctrl = bits & 4;
    if (key >= kF1) {
        int n = key - kF1;  // 0 for F1
        if (n >= 10) return Extended(n == 10 ? (ctrl ? 0x89 : alt ? 0x8B : shift ? 0x87 : 0x85)
                                             : (ctrl ? 0x8A : alt ? 0x8C : shift ? 0x88 : 0x86));
        if (ctrl) return Extended(0x5E + n);
        if (alt) return Extended(0x68 + n);
        if (shift) return Extended(0x54 + n);
        return Extended(0x3B + n);
    }
    switch (key) {
        case kUp: return Extended(ctrl ? 0x8D : 0x48);
        case kDown: return Extended(ctrl ? 0x91 : 0x50);
        case kRight: return Extended(ctrl ? 0x74 : 0x4D);
        case kLeft: return Extended(ctrl ? 0x73 : 0x4B);
        case kHome: return Extended(ctrl ? 0x77 : 0x47);
        case kEnd: return Extended(ctrl ? 0x75 : 0x4F);
        case kIns: return Extended(ctrl ? 0x92 : 0x52);
        case kDel: return Extended(ctrl ? 0x93 : 0x53);
        case kPgUp: return Extended(ctrl ? 0x84 : 0x49);
        case kPgDn: return Extended(ctrl ? 0x76 : 0x51);
        default: return 0;
    }
}

int LetterKey(uint8_t final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'P': return kF1;
        case 'Q': return kF1 + 1;
        case 'R': return kF1 + 2;
        case 'S': return kF1 + 3;
        default: return kNone;
    }
}

int TildeKey(int number) {
    switch (number) {
        case 1: case 7: return kHome;
        case 2: return kIns;
        case 3: return kDel;
        case 4: case 8: return kEnd;
        case 5: return kPgUp;
        case 6: return kPgDn;
        case 11: case 12: case 13: case 14: case 15: return kF1 + (number - 11);
        case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (number - 17);
        case 23: case 24: return kF1 + 10 + (number - 23);
        default: return kNone;
    }
}

// ESC "[" ...: xterm, VT220 and Linux console forms.
int DecodeControlSequence(const uint8_t* in, int n, int* used) {
    if (n < 3) return 0;
    if (in[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        if (n < 4) return 0;
        *used = 4;
        return in[3] >= 'A' && in[3] <= 'E' ? KeyCode(kF1 + (in[3] - 'A'), 1) : 0;
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    int i = 2;
    for (; i < n; ++i) {
        uint8_t b = in[i];
        if (b >= '0' && b <= '9') {
            if (count < 4 && params[count] < 1000) params[count] = params[count] * 10 + (b - '0');
        } else if (b == ';') {
            ++count;
        } else if (b >= 0x20 && b <= 0x3F) {
            // other parameter and intermediate bytes: carried along, unused
        } else {
            break;
        }
    }
    if (i >= n) {
        if (n >= 32) {  // never a key: drop it
            *used = n;
            return 0;
        }
        return 0;
    }
    uint8_t final = in[i];
    if (final < 0x40 || final > 0x7E) {  // not a sequence after all: a lone ESC
        *used = 1;
        return 27;
    }
    *used = i + 1;
    int modifier = count >= 1 ? params[1] : 1;
    if (final == '~') return KeyCode(TildeKey(params[0]), modifier);
    if (final == 'Z') return Extended(0x0F);  // Shift-Tab
    int key = LetterKey(final);
    return key == kNone ? 0 : KeyCode(key, modifier);
}

// ESC "O" x: the application-mode keys.
int DecodeSs3(const uint8_t* in, int n, int* used) {
    if (n < 3) return 0;
    *used = 3;
    uint8_t b = in[2];
    if (b == 'M') return 13;  // keypad Enter
    if (b == 'c') return Extended(0x74);  // rxvt Ctrl-Right
    if (b == 'd') return Extended(0x73);  // rxvt Ctrl-Left
    int key = LetterKey(b);
    return key == kNone ? 0 : KeyCode(key, 1);
}

// The CP437 character of a Unicode code point, 0 when there is none. Only
// the upper half is looked up: the glyphs of the control range are not keys.
uint8_t Cp437FromUnicode(uint32_t point) {
    char text[5] = {};
    if (point < 0x80) return 0;
    if (point < 0x800) {
        text[0] = static_cast<char>(0xC0 | (point >> 6));
        text[1] = static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text[0] = static_cast<char>(0xE0 | (point >> 12));
        text[1] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text[2] = static_cast<char>(0x80 | (point & 0x3F));
    } else {
        return 0;
    }
    for (int ch = 0x80; ch < 256; ++ch) {
        if (std::strcmp(kCp437[ch], text) == 0) return static_cast<uint8_t>(ch);
    }
    return 0;
}

int DecodeUtf8(const uint8_t* in, int n, int* used) {
    uint8_t b = in[0];
    int length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0) {  // not a lead byte
        *used = 1;
        return 0;
    }
    uint32_t point = b & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if (i >= n) return 0;  // the rest is still to come
        if ((in[i] & 0xC0) != 0x80) {
            *used = i;
            return 0;
        }
        point = (point << 6) | (in[i] & 0x3F);
    }
    *used = length;
    return Cp437FromUnicode(point);
}

void PushKey(int code) {
    if (code <= 0 || screen.keyCount >= 64) return;
    screen.keys[(screen.keyHead + screen.keyCount) % 64] = code;
    ++screen.keyCount;
}

bool ReadInputBytes(int waitMs) {
    if (!screen.keyboard || screen.inputLength >= static_cast<int>(sizeof screen.input)) return false;
    if (waitMs > 0) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) return false;
    }
    ssize_t got = read(STDIN_FILENO, screen.input + screen.inputLength,
                       sizeof screen.input - static_cast<size_t>(screen.inputLength));
    if (got <= 0) return false;
    screen.inputLength += static_cast<int>(got);
    return true;
}

// Reads what the keyboard has and turns it into key codes.
void FillKeys() {
    if (!screen.keyboard || testScreen) return;
    ReadInputBytes(0);
    while (screen.inputLength > 0 && screen.keyCount < 64) {
        int used = 0;
        int code = DecodeKey(screen.input, screen.inputLength, &used);
        if (used == 0) {
            // An unfinished sequence: wait a moment for the rest, else it was
            // a lone ESC (or ESC and a letter: Alt and that letter).
            if (ReadInputBytes(kEscapeWaitMs)) continue;
            used = 1;
            code = screen.input[0] == 27 ? 27 : 0;
            if (screen.input[0] == 27 && screen.inputLength >= 2) {
                int alt = AltKey(screen.input[1]);
                if (alt) {
                    code = alt;
                    used = 2;
                }
            }
        }
        std::memmove(screen.input, screen.input + used, static_cast<size_t>(screen.inputLength - used));
        screen.inputLength -= used;
        PushKey(code);
    }
}

}  // namespace

const char* Cp437ToUtf8(uint8_t ch) { return kCp437[ch]; }

std::string AttributeSgr(uint8_t attribute, bool colour) {
    std::string out = "\x1b[0";
    int fg = attribute & 0x07, bg = (attribute >> 4) & 0x07;
    bool bright = attribute & 0x08, blink = attribute & 0x80;
    if (colour) {
        if (blink) out += ";5";
        out += ';';
        AppendNumber(out, (bright ? 90 : 30) + SwapColourOrder(fg));
        out += ';';
        AppendNumber(out, 40 + SwapColourOrder(bg));
    } else {
        // A monochrome display: bright is bold, blue is the underline colour,
        // a background is reverse video.
        if (bright) out += ";1";
        if (fg == 1 && bg == 0) out += ";4";
        if (blink) out += ";5";
        if (bg != 0) out += ";7";
    }
    out += 'm';
    return out;
}

void BuildScreenUpdate(const uint8_t* shown, const uint8_t* now, bool colour, int rows, int columns,
                       std::string& out) {
    if (rows > kScreenRows) rows = kScreenRows;
    if (columns > kScreenColumns) columns = kScreenColumns;
    int atRow = -1, atColumn = -1;
    int attribute = -1;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            int at = (row * kScreenColumns + column) * 2;
            if (shown && shown[at] == now[at] && shown[at + 1] == now[at + 1]) continue;
            if (row != atRow || column != atColumn) AppendMove(out, row, column);
            uint8_t ch = now[at];
            uint8_t attr = now[at + 1];
            // Monochrome: black on black is invisible, as on a mono screen.
            if (!colour && (attr & 0x77) == 0) ch = ' ';
            if (attr != attribute) {
                out += AttributeSgr(attr, colour);
                attribute = attr;
            }
            out += kCp437[ch];
            atRow = row;
            atColumn = column + 1;
        }
    }
}

void InitScreen() {
    if (screen.initialised) return;
    screen.initialised = true;
    if (testScreen) return;
    screen.renderer = isatty(STDOUT_FILENO) == 1;
    const char* term = std::getenv("TERM");
    const char* noColour = std::getenv("NO_COLOR");
    bool dumb = term && std::strcmp(term, "dumb") == 0;
    screen.colour = screen.renderer && !dumb && !(noColour && noColour[0] != '\0');
    // The Linux console and a dumb terminal know no cursor shapes.
    screen.cursorShapes = !dumb && !(term && std::strncmp(term, "linux", 5) == 0);
    if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedModes) == 0) {
        rawModes = savedModes;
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
        haveSavedModes = 1;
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

void ScreenChanged() {
    if (!screen.renderer) return;
    screen.dirty = true;
    RenderIfDue();
}

void RenderIfDue() {
    if (!screen.renderer || !RenderPending()) return;
    if (redrawRequested || MillisSince(screen.lastRender) >= kRenderIntervalMs) Render();
}

void RenderNow() {
    if (screen.renderer && RenderPending()) Render();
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

void TranscriptRowLeaving(const uint8_t* rowCells) {
    if (TranscriptOn() && rowCells) TranscriptRow(rowCells);
}

void TranscriptWindowRows(int rows) {
    if (rows < 0) rows = 0;
    if (rows > kScreenRows) rows = kScreenRows;
    screen.windowRows = rows;
}

void FinishScreen() {
    if (screen.finished) return;
    screen.suspended = false;
    if (TranscriptOn()) {
        for (int row = 0; row < screen.windowRows; ++row) TranscriptRow(VideoMemory + row * kScreenColumns * 2);
    }
    if (screen.renderer && screen.initialised) Render();
    screen.finished = true;
    GiveBackTerminal();
}

void Bell() {
    if (screen.renderer) WriteAll(STDOUT_FILENO, "\a", 1);
}

bool KeyWaiting() {
    if (screen.scripted) return screen.scriptCount > 0;
    RenderIfDue();
    FillKeys();
    return screen.keyCount > 0;
}

int ReadKey() {
    if (screen.scripted) {
        if (screen.scriptCount == 0) return 0;
        int code = screen.script[screen.scriptHead];
        screen.scriptHead = (screen.scriptHead + 1) % 256;
        --screen.scriptCount;
        return code;
    }
    FillKeys();
    if (screen.keyCount == 0) return 0;
    int code = screen.keys[screen.keyHead];
    screen.keyHead = (screen.keyHead + 1) % 64;
    --screen.keyCount;
    return code;
}

void UseScriptedKeyboard(bool on) {
    screen.scripted = on;
    ClearScriptedKeys();
}

void ScriptKey(int code) {
    if (screen.scriptCount >= 256) return;
    screen.script[(screen.scriptHead + screen.scriptCount) % 256] = code;
    ++screen.scriptCount;
}

void ClearScriptedKeys() {
    screen.scriptHead = 0;
    screen.scriptCount = 0;
}

int DecodeKey(const uint8_t* in, int n, int* used) {
    int dummy = 0;
    if (!used) used = &dummy;
    *used = 0;
    if (!in || n <= 0) return 0;
    uint8_t b = in[0];
    if (b == 27) {
        if (n < 2) return 0;
        uint8_t next = in[1];
        if (next == '[') return DecodeControlSequence(in, n, used);
        if (next == 'O') return DecodeSs3(in, n, used);
        int alt = AltKey(next);
        if (alt) {
            *used = 2;
            return alt;
        }
        *used = 1;  // ESC and then something else: ESC is a key of its own
        return 27;
    }
    if (b >= 0x80) return DecodeUtf8(in, n, used);
    *used = 1;
    if (b == 0x7F) return 8;  // the Backspace key
    return b;  // 0 (Ctrl-Space) gives no key
}

void SetPollDescriptor(int fd) { screen.pollDescriptor = fd; }

void SuspendTerminal() {
    if (!screen.initialised || screen.finished || screen.suspended) return;
    RenderNow();
    GiveBackTerminal();
    screen.suspended = true;
}

void ResumeTerminal() {
    if (!screen.suspended) return;
    screen.suspended = false;
    if (screen.finished || testScreen) return;
    if (!screen.renderer && !screen.keyboard) return;
    TakeTerminal();
    if (screen.renderer) Render();
}

int KeyboardDescriptor() {
    return screen.keyboard && !screen.scripted && !testScreen ? STDIN_FILENO : -1;
}

int PollDescriptor() { return screen.pollDescriptor; }

bool KeysBuffered() {
    if (screen.scripted) return screen.scriptCount > 0;
    return screen.keyCount > 0 || screen.inputLength > 0;
}

void UseTestScreen(bool on) { testScreen = on; }

void SetTranscriptSink(TranscriptSink sink) { screen.sink = sink; }

void ResetScreen() {
    std::memset(VideoMemory, 0, sizeof VideoMemory);
    screen.finished = false;
    screen.cursorColumn = screen.cursorRow = 0;
    screen.kind = 1;
    screen.windowRows = kScreenRows;
    screen.heldBlankRows = 0;
    screen.transcriptStarted = false;
    screen.keyCount = screen.keyHead = 0;
    screen.inputLength = 0;
}

}  // namespace platform
