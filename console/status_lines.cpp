// The sysop's status lines on the two bottom rows and the sysop's cycle
// through their modes.
#include "console/status_lines.h"

#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/text_codes.h"
#include "platform/environment.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

uint16_t StatusMode = kStatusOff;
uint8_t StatusTopRow = 0;
uint8_t StatusBottomRow = 0;
uint8_t StatusColourSet[11] = {};

namespace {

constexpr int kColumns = 80;
constexpr uint8_t kLineAttribute = 0x70;

const uint8_t kMonochromeSet[11] = {0x07, 0x70, 0x70, 0x07, 0x00, 0x07, 0x70, 0x07, 0x07, 0x07, 0x07};
const uint8_t kColourSet[11] = {0x1F, 0x70, 0x70, 0x4F, 0x10, 0x17, 0x30, 0x1E, 0x4E, 0x1E, 0x1C};

// WriteAt, with the text cut at the right edge of the screen so that a long
// field never runs into the next row or past the end of video memory.
void Put(int column, int row, const char* text, uint8_t attribute) {
    if (column < 0 || column >= kColumns) return;
    char cut[kColumns + 1];
    size_t room = static_cast<size_t>(kColumns - column);
    size_t n = 0;
    while (n < room && text[n] != '\0') {
        cut[n] = text[n];
        ++n;
    }
    cut[n] = '\0';
    WriteAt(column, row, cut, attribute);
}

// Kilobytes as "%3dK", held at 999 so that the figure keeps its three places.
void PutKilobytes(int column, int row, uint32_t bytes, uint8_t attribute) {
    uint32_t kilobytes = bytes / 1024;
    if (kilobytes > 999) kilobytes = 999;
    char text[8];
    std::snprintf(text, sizeof text, "%3uK", static_cast<unsigned>(kilobytes));
    Put(column, row, text, attribute);
}

void DrawCallLines(int nodeTextLength) {
    int top = StatusTopRow, bottom = StatusBottomRow;
    char speed[16];
    if (SessionKind == kSessionLocal) {
        std::snprintf(speed, sizeof speed, "Local");
    } else {
        std::snprintf(speed, sizeof speed, "%ld%s", static_cast<long>(EffectiveSpeed),
                      ErrorCorrecting ? "E" : "");
    }
    char line[160];
    bool caller = UserRecordNumber != -1;
    if (!caller) {
        std::snprintf(line, sizeof line, "(%s)", speed);
        Put(2, top, line, kLineAttribute);
    } else {
        std::snprintf(line, sizeof line, "(%s) %s - %s", speed, CallerName, DoorUserRecord.City);
        Put(SystemConfig.MultiNode ? nodeTextLength : 2, top, line, kLineAttribute);
        int titleLength = static_cast<int>(std::strlen(ProgramTitle));
        if (titleLength > 0) Put(64 - titleLength, top, ProgramTitle, kLineAttribute);

        char mode = GraphicsMode ? 'G' : AnsiMode ? 'A' : 'N';
        std::snprintf(line, sizeof line, "%c (%s)  Sec(%u)=%d  Times On=%u  Up:Dn=%u:%u", mode,
                      LastDateOnText, static_cast<unsigned>(NodeSecurityLevel),
                      static_cast<int>(CurrentSecurityLevel),
                      static_cast<unsigned>(DoorUserRecord.TimesOn),
                      static_cast<unsigned>(DoorUserRecord.FilesUploaded),
                      static_cast<unsigned>(DoorUserRecord.FilesDownloaded));
        if (PrinterOn || PageBell) {
            char flags[8];
            std::snprintf(flags, sizeof flags, " (%s%s)", PrinterOn ? "P" : "", PageBell ? "A" : "");
            if (std::strlen(line) + std::strlen(flags) < 61) std::strcat(line, flags);
        }
        Put(0, bottom, line, kLineAttribute);
    }

    // The right-hand figures. A run without a caller (no node file) has no
    // time limit and no logon: its minute figures would be read from timers
    // never started, so they are left out.
    const bool timed = caller && SessionKind != kSessionNone;
    char figure[16];
    std::snprintf(figure, sizeof figure, "%.5s", LogonTime);
    Put(74, top, figure, kLineAttribute);
    PutKilobytes(65, top, platform::FarFreeBytes(), StatusColourSet[8]);
    if (timed) {
        std::snprintf(figure, sizeof figure, "%4d", static_cast<int>(-TimeLeft(kTimerOnline) * 10 / 182 / 60));
        Put(69, top, figure, kLineAttribute);
    }
    if (SysopFlagLetter != ' ' && SysopFlagLetter != 0) {
        char letter[2] = {static_cast<char>(SysopFlagLetter), '\0'};
        Put(73, top, letter, 0xF0);
    }

    std::snprintf(figure, sizeof figure, LastHandle < 10 ? "%d " : "%d", static_cast<int>(LastHandle));
    Put(62, bottom, figure, StatusColourSet[9]);
    PutKilobytes(65, bottom, platform::NearFreeBytes(), StatusColourSet[8]);
    if (timed) {
        std::snprintf(figure, sizeof figure, "%4d", MinutesLeft());
        Put(69, bottom, figure, kLineAttribute);
    }
    char now[16] = {};
    NowText(now);
    Put(74, bottom, now, kLineAttribute);
}

void DrawCounterLines() {
    char a[24], b[24], c[24], d[24];
    char line[160];
    FormatThousands(a, DoorUserRecord.MessagesLeft);
    FormatThousands(b, DoorUserRecord.FilesUploaded);
    FormatThousands(c, DoorUserRecord.BytesUploaded);
    std::snprintf(line, sizeof line, "Msgs Left:%7s  Files U/L:%7s  Bytes U/L:%12s", a, b, c);
    Put(2, StatusTopRow, line, kLineAttribute);
    FormatThousands(a, DoorUserRecord.MessagesRead);
    FormatThousands(b, DoorUserRecord.FilesDownloaded);
    FormatThousands(c, DoorUserRecord.BytesDownloaded);
    FormatThousands(d, DoorUserRecord.BytesToday);
    std::snprintf(line, sizeof line, "Msgs Read:%7s  Files D/L:%7s  Bytes D/L:%12s  Today:%8s", a, b, c, d);
    Put(2, StatusBottomRow, line, kLineAttribute);
}

void DrawModemLines() {
    char line[100];
    const ModemFigures figures = ReadModemFigures();
    FormatModemLine1(line, sizeof line, figures);
    Put(2, StatusTopRow, line, kLineAttribute);
    FormatModemLine2(line, sizeof line, figures);
    Put(2, StatusBottomRow, line, kLineAttribute);
}

void DrawDetailLines() {
    char password[sizeof DoorUserRecord.Password] = {};
    size_t n = strnlen(DoorUserRecord.Password, sizeof DoorUserRecord.Password - 1);
    std::memset(password, '*', n);
    char line[160];
    std::snprintf(line, sizeof line, "%-13.13s / %-13.13s  E/D: %s  P/W: %s", DoorUserRecord.DataPhone,
                  DoorUserRecord.HomePhone, FormatDate(DoorUserRecord.ExpiryDate), password);
    Put(2, StatusTopRow, line, kLineAttribute);
    std::snprintf(line, sizeof line, "C1: %-30.30s C2: %s", DoorUserRecord.Comment1, DoorUserRecord.Comment2);
    Put(2, StatusBottomRow, line, kLineAttribute);
}

// A help line with the board's name in place of @BOARDNAME@, as the text
// codes show it elsewhere (the line is written into the screen, not
// printed, so the printing codes cannot run here).
void PutHelpLine(int prompt, uint8_t row) {
    char text[81];
    session::ReadPrompt(prompt, text);
    char line[81 + sizeof SystemConfig.BoardName];
    BoundedCopy(line, text + 1, sizeof line);
    ReplaceInText(line, "@BOARDNAME@", SystemConfig.BoardName, sizeof line);
    Put(2, row, line, kLineAttribute);
}

void DrawHelpLines() {
    PutHelpLine(kPromptHelpLineTop, StatusTopRow);
    PutHelpLine(kPromptHelpLineBottom, StatusBottomRow);
}

// A terminal smaller than the screen does not show the bottom rows: the
// sysop is told once, on the next line of the window (which the terminal
// shows from its top), instead of losing the status lines without a word.
bool ToldTooSmall = false;

void SayOnceIfTooSmall() {
    if (ToldTooSmall || !platform::ScreenTerminalTooSmall()) return;
    ToldTooSmall = true;
    if (GetCursorColumn() != 0) LocalWrite("\r\n");
    LocalWrite("Terminal too small for the status lines (needs 80 x 25)\r\n");
}

}  // namespace

