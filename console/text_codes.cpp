// Text codes (@NAME@ and @Xnn), display files and the console's small text
// helpers.
#include "console/text_codes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/session.h"
#include "platform/clock.h"
#include "system/buffered.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// The code names grouped by first letter. Each group is a run of entries:
// a length byte (the name without its first letter), the code number and the
// rest of the name. A zero length byte ends the group.
struct CodeEntry {
    uint8_t length;
    uint8_t number;
    const char* rest;
};

constexpr CodeEntry kCodes[] = {
    // A
    {7, 1, "UTOMORE"}, {0, 0, ""},
    // B
    {3, 2, "EEP"}, {8, 3, "OARDNAME"}, {2, 4, "PS"}, {8, 5, "YTELIMIT"},
    {8, 6, "YTERATIO"}, {8, 7, "YTESLEFT"}, {0, 0, ""},
    // C
    {3, 8, "ITY"}, {5, 9, "LREOL"}, {2, 10, "LS"}, {7, 11, "ONFNAME"},
    {6, 12, "ONFNUM"}, {8, 13, "URMSGNUM"}, {0, 0, ""},
    // D
    {8, 14, "ATAPHONE"}, {7, 15, "AYBYTES"}, {6, 16, "LBYTES"}, {6, 17, "LFILES"},
    {0, 0, ""},
    // E
    {4, 18, "VENT"}, {6, 19, "XPDATE"}, {6, 20, "XPDAYS"}, {0, 0, ""},
    // F
    {8, 21, "ILERATIO"}, {5, 22, "IRSTU"}, {4, 23, "IRST"}, {8, 24, "REESPACE"},
    {0, 0, ""},
    // H
    {8, 25, "OMEPHONE"}, {9, 26, "IGHMSGNUM"}, {0, 0, ""},
    // I
    {5, 27, "NCONF"}, {0, 0, ""},
    // K
    {5, 28, "BLEFT"}, {6, 29, "BLIMIT"}, {0, 0, ""},
    // L
    {13, 30, "ASTCALLERNODE"}, {15, 31, "ASTCALLERSYSTEM"}, {9, 32, "ASTDATEON"},
    {9, 33, "ASTTIMEON"}, {2, 34, "MR"}, {8, 35, "OWMSGNUM"}, {0, 0, ""},
    // M
    {6, 36, "INLEFT"}, {3, 37, "ORE"}, {6, 38, "SGLEFT"}, {6, 39, "SGREAD"},
    {0, 0, ""},
    // N
    {3, 40, "ODE"}, {5, 41, "UMBLT"}, {7, 42, "UMCALLS"}, {5, 43, "UMDIR"},
    {9, 44, "UMTIMESON"}, {0, 0, ""},
    // O
    {7, 45, "FFHOURS"}, {5, 46, "PTEXT"}, {0, 0, ""},
    // P
    {4, 47, "AUSE"}, {3, 48, "OFF"}, {2, 49, "ON"}, {5, 50, "ROLTR"},
    {6, 51, "RODESC"}, {0, 0, ""},
    // Q
    {3, 52, "OFF"}, {2, 53, "ON"}, {0, 0, ""},
    // S
    {7, 54, "ECURITY"}, {6, 55, "YSDATE"}, {6, 56, "YSOPIN"}, {7, 57, "YSOPOUT"},
    {6, 58, "YSTIME"}, {0, 0, ""},
    // T
    {8, 59, "IMELIMIT"}, {7, 60, "IMELEFT"}, {7, 61, "IMEUSED"}, {8, 62, "OTALTIME"},
    {0, 0, ""},
    // U
    {6, 63, "PBYTES"}, {6, 64, "PFILES"}, {3, 65, "SER"}, {0, 0, ""},
    // W
    {3, 66, "AIT"}, {2, 67, "HO"}, {0, 0, ""},
};
constexpr int kNoGroup = -1;

