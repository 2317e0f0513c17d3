// The serial port driver over the serial line of platform/: the rings and
// their counts, RTS/CTS flow control, carrier and CTS, line errors and
// breaks, the UART kind. One process-wide Port.Uart record; the service
// step stands where a UART's interrupt routine stood, so nothing here runs
// behind the program's back and no count needs guarding.
#include "serial/driver.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/serial_line.h"
#include "serial/port.h"

namespace {

constexpr int32_t kUartClock = 115200;  // bit rate of divisor 1
constexpr int kCarrierLooks = 15;
constexpr unsigned kCarrierLookHundredths = 10;

uint8_t FormatIndex(uint8_t dataBits) { return dataBits & 1; }

int32_t RateOfDivisor(uint16_t divisor) { return divisor == 0 ? 1200 : kUartClock / divisor; }

void TakeModemStatus(uint8_t status, bool ctsAlways) {
    Port.Uart.carrierUp = status & platform::kLineDcd;
    if (Port.Uart.flowControl || ctsAlways) Port.Uart.ctsUp = status & platform::kLineCts;
}

// A break from the caller: queued output dropped, and the whole receive
// ring replaced by one Ctrl-K, the caller's abort key.
void TakeBreak() {
    Port.Uart.transmitterOn = 0;
    Port.Uart.transmitTail = Port.Uart.transmitHead = Port.Uart.transmitCount = 0;
    Port.Uart.suspendedCount = 0;
    if (Port.Uart.receiveRing == nullptr) return;
    Port.Uart.receiveRing[0] = kPortCtrlK;
    Port.Uart.receiveTail = 0;
    Port.Uart.receiveHead = 1;
    Port.Uart.receiveCount = 1;
}

void TakeLineEvents() {
    platform::LineCounts counts = platform::LineErrorCounts();
    Port.Uart.OverrunCount = static_cast<uint16_t>(Port.Uart.OverrunCount + (counts.overrun - Port.Uart.seenOverruns));
    Port.Uart.ParityErrorCount =
        static_cast<uint16_t>(Port.Uart.ParityErrorCount + (counts.parity - Port.Uart.seenParity));
    Port.Uart.FramingErrorCount =
        static_cast<uint16_t>(Port.Uart.FramingErrorCount + (counts.framing - Port.Uart.seenFraming));
    Port.Uart.seenOverruns = counts.overrun;
    Port.Uart.seenParity = counts.parity;
    Port.Uart.seenFraming = counts.framing;
    if (counts.breaks != Port.Uart.seenBreaks) {
        Port.Uart.seenBreaks = counts.breaks;
        TakeBreak();
    }
}

// The caller's bytes into the receive ring, never more than it has room
// for: what does not fit waits in the line, so no unread byte is lost.
void ReceiveFromLine() {
    if (Port.Uart.receiveRing == nullptr) return;
    while (Port.Uart.receiveCount < kReceiveRingSize) {
        uint16_t head = Port.Uart.receiveHead;
        uint16_t room = static_cast<uint16_t>(kReceiveRingSize - Port.Uart.receiveCount);
        uint16_t piece = static_cast<uint16_t>(kReceiveRingSize - head);
        if (piece > room) piece = room;
        int n = platform::LineRead(Port.Uart.receiveRing + head, piece);
        if (n <= 0) return;
        Port.Uart.receiveHead = static_cast<uint16_t>((head + n) & kReceiveMask);
        Port.Uart.receiveCount = static_cast<uint16_t>(Port.Uart.receiveCount + n);
        if (Port.Uart.flowControl && !Port.Uart.rtsHeld && Port.Uart.receiveCount >= Port.Uart.rtsStopLevel) {
            platform::LineSetRts(false);
            Port.Uart.rtsHeld = 1;
        }
        if (n < piece) return;
    }
}

void SendToLine() {
    bool sending = Port.Uart.transmitterOn && Port.Uart.transmitCount != 0 && Port.Uart.transmitRing != nullptr;
    if (!sending) {
        platform::LineWrite(nullptr, 0);  // what a socket still holds
        return;
    }
    while (Port.Uart.transmitCount != 0) {
        uint16_t tail = Port.Uart.transmitTail;
        uint16_t piece = static_cast<uint16_t>(kTransmitRingSize - tail);
        if (piece > Port.Uart.transmitCount) piece = Port.Uart.transmitCount;
        int n = platform::LineWrite(Port.Uart.transmitRing + tail, piece);
        if (n <= 0) break;
        Port.Uart.transmitTail = static_cast<uint16_t>((tail + n) & kTransmitMask);
        Port.Uart.transmitCount = static_cast<uint16_t>(Port.Uart.transmitCount - n);
        if (n < piece) break;
    }
    if (Port.Uart.transmitCount == 0) {
        Port.Uart.transmitterOn = 0;
    } else if (Port.Uart.flowControl) {
        TakeModemStatus(platform::LineModemStatus(), false);
        if (!Port.Uart.ctsUp) Port.Uart.transmitterOn = 0;
    }
}

// Switches the transmitter on unless flow control finds CTS off.
void StartTransmitter() {
    TakeModemStatus(platform::LineModemStatus(), false);
    if (Port.Uart.flowControl && !Port.Uart.ctsUp) return;
    Port.Uart.transmitterOn = 1;
}

}  // namespace

