#pragma once
// The board's system configuration file VELDARA.DAT: one value per line,
// meaning fixed by the line number.
#include <cstdint>

#include "console/session.h"  // SystemConfigRecord, SystemConfig

void ReadSystemConfig();
// The only changes to SystemConfig after it is read: at start-up, a printer
// that cannot be opened is forgotten and the program's own keyboard
// time-out (minutes) replaces the board's; at the end of a run for want of
// file handles, the flag that says so is set.
void ForgetPrinterPort();
void SetKeyboardTimeout(uint8_t minutes);
void NoteOutOfFileHandles();
int ReadConfigText(char* field, int width);
int32_t ReadConfigInteger();
int ReadConfigBoolean();
uint16_t ReadConfigHex();
