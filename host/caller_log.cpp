// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/caller_log.h"

int16_t CallerLogHandle = {};
void OpenCallerLog() {}
void CloseCallerLog() {}
void WriteCallerLog(const char* text, int indent) {}
void AlignCallerLog() {}
