#pragma once
// Value helpers: day-number dates, clock times, bounded text handling,
// hexadecimal reading, thousands separators, printer status, names.
#include <cstdint>

// A signed 32-bit value as decimal text in one static 20-byte buffer; each
// call overwrites the previous result.
const char* NumberToText(int32_t value);

uint16_t ParseDate(const char* text);
// DayNumber of a date with a four-digit year (0 for a month outside 1..12).
uint16_t DayNumberFor(int year, int month, int day);
const char* FormatDate(uint16_t dayNumber);  // static buffer
uint16_t TodayDate();
uint16_t TimeTextToMinutes(const char* text);
uint16_t MinutesNow();
int32_t SecondsNow();   // since midnight
// The first of `count` bytes equal to `byte`, or null (also for count 0).
const uint8_t* FindByte(const uint8_t* buffer, uint8_t byte, unsigned count);
void BoundedCopy(char* destination, const char* source, unsigned size);
// `c` and a NUL after the end of `text`; the caller gives the room.
void AppendChar(char* text, char c);
// A backslash after the end of `path`, a buffer of `max` bytes: only when
// the path is not empty, does not end in one, and it and the terminator fit
// (a path of max - 1 characters stays as it is).
void AddTrailingBackslash(char* path, int max);
// `text` filled with `c` to exactly `width` characters and terminated; one
// of `width` or more is left as it is. The caller gives width + 1 bytes.
void PadRight(char* text, char c, unsigned width);
void StripLeading(char* text, char c);
void StripTrailing(char* text, char c);
uint16_t TrimmedLength(const char* text, char c);
uint16_t ParseHex(const char* text);
char* FormatThousands(char* buffer, int32_t value);
uint8_t PrinterStatus(int printer);
void CapitaliseName(char* text);
// The standard decimal conversion of a signed 32-bit number: leading white
// space, an optional sign, digits up to the first other character.
int32_t DecimalValue(const char* text);
