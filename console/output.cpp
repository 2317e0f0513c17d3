// Console output: one call prints on two screens, first to the remote caller
// through the serial port (only when a remote caller is on line and carrier
// holds), then on the local screen, which understands the same control
// characters and ANSI sequences as the caller's terminal.
#include "console/output.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/caller_charset.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/session.h"
#include "console/text_codes.h"
#include "platform/colours.h"
#include "serial/port.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// ANSI colour digit of each PC colour 0..7.

constexpr uint8_t kPrinterNotBusy = 0x80;
constexpr uint8_t kPrinterOutOfPaper = 0x20;
constexpr int32_t kPrinterWaitTicks = 182;  // 10 seconds

// The More prompt (SetMorePrompt).
void (*MorePromptHook)(int kind) = nullptr;

// Prints `piece` n times, a buffer-full at a time.
void PrintRepeated(const char* piece, int n) {
    char buffer[256];
    const std::size_t pieceLength = std::strlen(piece);
    const int perBuffer = static_cast<int>((sizeof buffer - 1) / pieceLength);
    while (n > 0) {
        int count = n < perBuffer ? n : perBuffer;
        char* p = buffer;
        for (int i = 0; i < count; ++i) {
            std::memcpy(p, piece, pieceLength);
            p += pieceLength;
        }
        *p = '\0';
        PrintText(buffer);
        n -= count;
    }
}

}  // namespace

void SetMorePrompt(void (*prompt)(int kind)) { MorePromptHook = prompt; }

void AskMore(int kind) {
    if (MorePromptHook != nullptr) MorePromptHook(kind);
}

void PrintText(const char* text) {
    if (text == nullptr || *text == '\0' || Console.OutputAborted || !Console.ConsoleActive) return;
    RemoteSend(text);
    LocalWrite(text);
}

void PrintLine(const char* text) {
    PrintText(text);
    NewLine();
}

void NewLine() {
    PrintText("\r\n");
    CheckSession();
    if (Console.OutputAborted) return;
    if (Console.PagingOn) {
        ++Console.PageLineCount;
        if (Console.PageLineCount > Console.PageLength) AskMore(kMorePage);
    }
    StartTimer(kTimerInactivity, Console.InactivityTicks);
}

void FreshLine() {
    if (GetCursorColumn() != 0) NewLine();
}

void ClearScreen() {
    if (!Console.ConsoleActive || Console.OutputAborted) return;
    RemoteSend(Call.AnsiMode ? "\x1b[2J\x1b[H" : "\x0c");
    ++Console.CallerScreenClears;
    // The local screen always takes the ANSI form.
    LocalWrite("\x1b[2J\x1b[H");
    Console.PageLineCount = 0;
}

void SetPagingMode(int mode) {
    switch (mode) {
        case kPagingAsWordsAsk:
            if (Console.NonStop) {
                Console.PagingOn = 0;
                Console.InactivityCheckOn = 0;
            } else {
                Console.PagingOn = 1;
                Console.PageLineCount = 0;
            }
            break;
        case kPagingNonStop:
            // Non-stop output also stops the keyboard inactivity watch.
            Console.PagingOn = 0;
            Console.InactivityCheckOn = 0;
            break;
        case kPagingAndWatch:
            StartTimer(kTimerInactivity, Console.InactivityTicks);
            Console.InactivityCheckOn = Console.InactivityTicks != 0 ? 1 : 0;
            Console.PagingOn = 1;
            Console.PageLineCount = 0;
            break;
        default:
            break;
    }
}

void ResumeOutput() {
    Console.NonStop = 0;
    Console.OutputAborted = 0;
    Console.AutoMore = 0;
}

namespace {

// Where the caller's cursor stands, as far as the bytes sent tell (the
// escape sequences move nothing here; the terminal is 80 columns wide).

void FollowCallerCursor(const char* text) {
    for (; *text != '\0'; ++text) {
        const uint8_t byte = static_cast<uint8_t>(*text);
        if (Console.CallerEscape == 1) {
            Console.CallerEscape = byte == '[' ? 2 : 0;
            continue;
        }
        if (Console.CallerEscape == 2) {
            if (byte >= 0x40 && byte <= 0x7E) Console.CallerEscape = 0;
            continue;
        }
        switch (byte) {
            case 27: Console.CallerEscape = 1; break;
            case '\r': Console.Caller.column = 0; break;
            case '\n': ++Console.Caller.lineFeeds; break;
            case '\b': if (Console.Caller.column > 0) --Console.Caller.column; break;
            case 7: case 12: case 26: break;
            default:
                if (Console.Caller.column >= 80) {
                    Console.Caller.column = 0;
                    ++Console.Caller.lineFeeds;
                }
                ++Console.Caller.column;
                break;
        }
    }
}

}  // namespace

CallerCursor CallerCursorNow() { return Console.Caller; }

void SaveCallerCursor() {
    RemoteSend("\x1b[s");
    Console.SavedCaller = Console.Caller;
}

void RestoreCallerCursor() {
    RemoteSend("\x1b[u");
    Console.Caller = Console.SavedCaller;
}

void RemoteSend(const char* text) {
    if (Call.SessionKind != kSessionRemote || Console.CarrierLost || text == nullptr) return;
    FollowCallerCursor(text);
    std::size_t length = std::strlen(text);
    if (CallerUsesUtf8()) {
        // Each CP437 character as its UTF-8 form, a buffer at a time.
        char converted[512];
        while (length > 0) {
            const std::size_t taken = ConvertForCaller(text, length, converted, sizeof converted);
            SerialSend(converted, static_cast<uint16_t>(std::strlen(converted)));
            text += taken;
            length -= taken;
        }
        return;
    }
    // SerialSend takes a 16-bit length; no text of the program comes near it.
    while (length > 0) {
        uint16_t piece = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
        SerialSend(text, piece);
        text += piece;
        length -= piece;
    }
}

