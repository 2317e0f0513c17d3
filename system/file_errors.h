#pragma once
// The file error log: reports of failed file operations.
#include <cstdint>

extern uint8_t ReportGuard;
int ReportFileError(const char* path, const char* operation, int wait);
// A file operation has given up after its error was reported to a caller:
// however the run ends from here on, it does not end with status 0.
void RecordFileFailure();
const char* FileErrorText();
const char* FileErrorTextFor(uint16_t code);
