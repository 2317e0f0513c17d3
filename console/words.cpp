// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/words.h"

uint16_t ParseWords(char* text) { return 0; }
char* NextWord() { return nullptr; }
void GetWordCursor(char** place) {}
void SetWordCursor(char* saved) {}
