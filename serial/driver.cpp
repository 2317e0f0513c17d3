// The serial port driver over the serial line of platform/: the rings and
// their counts, RTS/CTS flow control, carrier and CTS, line errors and
// breaks, the UART kind. One process-wide SerialPort record; the service
// step stands where a UART's interrupt routine stood, so nothing here runs
// behind the program's back and no count needs guarding.
#include "serial/driver.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/serial_line.h"

SerialPortRecord SerialPort;

namespace {

constexpr int32_t kUartClock = 115200;  // bit rate of divisor 1
constexpr int kCarrierLooks = 15;
constexpr unsigned kCarrierLookHundredths = 10;

uint8_t FormatIndex(uint8_t dataBits) { return dataBits & 1; }

int32_t RateOfDivisor(uint16_t divisor) { return divisor == 0 ? 1200 : kUartClock / divisor; }

void TakeModemStatus(uint8_t status, bool ctsAlways) {
    SerialPort.carrierUp = status & platform::kLineDcd;
    if (SerialPort.flowControl || ctsAlways) SerialPort.ctsUp = status & platform::kLineCts;
}

// A break from the caller: queued output dropped, and the whole receive
// ring replaced by one Ctrl-K, the caller's abort key.
void TakeBreak() {
    SerialPort.transmitterOn = 0;
    SerialPort.transmitTail = SerialPort.transmitHead = SerialPort.transmitCount = 0;
    SerialPort.suspendedCount = 0;
    if (SerialPort.receiveRing == nullptr) return;
    SerialPort.receiveRing[0] = kPortCtrlK;
    SerialPort.receiveTail = 0;
    SerialPort.receiveHead = 1;
    SerialPort.receiveCount = 1;
}

void TakeLineEvents() {
    platform::LineCounts counts = platform::LineErrorCounts();
    SerialPort.OverrunCount = static_cast<uint16_t>(SerialPort.OverrunCount + (counts.overrun - SerialPort.seenOverruns));
    SerialPort.ParityErrorCount =
        static_cast<uint16_t>(SerialPort.ParityErrorCount + (counts.parity - SerialPort.seenParity));
    SerialPort.FramingErrorCount =
        static_cast<uint16_t>(SerialPort.FramingErrorCount + (counts.framing - SerialPort.seenFraming));
    SerialPort.seenOverruns = counts.overrun;
    SerialPort.seenParity = counts.parity;
    SerialPort.seenFraming = counts.framing;
    if (counts.breaks != SerialPort.seenBreaks) {
        SerialPort.seenBreaks = counts.breaks;
        TakeBreak();
    }
}

// The caller's bytes into the receive ring, never more than it has room
// for: what does not fit waits in the line, so no unread byte is lost.
void ReceiveFromLine() {
    if (SerialPort.receiveRing == nullptr) return;
    while (SerialPort.receiveCount < kReceiveRingSize) {
        uint16_t head = SerialPort.receiveHead;
        uint16_t room = static_cast<uint16_t>(kReceiveRingSize - SerialPort.receiveCount);
        uint16_t piece = static_cast<uint16_t>(kReceiveRingSize - head);
        if (piece > room) piece = room;
        int n = platform::LineRead(SerialPort.receiveRing + head, piece);
        if (n <= 0) return;
        SerialPort.receiveHead = static_cast<uint16_t>((head + n) & kReceiveMask);
        SerialPort.receiveCount = static_cast<uint16_t>(SerialPort.receiveCount + n);
        if (SerialPort.flowControl && !SerialPort.rtsHeld && SerialPort.receiveCount >= SerialPort.rtsStopLevel) {
            platform::LineSetRts(false);
            SerialPort.rtsHeld = 1;
        }
        if (n < piece) return;
    }
}

void SendToLine() {
    bool sending = SerialPort.transmitterOn && SerialPort.transmitCount != 0 && SerialPort.transmitRing != nullptr;
    if (!sending) {
        platform::LineWrite(nullptr, 0);  // what a socket still holds
        return;
    }
    while (SerialPort.transmitCount != 0) {
        uint16_t tail = SerialPort.transmitTail;
        uint16_t piece = static_cast<uint16_t>(kTransmitRingSize - tail);
        if (piece > SerialPort.transmitCount) piece = SerialPort.transmitCount;
        int n = platform::LineWrite(SerialPort.transmitRing + tail, piece);
        if (n <= 0) break;
        SerialPort.transmitTail = static_cast<uint16_t>((tail + n) & kTransmitMask);
        SerialPort.transmitCount = static_cast<uint16_t>(SerialPort.transmitCount - n);
        if (n < piece) break;
    }
    if (SerialPort.transmitCount == 0) {
        SerialPort.transmitterOn = 0;
    } else if (SerialPort.flowControl) {
        TakeModemStatus(platform::LineModemStatus(), false);
        if (!SerialPort.ctsUp) SerialPort.transmitterOn = 0;
    }
}

// Switches the transmitter on unless flow control finds CTS off.
void StartTransmitter() {
    TakeModemStatus(platform::LineModemStatus(), false);
    if (SerialPort.flowControl && !SerialPort.ctsUp) return;
    SerialPort.transmitterOn = 1;
}

}  // namespace

