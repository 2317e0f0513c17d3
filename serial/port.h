#pragma once
// The serial port as the console sees it. Remote callers are not supported
// yet: no port is ever opened, so sending does nothing and there is no
// carrier to lose.
#include <cstdint>

// The COM port from the board's configuration, 0 for none.
extern uint8_t PortNumber;
extern uint8_t PortOpened;

// 0, or -1 when the configured port cannot be opened.
int OpenPort();
void ClosePort(int hangUp);
void SerialSend(const char* text, uint16_t length);
void WaitOutputDrained(uint16_t ticks);
void DiscardOutput();
int CarrierPresent();
void KickTransmitter();
int PeekControlKey();
uint16_t ReceiveCount();
int ReceiveByte();
uint16_t TransmitCount();
void FlushOutput();
void FlushInput();
void PauseTransmit();
void ResumeTransmit();
void HoldTransmitter();

// Tests: every block given to SerialSend is also handed to this hook
// (nullptr switches it off), so that a test can see what a caller would get.
using SerialSendHook = void (*)(const char* text, uint16_t length);
void SetSerialSendHook(SerialSendHook hook);
