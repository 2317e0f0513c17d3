#pragma once
// What the parts of the terminal layer share: the screen's state, the
// terminal modes and the flags that signal handlers set, the terminal's
// call table, and the output routine. Only platform/terminal*.cpp include
// this.
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "platform/terminal_sys.h"

namespace platform::term {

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
    const uint8_t* windowCells = nullptr;  // where the window's rows are; null: VideoMemory
    TranscriptSink sink = nullptr;

    // Keyboard.
    uint8_t input[64] = {};
    int inputLength = 0;
    int keys[64] = {};
    int keyHead = 0, keyCount = 0;
};
// Constant-initialised, so that a hook set before main (a transcript sink,
// a table of terminal calls) is never overwritten by a later
// initialisation.
extern constinit Screen screen;

// The terminal's modes and what the signal handlers read and set, in one
// record of plain data, so that the handlers stay async-signal-safe.
struct Tty {
    termios savedModes{};
    termios rawModes{};
    volatile sig_atomic_t haveSavedModes = 0;
    volatile sig_atomic_t taken = 0;
    volatile sig_atomic_t redrawRequested = 0;
    volatile sig_atomic_t sizeChanged = 0;
    // Standard output failed for good (a reader that went away, a full
    // disk, a file-size limit): from then on nothing more is written to it,
    // and the job goes on without its transcript or screen.
    volatile sig_atomic_t outputFailed = 0;
    // What gives the terminal back (attributes, cursor, wrap, below the
    // screen), built ahead so that a signal handler only has to write it.
    char giveBackText[96] = {};
    volatile sig_atomic_t giveBackLength = 0;
};
extern constinit Tty tty;

// The calls the terminal layer makes (platform/terminal_sys.h).
extern constinit TerminalCalls sys;

// Output (terminal.cpp).
// Writes everything, or gives up when the output fails. It waits for room
// in slices, so that a reader that stops reading cannot hold a stop request
// (SIGTERM and the like) for longer than about a second: then the output is
// given up and the program ends. Async-signal-safe (poll, write).
void WriteAll(int fd, const char* data, size_t length);
void AppendNumber(std::string& out, int n);
void AppendMove(std::string& out, int row, int column);
// The part of the PC screen that the terminal has room for.
int ShownRows();
int ShownColumns();
void ReadTerminalSize();
// Raw keyboard, and (renderer) room for the screen: what the terminal showed
// moves up into its scroll-back, the screen is drawn from the top left.
void TakeTerminal();

// Signals (terminal_signals.cpp).
// Prepares the give-back text for the current terminal size: normal
// attributes, the cursor shown in its usual shape, line wrap on, and the
// cursor on a fresh line below the screen.
void BuildGiveBack();
// Async-signal-safe: only write and tcsetattr.
void GiveBackTerminal();
// The same, but the cursor stays where the screen has it (a child program
// goes on from there). Not for signal handlers.
void GiveBackTerminalAtCursor();
// SIGTSTP, SIGCONT, SIGWINCH and the fatal signals; once.
void InstallHandlers();

// Renderer (terminal_render.cpp).
void Render();
bool RenderPending();

// Transcript (terminal_transcript.cpp).
bool TranscriptOn();
// One row of cells as a line of the transcript.
void TranscriptRow(const uint8_t* cells);

// Keyboard (terminal_keys.cpp): reads what the keyboard has and turns it
// into key codes.
void FillKeys();

}  // namespace platform::term
