#pragma once
// Command words: splits a line in place into words separated by space or
// ';', removes the first word NS (non-stop).
#include <cstdint>

uint16_t ParseWords(char* text);
char* NextWord();
void GetWordCursor(char** place);
void SetWordCursor(char* saved);
