// VELDARA.SYS: the call values read at start-up and written back on the
// sysop's changes.
#include "host/node.h"

#include <cstdio>
#include <cstring>

#include "console/keyboard.h"
#include "console/status_lines.h"
#include "console/text_codes.h"
#include "host/config.h"
#include "host/way_out.h"
#include "host/door_user.h"
#include "host/prompts.h"
#include "serial/port.h"
#include "system/buffered.h"
#include "system/bytes.h"
#include "system/files.h"
#include "system/values.h"

namespace {

// Carries the state of a call between the shared Call, Console, Door and Port values and a record
// of fixed offsets on disk. Reading goes from ReadNodeFile to ApplyNodeRecord, which spreads the
// bytes over those values and also starts timers and opens the caller's prompt file. Writing goes
// from WriteNodeFile to BuildNodeRecord: the record on disk is read first, the fields owned here
// are laid over it, and the whole is written back, so bytes of other owners survive. The two
// directions mirror each other, so an offset or coding changed in one must be changed in the
// other.
constexpr const char* kNodeFileName = "VELDARA.SYS";

// Only the exact pair "-1" means yes; " 0", "0 " and zero bytes alike read as no.
bool IsYes(const uint8_t* record, int offset) { return record[offset] == '-' && record[offset + 1] == '1'; }
// Two bytes are copied without a terminator, so `no` needs at least two characters.
void PutFlag(uint8_t* record, int offset, bool yes, const char* no) {
    memcpy(record + offset, yes ? "-1" : no, 2);
}
bool NoCallerByte(uint8_t b) { return b == ' ' || b == 0; }

// Decimal value of a fixed-width text field.
int32_t FieldValue(const uint8_t* record, int offset, int width) {
    // The width may be 15 at most, which leaves room for the terminator.
    char text[16];
    memcpy(text, record + offset, static_cast<size_t>(width));
    text[width] = 0;
    return DecimalValue(text);
}

// Copies up to `width` characters of text into the field and pads it with
// spaces to its width.
void PutPadded(uint8_t* record, int offset, const char* text, int width) {
    int i = 0;
    for (; i < width && text[i] != 0; i++) record[offset + i] = static_cast<uint8_t>(text[i]);
    for (; i < width; i++) record[offset + i] = ' ';
}

void PutSpeed(uint8_t* record, int offset, int32_t speed) {
    char text[16];
    // Left-justified and filled with blanks: 2400 becomes "2400 ". The terminator is not copied
    // into the record.
    snprintf(text, sizeof text, "%-5ld", static_cast<long>(speed));
    memcpy(record + offset, text, 5);
}

}  // namespace