void ChooseStatusColours() {
    std::memcpy(StatusColourSet, ColourDisplay ? kColourSet : kMonochromeSet, sizeof StatusColourSet);
}

void StatusLinesOn() {
    StatusMode = kStatusCall;
    DrawStatusLines();
}

ModemFigures ReadModemFigures() {
    ModemFigures f{};
    f.overruns = SerialPort.OverrunCount;
    f.parityErrors = SerialPort.ParityErrorCount;
    f.framingErrors = SerialPort.FramingErrorCount;
    f.receiveCount = ReceiveCount();
    f.transmitCount = TransmitCount();
    f.ctsUp = SerialPort.ctsUp != 0 ? 1 : 0;
    f.uartKind = UartKindText();
    return f;
}

void FormatModemLine1(char* line, size_t size, const ModemFigures& f) {
    std::snprintf(line, size, "PC-Modem:%6ld Overrun:%3u Parity  :%3u  InBuf:%5u  OutBuf:%5u  CTS:%s",
                  static_cast<long>(PortSpeed), static_cast<unsigned>(f.overruns),
                  static_cast<unsigned>(f.parityErrors), static_cast<unsigned>(f.receiveCount),
                  static_cast<unsigned>(f.transmitCount), f.ctsUp ? "up" : "dn");
}

