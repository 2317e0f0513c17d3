#pragma once
// The sysop's status lines on the two bottom rows.
#include <cstddef>
#include <cstdint>

#include "console/console_state.h"

// The blanking of the screen and the screen stack live with the local screen.
#include "console/local_screen.h"

// The serial port's figures that the modem lines (mode 6) show.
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
// Alt-H: the next mode of the cycle, drawn; nothing in mode 0.
void NextStatusMode();
