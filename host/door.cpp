// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "host/door.h"

const char* ConfigFilePath = {};
char BoardDir[30] = {};
char CommandProcessor[66] = {};
const char* DoorWordsText = {};
char ProgramTitle[21] = {};
int16_t PrinterHandle = {};
uint8_t SavedBreakState = {};
uint8_t ShuttingDown = {};
uint8_t HangUpOnExit = {};
uint16_t MinutesBeforeLimit = {};
uint16_t MinutesAfterLimit = {};
uint8_t PortNumber = {};
uint8_t JobFinished = {};
int DoorStart(const char* title, uint16_t timeLimit, uint16_t keyboardTimeout, uint16_t flags) { return 0; }
void DoorExit(int writeBack) {}
void Shutdown() {}
void EndCall(int reason) {}
[[noreturn]] void FatalExit(const char* message) { for (;;) {} }
void AddTrailingBackslash(char* path, int max) {}
void ClosePrinter() {}
const char* PrinterDevicePath(int n) { return nullptr; }
void CheckStopRequest() {}
