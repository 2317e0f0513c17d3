#pragma once
// The board's system configuration file VELDARA.DAT: one value per line,
// meaning fixed by the line number.
#include <cstdint>

#include "console/session.h"  // SystemConfigRecord, SystemConfig


void ReadSystemConfig();
int ReadConfigText(char* field, int width);
int32_t ReadConfigInteger();
int ReadConfigBoolean();
uint16_t ReadConfigHex();
