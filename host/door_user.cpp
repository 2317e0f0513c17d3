// USERS.SYS: the online caller's user record and its optional sections.
#include "host/door_user.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "system/buffered.h"
#include "system/bytes.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

char DoorUserFilePath[66] = {};
DoorUserHeaderRecord DoorUserHeader = {};
uint16_t FlagSetBytes = 5;
int32_t* MessagePointers = nullptr;
uint8_t* FlagSetsA = nullptr;
uint8_t* FlagSetsB = nullptr;
uint8_t* TpaUserData = nullptr;
uint8_t* TpaConferenceData = nullptr;

namespace {

const char kReadError[] = "Error reading users.sys file";
const char kWriteError[] = "Error updating users.sys";

// A text field of the file: NUL-terminated within its width (a field that
// fills its width is cut to width - 1 characters).
void GetText(char* field, const uint8_t* source, int width) {
    memcpy(field, source, static_cast<size_t>(width));
    field[width - 1] = 0;
}

// Slots of the flag sets in the order the file holds them.
struct FlagSlot {
    bool inA;
    int slot;
};
constexpr FlagSlot kFlagOrder[7] = {{true, 2}, {true, 3}, {true, 1}, {true, 4},
                                    {true, 5}, {false, 0}, {false, 1}};

uint8_t* FlagSetAt(const FlagSlot& s) {
    return (s.inA ? FlagSetsA : FlagSetsB) + static_cast<size_t>(s.slot) * FlagSetBytes;
}

int Fail(const char* message, BufferedFile* file) {
    PrintLine(message);
    BufferedClose(file);
    return -1;
}

// A section that ends early is a read failure too: a file cut short must not
// be taken for one of another version or leave a section half filled.
bool ReadExactly(void* destination, uint16_t count, BufferedFile* file) {
    return BufferedRead(destination, count, file) == count;
}

bool Skip(int32_t count, BufferedFile* file) {
    if (count == 0) return true;
    return BufferedSeek(file, count, 1) != -1;
}

bool WriteBlock(const uint8_t* source, uint32_t count, BufferedFile* file) {
    while (count > 0) {
        uint16_t piece = count > 0x8000 ? 0x8000 : static_cast<uint16_t>(count);
        if (BufferedWrite(source, piece, file) == -1) return false;
        source += piece;
        count -= piece;
    }
    return true;
}

}  // namespace

void DecodeDoorUserHeader(const uint8_t* bytes, DoorUserHeaderRecord* header) {
    memcpy(header->raw, bytes, kDoorUserHeaderSize);
    header->Version = GetLe16(bytes + 0);
    header->RecordSize = GetLe16(bytes + 6);
    header->ConferenceCount = GetLe16(bytes + 8);
    GetText(header->TpaName, bytes + 14, 17);
    header->TpaStaticSize = GetLe16(bytes + 31);
    header->TpaConfSize = GetLe16(bytes + 33);
}

void DecodeDoorUserRecord(const uint8_t* bytes, DoorUserRecordData* record) {
    memcpy(record->raw, bytes, kDoorUserRecordSize);
    GetText(record->FullName, bytes + 0, 26);
    GetText(record->City, bytes + 26, 25);
    GetText(record->Password, bytes + 51, 13);
    GetText(record->DataPhone, bytes + 64, 14);
    GetText(record->HomePhone, bytes + 78, 14);
    record->LastDateOn = GetLe16(bytes + 92);
    GetText(record->LastTimeOn, bytes + 94, 6);
    record->SecurityLevel = GetLe16(bytes + 105);
    record->TimesOn = GetLe16(bytes + 107);
    record->PageLength = bytes[109];
    record->FilesUploaded = GetLe16(bytes + 110);
    record->FilesDownloaded = GetLe16(bytes + 112);
    record->BytesToday = static_cast<int32_t>(GetLe32(bytes + 114));
    GetText(record->Comment1, bytes + 118, 31);
    GetText(record->Comment2, bytes + 149, 31);
    record->TotalMinutes = GetLe16(bytes + 180);
    record->ExpiryDate = GetLe16(bytes + 182);
    record->ExpiredSecurityLevel = GetLe16(bytes + 184);
    record->BytesDownloaded = static_cast<int32_t>(GetLe32(bytes + 188));
    record->BytesUploaded = static_cast<int32_t>(GetLe32(bytes + 192));
    record->MessagesRead = static_cast<int32_t>(GetLe32(bytes + 210));
    record->MessagesLeft = static_cast<int32_t>(GetLe32(bytes + 214));
}

