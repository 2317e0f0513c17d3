// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/status_lines.h"

uint16_t StatusMode = {};
uint8_t StatusTopRow = {};
uint8_t StatusBottomRow = {};
uint8_t StatusColourSet[11] = {};
void ChooseStatusColours() {}
void StatusLinesOn() {}
void DrawStatusLines() {}
void BlankScreen(int updateNodeFile) {}
void ShowScreen(int updateNodeFile) {}
int PushScreen() { return 0; }
void PopScreen() {}
