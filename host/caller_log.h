#pragma once
// The caller log: fixed 64-byte lines, 62 characters and CR LF.
#include <cstdint>

extern int16_t CallerLogHandle;

void OpenCallerLog();
void CloseCallerLog();
void WriteCallerLog(const char* text, int indent);
void AlignCallerLog();
