#pragma once
// The prompt text file: 80-byte records shown by number.
#include <cstdint>

#include "host/way_out.h"  // ClosePromptFile

constexpr int kPromptRecordSize = 80;
constexpr int32_t kPromptFileMinimum = 49280;

int OpenPromptFile(const char* language);
void ReadPrompt(int number, char* buffer81);
void ShowPrompt(int number, int options);
// Prints spaces over a prompt where it was shown: one more than its text
// (the dot that follows a prompt of a wait).
void ErasePrompt(int number);
// Tidies a raw 80-byte record in place (81-byte buffer): attribute in byte 0,
// trailing blanks removed, '~' made a blank, prompts 17 and 19 replaced.
void TidyPromptRecord(int number, char* buffer81);
// Judges the version record and the length of a prompt file: 0 usable,
// 1 wrong version (no "14.5" in the text of record 0), 2 too short.
int CheckPromptFile(const uint8_t* record0, int32_t fileLength);
// The prompt file's path for a language extension (buffer of 80 bytes).
void PromptFilePath(char* buffer80, const char* language);