void UartSetup(uint8_t* receiveRing, uint8_t* transmitRing, uint16_t receiveSize, uint8_t flowControl) {
    SerialPort.receiveRing = receiveRing;
    SerialPort.transmitRing = transmitRing;
    SerialPort.flowControl = flowControl;
    SerialPort.rtsStopLevel = static_cast<uint16_t>(receiveSize - 1 - 32);
    SerialPort.rtsResumeLevel = static_cast<uint16_t>(receiveSize - 1 - 128);
    SerialPort.ctsUp = 1;
    SerialPort.isOpen = 0;
    SerialPort.receiveTail = SerialPort.receiveHead = 0;
    SerialPort.transmitTail = SerialPort.transmitHead = 0;
    SerialPort.receiveCount = SerialPort.transmitCount = 0;
    SerialPort.suspendedCount = 0;
    SerialPort.transmitterOn = 0;
    SerialPort.rtsHeld = 0;
}

int UartOpen(uint16_t divisor, uint8_t dataBits) {
    if (SerialPort.isOpen) return 0;
    uint8_t index = FormatIndex(dataBits);
    int bits = (SerialPort.wordLengthBits[index] & 0x03) + 5;  // 3 -> 8, 2 -> 7
    if (platform::OpenSerialLine(SerialPort.lineName, RateOfDivisor(divisor), bits) == -1) return -1;
    SerialPort.isOpen = 1;
    DetectUartFifo(0);
    platform::LineCounts counts = platform::LineErrorCounts();
    SerialPort.seenOverruns = counts.overrun;
    SerialPort.seenParity = counts.parity;
    SerialPort.seenFraming = counts.framing;
    SerialPort.seenBreaks = counts.breaks;
    SerialPort.transmitterOn = 0;
    platform::LineSetRts(true);
    return 0;
}

void UartClose() {
    if (!SerialPort.isOpen) return;
    SerialPort.transmitterOn = 0;
    platform::LineOutputWaiting(false);
    platform::CloseSerialLine(SerialPort.dtrOn != 0);
    SerialPort.isOpen = 0;
}

void DetectUartFifo(uint8_t /*trigger*/) {
    // The receive trigger level belongs to the UART's FIFO; the line's
    // driver keeps its own buffering, so only the kind is taken.
    SerialPort.hasFifo = SerialPort.is16550A = 0;
    SerialPort.isOld8250 = 0;
    switch (platform::LineUartKind()) {
        case platform::kUart16550A: SerialPort.hasFifo = SerialPort.is16550A = 1; break;
        case platform::kUart16550: SerialPort.hasFifo = 1; break;
        case platform::kUartOld8250: SerialPort.isOld8250 = 1; break;
        default: break;
    }
}

const char* UartKindText() {
    if (SerialPort.is16550A) return "16550A FIFO";
    if (SerialPort.hasFifo) return "16550 FIFO";
    if (SerialPort.isOld8250) return "8250 (old)";
    return "8250A/16450";
}

void ServicePort() {
    if (!SerialPort.isOpen) return;
    uint8_t status = platform::LineModemStatus();
    TakeModemStatus(status, false);
    if (SerialPort.flowControl && !SerialPort.ctsUp) SerialPort.transmitterOn = 0;
    ReceiveFromLine();
    TakeLineEvents();
    SendToLine();
    // Idle's poll() wakes for the line taking output only while output is
    // meant to go: sending, or stopped by flow control until CTS comes back.
    bool waiting = SerialPort.transmitCount != 0 &&
                   (SerialPort.transmitterOn || (SerialPort.flowControl && !SerialPort.ctsUp));
    platform::LineOutputWaiting(waiting);
    platform::LineInputWanted(SerialPort.receiveCount < kReceiveRingSize);
}

