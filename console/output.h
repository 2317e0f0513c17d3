#pragma once
// Console output: every message goes to the remote caller (when one is on
// line) and to the local screen. Page counting, the output-aborted state,
// colours as ANSI sequences for callers, cursor movement with plain-ASCII
// fall-backs, the Beep and the printer.
#include <cstdint>

#include "console/console_state.h"

void PrintText(const char* text);
void PrintLine(const char* text);
void NewLine();
void FreshLine();
void ClearScreen();
// The modes of SetPagingMode.
constexpr int kPagingAsWordsAsk = 0;   // paging on, unless the command words held NS
constexpr int kPagingNonStop = 1;      // no paging and no keyboard inactivity watch
constexpr int kPagingAndWatch = 2;     // paging on and the inactivity watch restarted
void SetPagingMode(int mode);
// The More prompt's kinds.
constexpr int kMorePage = 0;   // the page-full question (G, N, S, Y, NS, help)
constexpr int kMoreEnter = 1;  // press Enter
// The More prompt that a full page and the text codes ask for: the line
// editor's (MorePrompt, console/line_input), which stands above output and
// is installed with the session hooks (InstallSessionHooks). Until it is
// installed, output runs on without asking.
void SetMorePrompt(void (*prompt)(int kind));
void AskMore(int kind);
void ResumeOutput();
void RemoteSend(const char* text);
CallerCursor CallerCursorNow();
// An ANSI caller's terminal keeps its cursor (ESC[s) while something above
// it is redrawn, and goes back to it (ESC[u); the cursor as followed here
// goes back with it.
void SaveCallerCursor();
void RestoreCallerCursor();
void SetColour(uint8_t attribute);
void SetDefaultColour();
void PrintColouredLine(const char* text, uint8_t attribute);
void BackspaceErase(int n);
void CursorLeft(int n);
void CursorRight(int n);
void ClearToEndOfLine();
void Beep();
void DetectAnsi();
int PrinterWrite(const void* buffer, int length);
// Builds the ANSI colour change from the local screen's current attribute to
// `attribute` into buffer (20 bytes); returns 1 when a sequence was built
// (the attribute is then current), 0 when they were equal.
int BuildColourSequence(char* buffer, uint8_t attribute);
// The sequence itself, from `oldAttribute` to `newAttribute`; changes no
// state. Returns 0 (and builds nothing) when they are equal.
int BuildColourChange(char* buffer, uint8_t oldAttribute, uint8_t newAttribute);
