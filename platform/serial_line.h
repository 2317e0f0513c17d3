#pragma once
// The byte-level serial line under the port driver: a serial device, a
// pseudo-terminal, or a connected socket (telnet) or terminal handed down as
// a descriptor. One line is open at a time. The calls go through a table
// (platform/serial_line_sys.h) that a test double can take over.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// What kind of line is open.
constexpr int kLineClosed = 0;
constexpr int kLineDevice = 1;    // a serial device with modem lines
constexpr int kLineTerminal = 2;  // a pseudo-terminal (or a terminal without modem lines)
constexpr int kLineSocket = 3;    // a connected socket speaking telnet

// Modem status bits, in the places of the UART's modem status register.
constexpr uint8_t kLineCts = 0x10;
constexpr uint8_t kLineDcd = 0x80;

// The UART kind a line reports.
constexpr int kUart8250A = 0;  // 8250A or 16450: no FIFO, a scratch register
constexpr int kUartOld8250 = 1;
constexpr int kUart16550 = 2;
constexpr int kUart16550A = 3;

// Line events counted since the line was opened.
struct LineCounts {
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t framing = 0;
    uint32_t breaks = 0;
};

// The value that names COMn: VLDCOMn when set, else /dev/ttyS(n-1). In one
// static buffer, overwritten by the next call.
const char* SerialLineName(int portNumber);

// Opens the line that `value` names: a device path or "fd:N". `bitsPerSecond`
// and `dataBits` (7 or 8) set a serial device's speed and format. Every line
// is put in raw mode and made non-blocking. 0, or -1 when the value names
// nothing usable (a missing path, a plain file, a descriptor that is not an
// open socket or terminal).
int OpenSerialLine(const char* value, int32_t bitsPerSecond, int dataBits);
// Why the last OpenSerialLine gave -1, in words ("No such file or
// directory"); empty after one that opened.
const char* SerialLineFailure();
// Puts the line's own settings back; closes what OpenSerialLine opened (a
// handed-down descriptor stays open). With `keepDtr` a serial device keeps
// DTR up after the close, so that the modem holds the call.
void CloseSerialLine(bool keepDtr);
// The next CloseSerialLine with `keepDtr` leaves a pseudo-terminal open, in
// its raw modes, for the next OpenSerialLine of the same value: the caller's
// end sees no hang-up in between and what the caller types waits in it
// (the sysop's shell). Its own modes are put back when the process ends if
// it is not opened again.
void KeepLineForReopen();
int LineKind();  // For tests.
// Speed and format of a serial device.
void SetLineFormat(int32_t bitsPerSecond, int dataBits);

// Up to `max` data bytes from the line (telnet commands taken out); 0 when
// none is waiting. A hang-up shows in LineModemStatus.
int LineRead(uint8_t* buffer, int max);
// Takes as many of the `length` bytes as the line accepts now: the count
// taken, 0 when the line is full. Bytes a socket took but could not send yet
// are sent by the next call (a call with `length` 0 only does that).
int LineWrite(const uint8_t* data, int length);
// DCD and CTS as kLineDcd / kLineCts bits.
uint8_t LineModemStatus();
void LineSetDtr(bool on);
void LineSetRts(bool on);
LineCounts LineErrorCounts();
int LineUartKind();
// The driver has output waiting to go: Idle's poll() then also wakes when
// the line can take it.
void LineOutputWaiting(bool waiting);
// The driver has room for the caller's bytes: Idle's poll() wakes for them
// only then (bytes it cannot take would wake it at once, again and again).
void LineInputWanted(bool wanted);
// For IdleWait: the descriptor to poll (-1 for none) and its events.
int LinePollDescriptor(short* events);

}  // namespace platform
