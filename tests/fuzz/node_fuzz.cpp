// Fuzz target: the node file VELDARA.SYS. Arbitrary records of 144 or 128
// bytes are read into the call values and written back, twice.
//
// What must hold, whatever the bytes:
// - the values read stay within their fields: the flag letter is X, N or a
//   blank, the language at most 4 characters without trailing blanks, the
//   logon time at most 8 characters, 7 or 8 data bits, and the session is
//   "no caller" exactly when offset 11 or 25 is a blank or a NUL;
// - the writer changes only the bytes it owns: without a caller offsets 0,
//   2, 6, 8 and 140; with one also its list, never the unused bytes;
// - read and write back are a fixed point: the second write-back gives the
//   bytes of the first, except the minutes left at 109, which count the
//   minutes of offset 78 once more on every read (the board's added time).
#include <cstdint>
#include <cstring>

#include "console/keyboard.h"
#include "console/session.h"
#include "host/door.h"
#include "host/node.h"
#include "host/prompts.h"
#include "platform/files.h"
#include "serial/port.h"
#include "system/bytes.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

// The bytes the writer never sets (the record's unused ones).
bool Unused(int offset) {
    return (offset >= 4 && offset <= 5) || offset == 12 || (offset >= 61 && offset <= 64) ||
           (offset >= 66 && offset <= 75) || (offset >= 121 && offset <= 124) || (offset >= 126 && offset <= 127) ||
           (offset >= 129 && offset <= 139) || offset == 141;
}
bool SetWithoutCaller(int offset) { return offset <= 3 || offset == 6 || offset == 7 || offset == 8 || offset == 140; }

bool NoCallerByte(uint8_t b) { return b == ' ' || b == 0; }

uint8_t configBits = 0;

void ResetCallValues() {
    ResetLocalScreen();
    InitVideo();
    ClosePromptFile();
    Call.SessionKind = kSessionNone;
    Call.UserRecordNumber = 0;
    Call.TimeAddedMinutes = 0;
    Door.MinutesBeforeLimit = 0;
    Call.Language[0] = 0;
    Call.LogonTime[0] = 0;
    Call.ScreenBlanked = 0;
    SystemConfig.PrinterPort = configBits & 1;
    SystemConfig.EventActive = (configBits >> 1) & 1;
    SystemConfig.MultiNode = (configBits >> 2) & 1;
    SystemConfig.SysopUsesRealName = (configBits >> 3) & 1;
    SystemConfig.NodeFileFlag = (configBits >> 4) & 1;
    SystemConfig.NodeNumber = 7;
    std::strcpy(SystemConfig.EventTime, "04:30");
    Port.Number = (configBits >> 5) & 1;
    std::strcpy(Call.CallerFirstName, "Mary");
    std::strcpy(Call.DoorUserRecord.FullName, "MARY ANN JONES");
    std::strcpy(Call.DoorUserRecord.Password, "SECRET");
}

// Reads the record into the call values: -1 when the language's prompt
// file ended the run, else what ApplyNodeRecord returned.
int Read(const uint8_t* record, int length) {
    CatchProgramEnd guard;
    try {
        return ApplyNodeRecord(record, length);
    } catch (const ProgramEnded&) {
        return -2;
    }
}

void CheckValues(const uint8_t* record, int kind) {
    fuzz::Require(Console.SysopFlagLetter == 'X' || Console.SysopFlagLetter == 'N' || Console.SysopFlagLetter == ' ',
                  "a flag letter other than X, N or a blank");
    fuzz::Require(std::memchr(Call.Language, 0, sizeof Call.Language) != nullptr && std::strlen(Call.Language) <= 4,
                  "the language runs past its field");
    const size_t n = std::strlen(Call.Language);
    fuzz::Require(n == 0 || Call.Language[n - 1] != ' ', "the language keeps a trailing blank");
    const bool noCaller = NoCallerByte(record[11]) || NoCallerByte(record[25]);
    fuzz::Require((kind == 0) == noCaller, "the caller's presence does not follow offsets 11 and 25");
    if (kind == 0) {
        fuzz::Require(Call.SessionKind == kSessionNone, "no caller, but a session");
        return;
    }
    fuzz::Require(Call.SessionKind == kSessionLocal || Call.SessionKind == kSessionRemote, "a caller without a session");
    fuzz::Require(Call.DataBits == 7 || Call.DataBits == 8, "data bits other than 7 or 8");
    fuzz::Require(std::memchr(Call.LogonTime, 0, sizeof Call.LogonTime) != nullptr, "the logon time runs past its field");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    const std::string folder = fuzz::MakeScratchFolder();
    // The default language's prompt file: other languages have none, and
    // a node file that names one ends the run, as it must.
    std::string prompts(616 * 80, ' ');
    prompts.replace(0, 13, "0VLDTEXT 14.5");
    fuzz::WriteWhole(folder + "/VLDTEXT", prompts.data(), prompts.size());
    std::snprintf(SystemConfig.PromptTextDir, sizeof SystemConfig.PromptTextDir, "%s/", folder.c_str());
    return 0;
}

// Input: the record's length (first byte: odd 128, even 144), the
// configuration bits (second byte), then the record (padded with blanks).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int length = (data[0] & 1) ? 128 : kNodeRecordSize;
    configBits = data[1];
    uint8_t record[kNodeRecordSize];
    std::memset(record, ' ', sizeof record);
    std::memcpy(record, data + 2, size - 2 < static_cast<size_t>(length) ? size - 2 : static_cast<size_t>(length));
    if (length == 128) std::memset(record + 128, 0, 16);

    ResetCallValues();
    const int kind = Read(record, length);
    if (kind == -2) {
        fuzz::Require(record[80] != ' ' || record[81] != ' ' || record[82] != ' ' || record[83] != ' ',
                      "the run ended without a language to look for");
        platform::CloseAllHandles();
        FreeAllTracked();
        return 0;
    }
    fuzz::Require(kind == 0 || kind == 1, "a node record of a valid length was not taken");
    CheckValues(record, kind);
    uint8_t first[kNodeRecordSize];
    std::memcpy(first, record, sizeof first);
    BuildNodeRecord(first);
    for (int i = 0; i < kNodeRecordSize; ++i) {
        if (Unused(i) || (kind == 0 && !SetWithoutCaller(i)))
            fuzz::Require(first[i] == record[i], "the writer changed a byte it does not own");
    }
    const uint16_t added = GetLe16(record + 78);
    if (kind == 1)
        fuzz::Require(GetLe16(first + 109) == static_cast<uint16_t>(GetLe16(record + 109) + added),
                      "the minutes left are not those read plus those added");

    ResetCallValues();
    const int again = Read(first, kNodeRecordSize);
    fuzz::Require(again == kind, "the record written back reads as another kind of call");
    CheckValues(first, again);
    uint8_t second[kNodeRecordSize];
    std::memcpy(second, first, sizeof second);
    BuildNodeRecord(second);
    if (kind == 1) {
        fuzz::Require(GetLe16(second + 109) == static_cast<uint16_t>(GetLe16(first + 109) + added),
                      "the minutes left are not those read plus those added");
        PutLe16(second + 109, GetLe16(first + 109));
    }
    for (int i = 0; i < kNodeRecordSize; ++i)
        if (first[i] != second[i]) std::fprintf(stderr, "offset %d: %02x %02x (read %02x)\n", i, first[i], second[i], record[i]);
    fuzz::Require(std::memcmp(first, second, sizeof first) == 0, "writing back what was read is not a fixed point");
    ResetCallValues();
    platform::CloseAllHandles();
    FreeAllTracked();
    return 0;
}
