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
    int top = Console.StatusTopRow, bottom = Console.StatusBottomRow;
    char speed[16];
    if (Call.SessionKind == kSessionLocal) {
        std::snprintf(speed, sizeof speed, "Local");
    } else {
        std::snprintf(speed, sizeof speed, "%ld%s", static_cast<long>(Call.EffectiveSpeed),
                      Call.ErrorCorrecting ? "E" : "");
    }
    char line[160];
    bool caller = Call.UserRecordNumber != -1;
    if (!caller) {
        std::snprintf(line, sizeof line, "(%s)", speed);
        Put(2, top, line, kLineAttribute);
    } else {
        std::snprintf(line, sizeof line, "(%s) %s - %s", speed, Call.CallerName, Call.DoorUserRecord.City);
        Put(SystemConfig.MultiNode ? nodeTextLength : 2, top, line, kLineAttribute);
        int titleLength = static_cast<int>(std::strlen(Call.ProgramTitle));
        if (titleLength > 0) Put(64 - titleLength, top, Call.ProgramTitle, kLineAttribute);

        char mode = Call.GraphicsMode ? 'G' : Call.AnsiMode ? 'A' : 'N';
        std::snprintf(line, sizeof line, "%c (%s)  Sec(%u)=%d  Times On=%u  Up:Dn=%u:%u", mode,
                      Call.LastDateOnText, static_cast<unsigned>(Call.NodeSecurityLevel),
                      static_cast<int>(Call.CurrentSecurityLevel),
                      static_cast<unsigned>(Call.DoorUserRecord.TimesOn),
                      static_cast<unsigned>(Call.DoorUserRecord.FilesUploaded),
                      static_cast<unsigned>(Call.DoorUserRecord.FilesDownloaded));
        if (Call.PrinterOn || Call.PageBell) {
            char flags[8];
            std::snprintf(flags, sizeof flags, " (%s%s)", Call.PrinterOn ? "P" : "", Call.PageBell ? "A" : "");
            if (std::strlen(line) + std::strlen(flags) < 61) std::strcat(line, flags);
        }
        Put(0, bottom, line, kLineAttribute);
    }

    // The right-hand figures. A run without a caller (no node file) has no
    // time limit and no logon: its minute figures would be read from timers
    // never started, so they are left out.
    const bool timed = caller && Call.SessionKind != kSessionNone;
    char figure[16];
    std::snprintf(figure, sizeof figure, "%.5s", Call.LogonTime);
    Put(74, top, figure, kLineAttribute);
    PutKilobytes(65, top, platform::FarFreeBytes(), Console.StatusColourSet[8]);
    if (timed) {
        std::snprintf(figure, sizeof figure, "%4d", static_cast<int>(-TimeLeft(kTimerOnline) * 10 / 182 / 60));
        Put(69, top, figure, kLineAttribute);
    }
    if (Console.SysopFlagLetter != ' ' && Console.SysopFlagLetter != 0) {
        char letter[2] = {static_cast<char>(Console.SysopFlagLetter), '\0'};
        Put(73, top, letter, 0xF0);
    }

    std::snprintf(figure, sizeof figure, Files.LastHandle < 10 ? "%d " : "%d", static_cast<int>(Files.LastHandle));
    Put(62, bottom, figure, Console.StatusColourSet[9]);
    PutKilobytes(65, bottom, platform::NearFreeBytes(), Console.StatusColourSet[8]);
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
    FormatThousands(a, Call.DoorUserRecord.MessagesLeft);
    FormatThousands(b, Call.DoorUserRecord.FilesUploaded);
    FormatThousands(c, Call.DoorUserRecord.BytesUploaded);
    std::snprintf(line, sizeof line, "Msgs Left:%7s  Files U/L:%7s  Bytes U/L:%12s", a, b, c);
    Put(2, Console.StatusTopRow, line, kLineAttribute);
    FormatThousands(a, Call.DoorUserRecord.MessagesRead);
    FormatThousands(b, Call.DoorUserRecord.FilesDownloaded);
    FormatThousands(c, Call.DoorUserRecord.BytesDownloaded);
    FormatThousands(d, Call.DoorUserRecord.BytesToday);
    std::snprintf(line, sizeof line, "Msgs Read:%7s  Files D/L:%7s  Bytes D/L:%12s  Today:%8s", a, b, c, d);
    Put(2, Console.StatusBottomRow, line, kLineAttribute);
}

void DrawModemLines() {
    char line[100];
    const ModemFigures figures = ReadModemFigures();
    FormatModemLine1(line, sizeof line, figures);
    Put(2, Console.StatusTopRow, line, kLineAttribute);
    FormatModemLine2(line, sizeof line, figures);
    Put(2, Console.StatusBottomRow, line, kLineAttribute);
}

