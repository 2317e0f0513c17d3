#pragma once
// Line input and the More prompt: one line editor for the caller and the
// sysop alike, a wrapper that shows a prompt and answers the help request,
// and the page-full prompt that NewLine asks for.
#include <cstdint>

#include "console/console_state.h"
#include "console/output.h"

// LineEdit's option bits.
constexpr uint16_t kEditPassword = 0x0001;      // echo "." for every character
constexpr uint16_t kEditField = 0x0002;         // field display and editing keys (ANSI callers)
constexpr uint16_t kEditUpperCase = 0x0004;     // upper-case the answer
constexpr uint16_t kEditSpaces = 0x0008;        // space and ";" accepted, not as the first character
constexpr uint16_t kEditEraseLine = 0x0010;     // after Enter erase the whole line
constexpr uint16_t kEditNewLineAfter = 0x0020;  // after Enter NewLine
constexpr uint16_t kEditNewLineBefore = 0x0040; // NewLine before the prompt (wrappers)
constexpr uint16_t kEditSecondNewLine = 0x0080; // after Enter NewLine (a second one with 0020h)
constexpr uint16_t kEditFieldGuide = 0x0400;    // the field guide line for callers without ANSI
constexpr uint16_t kEditWordWrap = 0x0800;      // a word typed over the end moves to the next line
constexpr uint16_t kEditDefaultEdited = 0x1000; // typing does not clear the default text first
constexpr uint16_t kEditHighAscii = 0x4000;     // 128..255 when the board allows them
constexpr uint16_t kEditAutoContinue = 0x8000;  // Enter assumed 10 seconds in when nothing was typed

// LineEdit's results.
constexpr int kEditDone = 0;
constexpr int kEditHelp = 1;
constexpr int kEditAgain = 2;

// The allowed characters (charSetSetting) are a counted list: byte 0 holds
// the number n of bytes that follow; each of them is an allowed character,
// or 0 followed by lo and hi (three bytes of n) allowing the range lo..hi.
void BuildAllowedKeys(uint16_t options, int helpFlag, const uint8_t* charSetSetting);

// Reads one answer into buffer, which holds maxlen + 1 bytes (maxlen + 2
// with word wrap) and may hold a default text. Returns kEditDone, kEditHelp
// (the answer is H or ? and helpFlag is set) or kEditAgain (a time warning
// was shown, or the output was cancelled).
int LineEdit(char* buffer, int maxlen, uint16_t options, int helpFlag, const uint8_t* charSetSetting);
// Shows prompt `prompt` and reads the answer until LineEdit is done.
void InputWithPrompt(char* buffer, int prompt, int maxlen, uint16_t options, int helpFlag,
                     const uint8_t* charSetSetting);
void ShowHelp(int helpFlag);
void ShowFieldGuide(const char* buffer, int maxlen, uint16_t options);

// The More prompt (kMorePage, kMoreEnter: console/output.h); output asks
// for it through AskMore.
void MorePrompt(int kind);
