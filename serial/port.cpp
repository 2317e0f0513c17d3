// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "serial/port.h"

uint8_t PortOpened = {};
void OpenPort() {}
void ClosePort(int hangUp) {}
void SerialSend(const char* text, uint16_t length) {}
void WaitOutputDrained(uint16_t ticks) {}
void DiscardOutput() {}
int CarrierPresent() { return 0; }
void KickTransmitter() {}
int PeekControlKey() { return 0; }
uint16_t ReceiveCount() { return 0; }
int ReceiveByte() { return 0; }
uint16_t TransmitCount() { return 0; }
void FlushOutput() {}
void FlushInput() {}
void PauseTransmit() {}
void ResumeTransmit() {}
void HoldTransmitter() {}
