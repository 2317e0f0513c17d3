#pragma once
// The sysop's status lines on the two bottom rows.
#include <cstdint>

// The blanking of the screen and the screen stack live with the local screen.
#include "console/local_screen.h"

extern uint16_t StatusMode;
extern uint8_t StatusTopRow;
extern uint8_t StatusBottomRow;
extern uint8_t StatusColourSet[11];

void ChooseStatusColours();
void StatusLinesOn();
void DrawStatusLines();
// Alt-H: the next mode of the cycle, drawn; nothing in mode 0.
void NextStatusMode();