uint16_t FlagSetBytesFor(uint16_t conferenceCount) {
    uint16_t bytes = static_cast<uint16_t>((conferenceCount + 7u) / 8u);
    return bytes < 5 ? 5 : bytes;
}

void FirstWord(char* destination, const char* name) {
    size_t n = 0;
    while (n < 25 && name[n] != 0 && name[n] != ' ') n++;
    memcpy(destination, name, n);
    destination[n] = 0;
    CapitaliseName(destination);
}

void SetCallerFromDoorUser() {
    BoundedCopy(LastDateOnText, FormatDate(DoorUserRecord.LastDateOn), sizeof LastDateOnText);
    if (SystemConfig.SubscriptionMode && DoorUserRecord.ExpiryDate != 0 &&
        TodayDate() > DoorUserRecord.ExpiryDate)
        CurrentSecurityLevel = DoorUserRecord.ExpiredSecurityLevel;
    else
        CurrentSecurityLevel = DoorUserRecord.SecurityLevel;
    if (UserRecordNumber == 1 && !SystemConfig.SysopUsesRealName) {
        FirstWord(CallerFirstName, SystemConfig.SysopName);
        BoundedCopy(CallerName, "SYSOP", sizeof CallerName);
    } else {
        FirstWord(CallerFirstName, DoorUserRecord.FullName);
        BoundedCopy(CallerName, DoorUserRecord.FullName, sizeof CallerName);
    }
}

int ReadDoorUserFile(int flags) {
    char path[66];
    BoundedCopy(path, BoardDir, sizeof path);
    size_t used = strlen(path);
    BoundedCopy(path + used, "USERS.SYS", static_cast<unsigned>(sizeof path - used));
    BoundedCopy(DoorUserFilePath, path, sizeof DoorUserFilePath);

    BufferedFile file = {};
    if (ProbeFile(DoorUserFilePath) == kNoSuchFile || BufferedOpen(DoorUserFilePath, kOpenReadWrite | kDenyNone, &file) == -1) {
        PrintLine("Please leave a (C)omment to the sysop that the door has problems with the");
        PrintLine("USERS.SYS file.");
        const std::string looked = "(looked for " + platform::ShownPath(DoorUserFilePath) + ")";
        PrintLine(looked.c_str());
        return -1;
    }
    uint8_t header[kDoorUserHeaderSize] = {};
    uint8_t record[kDoorUserRecordSize] = {};
    if (!ReadExactly(header, sizeof header, &file) || !ReadExactly(record, sizeof record, &file))
        return Fail(kReadError, &file);
    DecodeDoorUserHeader(header, &DoorUserHeader);
    DecodeDoorUserRecord(record, &DoorUserRecord);
    if (DoorUserHeader.RecordSize > kDoorUserRecordSize &&
        !Skip(DoorUserHeader.RecordSize - kDoorUserRecordSize, &file))
        return Fail(kReadError, &file);
    if (DoorUserHeader.Version < kDoorUserVersion) return Fail("Wrong version users.sys", &file);

    uint32_t conferences = DoorUserHeader.ConferenceCount;
    if (flags & 0x10) {
        if (conferences > 0) {
            MessagePointers = static_cast<int32_t*>(TrackedFarAlloc(conferences * 4));
            if (MessagePointers == nullptr)
                return Fail("Unable to allocate memory for LMRs", &file);
            for (uint32_t i = 0; i < conferences; i++) {
                uint8_t bytes[4];
                if (!ReadExactly(bytes, 4, &file)) return Fail(kReadError, &file);
                MessagePointers[i] = static_cast<int32_t>(GetLe32(bytes));
            }
        }
    } else if (!Skip(static_cast<int32_t>(conferences * 4), &file)) {
        return Fail(kReadError, &file);
    }

    FlagSetBytes = FlagSetBytesFor(DoorUserHeader.ConferenceCount);
    if (flags & 0x20) {
        FlagSetsA = static_cast<uint8_t*>(TrackedFarAlloc(6u * FlagSetBytes));
        FlagSetsB = FlagSetsA ? static_cast<uint8_t*>(TrackedFarAlloc(2u * FlagSetBytes)) : nullptr;
        uint8_t* temporary = FlagSetsB ? static_cast<uint8_t*>(TrackedAlloc(FlagSetBytes)) : nullptr;
        if (temporary == nullptr) {
            // Leave no half-loaded section behind for the write-back.
            if (FlagSetsA != nullptr) TrackedFarFree(FlagSetsA);
            if (FlagSetsB != nullptr) TrackedFarFree(FlagSetsB);
            FlagSetsA = FlagSetsB = nullptr;
            return Fail("Unable to allocate memory for flags", &file);
        }
        for (const FlagSlot& slot : kFlagOrder) {
            if (!ReadExactly(temporary, FlagSetBytes, &file)) {
                TrackedFree(temporary);
                return Fail(kReadError, &file);
            }
            memcpy(FlagSetAt(slot), temporary, FlagSetBytes);
        }
        TrackedFree(temporary);
    } else if (!Skip(8 * static_cast<int32_t>(FlagSetBytes), &file)) {
        return Fail(kReadError, &file);
    }

    TpaUserData = nullptr;
    TpaConferenceData = nullptr;
    if (flags & 0x40) {
        if (DoorUserHeader.TpaName[0] == 0 ||
            (DoorUserHeader.TpaStaticSize == 0 && DoorUserHeader.TpaConfSize == 0))
            return Fail("TPA not present", &file);
        uint16_t sizes[2] = {DoorUserHeader.TpaStaticSize, DoorUserHeader.TpaConfSize};
        uint8_t** blocks[2] = {&TpaUserData, &TpaConferenceData};
        for (int i = 0; i < 2; i++) {
            if (sizes[i] == 0) continue;
            *blocks[i] = static_cast<uint8_t*>(TrackedAlloc(sizes[i]));
            if (*blocks[i] == nullptr) return Fail("Unable to allocate memory for TPA", &file);
            if (!ReadExactly(*blocks[i], sizes[i], &file)) return Fail(kReadError, &file);
        }
    }
    BufferedClose(&file);
    SetCallerFromDoorUser();
    return 0;
}