// Start of each letter's group in kCodes, A..X; kNoGroup for G, J, R, V and X.
struct LetterStarts {
    int start[24];
    constexpr LetterStarts() : start{} {
        const char letters[] = "ABCDEFHIKLMNOPQSTUW";
        for (int i = 0; i < 24; i++) start[i] = kNoGroup;
        int index = 0;
        for (int g = 0; letters[g] != 0; g++) {
            start[letters[g] - 'A'] = index;
            while (kCodes[index].length != 0) index++;
            index++;
        }
    }
};
constexpr LetterStarts kLetterStarts;

// A hexadecimal digit of a colour code: '0'..'9' and 'A'..'F', and also
// ':'..'@' as 3..9; -1 for anything else.
int ColourDigit(char c) {
    unsigned v = static_cast<unsigned char>(c) - 0x30u;
    if (v <= 9) return static_cast<int>(v);
    v = static_cast<unsigned char>(c) - 0x37u;
    if (v <= 15) return static_cast<int>(v);
    return -1;
}

void PrintNumber(int32_t value) {
    char scratch[20];
    PrintText(LongToText(value, scratch));
}

void PrintGrouped(int32_t value) {
    char scratch[20];
    PrintText(FormatThousands(scratch, value));
}

int MinutesUsed() {
    int now = MinutesNow();
    if (now < Call.LogonMinutes) now += 1440;
    return now - Call.LogonMinutes;
}

void ActOnCode(const FoundCode& code) {
    char scratch[40];
    switch (code.number) {
    case 1: Console.AutoMore = 1; break;
    case 2: Beep(); break;
    case 3: PrintText(SystemConfig.BoardName); break;
    case 4: PrintNumber(Call.EffectiveSpeed); break;
    case 8: PrintText(Call.DoorUserRecord.City); break;
    case 9: ClearToEndOfLine(); break;
    case 10: ClearScreen(); break;
    case 14: PrintText(Call.DoorUserRecord.DataPhone); break;
    case 15: PrintGrouped(Call.DoorUserRecord.BytesToday); break;
    case 16: PrintGrouped(Call.DoorUserRecord.BytesDownloaded); break;
    case 17: PrintGrouped(Call.DoorUserRecord.FilesDownloaded); break;
    case 18: PrintText(SystemConfig.EventTime); break;
    case 19: PrintText(FormatDate(Call.DoorUserRecord.ExpiryDate)); break;
    case 20:
        if (Call.DoorUserRecord.ExpiryDate != 0 && Call.DoorUserRecord.ExpiryDate >= Call.LogonDay)
            PrintGrouped(Call.DoorUserRecord.ExpiryDate - Call.LogonDay);
        break;
    case 22: {
        BoundedCopy(scratch, Call.CallerFirstName, sizeof scratch);
        for (char* p = scratch; *p != 0; p++)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        PrintText(scratch);
        break;
    }
    case 23: PrintText(Call.CallerFirstName); break;
    case 25: PrintText(Call.DoorUserRecord.HomePhone); break;
    case 32: PrintText(FormatDate(Call.DoorUserRecord.LastDateOn)); break;
    case 33: PrintText(Call.DoorUserRecord.LastTimeOn); break;
    case 37: MorePrompt(0); break;
    case 40:
        if (SystemConfig.MultiNode) PrintNumber(SystemConfig.NodeNumber);
        break;
    case 44: PrintGrouped(Call.DoorUserRecord.TimesOn); break;
    case 46: PrintText(Call.OpText); break;
    case 47:
        Console.AutoMore = 1;
        MorePrompt(0);
        Console.AutoMore = 0;
        break;
    case 48: SetPagingMode(1); break;
    case 49: SetPagingMode(2); break;
    case 52: Console.MorePromptAllowed = 0; break;
    case 53: Console.MorePromptAllowed = 1; break;
    case 54: PrintNumber(Call.CurrentSecurityLevel); break;
    case 55: PrintText(TodayText(scratch)); break;
    case 56: PrintText(SystemConfig.SysopStart); break;
    case 57: PrintText(SystemConfig.SysopEnd); break;
    case 58: PrintText(NowText(scratch)); break;
    case 60: PrintNumber(MinutesLeft()); break;
    case 61: PrintNumber(MinutesUsed()); break;
    case 62: PrintNumber(MinutesUsed() + Call.DoorUserRecord.TotalMinutes); break;
    case 63: PrintGrouped(Call.DoorUserRecord.BytesUploaded); break;
    case 64: PrintGrouped(Call.DoorUserRecord.FilesUploaded); break;
    case 65: PrintText(Call.CallerName); break;
    case 66: MorePrompt(1); break;
    case 68:
        if (code.attribute == 0x00)
            Console.CodeColourMemory = GetAttribute();
        else if (code.attribute == 0xFF)
            SetColour(Console.CodeColourMemory);
        else
            SetColour(code.attribute);
        break;
    default:
        break;  // recognised, shown as nothing
    }
}

