#pragma once
// Hooks into the terminal layer for tests and tools: a sink for the
// transcript, and the renderer's and the key decoder's pure functions. (The
// test doubles of the keyboard and the terminal plug in through
// platform/keyboard_sys.h and platform/terminal_sys.h.)
#include <cstdint>
#include <string>

namespace platform {

// Decoding of terminal input bytes into BIOS key codes: consumes bytes from
// `in` (n of them), returns the key code and sets *used to the bytes
// consumed; returns 0 with *used 0 when the bytes are an incomplete
// sequence.
int DecodeKey(const uint8_t* in, int n, int* used);

// The renderer: appends to `out` the bytes that bring a terminal showing
// `shown` (nullptr: unknown, draw every cell) to `now`, over the first
// `rows` rows and `columns` columns; only cells that differ are sent.
// `colour` false gives the monochrome form (bold, blink, reverse).
void BuildScreenUpdate(const uint8_t* shown, const uint8_t* now, bool colour, int rows, int columns,
                       std::string& out);
// The SGR sequence for a PC attribute (colour or monochrome).
std::string AttributeSgr(uint8_t attribute, bool colour);

// Where the transcript goes instead of standard output. The sysop's tools,
// which never start the screen (InitScreen), send the program's messages
// to standard error with it.
using TranscriptSink = void (*)(const char* text, int length);
void SetTranscriptSink(TranscriptSink sink);
// Clear video memory, the hardware cursor, the transcript, the failed
// output and the finished state, so that FinishScreen runs again.
void ResetScreen();

}  // namespace platform
