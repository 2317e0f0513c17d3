// The prompt text file: one 80-byte record per prompt number.
#include "host/prompts.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/text_codes.h"
#include "host/caller_log.h"
#include "host/config.h"
#include "host/way_out.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// Attributes of the colour codes '0'..'9'; 0 keeps the current colour.
constexpr uint8_t kPromptColours[10] = {0x00, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F, 0x03, 0x00};

bool ContainsVersion(const uint8_t* text, int length) {
    // The bound keeps the four-byte comparison inside the text, which need not end in a NUL.
    for (int i = 0; i + 4 <= length; i++)
        if (memcmp(text + i, "14.5", 4) == 0) return true;
    return false;
}

}  // namespace

int CheckPromptFile(const uint8_t* record0, int32_t fileLength) {
    // The search skips byte 0, the place of the colour code. The version is judged before the
    // length, so a file failing both is reported as the wrong version.
    if (!ContainsVersion(record0 + 1, kPromptRecordSize - 1)) return 1;
    if (fileLength < kPromptFileMinimum) return 2;
    return 0;
}

void PromptFilePath(char* buffer, const char* language) {
    // Nothing is put between the parts: the directory must bring its closing separator and the
    // language its own dot.
    ConcatStrings(buffer, SystemConfig.PromptTextDir, "VLDTEXT", language, nullptr);
}

int OpenPromptFile(const char* language) {
    char extension[5];
    // Cuts the language to four characters. The detour through a local copy also lets a caller
    // pass Call.Language itself without the next copy overlapping its source.
    BoundedCopy(extension, language, sizeof extension);
    BoundedCopy(Call.Language, extension, sizeof Call.Language);
    char path[80];
    PromptFilePath(path, Call.Language);
    char message[160];

    int handle = DosOpen(path, kOpenRead | kDenyNone);
    if (handle == -1) {
        // The message names the Linux path that was looked at as well.
        std::string unavailable = std::string(path) + " is unavailable! (" + platform::ShownPath(path) + ")";
        // The handle is used below without another test, which relies on FatalExit not coming
        // back.
        FatalExit(unavailable.c_str());
    }
    // Zeroed first, so that an empty or short file shows no version and is refused.
    uint8_t record0[kPromptRecordSize] = {};
    DosRead(handle, record0, kPromptRecordSize);
    int32_t length = 0;
    // The largest length always passes the size test, so this first call judges the version alone;
    // the real length is measured only once that is right.
    int verdict = CheckPromptFile(record0, 0x7FFFFFFF);
    if (verdict == 0) {
        length = CheckedSeek(handle, 0, 2);
        verdict = CheckPromptFile(record0, length);
    }
    if (verdict != 0) {
        CheckedClose(handle);
        ConcatStrings(message, path,
                      verdict == 1 ? " is the wrong version!   Run PROMPTUP to convert it."
                                   : " needs to be upgraded!  Run PROMPTUP.",
                      nullptr);
        FatalExit(message);
    }
    // The former file is let go only after the new one has passed both tests. Handle 0 stands for
    // no open file.
    if (Door.PromptHandle != 0) CheckedClose(Door.PromptHandle);
    Door.PromptHandle = static_cast<int16_t>(handle);
    return 0;
}


void TidyPromptRecord(int number, char* buffer81) {
    // The subtraction is unsigned, so characters below '0' wrap to huge values and fail the one
    // test for 0 to 9. '3' gives 0x0E; a blank gives 0, which leaves the colour alone.
    unsigned code = static_cast<unsigned char>(buffer81[0]) - static_cast<unsigned>('0');
    buffer81[0] = static_cast<char>(code <= 9 ? kPromptColours[code] : 0);
    buffer81[80] = 0;
    char* text = buffer81 + 1;
    // Stripping comes before the '~' replacement, so a '~' at the end survives as a wanted blank:
    // "Name:~   " becomes "Name: ".
    StripTrailing(text, ' ');
    for (char* p = text; *p != 0; p++)
        if (*p == '~') *p = ' ';
    if (number == kPromptLocalDownloadPath || number == kPromptLocalUploadPath) {
        buffer81[0] = 0x0E;
        BoundedCopy(text, number == kPromptLocalDownloadPath ? "Local Download Path" : "Local Upload Path or Filename", 80);
    }
}

void ReadPrompt(int number, char* buffer81) {
    memset(buffer81, 0, 81);
    // Without an open prompt file there is nothing to read (handle 0 is the
    // standard input): the prompt is empty.
    if (Door.PromptHandle > 0) {
        // Record n starts at n * 80, so prompt 17 is at 1360. The offset is held in 16 bits, which
        // suits numbers up to 819.
        CheckedSeek(Door.PromptHandle, static_cast<uint16_t>(number * kPromptRecordSize), 0);
        if (CheckedRead(Door.PromptHandle, buffer81, kPromptRecordSize) == -1) memset(buffer81, 0, 81);
    }
    TidyPromptRecord(number, buffer81);
    // Comes after the tidying, so a '~' or closing blanks in the inserted text are kept.
    ReplaceInText(buffer81 + 1, "@OPTEXT@", Call.OpText, kPromptRecordSize);
}

void ShowPrompt(int number, int options) {
    char buffer[81];
    ReadPrompt(number, buffer);
    uint8_t attribute = static_cast<uint8_t>(buffer[0]);
    char* text = buffer + 1;

    if (options & kShowBeep) Beep();
    if (options & kShowNewLineBefore) NewLine();
    if (Call.GraphicsMode && attribute != 0) SetColour(attribute);

    const char* start = text;
    while (*start == ' ') start++;
    // A prompt starting with '%' names a file to display. The name runs to a blank, a '+' or the
    // end, and only after a blank is the rest printed: "%MENU Press a key" shows MENU, then "Press
    // a key".
    if (*start == '%') {
        char word[80];
        size_t n = 0;
        const char* p = start + 1;
        while (p[n] != 0 && p[n] != ' ' && p[n] != '+') n++;
        memcpy(word, p, n);
        word[n] = 0;
        char ending = p[n];
        DisplayFile(word, 7);
        if (ending == ' ') {
            // The displayed file may have changed the colour, so the prompt's own is set again.
            if (Call.GraphicsMode && attribute != 0) SetColour(attribute);
            char rest[81];
            BoundedCopy(rest, p + n + 1, sizeof rest);
            PrintWithCodes(rest);
        }
    } else {
        // Printing gets its own copy, because the log lines below still need the text as it was
        // read.
        char copy[81];
        BoundedCopy(copy, text, sizeof copy);
        PrintWithCodes(copy);
    }

    if (options & kShowNewLineAfter) NewLine();
    if (options & kShowExtraNewLine) NewLine();
    // When both log options are given, the indented form wins and a single entry is written.
    if (options & kShowLogIndented)
        WriteCallerLog(text, 1);
    else if (options & kShowLogPlain)
        WriteCallerLog(text, 0);
}

void ErasePrompt(int number) {
    char buffer[81];
    ReadPrompt(number, buffer);
    char spaces[82];
    // A prompt of 12 characters gets 13 spaces. The longest record text has 79 characters, so 80
    // spaces and the terminator fit the buffer.
    const size_t length = strlen(buffer + 1) + 1;
    memset(spaces, ' ', length);
    spaces[length] = '\0';
    PrintText(spaces);
}
