#pragma once
// The serial port driver: the receive and transmit rings with their counts,
// RTS/CTS flow control, the carrier and CTS state, the line-error counters,
// breaks and the UART kind, over the serial line of platform/. What a PC
// UART's interrupt did is the service step ServicePort, which every wait
// runs (Idle, WaitTicks, KickTransmitter, a queue operation).
#include <cstdint>

constexpr uint16_t kReceiveRingSize = 4096;
constexpr uint16_t kTransmitRingSize = 2048;
constexpr uint16_t kReceiveMask = kReceiveRingSize - 1;
constexpr uint16_t kTransmitMask = kTransmitRingSize - 1;

// The caller's control keys that PeekControlKey looks for.
constexpr uint8_t kPortCtrlK = 0x0B;  // abort; also what a break leaves
constexpr uint8_t kPortCtrlS = 0x13;  // pause
constexpr uint8_t kPortCtrlX = 0x18;  // abort

struct SerialPortRecord {
    uint8_t* receiveRing = nullptr;
    uint8_t* transmitRing = nullptr;
    uint16_t wordLengthBits[2] = {0x03, 0x02};  // by format index: 8 bits, 7 bits
    // The line the port's value names, opened by UartOpen in place of the
    // port's UART.
    char lineName[256] = {};
    uint16_t receiveTail = 0;
    uint16_t receiveHead = 0;
    uint16_t transmitTail = 0;
    uint16_t transmitHead = 0;
    uint16_t rtsResumeLevel = 0;  // receive count at or below which RTS comes back
    uint16_t rtsStopLevel = 0;    // receive count at or above which RTS is dropped
    uint16_t suspendedCount = 0;  // transmit count hidden by PauseTransmit
    uint8_t isOpen = 0;
    uint8_t flowControl = 0;
    uint8_t ctsUp = 1;      // 0x10 when CTS was last seen on, 0 when off
    uint8_t carrierUp = 0;  // 0x80 when DCD was last seen on, 0 when off
    uint8_t hasFifo = 0;
    uint8_t is16550A = 0;
    uint8_t isOld8250 = 0;
    uint16_t OverrunCount = 0;
    uint16_t ParityErrorCount = 0;
    uint16_t FramingErrorCount = 0;
    uint16_t receiveCount = 0;
    uint16_t transmitCount = 0;
    uint8_t rtsHeld = 0;
    // The transmitter is switched on (the UART's interrupt enable 0Fh, as
    // against 0Dh): queued output goes out at the next service step.
    uint8_t transmitterOn = 0;
    uint8_t dtrOn = 0;
    // The line's event counts already taken into the counters above.
    uint32_t seenOverruns = 0, seenParity = 0, seenFraming = 0, seenBreaks = 0;
};

// The rings hold receiveSize and kTransmitRingSize bytes.
void UartSetup(uint8_t* receiveRing, uint8_t* transmitRing, uint16_t receiveSize, uint8_t flowControl);
// 0, or -1 when the line cannot be opened; 0 at once when already open.
int UartOpen(uint16_t divisor, uint8_t dataBits);
void UartClose();
// The line's speed and format: 8 data bits, no parity (8N1) or 7 data bits,
// even parity (7E1), by the format index (data bits AND 1). Only a serial
// device takes them; a pseudo-terminal or a socket stays as it is.
void UartSetLineFormat(uint16_t divisor, uint8_t dataBits);
void DetectUartFifo(uint8_t trigger);
// The service step: carrier and CTS, line errors and breaks, the caller's
// bytes into the receive ring, queued output onto the line.
void ServicePort();
// The caller makes sure that the ring has room; length 0 does nothing.
void QueueBlock(const char* buffer, uint16_t length);
int ReceiveByte();
int PeekControlKey();
void KickTransmitter();
uint8_t ReadModemStatus();
// 1 or 0; carrier must be off for about 1.5 seconds to count as lost.
int CarrierPresent();
void FlushInput();
void FlushOutput();
void HoldTransmitter();
void PauseTransmit();
void ResumeTransmit();
void RaiseDtr();
void LowerDtr();
void RaiseRts();
void LowerRts();
uint16_t ReceiveCount();
uint16_t TransmitCount();
// What the transmit ring holds to send, the part a pause holds back included.
uint16_t QueuedCount();
// The UART kind as the status line names it: "16550A FIFO", "16550 FIFO",
// "8250 (old)" or "8250A/16450".
const char* UartKindText();