void FormatModemLine2(char* line, size_t size, const ModemFigures& f) {
    std::snprintf(line, size, "Carrier :%6ld Framing:%3u ErrCorr :%3s  %s", static_cast<long>(CarrierSpeed),
                  static_cast<unsigned>(f.framingErrors), ErrorCorrecting ? "YES" : "NO ",
                  f.uartKind != nullptr ? f.uartKind : "");
}

void DrawStatusLines() {
    if (StatusMode == kStatusOff) return;
    SayOnceIfTooSmall();
    FillRegion(0, StatusTopRow, 79, StatusBottomRow, kLineAttribute);
    int nodeTextLength = 0;
    if (SystemConfig.MultiNode) {
        char node[8];
        std::snprintf(node, sizeof node, "%u", static_cast<unsigned>(SystemConfig.NodeNumber));
        nodeTextLength = static_cast<int>(std::strlen(node));
        Put(0, StatusTopRow, node, StatusColourSet[8]);
    }
    switch (StatusMode) {
    case kStatusHelp: DrawHelpLines(); break;
    case kStatusCall: DrawCallLines(nodeTextLength); break;
    case kStatusCounters: DrawCounterLines(); break;
    case kStatusDetails: DrawDetailLines(); break;
    case kStatusModem: DrawModemLines(); break;
    default: break;
    }
}

// Alt-H: the call, the help lines, the caller's details, the counters, the
// modem figures when there is a port, and round again to the call.
void NextStatusMode() {
    switch (StatusMode) {
    case kStatusOff: return;
    case kStatusCall: StatusMode = kStatusHelp; break;
    case kStatusHelp: StatusMode = kStatusDetails; break;
    case kStatusDetails: StatusMode = kStatusCounters; break;
    case kStatusCounters: StatusMode = PortNumber != 0 ? kStatusModem : kStatusCall; break;
    default: StatusMode = kStatusCall; break;
    }
    DrawStatusLines();
}