int ApplyNodeRecord(const uint8_t* record, int length) {
    // Another length is refused before any call value has changed.
    if (length != 144 && length != 128) return -1;
    bool full = length == 144;
    Call.LocalDisplayOn = IsYes(record, 0) ? 1 : 0;
    Call.PrinterOn = (IsYes(record, 2) && SystemConfig.PrinterPort != 0) ? 1 : 0;
    Call.PageBell = IsYes(record, 6) ? 1 : 0;
    Console.SetSysopFlagLetter((record[8] == 'X' || record[8] == 'N') ? record[8] : ' ');
    // Cleared before the test for a caller, so that a record without one leaves no earlier number
    // standing.
    Call.UserRecordNumber = 0;
    // Offset 140 lies beyond the 128-byte form, so the flag counts only in a full record.
    Call.NodeEventFlag = (full && record[140] == 1 && SystemConfig.EventActive) ? 1 : 0;
    if (Call.LocalDisplayOn) {
        Call.ScreenBlanked = 0;
    } else {
        Call.ScreenBlanked = 1;
        BlankScreen(0);
    }
    // Both the terminal letter and the first letter of the first name must be filled in. Otherwise
    // the switches above have taken effect, but the caller's values, limits and timer stay as they
    // were.
    if (NoCallerByte(record[11]) || NoCallerByte(record[25])) return 0;

    uint8_t terminal = record[11];
    uint8_t ansiByte = full ? record[128] : 0;
    Call.UserRecordNumber = GetLe16(record + 23);
    Call.DataBits = terminal == '7' ? 7 : 8;
    Call.GraphicsMode = terminal == 'Y' ? 1 : 0;
    Call.AnsiMode = terminal == 'Y' ? 1 : ansiByte;
    Call.ErrorCorrecting = IsYes(record, 9) ? 1 : 0;
    Call.LogonMinutes = GetLe16(record + 52);
    // The short form has just one byte for the level; the full form carries it as 16 bits at 142.
    Call.NodeSecurityLevel = full ? GetLe16(record + 142) : record[65];
    Call.TimeCreditMinutes = GetLe16(record + 76);

    Call.PortSpeed = FieldValue(record, 13, 5);
    // The 'L' is the start of the "Local" that BuildNodeRecord puts in the carrier speed field.
    // Port number 0 makes the call local whatever the field says.
    if (record[18] == 'L' || Port.Number == 0) {
        Call.CarrierSpeed = Call.EffectiveSpeed = Call.PortSpeed;
        Call.SessionKind = kSessionLocal;
    } else {
        Call.CarrierSpeed = FieldValue(record, 18, 5);
        // With error correction, a carrier of 14400 on a port at 38400 counts as 38400, whereas a
        // carrier of 2400 stays 2400.
        Call.EffectiveSpeed = (Call.ErrorCorrecting && Call.CarrierSpeed >= 9600) ? Call.PortSpeed : Call.CarrierSpeed;
        Call.SessionKind = kSessionRemote;
    }

    SetTimeLimit(static_cast<int32_t>(GetLe16(record + 109)) * 60, 0);
    SetTimeLimit(static_cast<int32_t>(GetLe16(record + 78)) * 60, 2);

    memcpy(Call.LogonTime, record + 56, 5);
    // Four bytes take in the terminator: "23:50" becomes "23:50:00".
    memcpy(Call.LogonTime + 5, ":00", 4);
    Call.LogonMinutes = TimeTextToMinutes(Call.LogonTime);

    TodayText(Call.LogonDate);
    Call.LogonDay = ParseDate(Call.LogonDate);
    // A clock earlier than the logon means that midnight has passed: logon at 23:50 and now 00:10
    // puts the logon on the day before.
    if (MinutesNow() < Call.LogonMinutes) {
        Call.LogonDay = static_cast<uint16_t>(Call.LogonDay - 1);
        BoundedCopy(Call.LogonDate, FormatDate(Call.LogonDay), sizeof Call.LogonDate);
    }

    char language[5];
    memcpy(language, record + 80, 4);
    language[4] = 0;
    StripTrailing(language, ' ');
    BoundedCopy(Call.Language, language, sizeof Call.Language);
    // A blank field keeps the prompt file that is open. A language whose file cannot be used ends
    // the program in OpenPromptFile.
    if (language[0] != 0) OpenPromptFile(language);

    StartTimer(kTimerInactivity, Console.InactivityTicks);
    return 1;
}

void ReadNodeFile() {
    if (ProbeFile(platform::InWorkingFolder(kNodeFileName).c_str()) == kNoSuchFile) return;
    BufferedFile file = {};
    if (BufferedOpen(platform::InWorkingFolder(kNodeFileName).c_str(), kOpenRead | kDenyNone, &file) == -1) return;
    uint8_t record[kNodeRecordSize] = {};
    int32_t got = BufferedRead(record, kNodeRecordSize, &file);
    // The buffer starts zeroed and the length is passed on, so a 128-byte file is never taken for
    // a full record.
    if (got == 144 || got == 128) ApplyNodeRecord(record, static_cast<int>(got));
    BufferedClose(&file);
}

