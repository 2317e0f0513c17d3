// Text codes (@NAME@ and @Xnn), display files and the console's small text
// helpers.
#include "console/text_codes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "platform/clock.h"
#include "system/buffered.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// The names of the codes, TextCode 1 first.
constexpr const char* kCodeNames[] = {
#define TRANSFIX_TEXT_CODE_NAME(name) #name,
    TRANSFIX_TEXT_CODES(TRANSFIX_TEXT_CODE_NAME)
#undef TRANSFIX_TEXT_CODE_NAME
};
constexpr int kCodeCount = static_cast<int>(sizeof kCodeNames / sizeof kCodeNames[0]);
// None is 0 and Colour follows the last name, so 67 names put Colour at 68. Compiling fails here
// if the table and the enum stop matching in length.
static_assert(kCodeCount == static_cast<int>(TextCode::Colour) - 1);

constexpr TextCode CodeAt(int index) { return static_cast<TextCode>(index + 1); }

constexpr int NameLength(const char* name) {
    int length = 0;
    while (name[length] != 0) length++;
    return length;
}

// The run of kCodeNames whose names start with each letter A..W; an empty
// run for a letter without codes.
struct LetterRuns {
    // Indexed by letter minus 'A', so 23 entries reach W. A run goes from first up to but not
    // including end; equal values mean an empty run.
    int first[23];
    int end[23];
    constexpr LetterRuns() : first{}, end{} {
        for (int index = 0; index < kCodeCount; index++) {
            int letter = kCodeNames[index][0] - 'A';
            // An empty run opens at the letter's first code; later codes only push end on. B has
            // indexes 1 to 6, so first is 1 and end is 7.
            if (first[letter] == end[letter]) first[letter] = index;
            end[letter] = index + 1;
        }
    }
    // True when every letter's codes stand together, as the search needs.
    constexpr bool Contiguous() const {
        for (int index = 0; index < kCodeCount; index++) {
            int letter = kCodeNames[index][0] - 'A';
            if (index < first[letter] || index >= end[letter]) return false;
            for (int other = first[letter]; other < end[letter]; other++)
                if (kCodeNames[other][0] != kCodeNames[index][0]) return false;
        }
        return true;
    }
};
constexpr LetterRuns kLetterRuns;
static_assert(kLetterRuns.Contiguous(), "the codes of one letter must stand together");

// A hexadecimal digit of a colour code: '0'..'9' and 'A'..'F', and also
// ':'..'@' as 3..9; -1 for anything else.
int ColourDigit(char c) {
    // The subtraction is unsigned, so a character below '0', NUL included, wraps to a large value
    // and fails both tests. 'F' gives 0x46 - 0x37 = 15.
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
    // A smaller clock value means midnight has passed: logon at 1430 and now 10 gives 1450 - 1430
    // = 20 minutes. This holds for calls shorter than a day.
    if (now < Call.LogonMinutes) now += 1440;
    return now - Call.LogonMinutes;
}