// A "%" line inside a display file opens the named file in its place; the
// nesting is bounded so that a file naming itself cannot recurse without end.
constexpr int kMaxDisplayNesting = 8;

void AppendBounded(char* buffer, const char* text, unsigned size) {
    size_t used = strlen(buffer);
    if (used + 1 >= size) return;
    BoundedCopy(buffer + used, text, static_cast<unsigned>(size - used));
}

}  // namespace

FoundCode FindCode(char* text) {
    FoundCode found = {0, nullptr, nullptr, 0};
    for (char* p = strchr(text, '@'); p != nullptr; p = strchr(p + 1, '@')) {
        char letter = p[1];
        if (letter < 'A' || letter > 'X') continue;
        if (letter == 'X') {
            int high = ColourDigit(p[2]);
            if (high < 0) continue;
            int low = ColourDigit(p[3]);
            if (low < 0) continue;
            *p = 0;
            found.number = 68;
            found.at = p;
            found.after = p + 4;
            found.attribute = static_cast<uint8_t>(high * 16 + low);
            return found;
        }
        int index = kLetterStarts.start[letter - 'A'];
        if (index == kNoGroup) continue;
        for (; kCodes[index].length != 0; index++) {
            const CodeEntry& entry = kCodes[index];
            if (strncmp(p + 2, entry.rest, entry.length) == 0 && p[2 + entry.length] == '@') {
                *p = 0;
                found.number = entry.number;
                found.at = p;
                found.after = p + 2 + entry.length + 1;
                return found;
            }
        }
    }
    return found;
}

void PrintWithCodes(char* text) {
    char* rest = text;
    for (;;) {
        FoundCode code = FindCode(rest);
        PrintText(rest);
        if (code.number == 0) return;
        *code.at = '@';
        rest = code.after;
        ActOnCode(code);
    }
}

int IsValidDosName(const char* path) {
    const char* last = strrchr(path, '\\');
    if (last != nullptr)
        last++;
    else if (path[0] != 0 && path[1] == ':')
        last = path + 2;
    else
        last = path;
    size_t length = strlen(last);
    if (length < 1 || length > 12) return 0;
    const char* dot = strchr(last, '.');
    if (dot == nullptr) return length <= 8 ? 1 : 0;
    if (dot - last > 8) return 0;
    if (strlen(dot + 1) > 3) return 0;
    return 1;
}

void FindDisplayFile(char* buffer66, int variantFlags) {
    StripTrailing(buffer66, ' ');
    if (buffer66[0] == 0) return;
    if (strchr(buffer66, '.') != nullptr) {
        if (ProbeFile(buffer66) == kNoSuchFile) buffer66[0] = 0;
        return;
    }
    char language[5] = "";
    char security[8] = "";
    char graphics[2] = "";
    if ((variantFlags & 4) && Call.Language[0] == '.') BoundedCopy(language, Call.Language, sizeof language);
    if (variantFlags & 2) IntToText(static_cast<int16_t>(Call.CurrentSecurityLevel), security);
    if ((variantFlags & 1) && Call.GraphicsMode) BoundedCopy(graphics, "G", sizeof graphics);

    // Variants in order of preference: S+G+L, S+L, S+G, S, G+L, L, G.
    const char* const kOrder[7][3] = {
        {security, graphics, language}, {security, language, nullptr},
        {security, graphics, nullptr},  {security, nullptr, nullptr},
        {graphics, language, nullptr},  {language, nullptr, nullptr},
        {graphics, nullptr, nullptr},
    };
    for (const auto& variant : kOrder) {
        bool usable = true;
        char candidate[100];
        BoundedCopy(candidate, buffer66, sizeof candidate);
        for (const char* suffix : variant) {
            if (suffix == nullptr) break;
            if (suffix[0] == 0) usable = false;
            AppendBounded(candidate, suffix, sizeof candidate);
        }
        if (!usable || strlen(candidate) > 65) continue;
        if (IsValidDosName(candidate) && ProbeFile(candidate) != kNoSuchFile) {
            BoundedCopy(buffer66, candidate, 66);
            return;
        }
    }
    if (ProbeFile(buffer66) == kNoSuchFile) buffer66[0] = 0;
}

