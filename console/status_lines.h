#pragma once
// The sysop's status lines on the two bottom rows.
#include <cstddef>
#include <cstdint>

#include "console/console_state.h"

// The blanking of the screen and the screen stack live with the local screen.
#include "console/local_screen.h"

// The values of Console.StatusMode: which two lines the bottom rows show.
constexpr uint16_t kStatusOff = 0;       // the status lines were never switched on
constexpr uint16_t kStatusHelp = 2;      // the sysop's keys
constexpr uint16_t kStatusCall = 3;      // the call: caller, speed, memory, handles, time
constexpr uint16_t kStatusCounters = 4;  // the caller's counters
constexpr uint16_t kStatusDetails = 5;   // the caller's details
constexpr uint16_t kStatusModem = 6;     // the serial port's figures

// The serial port's figures that the modem lines (kStatusModem) show.
struct ModemFigures {
    uint16_t overruns;
    uint16_t parityErrors;
    uint16_t framingErrors;
    uint16_t receiveCount;
    uint16_t transmitCount;
    uint8_t ctsUp;
    const char* uartKind;  // "16550A FIFO", "16550 FIFO", "8250 (old)" or "8250A/16450"
};
// The port's figures as they stand.
ModemFigures ReadModemFigures();
// "PC-Modem:...", the port speed, overrun and parity errors, the two ring
// counts and CTS; into `line` of `size` bytes.
void FormatModemLine1(char* line, size_t size, const ModemFigures& figures);
// "Carrier :...", the carrier speed, framing errors, error correction and the
// UART kind.
void FormatModemLine2(char* line, size_t size, const ModemFigures& figures);

void ChooseStatusColours();
void StatusLinesOn();
void DrawStatusLines();
// The caller has paused the output (Ctrl-S): kCallerPausedText on the top
// status line, where the title stands, until the pause ends (false), when
// the lines are drawn again. Nothing while the status lines are off.
constexpr char kCallerPausedText[] = "Caller paused (Ctrl-S)";
void ShowCallerPause(bool paused);
// Alt-H: the next mode of the cycle, drawn; nothing while kStatusOff.
void NextStatusMode();
