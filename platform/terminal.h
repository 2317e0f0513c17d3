#pragma once
// The PC's text screen, speaker and keyboard on a Linux terminal.
//
// Video memory is an array in the process: 80 x 25 cells of (character,
// attribute), two bytes each, row r column c at byte (r * 80 + c) * 2.
// The local screen module writes into it and calls ScreenChanged; this layer
// mirrors it onto a real terminal (only the cells that changed, at most about
// 30 times a second, always before waiting for a key and at exit) or, when
// standard output is not a terminal, writes a plain-text transcript.
//
// The hooks for tests and tools (the transcript's sink, the renderer's and
// the key decoder's pure functions) are in platform/terminal_hooks.h; the
// keys go through the table of platform/keyboard_sys.h and the terminal's
// own calls through that of platform/terminal_sys.h, where test doubles
// plug in.
#include <cstdint>

namespace platform {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kVideoBytes = kScreenColumns * kScreenRows * 2;  // 4000

// The real screen's memory.
extern uint8_t VideoMemory[kVideoBytes];

// Start the screen: decides between terminal renderer and transcript.
// Called by the local screen's InitVideo; further calls do nothing.
void InitScreen();
// True when the renderer draws on a terminal that shows colour.
bool ScreenHasColour();
// True when standard output is a terminal (renderer on, transcript off).
bool ScreenIsTerminal();
// The terminal the screen is drawn on shows fewer than 80 columns or 25
// rows (so the bottom rows, or the right of them, are not seen).
bool ScreenTerminalTooSmall();

// The video memory changed; the renderer draws at its own pace.
void ScreenChanged();
// Draw now (renderer) - before a key wait and at exit.
void RenderNow();

// Where the hardware cursor stands and how it looks (shape kind 0 hidden,
// 1 normal, 2 block, 3 half).
void SetHardwareCursor(int column, int row);
void GetHardwareCursor(int* column, int* row);
void SetCursorKind(int kind);
int CursorKind();  // For tests.

// Transcript: the local screen reports every row of the text window that
// leaves it (scrolled off the top, or cleared) with its 80 cells, and the
// number of rows of the text window (rows below it are status lines and are
// not part of the transcript).
void TranscriptRowLeaving(const uint8_t* rowCells);
void TranscriptWindowRows(int rows);
// The 4000 bytes that hold the window's rows while the local screen writes
// elsewhere than video memory (its output redirected while the screen is
// blanked); nullptr: video memory. The rows still held at exit are taken
// from there, so that the transcript keeps recording while blanked.
void TranscriptWindowCells(const uint8_t* cells);
// At exit: the rows the window still holds, then the end of the transcript.
// Also restores the terminal. Runs once; later calls do nothing.
void FinishScreen();

// The speaker: the terminal bell when there is a terminal, else nothing.
void Bell();

// Keyboard: the terminal in raw mode, escape sequences decoded into BIOS
// codes: 1..255 characters (CP437), 1000 + scan code for extended keys,
// 0 no key. Without a terminal there is no local keyboard.
bool KeyWaiting();
int ReadKey();  // 0 when none is waiting

// CP437 character to its UTF-8 text (for renderer and transcript).
const char* Cp437ToUtf8(uint8_t ch);
// The CP437 character 128..255 whose UTF-8 form is the `length` bytes at
// `utf8`, or -1 when there is none.
int Cp437FromUtf8(const char* utf8, int length);

// Put the terminal back to its normal modes / take it again (child programs,
// SIGTSTP/SIGCONT). Given back below the screen, as at exit, or with the
// cursor where the screen has it (a child program writes on from there).
constexpr bool kGiveBackBelowScreen = false;
constexpr bool kGiveBackAtCursor = true;
void SuspendTerminal(bool atCursor = kGiveBackBelowScreen);
void ResumeTerminal();

// For IdleWait: the keyboard's descriptor (-1 when there is no real
// keyboard), and whether keys (or bytes of one) already wait in memory.
int KeyboardDescriptor();
bool KeysBuffered();
// Draw when the screen changed and the ~30/s pace allows it.
void RenderIfDue();

}  // namespace platform
