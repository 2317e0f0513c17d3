#pragma once
// Text macros (@CODE@) and colour codes (@Xnn), display files and the small
// text helpers of the console.
#include <cstdint>

#include "console/console_state.h"

struct FoundCode {
    int number;        // 0 none, 1..67 a code, 68 a colour code
    char* at;          // the code's at sign (cut to NUL by FindCode)
    char* after;       // just past the code
    uint8_t attribute; // colour codes
};
FoundCode FindCode(char* text);
void PrintWithCodes(char* text);
int DisplayFile(const char* name, int variantFlags);
void FindDisplayFile(char* buffer66, int variantFlags);
int IsValidDosName(const char* path);
char* IntToText(int16_t value, char* buffer);
char* LongToText(int32_t value, char* buffer);
int ReplaceInText(char* buffer, const char* find, const char* replacement, int size);
// Concatenate the strings (the list ends with nullptr) into buffer.
char* ConcatStrings(char* buffer, ...);
char* TodayText(char* buffer);
char* NowText(char* buffer);