void BuildNodeRecord(uint8_t* record) {
    PutFlag(record, 0, !Call.ScreenBlanked, " 0");
    PutFlag(record, 2, Call.PrinterOn != 0, " 0");
    PutFlag(record, 6, Call.PageBell != 0, " 0");
    record[8] = Console.SysopFlagLetter;
    record[140] = Call.NodeEventFlag;
    // Without a session only the switches above are updated; the caller's fields stay as they were
    // in the record.
    if (Call.SessionKind == kSessionNone) return;

    PutLe16(record + 54, 0);
    PutFlag(record, 9, Call.ErrorCorrecting != 0, " 0");
    // Graphics is tested first, so 'Y' is written whatever the data bits are.
    record[11] = Call.GraphicsMode ? 'Y' : Call.DataBits == 8 ? 'N' : '7';
    record[128] = Call.AnsiMode;
    PutLe16(record + 23, static_cast<uint16_t>(Call.UserRecordNumber));
    PutLe16(record + 52, Call.LogonMinutes);
    // The byte field stops at 255: a level of 300 is stored here as 255 and in full at 142.
    record[65] = Call.NodeSecurityLevel >= 255 ? 255 : static_cast<uint8_t>(Call.NodeSecurityLevel);
    PutLe16(record + 142, Call.NodeSecurityLevel);
    PutLe16(record + 76, Call.TimeCreditMinutes);
    PutLe16(record + 78, Call.TimeAddedMinutes);
    PutFlag(record, 117, SystemConfig.EventActive != 0, "0 ");
    PutFlag(record, 119, SystemConfig.NodeFileFlag != 0, "0 ");
    record[125] = static_cast<uint8_t>('0' + Port.Number);
    int left = MinutesLeft();
    // Moves the minutes used since the limit was changed onto the old limit: 60 before, 20 after
    // and 15 left means 5 used, so 55 are written.
    if (Door.MinutesBeforeLimit != 0) left = Door.MinutesBeforeLimit - (Door.MinutesAfterLimit - left);
    PutLe16(record + 109, static_cast<uint16_t>(left));

    PutSpeed(record, 13, Call.PortSpeed);
    if (Call.SessionKind == kSessionLocal)
        memcpy(record + 18, "Local", 5);
    else
        PutSpeed(record, 18, Call.CarrierSpeed);
    PutPadded(record, 25, Call.CallerFirstName, 15);
    PutPadded(record, 40, Call.DoorUserRecord.Password, 12);
    // The logon time's characters as read: a field that ends early (a NUL)
    // keeps its other bytes, so that what is written back reads as it did.
    for (int i = 0; i < 5 && Call.LogonTime[i] != 0; i++) record[56 + i] = static_cast<uint8_t>(Call.LogonTime[i]);
    for (int i = 0; i < 4 && Call.Language[i] != 0; i++) record[80 + i] = static_cast<uint8_t>(Call.Language[i]);
    if (Call.UserRecordNumber == 1 && !SystemConfig.SysopUsesRealName)
        PutPadded(record, 84, "SYSOP", 25);
    else
        PutPadded(record, 84, Call.DoorUserRecord.FullName, 25);
    record[111] = SystemConfig.MultiNode ? static_cast<uint8_t>(SystemConfig.NodeNumber & 0xFF) : 0;
    PutPadded(record, 112, SystemConfig.EventTime, 5);
}

void WriteNodeFile() {
    BufferedFile file = {};
    // Denying others all access keeps the record from changing between the read and the write.
    if (BufferedOpen(platform::InWorkingFolder(kNodeFileName).c_str(), kOpenReadWrite | kDenyAll, &file) == -1) return;
    uint8_t record[kNodeRecordSize] = {};
    // A failed read would have the record written over with blanks: leave
    // the file as it is.
    if (BufferedRead(record, kNodeRecordSize, &file) == -1) {
        BufferedClose(&file);
        return;
    }
    // The read has moved the file position; without the rewind the record would not land on its
    // old place.
    BufferedRewind(&file);
    BuildNodeRecord(record);
    BufferedWrite(record, kNodeRecordSize, &file);
    BufferedClose(&file);
}
