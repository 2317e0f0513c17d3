#pragma once
// What the parts of the terminal layer share: the screen's state, the
// terminal modes, the flags that signal handlers set, and the output
// routine. Only platform/terminal*.cpp include this.
#include <signal.h>
#include <termios.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/terminal.h"
#include "platform/terminal_hooks.h"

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
// Constant-initialised, so that a hook set before main (UseTestScreen, a
// transcript sink) is never overwritten by a later initialisation.
extern constinit Screen screen;
extern constinit bool testScreen;

// Touched from signal handlers: plain data only.
extern termios savedModes;
extern termios rawModes;
extern volatile sig_atomic_t haveSavedModes;
extern volatile sig_atomic_t terminalTaken;
extern volatile sig_atomic_t redrawRequested;
extern volatile sig_atomic_t sizeChanged;
// Standard output failed for good (a reader that went away, a full disk, a
// file-size limit): from then on nothing more is written to it, and the job
// goes on without its transcript or screen.
extern volatile sig_atomic_t outputFailed;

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