void ActOnCode(const FoundCode& code) {
    char scratch[40];
    switch (code.code) {
    case TextCode::AUTOMORE: Console.AutoMore = 1; break;
    case TextCode::BEEP: Beep(); break;
    case TextCode::BOARDNAME: PrintText(SystemConfig.BoardName); break;
    case TextCode::BPS: PrintNumber(Call.EffectiveSpeed); break;
    case TextCode::CITY: PrintText(Call.DoorUserRecord.City); break;
    case TextCode::CLREOL: ClearToEndOfLine(); break;
    case TextCode::CLS: ClearScreen(); break;
    case TextCode::DATAPHONE: PrintText(Call.DoorUserRecord.DataPhone); break;
    case TextCode::DAYBYTES: PrintGrouped(Call.DoorUserRecord.BytesToday); break;
    case TextCode::DLBYTES: PrintGrouped(Call.DoorUserRecord.BytesDownloaded); break;
    case TextCode::DLFILES: PrintGrouped(Call.DoorUserRecord.FilesDownloaded); break;
    case TextCode::EVENT: PrintText(SystemConfig.EventTime); break;
    case TextCode::EXPDATE: PrintText(FormatDate(Call.DoorUserRecord.ExpiryDate)); break;
    case TextCode::EXPDAYS:
        // A date of 0 or one before the logon day prints nothing, so the difference is never
        // negative.
        if (Call.DoorUserRecord.ExpiryDate != 0 && Call.DoorUserRecord.ExpiryDate >= Call.LogonDay)
            PrintGrouped(Call.DoorUserRecord.ExpiryDate - Call.LogonDay);
        break;
    case TextCode::FIRSTU: {
        BoundedCopy(scratch, Call.CallerFirstName, sizeof scratch);
        for (char* p = scratch; *p != 0; p++)
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        PrintText(scratch);
        break;
    }
    case TextCode::FIRST: PrintText(Call.CallerFirstName); break;
    case TextCode::HOMEPHONE: PrintText(Call.DoorUserRecord.HomePhone); break;
    case TextCode::LASTDATEON: PrintText(FormatDate(Call.DoorUserRecord.LastDateOn)); break;
    case TextCode::LASTTIMEON: PrintText(Call.DoorUserRecord.LastTimeOn); break;
    case TextCode::MORE: AskMore(kMorePage); break;
    case TextCode::NODE:
        if (SystemConfig.MultiNode) PrintNumber(SystemConfig.NodeNumber);
        break;
    case TextCode::NUMTIMESON: PrintGrouped(Call.DoorUserRecord.TimesOn); break;
    case TextCode::OPTEXT: PrintText(Call.OpText); break;
    case TextCode::PAUSE:
        Console.AutoMore = 1;
        AskMore(kMorePage);
        Console.AutoMore = 0;
        break;
    case TextCode::POFF: SetPagingMode(kPagingNonStop); break;
    case TextCode::PON: SetPagingMode(kPagingAndWatch); break;
    case TextCode::QOFF: Console.MorePromptAllowed = 0; break;
    case TextCode::QON: Console.MorePromptAllowed = 1; break;
    case TextCode::SECURITY: PrintNumber(Call.CurrentSecurityLevel); break;
    case TextCode::SYSDATE: PrintText(TodayText(scratch)); break;
    case TextCode::SYSOPIN: PrintText(SystemConfig.SysopStart); break;
    case TextCode::SYSOPOUT: PrintText(SystemConfig.SysopEnd); break;
    case TextCode::SYSTIME: PrintText(NowText(scratch)); break;
    case TextCode::TIMELEFT: PrintNumber(MinutesLeft()); break;
    case TextCode::TIMEUSED: PrintNumber(MinutesUsed()); break;
    case TextCode::TOTALTIME: PrintNumber(MinutesUsed() + Call.DoorUserRecord.TotalMinutes); break;
    case TextCode::UPBYTES: PrintGrouped(Call.DoorUserRecord.BytesUploaded); break;
    case TextCode::UPFILES: PrintGrouped(Call.DoorUserRecord.FilesUploaded); break;
    case TextCode::USER: PrintText(Call.CallerName); break;
    case TextCode::WAIT: AskMore(kMoreEnter); break;
    case TextCode::Colour:
        // Two values are commands, not colours: @X00 remembers the present attribute and @XFF sets
        // it again. There is one memory, so a second @X00 replaces the first.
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

// size is that of the whole buffer, not the room left. With 98 characters in 100 bytes the copy
// gets size 2; with 99 nothing is appended.
void AppendBounded(char* buffer, const char* text, unsigned size) {
    size_t used = strlen(buffer);
    if (used + 1 >= size) return;
    BoundedCopy(buffer + used, text, static_cast<unsigned>(size - used));
}

}  // namespace

// Takes the first at sign from the left that starts a code and writes NUL over it, so that the
// text ends just before the code. The caller puts it back through found.at. Without a code the
// text is untouched and both pointers are null.
FoundCode FindCode(char* text) {
    FoundCode found = {TextCode::None, nullptr, nullptr, 0};
    for (char* p = strchr(text, '@'); p != nullptr; p = strchr(p + 1, '@')) {
        char letter = p[1];
        if (letter < 'A' || letter > 'X') continue;
        // Colours are handled before the letter runs, which end at W: an X would index past them.
        if (letter == 'X') {
            // A colour code has no closing at sign: @X1F gives 1 * 16 + 15 = 31 and ends at p + 4.
            // The second digit is read only after a valid first one, so the scan stays within the
            // text.
            int high = ColourDigit(p[2]);
            if (high < 0) continue;
            int low = ColourDigit(p[3]);
            if (low < 0) continue;
            *p = 0;
            found.code = TextCode::Colour;
            found.at = p;
            found.after = p + 4;
            found.attribute = static_cast<uint8_t>(high * 16 + low);
            return found;
        }
        int run = letter - 'A';
        for (int index = kLetterRuns.first[run]; index < kLetterRuns.end[run]; index++) {
            const char* rest = kCodeNames[index] + 1;
            int length = NameLength(rest);
            // The closing at sign must follow directly, which keeps FIRST from matching @FIRSTU@.
            // strncmp fails at an early NUL, so p[2 + length] still lies in the text. For @BPS@
            // length is 2 and after is p + 5.
            if (strncmp(p + 2, rest, length) == 0 && p[2 + length] == '@') {
                *p = 0;
                found.code = CodeAt(index);
                found.at = p;
                found.after = p + 2 + length + 1;
                return found;
            }
        }
    }
    return found;
}

// Prints the text up to each code, puts back the at sign that FindCode cut, then acts on the code,
// so effects come in the text's order. text must be writable; its at signs are all restored on
// return.
void PrintWithCodes(char* text) {
    char* rest = text;
    for (;;) {
        FoundCode code = FindCode(rest);
        PrintText(rest);
        if (code.code == TextCode::None) return;
        *code.at = '@';
        rest = code.after;
        ActOnCode(code);
    }
}

// Checks only lengths, in the part after the last backslash or the drive: MENU10G.FRE passes with
// 7 and 3, BULLETIN10 fails with 10 characters and no dot.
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

// Replaces the name by that of the file to show, or empties it when there is none. The buffer must
// hold 66 bytes. Flag 1 allows graphics, 2 security, 4 language. With all three, level 10,
// graphics on and language .FRE, MENU is tried as MENU10G.FRE, MENU10.FRE, MENU10G, MENU10,
// MENUG.FRE, MENU.FRE, MENUG and last MENU.
void FindDisplayFile(char* buffer66, int variantFlags) {
    StripTrailing(buffer66, ' ');
    if (buffer66[0] == 0) return;
    // A name with a dot is taken as complete: it is probed as it stands, without variants.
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
            // An empty suffix rules the variant out; otherwise S+G without graphics would probe
            // the same name as S.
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

// Returns 0 at the end of the file, -1 when output is found aborted after a line, and -2 when no
// file is found or it cannot be opened. The -2 returns come before DisplayNesting is raised, so
// the count stays balanced.
int DisplayFile(const char* name, int variantFlags) {
    char path[66];
    BoundedCopy(path, name, sizeof path);
    FindDisplayFile(path, variantFlags);
    if (path[0] == 0) {
        if (name[0] != 0 && Call.UserRecordNumber == 1) {
            BoundedCopy(Call.OpText, name, sizeof Call.OpText);
            session::ShowPrompt(kPromptFileNotFound, kShowBeep | kShowNewLineAfter | kShowLogIndented);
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
        // With the count at 0 before the first file, that file runs at 1; at level 8 a "%" line is
        // printed as text instead.
        if (line[0] == '%' && line[1] != 0 && Console.DisplayNesting < kMaxDisplayNesting) {
            char inner[66];
            BoundedCopy(inner, line + 1, sizeof inner);
            // The search runs on a copy first, so a "%" line whose file is not found is still
            // whole and gets printed as text.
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
    // A QOFF in the file ends with it: the prompt is allowed again for what follows, including the
    // rest of an outer file.
    Console.MorePromptAllowed = 1;
    ResumeOutput();
    return result;
}

// buffer needs 7 bytes: -32768 is six characters and the NUL.
char* IntToText(int16_t value, char* buffer) {
    snprintf(buffer, 7, "%d", static_cast<int>(value));
    return buffer;
}

// buffer needs 12 bytes: -2147483648 is eleven characters and the NUL.
char* LongToText(int32_t value, char* buffer) {
    snprintf(buffer, 12, "%ld", static_cast<long>(value));
    return buffer;
}

// Replaces the first occurrence only; returns 0 with the buffer unchanged when find is absent or
// the result would not fit. size counts the NUL: "-" replaced by "::" in "A-B-C" makes 6
// characters and needs size 7.
int ReplaceInText(char* buffer, const char* find, const char* replacement, int size) {
    char* place = strstr(buffer, find);
    if (place == nullptr) return 0;
    size_t length = strlen(buffer);
    size_t findLength = strlen(find);
    size_t replacementLength = strlen(replacement);
    size_t newLength = length - findLength + replacementLength;
    if (size < 1 || newLength > static_cast<size_t>(size - 1)) return 0;
    // The tail moves first, with its NUL (the + 1), since a longer replacement would overwrite its
    // start. The two places may overlap, hence memmove.
    memmove(place + replacementLength, place + findLength, length - (place - buffer) - findLength + 1);
    memcpy(place, replacement, replacementLength);
    return 1;
}

// buffer is emptied before the strings are read, so it cannot be one of them. No size is passed:
// it must have room for all of them and the NUL.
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
// Writes two characters and no NUL; the remainder by 100 turns a year of 1996 into 96, and 7
// becomes 07.
void PutTwoDigits(char* p, int value) {
    unsigned v = static_cast<unsigned>(value) % 100u;
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}
}  // namespace

// Month, day and year with two separators are 8 characters, so buffer needs 9 bytes.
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

// buffer needs 6 bytes, for five characters and the NUL.
char* NowText(char* buffer) {
    platform::DosDateTime now = platform::Now();
    PutTwoDigits(buffer, now.hour);
    buffer[2] = ':';
    PutTwoDigits(buffer + 3, now.minute);
    buffer[5] = 0;
    return buffer;
}
