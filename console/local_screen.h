#pragma once
// The sysop's local text screen: writes into video memory, interprets the
// control characters and the ANSI subset a caller's terminal would, scrolls
// only the text window, can redirect into a memory buffer.
#include <cstdint>

#include "console/console_state.h"

void InitVideo();
void SetWindowRows(int rows);
int GetWindowRows();  // For tests.
void LocalWrite(const char* text);
uint8_t GetAttribute();
void SetAttribute(uint8_t attribute);
int GetCursorColumn();
int GetCursorRow();
// How many times the text window has scrolled: a row remembered earlier has
// moved up by the difference.
uint32_t WindowScrollCount();
void SetCursor(int column, int row);
void SetHardwareCursor(int column, int row);
int GetHardwareCursorRow();
void ClearWholeScreen();
void FillRegion(int left, int top, int right, int bottom, uint8_t attribute);
void WriteAt(int column, int row, const char* text, uint8_t attribute);
void SaveScreen(uint8_t* buffer4000);
void RestoreScreen(const uint8_t* buffer4000);
void RedirectScreen(uint8_t* buffer4000);
void EndRedirect(uint8_t* buffer4000);
void SetCursorShape(int kind);
int GetCursorShape();
void Tone(unsigned frequency, unsigned hundredths);
void Delay(unsigned hundredths);
void Idle();
// The video BIOS's cursor shape word (start and end scan line), as
// SetCursorShape sets it and GetCursorShape reads it; the terminal shows the
// nearest cursor kind.
void SetBiosCursorShape(uint16_t shape);
// The sysop's screen blanked (F9) while output goes on into a buffer, and
// shown again with everything written meanwhile; with the flag set the node
// file is written.
void BlankScreen(int updateNodeFile);
void ShowScreen(int updateNodeFile);
// The stack of three saved screens around the chat and the shell. PushScreen
// returns -1 when three are saved already, else 0 (also when no memory was
// left: the matching PopScreen then redraws nothing). PopScreen replays the
// saved screen through the console, so that the caller gets it back too,
// and puts the local screen back cell for cell.
int PushScreen();
void PopScreen();
// Tests: back to the state before InitVideo (window, cursor, attribute,
// redirect, cursor shape; Console.VideoBuffer the real screen).
// Forgets the screens PushScreen saved and frees them. The shutdown calls it
// before it gives back all tracked memory, so that no saved screen is left
// pointing at a freed block.
void DropSavedScreens();
void ResetLocalScreen();  // For tests.