int BuildColourChange(char* buffer, uint8_t oldAttribute, uint8_t newAttribute) {
    if (newAttribute == oldAttribute) return 0;
    char* p = buffer;
    *p++ = '\x1b';
    *p++ = '[';
    if (newAttribute == 0x70) {
        *p++ = '7';
        *p++ = 'm';
        *p = '\0';
        return 1;
    }
    int oldForeground = oldAttribute & 0x0F;
    const int oldBackground = oldAttribute >> 4;
    const int newForeground = newAttribute & 0x0F;
    const int newBackground = newAttribute >> 4;
    const bool reset = oldAttribute == 0 || oldBackground != newBackground ||
                       ((oldForeground & 8) != 0 && (newForeground & 8) == 0);
    if (reset) {
        *p++ = '0';
        *p++ = ';';
        oldForeground = 7;
        if (newBackground != 0) {
            if (newBackground & 8) {
                *p++ = '5';
                *p++ = ';';
            }
            *p++ = '4';
            *p++ = static_cast<char>('0' + platform::SwapColourOrder(newBackground));
            *p++ = ';';
        }
    }
    if (oldForeground == newForeground) {
        // Only a reset can leave the foreground as it was, so a ';' ends it.
        if (p[-1] == ';') --p;
    } else {
        if ((newForeground & 8) != 0 && (oldForeground & 8) == 0) {
            *p++ = '1';
            *p++ = ';';
        }
        *p++ = '3';
        *p++ = static_cast<char>('0' + platform::SwapColourOrder(newForeground));
    }
    *p++ = 'm';
    *p = '\0';
    return 1;
}

int BuildColourSequence(char* buffer, uint8_t attribute) {
    if (!BuildColourChange(buffer, GetAttribute(), attribute)) return 0;
    SetAttribute(attribute);
    return 1;
}

void SetColour(uint8_t attribute) {
    if (!Call.GraphicsMode || !Console.ConsoleActive || Console.OutputAborted) return;
    char sequence[20];
    // The local screen takes the attribute directly, not the sequence.
    if (BuildColourSequence(sequence, attribute)) RemoteSend(sequence);
}

void SetDefaultColour() { SetColour(Console.DefaultColour); }

void PrintColouredLine(const char* text, uint8_t attribute) {
    const uint8_t remembered = GetAttribute();
    SetColour(attribute);
    FreshLine();
    // The text codes are worked out in place, so on a copy of the text.
    std::string copy = text != nullptr ? text : "";
    PrintWithCodes(copy.data());
    NewLine();
    SetColour(remembered);
}

void BackspaceErase(int n) {
    if (Call.AnsiMode) {
        char sequence[32];
        std::snprintf(sequence, sizeof sequence, "\x1b[%dD\x1b[K", n);
        PrintText(sequence);
    } else {
        PrintRepeated("\b \b", n);
    }
}

void CursorLeft(int n) {
    if (Call.AnsiMode) {
        char sequence[20];
        std::snprintf(sequence, sizeof sequence, "\x1b[%dD", n);
        PrintText(sequence);
    } else {
        PrintRepeated("\b", n);
    }
}

void CursorRight(int n) {
    // Without ANSI callers reprint the characters instead; the sequence is
    // sent either way.
    char sequence[20];
    std::snprintf(sequence, sizeof sequence, "\x1b[%dC", n);
    PrintText(sequence);
}

void ClearToEndOfLine() {
    if (Call.AnsiMode) {
        PrintText("\x1b[K");
        return;
    }
    const int k = 79 - GetCursorColumn();
    if (k <= 0) return;
    char spaces[80] = "";
    PadRight(spaces, ' ', static_cast<unsigned>(k));
    PrintText(spaces);
    PrintRepeated("\b", k);
}

void Beep() {
    RemoteSend("\a");
    if (Call.PageBell) Tone(1000, 15);
}

void DetectAnsi() {
    if (Call.GraphicsMode || Call.SessionKind == kSessionLocal) Call.UseAnsi();
    // ESC space F and the cursor-position request, each wiped again on a
    // terminal that shows them; the answer is picked up by the character
    // set's probe, which follows, or later by the key reader.
    if (!Call.AnsiMode) RemoteSend("\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b");
    DetectCallerCharset();
}

int PrinterWrite(const void* buffer, int length) {
    const int port = SystemConfig.PrinterPort;
    uint8_t status = PrinterStatus(port);
    if (status & kPrinterOutOfPaper) return -1;
    if (!(status & kPrinterNotBusy)) {
        StartTimer(kTimerDeadline, kPrinterWaitTicks);
        while (!(status & kPrinterNotBusy)) {
            if (TimeLeft(kTimerDeadline) <= 0) return -1;
            Idle();
            Idle();
            status = PrinterStatus(port);
        }
    }
    if (length < 0 || (buffer == nullptr && length > 0)) return -1;
    const char* bytes = static_cast<const char*>(buffer);
    while (length > 0) {
        uint16_t piece = length > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(length);
        // A short write lost bytes on the paper: that is a failure too.
        if (DosWrite(Call.PrinterHandle, bytes, piece) != piece) return -1;
        bytes += piece;
        length -= piece;
    }
    return 0;
}