int DisplayFile(const char* name, int variantFlags) {
    char path[66];
    BoundedCopy(path, name, sizeof path);
    FindDisplayFile(path, variantFlags);
    if (path[0] == 0) {
        if (name[0] != 0 && Call.UserRecordNumber == 1) {
            BoundedCopy(Call.OpText, name, sizeof Call.OpText);
            session::ShowPrompt(326, 0x2120);
        }
        return -2;
    }
    BufferedFile file = {};
    if (BufferedOpen(path, kOpenRead | kDenyNone, &file) == -1) return -2;

    SetDefaultColour();
    Console.MorePromptAllowed = 1;
    Console.OutputAborted = 0;
    Console.DisplayNesting++;
    int result = 0;
    char line[2048];
    for (;;) {
        int got = BufferedReadLine(line, sizeof line, &file);
        if (got == -1) break;
        bool shown = false;
        if (line[0] == '%' && line[1] != 0 && Console.DisplayNesting < kMaxDisplayNesting) {
            char inner[66];
            BoundedCopy(inner, line + 1, sizeof inner);
            FindDisplayFile(inner, 7);
            if (inner[0] != 0) {
                DisplayFile(line + 1, 7);
                shown = true;
            }
        }
        if (!shown) {
            PrintWithCodes(line);
            if (got == 0) NewLine();
        }
        if (Console.OutputAborted) {
            result = -1;
            break;
        }
    }
    Console.DisplayNesting--;
    BufferedClose(&file);
    Console.MorePromptAllowed = 1;
    ResumeOutput();
    return result;
}

char* IntToText(int16_t value, char* buffer) {
    snprintf(buffer, 7, "%d", static_cast<int>(value));
    return buffer;
}

char* LongToText(int32_t value, char* buffer) {
    snprintf(buffer, 12, "%ld", static_cast<long>(value));
    return buffer;
}

int ReplaceInText(char* buffer, const char* find, const char* replacement, int size) {
    char* place = strstr(buffer, find);
    if (place == nullptr) return 0;
    size_t length = strlen(buffer);
    size_t findLength = strlen(find);
    size_t replacementLength = strlen(replacement);
    size_t newLength = length - findLength + replacementLength;
    if (size < 1 || newLength > static_cast<size_t>(size - 1)) return 0;
    memmove(place + replacementLength, place + findLength, length - (place - buffer) - findLength + 1);
    memcpy(place, replacement, replacementLength);
    return 1;
}

char* ConcatStrings(char* buffer, ...) {
    buffer[0] = 0;
    va_list strings;
    va_start(strings, buffer);
    for (const char* s = va_arg(strings, const char*); s != nullptr; s = va_arg(strings, const char*))
        strcat(buffer, s);
    va_end(strings);
    return buffer;
}

namespace {
void PutTwoDigits(char* p, int value) {
    unsigned v = static_cast<unsigned>(value) % 100u;
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
}  // namespace

char* TodayText(char* buffer) {
    platform::DosDateTime now = platform::Now();
    PutTwoDigits(buffer, now.month);
    buffer[2] = Console.DateSeparator;
    PutTwoDigits(buffer + 3, now.day);
    buffer[5] = Console.DateSeparator;
    PutTwoDigits(buffer + 6, now.year);
    buffer[8] = 0;
    return buffer;
}

char* NowText(char* buffer) {
    platform::DosDateTime now = platform::Now();
    PutTwoDigits(buffer, now.hour);
    buffer[2] = ':';
    PutTwoDigits(buffer + 3, now.minute);
    buffer[5] = 0;
    return buffer;
}
