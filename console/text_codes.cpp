// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/text_codes.h"
#include <cstdarg>

uint8_t CodeColourMemory = {};
char DateSeparator = {};
FoundCode FindCode(char* text) { return {}; }
void PrintWithCodes(char* text) {}
int DisplayFile(const char* name, int variantFlags) { return 0; }
void FindDisplayFile(char* buffer66, int variantFlags) {}
int IsValidDosName(const char* path) { return 0; }
char* IntToText(int16_t value, char* buffer) { return nullptr; }
char* LongToText(int32_t value, char* buffer) { return nullptr; }
int ReplaceInText(char* buffer, const char* find, const char* replacement, int size) { return 0; }
char* ConcatStrings(char* buffer, ...) { return nullptr; }
char* TodayText(char* buffer) { return nullptr; }
char* NowText(char* buffer) { return nullptr; }
