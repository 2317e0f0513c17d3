// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/output.h"

uint8_t ConsoleActive = {};
uint8_t OutputAborted = {};
uint8_t NonStop = {};
uint8_t PagingOn = {};
uint8_t PageLineCount = {};
uint8_t PageLength = {};
uint8_t MorePromptAllowed = {};
uint8_t AutoMore = {};
uint8_t DefaultColour = {};
void PrintText(const char* text) {}
void PrintLine(const char* text) {}
void NewLine() {}
void FreshLine() {}
void ClearScreen() {}
void SetPagingMode(int mode) {}
void ResumeOutput() {}
void RemoteSend(const char* text) {}
void SetColour(uint8_t attribute) {}
void SetDefaultColour() {}
void PrintColouredLine(const char* text, uint8_t attribute) {}
void BackspaceErase(int n) {}
void CursorLeft(int n) {}
void CursorRight(int n) {}
void ClearToEndOfLine() {}
void Beep() {}
void DetectAnsi() {}
int PrinterWrite(const void* buffer, int length) { return 0; }
int BuildColourSequence(char* buffer, uint8_t attribute) { return 0; }
