// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "system/values.h"

const char* NumberToText(int32_t value) { return nullptr; }
uint16_t ParseDate(const char* text) { return 0; }
const char* FormatDate(uint16_t dayNumber) { return nullptr; }
uint16_t TodayDate() { return 0; }
uint16_t TimeTextToMinutes(const char* text) { return 0; }
uint16_t MinutesNow() { return 0; }
int32_t SecondsNow() { return 0; }
const uint8_t* FindByte(const uint8_t* buffer, uint8_t byte, unsigned count) { return nullptr; }
void BoundedCopy(char* destination, const char* source, unsigned size) {}
void AppendChar(char* text, char c) {}
void PadRight(char* text, char c, unsigned width) {}
void StripLeading(char* text, char c) {}
void StripTrailing(char* text, char c) {}
uint16_t TrimmedLength(const char* text, char c) { return 0; }
uint16_t ParseHex(const char* text) { return 0; }
char* FormatThousands(char* buffer, int32_t value) { return nullptr; }
uint8_t PrinterStatus(int printer) { return 0; }
void CapitaliseName(char* text) {}
int32_t DecimalValue(const char* text) { return 0; }
