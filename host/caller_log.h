#pragma once
// The caller log: fixed 64-byte lines, 62 characters and CR LF.
#include <cstdint>

#include "host/way_out.h"  // CloseCallerLog

void OpenCallerLog();
void WriteCallerLog(const char* text, int indent);
void AlignCallerLog();
// The log's path: CallerLogPath, with NodeNumber appended on a multi-node
// board (buffer of 80 bytes).
void CallerLogFilePath(char* buffer80);
// One 64-byte line: 62 characters padded with blanks (6 blanks and 56 when
// indented), then CR LF.
void BuildCallerLogLine(const char* text, int indent, uint8_t* line64);
// A text of any length as whole caller log lines: the first plain or
// indented as `indent` says, the rest indented by 8 blanks (2 more than a
// note), broken at blanks, so that nothing of it is cut off.
void WriteCallerLogWhole(const char* text, int indent = 0);
