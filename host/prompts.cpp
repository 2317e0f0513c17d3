// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/prompts.h"

int16_t PromptHandle = {};
char OpText[80] = {};
int OpenPromptFile(const char* language) { return 0; }
void ClosePromptFile() {}
void ReadPrompt(int number, char* buffer81) {}
void ShowPrompt(int number, int options) {}
void ErasePrompt(int number) {}
void TidyPromptRecord(int number, char* buffer81) {}
