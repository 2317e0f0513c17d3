#pragma once
// The serial line's calls as a table that the functions of
// platform/serial_line.h go through. Only platform/serial_line.cpp and the
// test doubles (tests/fakes) include this: a double installs a table of its
// own with SetLineCalls, and ResetLineCalls puts the real line back.
#include <cstdint>

#include "platform/serial_line.h"

namespace platform {

// One member for each call of serial_line.h (named at its end), with that
// call's meaning.
struct LineCalls {
    int (*open)(const char* value, int32_t bitsPerSecond, int dataBits);  // OpenSerialLine
    const char* (*failure)();                                              // SerialLineFailure
    void (*close)(bool keepDtr);                                           // CloseSerialLine
    int (*kind)();                                                         // LineKind
    void (*setFormat)(int32_t bitsPerSecond, int dataBits);                // SetLineFormat
    int (*read)(uint8_t* buffer, int max);                                 // LineRead
    int (*write)(const uint8_t* data, int length);                         // LineWrite
    uint8_t (*modemStatus)();                                              // LineModemStatus
    void (*setDtr)(bool on);                                               // LineSetDtr
    void (*setRts)(bool on);                                               // LineSetRts
    LineCounts (*errorCounts)();                                           // LineErrorCounts
    int (*uartKind)();                                                     // LineUartKind
    int (*pollDescriptor)(short* events);                                  // LinePollDescriptor
};
// The first kind (LineKind) free for a line that is none of the real ones.
constexpr int kLineFirstOther = 4;

// A real line still open is closed (keeping DTR) before the table is taken
// over.
void SetLineCalls(const LineCalls& calls);
void ResetLineCalls();

}  // namespace platform