void UartSetup(uint8_t* receiveRing, uint8_t* transmitRing, uint16_t receiveSize, uint8_t flowControl) {
    Port.Uart.receiveRing = receiveRing;
    Port.Uart.transmitRing = transmitRing;
    Port.Uart.flowControl = flowControl;
    Port.Uart.rtsStopLevel = static_cast<uint16_t>(receiveSize - 1 - 32);
    Port.Uart.rtsResumeLevel = static_cast<uint16_t>(receiveSize - 1 - 128);
    Port.Uart.ctsUp = 1;
    Port.Uart.isOpen = 0;
    Port.Uart.receiveTail = Port.Uart.receiveHead = 0;
    Port.Uart.transmitTail = Port.Uart.transmitHead = 0;
    Port.Uart.receiveCount = Port.Uart.transmitCount = 0;
    Port.Uart.suspendedCount = 0;
    Port.Uart.transmitterOn = 0;
    Port.Uart.rtsHeld = 0;
}

void UartSetLineFormat(uint16_t divisor, uint8_t dataBits) {
    const uint8_t index = FormatIndex(dataBits);
    const int bits = (Port.Uart.wordLengthBits[index] & 0x03) + 5;  // 3 -> 8, 2 -> 7
    platform::SetLineFormat(RateOfDivisor(divisor), bits);
}

int UartOpen(uint16_t divisor, uint8_t dataBits) {
    if (Port.Uart.isOpen) return 0;
    // The line opens raw with 8 data bits; its speed and the caller's
    // format come next, before a byte goes either way.
    if (platform::OpenSerialLine(Port.Uart.lineName, RateOfDivisor(divisor), 8) == -1) return -1;
    UartSetLineFormat(divisor, dataBits);
    Port.Uart.isOpen = 1;
    DetectUartFifo(0);
    platform::LineCounts counts = platform::LineErrorCounts();
    Port.Uart.seenOverruns = counts.overrun;
    Port.Uart.seenParity = counts.parity;
    Port.Uart.seenFraming = counts.framing;
    Port.Uart.seenBreaks = counts.breaks;
    Port.Uart.transmitterOn = 0;
    platform::LineSetRts(true);
    return 0;
}

void UartClose() {
    if (!Port.Uart.isOpen) return;
    Port.Uart.transmitterOn = 0;
    platform::LineOutputWaiting(false);
    platform::CloseSerialLine(Port.Uart.dtrOn != 0);
    Port.Uart.isOpen = 0;
}

void DetectUartFifo(uint8_t /*trigger*/) {
    // The receive trigger level belongs to the UART's FIFO; the line's
    // driver keeps its own buffering, so only the kind is taken.
    Port.Uart.hasFifo = Port.Uart.is16550A = 0;
    Port.Uart.isOld8250 = 0;
    switch (platform::LineUartKind()) {
        case platform::kUart16550A: Port.Uart.hasFifo = Port.Uart.is16550A = 1; break;
        case platform::kUart16550: Port.Uart.hasFifo = 1; break;
        case platform::kUartOld8250: Port.Uart.isOld8250 = 1; break;
        default: break;
    }
}

const char* UartKindText() {
    if (Port.Uart.is16550A) return "16550A FIFO";
    if (Port.Uart.hasFifo) return "16550 FIFO";
    if (Port.Uart.isOld8250) return "8250 (old)";
    return "8250A/16450";
}

void ServicePort() {
    if (!Port.Uart.isOpen) return;
    uint8_t status = platform::LineModemStatus();
    TakeModemStatus(status, false);
    if (Port.Uart.flowControl && !Port.Uart.ctsUp) Port.Uart.transmitterOn = 0;
    ReceiveFromLine();
    TakeLineEvents();
    SendToLine();
    // Idle's poll() wakes for the line taking output only while output is
    // meant to go: sending, or stopped by flow control until CTS comes back.
    bool waiting = Port.Uart.transmitCount != 0 &&
                   (Port.Uart.transmitterOn || (Port.Uart.flowControl && !Port.Uart.ctsUp));
    platform::LineOutputWaiting(waiting);
    platform::LineInputWanted(Port.Uart.receiveCount < kReceiveRingSize);
}

