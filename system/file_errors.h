#pragma once
// The file error log: reports of failed file operations.
#include <cstdint>

extern uint8_t ReportGuard;
int ReportFileError(const char* path, const char* operation, int wait);
const char* FileErrorText();
const char* FileErrorTextFor(uint16_t code);