void WriteDoorUserFile() {
    BufferedFile file = {};
    if (BufferedOpen(DoorUserFilePath, kOpenReadWrite | kDenyNone, &file) == -1) return;
    DoorUserHeader.raw[39] = 1;
    BufferedWrite(DoorUserHeader.raw, kDoorUserHeaderSize, &file);
    BufferedWrite(DoorUserRecord.raw, kDoorUserRecordSize, &file);
    if (DoorUserHeader.RecordSize > kDoorUserRecordSize)
        BufferedSeek(&file, DoorUserHeader.RecordSize - kDoorUserRecordSize, 1);

    uint32_t conferences = DoorUserHeader.ConferenceCount;
    if (MessagePointers != nullptr) {
        for (uint32_t i = 0; i < conferences; i++) {
            uint8_t bytes[4];
            PutLe32(bytes, static_cast<uint32_t>(MessagePointers[i]));
            if (BufferedWrite(bytes, 4, &file) == -1) {
                PrintLine(kWriteError);
                BufferedClose(&file);
                return;
            }
        }
        TrackedFarFree(MessagePointers);
        MessagePointers = nullptr;
    } else {
        BufferedSeek(&file, static_cast<int32_t>(conferences * 4), 1);
    }

    uint8_t* temporary = FlagSetsA != nullptr ? static_cast<uint8_t*>(TrackedAlloc(FlagSetBytes)) : nullptr;
    if (temporary != nullptr) {
        for (const FlagSlot& slot : kFlagOrder) {
            memcpy(temporary, FlagSetAt(slot), FlagSetBytes);
            if (BufferedWrite(temporary, FlagSetBytes, &file) == -1) {
                TrackedFree(temporary);
                PrintLine(kWriteError);
                BufferedClose(&file);
                return;
            }
        }
        TrackedFree(temporary);
        TrackedFarFree(FlagSetsA);
        TrackedFarFree(FlagSetsB);
        FlagSetsA = FlagSetsB = nullptr;
    } else {
        BufferedSeek(&file, 8 * static_cast<int32_t>(FlagSetBytes), 1);
    }

    if (TpaUserData != nullptr) {
        if (!WriteBlock(TpaUserData, DoorUserHeader.TpaStaticSize, &file)) {
            PrintLine(kWriteError);
            BufferedClose(&file);
            return;
        }
        TrackedFree(TpaUserData);
        TpaUserData = nullptr;
    }
    if (TpaConferenceData != nullptr) {
        if (!WriteBlock(TpaConferenceData, DoorUserHeader.TpaConfSize, &file)) {
            PrintLine(kWriteError);
            BufferedClose(&file);
            return;
        }
        TrackedFree(TpaConferenceData);
        TpaConferenceData = nullptr;
    }
    BufferedClose(&file);
}