void QueueBlock(const char* buffer, uint16_t length) {
    if (length == 0 || buffer == nullptr || Port.Uart.transmitRing == nullptr) return;
    if (length > kTransmitRingSize) length = kTransmitRingSize;
    uint16_t head = Port.Uart.transmitHead;
    uint16_t first = static_cast<uint16_t>(kTransmitRingSize - head);
    if (first > length) first = length;
    std::memcpy(Port.Uart.transmitRing + head, buffer, first);
    std::memcpy(Port.Uart.transmitRing, buffer + first, static_cast<size_t>(length - first));
    Port.Uart.transmitHead = static_cast<uint16_t>((head + length) & kTransmitMask);
    Port.Uart.transmitCount = static_cast<uint16_t>(Port.Uart.transmitCount + length);
    StartTransmitter();
    ServicePort();
}

int ReceiveByte() {
    if (Port.Uart.receiveCount == 0 || Port.Uart.receiveRing == nullptr) return -1;
    uint8_t b = Port.Uart.receiveRing[Port.Uart.receiveTail];
    Port.Uart.receiveTail = static_cast<uint16_t>((Port.Uart.receiveTail + 1) & kReceiveMask);
    if (Port.Uart.receiveCount-- == kReceiveRingSize) platform::LineInputWanted(true);
    if (Port.Uart.rtsHeld && Port.Uart.receiveCount <= Port.Uart.rtsResumeLevel) RaiseRts();
    return b;
}

int PeekControlKey() {
    if (Port.Uart.receiveRing == nullptr) return 0;
    uint16_t at = Port.Uart.receiveTail;
    for (uint16_t i = 0; i < Port.Uart.receiveCount; ++i) {
        uint8_t b = Port.Uart.receiveRing[at];
        if (b == kPortCtrlS || b == kPortCtrlX || b == kPortCtrlK) return b;
        at = static_cast<uint16_t>((at + 1) & kReceiveMask);
    }
    return 0;
}

void KickTransmitter() {
    if (!Port.Uart.isOpen) return;
    if (Port.Uart.transmitCount != 0) StartTransmitter();
    ServicePort();
}

uint8_t ReadModemStatus() {
    TakeModemStatus(platform::LineModemStatus(), true);
    return Port.Uart.carrierUp;
}

int CarrierPresent() {
    if (!Port.Uart.isOpen) return 0;  // no line, no carrier
    ServicePort();
    if (Port.Uart.carrierUp) return 1;
    Port.Uart.transmitterOn = 0;
    for (int look = 0; look < kCarrierLooks; ++look) {
        platform::SleepHundredths(kCarrierLookHundredths);
        TakeModemStatus(platform::LineModemStatus(), false);
        if (Port.Uart.carrierUp) return 1;
    }
    FlushOutput();
    FlushInput();
    return 0;
}

void FlushOutput() {
    Port.Uart.transmitterOn = 0;
    Port.Uart.transmitTail = Port.Uart.transmitHead = Port.Uart.transmitCount = 0;
    // Output hidden by a pause is queued output too.
    Port.Uart.suspendedCount = 0;
}

void FlushInput() { Port.Uart.receiveTail = Port.Uart.receiveHead = Port.Uart.receiveCount = 0; }

void HoldTransmitter() { Port.Uart.transmitterOn = 0; }

// What the ring holds to send is always transmitCount + suspendedCount: a
// pause moves the count aside and a resume adds it back, so that neither a
// second pause nor text queued meanwhile loses a byte.
void PauseTransmit() {
    Port.Uart.suspendedCount = static_cast<uint16_t>(Port.Uart.suspendedCount + Port.Uart.transmitCount);
    Port.Uart.transmitCount = 0;
    Port.Uart.transmitterOn = 0;
}

void ResumeTransmit() {
    Port.Uart.transmitCount = static_cast<uint16_t>(Port.Uart.transmitCount + Port.Uart.suspendedCount);
    Port.Uart.suspendedCount = 0;
    if (Port.Uart.transmitCount != 0) {
        Port.Uart.transmitterOn = 1;
        ServicePort();
    }
}

void RaiseDtr() {
    Port.Uart.dtrOn = 1;
    platform::LineSetDtr(true);
}

void LowerDtr() {
    Port.Uart.dtrOn = 0;
    platform::LineSetDtr(false);
}

void RaiseRts() {
    if (!Port.Uart.flowControl) return;
    platform::LineSetRts(true);
    Port.Uart.rtsHeld = 0;
}

void LowerRts() {
    if (!Port.Uart.flowControl) return;
    platform::LineSetRts(false);
    Port.Uart.rtsHeld = 1;
}

uint16_t ReceiveCount() { return Port.Uart.receiveCount; }
uint16_t TransmitCount() { return Port.Uart.transmitCount; }
uint16_t QueuedCount() { return static_cast<uint16_t>(Port.Uart.transmitCount + Port.Uart.suspendedCount); }
