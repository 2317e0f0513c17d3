// Fuzz target: the door user file USERS.SYS, read with any choice of the
// optional sections and written back.
//
// What must hold, whatever the bytes:
// - a read that fails leaves the file as it was;
// - a read that succeeds gives text fields ended within their widths, the
//   flag-set size of the header's conference count (ceil(N / 8), at least
//   5), a first name of at most 25 characters, and the security level of
//   the record or its expired level;
// - written back, the file is the file as read, with only header byte 39
//   set to 1: every section goes back where it was read from.
#include <cstdint>
#include <cstring>
#include <string>

#include "console/session.h"
#include "host/door.h"
#include "host/door_user.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/unit/test_support.h"

namespace {

std::string folder;

template <size_t N>
bool Ended(const char (&field)[N]) {
    return std::memchr(field, 0, N) != nullptr;
}

void CheckValues() {
    const DoorUserRecordData& r = Call.DoorUserRecord;
    fuzz::Require(Ended(r.FullName) && Ended(r.City) && Ended(r.Password) && Ended(r.DataPhone) &&
                      Ended(r.HomePhone) && Ended(r.LastTimeOn) && Ended(r.Comment1) && Ended(r.Comment2) &&
                      Ended(Door.DoorUserHeader.TpaName),
                  "a text field runs past its width");
    const uint32_t n = Door.DoorUserHeader.ConferenceCount;
    const uint32_t setBytes = (n + 7) / 8 < 5 ? 5 : (n + 7) / 8;
    fuzz::Require(Door.FlagSetBytes == setBytes, "the flag-set size is not that of the conference count");
    fuzz::Require(Ended(Call.CallerFirstName) && std::strlen(Call.CallerFirstName) <= 25, "the first name runs past 25");
    fuzz::Require(Ended(Call.CallerName) && Ended(Call.LastDateOnText), "a caller's text runs past its field");
    fuzz::Require(Call.CurrentSecurityLevel == r.SecurityLevel || Call.CurrentSecurityLevel == r.ExpiredSecurityLevel,
                  "a security level that is not the record's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartConsole();
    folder = fuzz::MakeScratchFolder();
    std::snprintf(Door.BoardDir, sizeof Door.BoardDir, "%s/", folder.c_str());
    SystemConfig.FileRetrySeconds = 0;
    return 0;
}

// Input: the sections to load (first byte: 10h message pointers, 20h flag
// sets, 40h application data; bit 0 subscription mode, bit 1 the sysop's
// real name, bit 2 the caller is user 1), then the USERS.SYS bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int flags = data[0] & 0x70;
    SystemConfig.SubscriptionMode = data[0] & 1;
    SystemConfig.SysopUsesRealName = (data[0] >> 1) & 1;
    Call.UserRecordNumber = (data[0] & 4) ? 1 : 2;
    std::strcpy(SystemConfig.SysopName, "John Q Sysop");
    const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string path = folder + "/USERS.SYS";
    fuzz::WriteWhole(path, before.data(), before.size());
    Door.MessagePointers = nullptr;
    Door.FlagSetsA = Door.FlagSetsB = nullptr;
    Door.TpaUserData = Door.TpaConferenceData = nullptr;

    int result = -1;
    {
        CatchProgramEnd guard;
        try {
            result = ReadDoorUserFile(flags);
        } catch (const ProgramEnded&) {
            fuzz::Require(false, "reading USERS.SYS ended the program");
        }
    }
    platform::CloseAllHandles();
    if (result != 0) {
        fuzz::Require(result == -1, "a read that is neither done nor failed");
        fuzz::Require(fuzz::ReadWhole(path) == before, "a failed read changed the file");
    } else {
        CheckValues();
        {
            CatchProgramEnd guard;
            try {
                WriteDoorUserFile();
            } catch (const ProgramEnded&) {
                fuzz::Require(false, "writing USERS.SYS back ended the program");
            }
        }
        platform::CloseAllHandles();
        std::string expected = before;
        expected[39] = 1;
        fuzz::Require(fuzz::ReadWhole(path) == expected, "written back, USERS.SYS is not the file as read");
    }
    FreeAllTracked();
    Door.MessagePointers = nullptr;
    Door.FlagSetsA = Door.FlagSetsB = nullptr;
    Door.TpaUserData = Door.TpaConferenceData = nullptr;
    return 0;
}
