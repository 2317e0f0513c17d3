// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "system/file_errors.h"

uint8_t ReportGuard = {};
int ReportFileError(const char* path, const char* operation, int wait) { return 0; }
const char* FileErrorText() { return nullptr; }
const char* FileErrorTextFor(uint16_t code) { return nullptr; }
