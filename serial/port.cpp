// The serial port without a driver: remote callers are not supported yet, so
// a port is never opened. Every operation is what it would be with no port
// open; the UART driver and the port set-up come later.
#include "serial/port.h"

uint8_t PortNumber = 0;
uint8_t PortOpened = 0;

namespace {
SerialSendHook sendHook = nullptr;
}  // namespace

void SetSerialSendHook(SerialSendHook hook) { sendHook = hook; }

int OpenPort() {
    if (PortNumber == 0) return 0;  // no port configured: a local run
    // A port is configured but there is no driver to open it with.
    return -1;
}

void ClosePort(int /*hangUp*/) {
    if (!PortOpened) return;
    PortOpened = 0;
}

void SerialSend(const char* text, uint16_t length) {
    if (sendHook != nullptr && text != nullptr && length > 0) sendHook(text, length);
}

void WaitOutputDrained(uint16_t /*ticks*/) {}
void DiscardOutput() {}
int CarrierPresent() { return 0; }
void KickTransmitter() {}
int PeekControlKey() { return 0; }
uint16_t ReceiveCount() { return 0; }
int ReceiveByte() { return -1; }
uint16_t TransmitCount() { return 0; }
void FlushOutput() {}
void FlushInput() {}
void PauseTransmit() {}
void ResumeTransmit() {}
void HoldTransmitter() {}
