#pragma once
// The sysop's status lines on the two bottom rows.
#include <cstdint>

extern uint16_t StatusMode;
extern uint8_t StatusTopRow;
extern uint8_t StatusBottomRow;
extern uint8_t StatusColourSet[11];

void ChooseStatusColours();
void StatusLinesOn();
void DrawStatusLines();
void BlankScreen(int updateNodeFile);
void ShowScreen(int updateNodeFile);
int PushScreen();
void PopScreen();
