#pragma once
// The serial port as the console sees it: opening it for a remote caller
// with the node file's speed and format, sending with the wait for room and
// the flow time-out, throwing output away when a call ends for time, and
// closing with the drain and, when asked, the hang-up. Once a stop signal
// has come, nothing here waits for the caller: a send without room drops
// what is queued, and the drain, the close and the hang-up do not wait. The
// driver's operations (ReceiveByte, CarrierPresent, ...) are in
// serial/driver.h.
#include <cstdint>

#include "serial/driver.h"
#include "serial/timer_slots.h"

constexpr uint16_t kPortBufferBytes = kReceiveRingSize + kTransmitRingSize;

// What the port takes from the board's files: the node file's speeds and
// format and the configuration's port values.
struct PortSettingsRecord {
    int32_t PortSpeed = 0;
    int32_t CarrierSpeed = 0;
    uint8_t DataBits = 8;
    uint8_t ComIrq = 0;
    uint16_t ComBase = 0;
    uint8_t DisableCtsRts = 0;
    uint8_t ShareIrq = 0;
    uint16_t HangupDelay = 0;
};

// The port's state: the COM port from the board's configuration (0 for
// none), whether it is open, the 6144-byte block of both rings while it is,
// the values it takes from the board's files, and the driver's record.
struct PortRecord {
    uint8_t Number = 0;
    uint8_t Opened = 0;
    uint8_t* Buffers = nullptr;
    PortSettingsRecord Settings;
    SerialPortRecord Uart;
    // Why the last OpenPort failed.
    char FailureText[160] = {};
    // The ends of the timers a port without hooks runs on the tick counter.
    uint32_t OwnTimerEnds[9] = {};

    // The COM port number that start-up takes from the board's files.
    void SetNumber(uint8_t number) { Number = number; }

    void Reset() { *this = PortRecord{}; }
};
extern PortRecord Port;

// What the port needs from the floors above: the session, the timers and
// waits, the local keyboard, the end of the call and the caller log.
// Start-up installs them; until then the port has no session to wait for
// (nothing waits and nothing is reported), and the timers run on the
// tick counter alone.
struct PortHooks {
    bool (*remoteCaller)() = nullptr;       // a remote caller is online
    bool (*carrierLost)() = nullptr;        // the caller's carrier is known to be lost
    void (*carrierGone)() = nullptr;        // marks the carrier lost and ends the call (hang-up)
    void (*startTimer)(int slot, int32_t ticks) = nullptr;
    int32_t (*timeLeft)(int slot) = nullptr;
    void (*waitTicks)(int32_t ticks) = nullptr;
    void (*idle)() = nullptr;
    void (*passLocalKey)() = nullptr;       // a waiting local key read and pushed back
    void (*logNote)(const char* text) = nullptr;  // an indented line in the caller log
    void (*readSettings)(PortSettingsRecord& settings) = nullptr;
};
void SetPortHooks(const PortHooks& hooks);

// Opens the port for a remote caller. 0 (also when the port stays closed:
// no port, or COM3 to COM8 without IRQ or base, which PortFailureText
// then explains), or -1 when it cannot be opened; PortFailureText then says
// why ("Invalid comm port: " with the line and the reason, or the
// comm-buffer memory message).
int OpenPort();
const char* PortFailureText();
void ClosePort(int hangUp);
void SerialSend(const char* text, uint16_t length);
void WaitOutputDrained(uint16_t ticks);
void DiscardOutput();
uint16_t BaudDivisor(int32_t rate);

// For tests. Every block given to SerialSend is also handed to this hook
// (nullptr switches it off), so that a test can see what a caller would get.
using SerialSendHook = void (*)(const char* text, uint16_t length);
void SetSerialSendHook(SerialSendHook hook);