void DrawDetailLines() {
    char password[sizeof Call.DoorUserRecord.Password] = {};
    size_t n = strnlen(Call.DoorUserRecord.Password, sizeof Call.DoorUserRecord.Password - 1);
    std::memset(password, '*', n);
    char line[160];
    std::snprintf(line, sizeof line, "%-13.13s / %-13.13s  E/D: %s  P/W: %s", Call.DoorUserRecord.DataPhone,
                  Call.DoorUserRecord.HomePhone, FormatDate(Call.DoorUserRecord.ExpiryDate), password);
    Put(2, Console.StatusTopRow, line, kLineAttribute);
    std::snprintf(line, sizeof line, "C1: %-30.30s C2: %s", Call.DoorUserRecord.Comment1, Call.DoorUserRecord.Comment2);
    Put(2, Console.StatusBottomRow, line, kLineAttribute);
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
    PutHelpLine(kPromptHelpLineTop, Console.StatusTopRow);
    PutHelpLine(kPromptHelpLineBottom, Console.StatusBottomRow);
}

// A terminal smaller than the screen does not show the bottom rows: the
// sysop is told once, on the next line of the window (which the terminal
// shows from its top), instead of losing the status lines without a word.

void SayOnceIfTooSmall() {
    if (Console.ToldTooSmall || !platform::ScreenTerminalTooSmall()) return;
    Console.ToldTooSmall = true;
    if (GetCursorColumn() != 0) LocalWrite("\r\n");
    LocalWrite("Terminal too small for the status lines (needs 80 x 25)\r\n");
}

}  // namespace

void ChooseStatusColours() {
    std::memcpy(Console.StatusColourSet, Console.ColourDisplay ? kColourSet : kMonochromeSet, sizeof Console.StatusColourSet);
}

void StatusLinesOn() {
    Console.StatusMode = kStatusCall;
    DrawStatusLines();
}

ModemFigures ReadModemFigures() {
    ModemFigures f{};
    f.overruns = Port.Uart.OverrunCount;
    f.parityErrors = Port.Uart.ParityErrorCount;
    f.framingErrors = Port.Uart.FramingErrorCount;
    f.receiveCount = ReceiveCount();
    f.transmitCount = TransmitCount();
    f.ctsUp = Port.Uart.ctsUp != 0 ? 1 : 0;
    f.uartKind = UartKindText();
    return f;
}

void FormatModemLine1(char* line, size_t size, const ModemFigures& f) {
    std::snprintf(line, size, "PC-Modem:%6ld Overrun:%3u Parity  :%3u  InBuf:%5u  OutBuf:%5u  CTS:%s",
                  static_cast<long>(Call.PortSpeed), static_cast<unsigned>(f.overruns),
                  static_cast<unsigned>(f.parityErrors), static_cast<unsigned>(f.receiveCount),
                  static_cast<unsigned>(f.transmitCount), f.ctsUp ? "up" : "dn");
}

void FormatModemLine2(char* line, size_t size, const ModemFigures& f) {
    std::snprintf(line, size, "Carrier :%6ld Framing:%3u ErrCorr :%3s  %s", static_cast<long>(Call.CarrierSpeed),
                  static_cast<unsigned>(f.framingErrors), Call.ErrorCorrecting ? "YES" : "NO ",
                  f.uartKind != nullptr ? f.uartKind : "");
}

void DrawStatusLines() {
    if (Console.StatusMode == kStatusOff) return;
    SayOnceIfTooSmall();
    FillRegion(0, Console.StatusTopRow, 79, Console.StatusBottomRow, kLineAttribute);
    int nodeTextLength = 0;
    if (SystemConfig.MultiNode) {
        char node[8];
        std::snprintf(node, sizeof node, "%u", static_cast<unsigned>(SystemConfig.NodeNumber));
        nodeTextLength = static_cast<int>(std::strlen(node));
        Put(0, Console.StatusTopRow, node, Console.StatusColourSet[8]);
    }
    switch (Console.StatusMode) {
    case kStatusHelp: DrawHelpLines(); break;
    case kStatusCall: DrawCallLines(nodeTextLength); break;
    case kStatusCounters: DrawCounterLines(); break;
    case kStatusDetails: DrawDetailLines(); break;
    case kStatusModem: DrawModemLines(); break;
    default: break;
    }
}

void ShowCallerPause(bool paused) {
    if (Console.StatusMode == kStatusOff) return;
    if (!paused) {
        DrawStatusLines();
        return;
    }
    // Over the title, ending where the title ends, blinking as the sysop's
    // flag letter does.
    char text[32];
    std::snprintf(text, sizeof text, " %s ", kCallerPausedText);
    Put(64 - static_cast<int>(std::strlen(text)), Console.StatusTopRow, text, 0xF0);
}

// Alt-H: the call, the help lines, the caller's details, the counters, the
// modem figures when there is a port, and round again to the call.
void NextStatusMode() {
    switch (Console.StatusMode) {
    case kStatusOff: return;
    case kStatusCall: Console.StatusMode = kStatusHelp; break;
    case kStatusHelp: Console.StatusMode = kStatusDetails; break;
    case kStatusDetails: Console.StatusMode = kStatusCounters; break;
    case kStatusCounters: Console.StatusMode = Port.Number != 0 ? kStatusModem : kStatusCall; break;
    default: Console.StatusMode = kStatusCall; break;
    }
    DrawStatusLines();
}