void QueueBlock(const char* buffer, uint16_t length) {
    if (length == 0 || buffer == nullptr || SerialPort.transmitRing == nullptr) return;
    if (length > kTransmitRingSize) length = kTransmitRingSize;
    uint16_t head = SerialPort.transmitHead;
    uint16_t first = static_cast<uint16_t>(kTransmitRingSize - head);
    if (first > length) first = length;
    std::memcpy(SerialPort.transmitRing + head, buffer, first);
    std::memcpy(SerialPort.transmitRing, buffer + first, static_cast<size_t>(length - first));
    SerialPort.transmitHead = static_cast<uint16_t>((head + length) & kTransmitMask);
    SerialPort.transmitCount = static_cast<uint16_t>(SerialPort.transmitCount + length);
    StartTransmitter();
    ServicePort();
}

int ReceiveByte() {
    if (SerialPort.receiveCount == 0 || SerialPort.receiveRing == nullptr) return -1;
    uint8_t b = SerialPort.receiveRing[SerialPort.receiveTail];
    SerialPort.receiveTail = static_cast<uint16_t>((SerialPort.receiveTail + 1) & kReceiveMask);
    if (SerialPort.receiveCount-- == kReceiveRingSize) platform::LineInputWanted(true);
    if (SerialPort.rtsHeld && SerialPort.receiveCount <= SerialPort.rtsResumeLevel) RaiseRts();
    return b;
}

int PeekControlKey() {
    if (SerialPort.receiveRing == nullptr) return 0;
    uint16_t at = SerialPort.receiveTail;
    for (uint16_t i = 0; i < SerialPort.receiveCount; ++i) {
        uint8_t b = SerialPort.receiveRing[at];
        if (b == kPortCtrlS || b == kPortCtrlX || b == kPortCtrlK) return b;
        at = static_cast<uint16_t>((at + 1) & kReceiveMask);
    }
    return 0;
}

void KickTransmitter() {
    if (!SerialPort.isOpen) return;
    if (SerialPort.transmitCount != 0) StartTransmitter();
    ServicePort();
}

uint8_t ReadModemStatus() {
    TakeModemStatus(platform::LineModemStatus(), true);
    return SerialPort.carrierUp;
}

int CarrierPresent() {
    if (!SerialPort.isOpen) return 0;  // no line, no carrier
    ServicePort();
    if (SerialPort.carrierUp) return 1;
    SerialPort.transmitterOn = 0;
    for (int look = 0; look < kCarrierLooks; ++look) {
        platform::SleepHundredths(kCarrierLookHundredths);
        TakeModemStatus(platform::LineModemStatus(), false);
        if (SerialPort.carrierUp) return 1;
    }
    FlushOutput();
    FlushInput();
    return 0;
}

void FlushOutput() {
    SerialPort.transmitterOn = 0;
    SerialPort.transmitTail = SerialPort.transmitHead = SerialPort.transmitCount = 0;
    // Output hidden by a pause is queued output too.
    SerialPort.suspendedCount = 0;
}

void FlushInput() { SerialPort.receiveTail = SerialPort.receiveHead = SerialPort.receiveCount = 0; }

void HoldTransmitter() { SerialPort.transmitterOn = 0; }

// What the ring holds to send is always transmitCount + suspendedCount: a
// pause moves the count aside and a resume adds it back, so that neither a
// second pause nor text queued meanwhile loses a byte.
void PauseTransmit() {
    SerialPort.suspendedCount = static_cast<uint16_t>(SerialPort.suspendedCount + SerialPort.transmitCount);
    SerialPort.transmitCount = 0;
    SerialPort.transmitterOn = 0;
}

void ResumeTransmit() {
    SerialPort.transmitCount = static_cast<uint16_t>(SerialPort.transmitCount + SerialPort.suspendedCount);
    SerialPort.suspendedCount = 0;
    if (SerialPort.transmitCount != 0) {
        SerialPort.transmitterOn = 1;
        ServicePort();
    }
}

void RaiseDtr() {
    SerialPort.dtrOn = 1;
    platform::LineSetDtr(true);
}

void LowerDtr() {
    SerialPort.dtrOn = 0;
    platform::LineSetDtr(false);
}

void RaiseRts() {
    if (!SerialPort.flowControl) return;
    platform::LineSetRts(true);
    SerialPort.rtsHeld = 0;
}

void LowerRts() {
    if (!SerialPort.flowControl) return;
    platform::LineSetRts(false);
    SerialPort.rtsHeld = 1;
}

uint16_t ReceiveCount() { return SerialPort.receiveCount; }
uint16_t TransmitCount() { return SerialPort.transmitCount; }
uint16_t QueuedCount() { return static_cast<uint16_t>(SerialPort.transmitCount + SerialPort.suspendedCount); }
