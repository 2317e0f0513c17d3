// The caller's character set: the start-up probe (a two-byte character
// between two cursor-position requests), the sysop's VLDCHARSET setting,
// CP437 text as UTF-8 for the caller, and the caller's UTF-8 characters as
// CP437 bytes.
#include "console/caller_charset.h"

#include <cctype>
#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/session.h"
#include "platform/environment.h"
#include "platform/terminal.h"
#include "serial/port.h"

namespace {


constexpr int32_t kAnswerTicks = 18;  // a second for a terminal to answer
constexpr int kEsc = 27;

// é: two bytes in UTF-8, two CP437 characters on a terminal that shows
// each byte, one on a UTF-8 terminal. Between two cursor-position requests.
const char kProbe[] = "\x1b[6n\xc3\xa9\x1b[6n";

// Waits up to `ticks` for the reader to complete a report; its column, or 0.
int WaitForReport(CursorReportReader& reader, int32_t ticks) {
    StartTimer(kTimerDeadline, ticks);
    for (;;) {
        while (ReceiveCount() != 0) {
            const int column = reader.Feed(static_cast<uint8_t>(ReceiveByte()));
            if (column != 0) return column;
        }
        if (TimeLeft(kTimerDeadline) < 0 || !CarrierPresent()) return 0;
        Idle();
    }
}

// CP437 bytes that the caller's terminal would take as controls (CR, LF,
// BS, BEL, TAB, FF, ESC, Ctrl-Z) go as they are; every other byte is a
// character with a UTF-8 form.
bool ShownAsText(uint8_t byte) {
    if (byte >= 0x7F) return true;
    if (byte < 0x20) return byte != 7 && byte != 8 && byte != 9 && byte != 10 && byte != 12 && byte != 13 &&
                            byte != 26 && byte != kEsc && byte != 0;
    return false;
}

bool SettingIs(const char* setting, const char* value) {
    for (; *setting != '\0' && *value != '\0'; ++setting, ++value) {
        if (std::tolower(static_cast<unsigned char>(*setting)) != *value) return false;
    }
    return *setting == *value;
}

}  // namespace

bool CallerUsesUtf8() { return Console.Utf8Caller; }
void SetCallerUtf8(bool on) { Console.Utf8Caller = on; }

int CursorReportReader::Feed(uint8_t byte) {
    // 0 waiting for ESC, 1 after ESC, 2 the row, 3 the column.
    switch (state) {
        case 0:
            if (byte == kEsc) state = 1;
            return 0;
        case 1:
            state = byte == '[' ? 2 : byte == kEsc ? 1 : 0;
            number = 0;
            return 0;
        case 2:
            if (byte >= '0' && byte <= '9') return 0;
            state = byte == ';' ? 3 : byte == kEsc ? 1 : 0;
            return 0;
        default:
            if (byte >= '0' && byte <= '9') {
                if (number < 10000) number = number * 10 + (byte - '0');
                return 0;
            }
            state = byte == kEsc ? 1 : 0;
            if (byte == 'R' && number > 0) return number;
            return 0;
    }
}

void DetectCallerCharset() {
    if (Call.SessionKind != kSessionRemote) return;
    const char* setting = platform::GetEnv("VLDCHARSET");
    if (setting != nullptr && (SettingIs(setting, "utf-8") || SettingIs(setting, "utf8"))) {
        Console.Utf8Caller = true;
        return;
    }
    Console.Utf8Caller = false;
    if (setting != nullptr && SettingIs(setting, "cp437")) return;
    // Any other value is a typo the sysop should hear of; the terminal is
    // asked as when nothing is set.
    if (setting != nullptr && setting[0] != '\0') Console.CharsetSettingIgnored = true;

    CursorReportReader reader;
    if (!Call.AnsiMode) {
        // The ANSI query has gone out: its answer settles ANSI, and only a
        // terminal that answers is probed.
        if (WaitForReport(reader, kAnswerTicks) == 0) return;
        Call.UseAnsi();
    }
    RemoteSend(kProbe);
    const int before = WaitForReport(reader, kAnswerTicks);
    const int after = before != 0 ? WaitForReport(reader, kAnswerTicks) : 0;
    const int moved = after - before;
    Console.Utf8Caller = before != 0 && moved == 1;
    // Wipe what the character took on the caller's line: one column on a
    // UTF-8 terminal, two on one that shows bytes (and on one that did not
    // say).
    RemoteSend(Console.Utf8Caller ? "\b \b" : "\b \b\b \b");
}

void TellIgnoredCharsetSetting() {
    if (!Console.CharsetSettingIgnored) return;
    Console.CharsetSettingIgnored = false;
    const char* setting = platform::GetEnv("VLDCHARSET");
    // The value as far as it is plain text, at most 30 characters.
    std::string shown;
    for (const char* p = setting != nullptr ? setting : ""; *p != '\0' && shown.size() < 30; ++p)
        shown += (*p >= 0x20 && *p < 0x7F) ? *p : '?';
    const std::string line = "VLDCHARSET=" + shown + " is neither utf-8 nor cp437: ignored.\r\n";
    LocalWrite(line.c_str());
}

std::size_t ConvertForCaller(const char* text, std::size_t length, char* out, std::size_t room) {
    std::size_t used = 0, taken = 0;
    while (taken < length) {
        const uint8_t byte = static_cast<uint8_t>(text[taken]);
        const char single[2] = {static_cast<char>(byte), '\0'};
        const char* form = Console.Utf8Caller && ShownAsText(byte) ? platform::Cp437ToUtf8(byte) : single;
        const std::size_t n = std::strlen(form);
        if (used + n + 1 > room) break;
        std::memcpy(out + used, form, n);
        used += n;
        ++taken;
    }
    out[used] = '\0';
    return taken;
}

int TakeUtf8Key(int first) {
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    if (more == 0 || first >= 0xF8) return 0;  // a stray continuation byte, or no UTF-8 lead
    char form[4] = {static_cast<char>(first)};
    // The character has its time as a whole, and gives way to a key of the
    // sysop's.
    StartTimer(kTimerDeadline, 12);
    for (int i = 1; i <= more; ++i) {
        if (!WaitSequenceByte()) return 0;
        const int next = ReceiveByte();
        if ((next & 0xC0) != 0x80) return 0;
        form[i] = static_cast<char>(next);
    }
    const int ch = platform::Cp437FromUtf8(form, more + 1);
    return ch < 0 ? 0 : ch;
}
