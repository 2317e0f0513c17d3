// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/local_screen.h"

uint8_t* VideoBuffer = {};
uint16_t VideoAdapter = {};
uint8_t ColourDisplay = {};
uint8_t CgaSnowCheck = {};
uint8_t LastScreenRow = {};
uint16_t IdleMethod = {};
void InitVideo() {}
void SetWindowRows(int rows) {}
int GetWindowRows() { return 0; }
void LocalWrite(const char* text) {}
uint8_t GetAttribute() { return 0; }
void SetAttribute(uint8_t attribute) {}
int GetCursorColumn() { return 0; }
int GetCursorRow() { return 0; }
void SetCursor(int column, int row) {}
void SetHardwareCursor(int column, int row) {}
int GetHardwareCursorRow() { return 0; }
void ClearWholeScreen() {}
void FillRegion(int left, int top, int right, int bottom, uint8_t attribute) {}
void WriteAt(int column, int row, const char* text, uint8_t attribute) {}
void SaveScreen(uint8_t* buffer4000) {}
void RestoreScreen(const uint8_t* buffer4000) {}
void RedirectScreen(uint8_t* buffer4000) {}
void EndRedirect(uint8_t* buffer4000) {}
void SetCursorShape(int kind) {}
int GetCursorShape() { return 0; }
void Tone(unsigned frequency, unsigned hundredths) {}
void Delay(unsigned hundredths) {}
void DetectMultitasker() {}
void Idle() {}
