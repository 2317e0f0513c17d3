// USERS.SYS: the online caller's user record and its optional sections.
#include "host/door_user.h"

#include <cstring>
#include <string>

#include "console/output.h"
#include "host/config.h"
#include "host/way_out.h"
#include "system/buffered.h"
#include "system/bytes.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"

namespace {

const char kReadError[] = "Error reading users.sys file";
const char kWriteError[] = "Error updating users.sys";

// A text field of the file: NUL-terminated within its width (a field that
// fills its width is cut to width - 1 characters).
void GetText(char* field, const uint8_t* source, int width) {
    // Copies the whole width first and then overwrites the last byte, so a 26-byte name keeps at
    // most 25 characters. A shorter text keeps the NUL it has in the file.
    memcpy(field, source, static_cast<size_t>(width));
    field[width - 1] = 0;
}

// Slots of the flag sets in the order the file holds them.
struct FlagSlot {
    // Says which array the set belongs to: true for Door.FlagSetsA, false for Door.FlagSetsB.
    bool inA;
    int slot;
};
// ReadDoorUserFile and WriteDoorUserFile both walk this table. Changing the order for one of them
// alone would write sets back into each other's places.
constexpr FlagSlot kFlagOrder[7] = {{true, 2}, {true, 3}, {true, 1}, {true, 4},
                                    {true, 5}, {false, 0}, {false, 1}};

uint8_t* FlagSetAt(const FlagSlot& s) {
    // Sets lie one after another, each Door.FlagSetBytes long: with 5 bytes to a set, slot 3
    // starts at byte 15. The size and the arrays must be set before this is called.
    return (s.inA ? Door.FlagSetsA : Door.FlagSetsB) + static_cast<size_t>(s.slot) * Door.FlagSetBytes;
}

// Shows the message, closes the file and hands back -1, so that a reader can give up in a single
// return statement.
int Fail(const char* message, BufferedFile* file) {
    PrintLine(message);
    BufferedClose(file);
    return -1;
}

// A section that ends early is a read failure too: a file cut short must not
// be taken for one of another version or leave a section half filled.
bool ReadExactly(void* destination, uint16_t count, BufferedFile* file) {
    // A short count and an error both differ from `count`, so one comparison catches them both.
    return BufferedRead(destination, count, file) == count;
}

bool Skip(int32_t count, BufferedFile* file) {
    // An empty section needs no seek and counts as skipped. Otherwise the move is relative to the
    // current place, so it depends on all earlier sections having been read or skipped in full.
    if (count == 0) return true;
    return BufferedSeek(file, count, 1) != -1;
}

// BufferedWrite takes a 16-bit count, so longer blocks go out in pieces of at most 32768 bytes:
// 40000 bytes become 32768 and then 7232. A count of 0 writes nothing and succeeds.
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
    // The raw bytes are kept beside the decoded fields because WriteDoorUserFile sends them back.
    // Bytes that are not decoded here, such as 2 to 5, thus survive the round trip.
    memcpy(header->raw, bytes, kDoorUserHeaderSize);
    header->Version = GetLe16(bytes + 0);
    header->RecordSize = GetLe16(bytes + 6);
    header->ConferenceCount = GetLe16(bytes + 8);
    GetText(header->TpaName, bytes + 14, 17);
    // The 17-byte name begins at 14 and ends at 30, so this number starts at the odd offset 31.
    // Reading it byte by byte through GetLe16 needs no alignment or packed structure.
    header->TpaStaticSize = GetLe16(bytes + 31);
    header->TpaConfSize = GetLe16(bytes + 33);
}

// Offsets are those of the file, not of the structure in memory. The decoded fields are copies: a
// change to one of them reaches the file only if it is also put into `raw`, which is what the
// write-back uses.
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
    // A single byte, which is why the 16-bit numbers after it stand at even offsets while those
    // just before it are odd.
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

// One bit for each conference, rounded up to whole bytes, and never fewer than 5 bytes: 10
// conferences need 2 and get 5, 40 get 5, and 41 get 6.
uint16_t FlagSetBytesFor(uint16_t conferenceCount) {
    uint16_t bytes = static_cast<uint16_t>((conferenceCount + 7u) / 8u);
    return bytes < 5 ? 5 : bytes;
}

// Copies up to the first blank, 25 characters at most, so the destination needs 26 bytes. JOHN
// SMITH gives the four letters of JOHN, which then go through CapitaliseName. An empty name or one
// that starts with a blank gives an empty string.
void FirstWord(char* destination, const char* name) {
    size_t n = 0;
    while (n < 25 && name[n] != 0 && name[n] != ' ') n++;
    memcpy(destination, name, n);
    destination[n] = 0;
    CapitaliseName(destination);
}

// Derives the caller's names, security level and last date from the decoded record. The
// configuration, Call.DoorUserRecord and Call.UserRecordNumber must be filled in first.
void SetCallerFromDoorUser() {
    BoundedCopy(Call.LastDateOnText, FormatDate(Call.DoorUserRecord.LastDateOn), sizeof Call.LastDateOnText);
    // The expired level applies only on a board with subscriptions and to a record with an expiry
    // date, 0 meaning none. The comparison is strict, so on the expiry day itself the caller still
    // has the normal level.
    if (SystemConfig.SubscriptionMode && Call.DoorUserRecord.ExpiryDate != 0 &&
        TodayDate() > Call.DoorUserRecord.ExpiryDate)
        Call.CurrentSecurityLevel = Call.DoorUserRecord.ExpiredSecurityLevel;
    else
        Call.CurrentSecurityLevel = Call.DoorUserRecord.SecurityLevel;
    // Record 1 is the sysop's. Unless the board shows real names, the first name comes from the
    // configuration and the full name is the fixed word SYSOP, whatever the record says.
    if (Call.UserRecordNumber == 1 && !SystemConfig.SysopUsesRealName) {
        FirstWord(Call.CallerFirstName, SystemConfig.SysopName);
        BoundedCopy(Call.CallerName, "SYSOP", sizeof Call.CallerName);
    } else {
        FirstWord(Call.CallerFirstName, Call.DoorUserRecord.FullName);
        BoundedCopy(Call.CallerName, Call.DoorUserRecord.FullName, sizeof Call.CallerName);
    }
}

// Reads the sections in file order: header, caller's record, message pointers, flag sets, TPA
// data. A section that `flags` does not ask for is stepped over, or left unread at the end.
// DoorStart passes its own flags on, so the bits 0x10, 0x20 and 0x40 share one word with those in
// door.h.
int ReadDoorUserFile(int flags) {
    char path[66];
    BoundedCopy(path, Door.BoardDir, sizeof path);
    size_t used = strlen(path);
    BoundedCopy(path + used, "USERS.SYS", static_cast<unsigned>(sizeof path - used));
    // The path is kept in Door because WriteDoorUserFile opens the same file again when the
    // program ends. With an empty BoardDir it is just USERS.SYS, a relative path.
    BoundedCopy(Door.DoorUserFilePath, path, sizeof Door.DoorUserFilePath);

    BufferedFile file = {};
    if (ProbeFile(Door.DoorUserFilePath) == kNoSuchFile || BufferedOpen(Door.DoorUserFilePath, kOpenReadWrite | kDenyNone, &file) == -1) {
        PrintLine("Please leave a (C)omment to the sysop that the door has problems with the");
        PrintLine("USERS.SYS file.");
        const std::string looked = "(looked for " + platform::ShownPath(Door.DoorUserFilePath) + ")";
        PrintLine(looked.c_str());
        return -1;
    }
    uint8_t header[kDoorUserHeaderSize] = {};
    uint8_t record[kDoorUserRecordSize] = {};
    // Both fixed parts are read before either is decoded, so a file that ends within them leaves
    // the stored header and record untouched.
    if (!ReadExactly(header, sizeof header, &file) || !ReadExactly(record, sizeof record, &file))
        return Fail(kReadError, &file);
    DecodeDoorUserHeader(header, &Door.DoorUserHeader);
    DecodeDoorUserRecord(record, &Call.DoorUserRecord);
    // The header says how long a record is in this file. The extra bytes of a longer one must be
    // passed over, or the message pointers would be read from the middle of the record.
    if (Door.DoorUserHeader.RecordSize > kDoorUserRecordSize &&
        !Skip(Door.DoorUserHeader.RecordSize - kDoorUserRecordSize, &file))
        return Fail(kReadError, &file);
    if (Door.DoorUserHeader.Version < kDoorUserVersion) return Fail("Wrong version users.sys", &file);

    uint32_t conferences = Door.DoorUserHeader.ConferenceCount;
    if (flags & 0x10) {
        if (conferences > 0) {
            // The size is worked out in 32 bits, since 65535 conferences need 262140 bytes. With
            // no conferences nothing is allocated and the pointer stays as it was.
            Door.MessagePointers = static_cast<int32_t*>(TrackedFarAlloc(conferences * 4));
            if (Door.MessagePointers == nullptr)
                return Fail("Unable to allocate memory for LMRs", &file);
            for (uint32_t i = 0; i < conferences; i++) {
                uint8_t bytes[4];
                if (!ReadExactly(bytes, 4, &file)) return Fail(kReadError, &file);
                // The file holds the low byte first. Building each number from its four bytes
                // gives the same value on a machine of either byte order.
                Door.MessagePointers[i] = static_cast<int32_t>(GetLe32(bytes));
            }
        }
    } else if (!Skip(static_cast<int32_t>(conferences * 4), &file)) {
        return Fail(kReadError, &file);
    }

    // Set even when the flag sets are not wanted, because the skip below and the later write-back
    // both measure by it.
    Door.FlagSetBytes = FlagSetBytesFor(Door.DoorUserHeader.ConferenceCount);
    if (flags & 0x20) {
        // The highest slot in kFlagOrder is 5 for the first array and 1 for the second, hence room
        // for 6 and 2 sets. Each allocation is tried only if the one before it worked, so the
        // single test of `temporary` covers all three.
        Door.FlagSetsA = static_cast<uint8_t*>(TrackedFarAlloc(6u * Door.FlagSetBytes));
        Door.FlagSetsB = Door.FlagSetsA ? static_cast<uint8_t*>(TrackedFarAlloc(2u * Door.FlagSetBytes)) : nullptr;
        uint8_t* temporary = Door.FlagSetsB ? static_cast<uint8_t*>(TrackedAlloc(Door.FlagSetBytes)) : nullptr;
        if (temporary == nullptr) {
            // Leave no half-loaded section behind for the write-back.
            if (Door.FlagSetsA != nullptr) TrackedFarFree(Door.FlagSetsA);
            if (Door.FlagSetsB != nullptr) TrackedFarFree(Door.FlagSetsB);
            Door.FlagSetsA = Door.FlagSetsB = nullptr;
            return Fail("Unable to allocate memory for flags", &file);
        }
        for (const FlagSlot& slot : kFlagOrder) {
            if (!ReadExactly(temporary, Door.FlagSetBytes, &file)) {
                TrackedFree(temporary);
                return Fail(kReadError, &file);
            }
            // A set reaches its slot only after it has been read in full, so a short read never
            // leaves a slot partly overwritten.
            memcpy(FlagSetAt(slot), temporary, Door.FlagSetBytes);
        }
        TrackedFree(temporary);
    } else if (!Skip(8 * static_cast<int32_t>(Door.FlagSetBytes), &file)) {
        return Fail(kReadError, &file);
    }

    // Cleared before the flag is tested: a null pointer tells WriteDoorUserFile that a block was
    // not loaded and must not be written.
    Door.TpaUserData = nullptr;
    Door.TpaConferenceData = nullptr;
    if (flags & 0x40) {
        // The section counts as present only if it has a name and at least one of its two sizes is
        // not zero.
        if (Door.DoorUserHeader.TpaName[0] == 0 ||
            (Door.DoorUserHeader.TpaStaticSize == 0 && Door.DoorUserHeader.TpaConfSize == 0))
            return Fail("TPA not present", &file);
        uint16_t sizes[2] = {Door.DoorUserHeader.TpaStaticSize, Door.DoorUserHeader.TpaConfSize};
        uint8_t** blocks[2] = {&Door.TpaUserData, &Door.TpaConferenceData};
        // The static block comes first in the file and the conference block follows it. A block of
        // size 0 takes no room in the file and keeps its null pointer.
        for (int i = 0; i < 2; i++) {
            if (sizes[i] == 0) continue;
            *blocks[i] = static_cast<uint8_t*>(TrackedAlloc(sizes[i]));
            if (*blocks[i] == nullptr) return Fail("Unable to allocate memory for TPA", &file);
            if (!ReadExactly(*blocks[i], sizes[i], &file)) return Fail(kReadError, &file);
        }
    }
    BufferedClose(&file);
    // Reached only when every requested section was read, so a failed read leaves the caller's
    // names and security level as they were.
    SetCallerFromDoorUser();
    return 0;
}

// Goes through the file in the order in which ReadDoorUserFile read it. A section whose pointer is
// null is passed over, and each array is freed once it has been written, so its null pointer then
// marks it as no longer held.
void WriteDoorUserFile() {
    BufferedFile file = {};
    if (BufferedOpen(Door.DoorUserFilePath, kOpenReadWrite | kDenyNone, &file) == -1) return;
    // Only this byte of the header changes; the other 39 go back as they were read.
    Door.DoorUserHeader.raw[39] = 1;
    BufferedWrite(Door.DoorUserHeader.raw, kDoorUserHeaderSize, &file);
    BufferedWrite(Call.DoorUserRecord.raw, kDoorUserRecordSize, &file);
    // The extra bytes of a longer record were never kept, so the place in the file moves past them
    // and they stay as they are.
    if (Door.DoorUserHeader.RecordSize > kDoorUserRecordSize)
        BufferedSeek(&file, Door.DoorUserHeader.RecordSize - kDoorUserRecordSize, 1);

    uint32_t conferences = Door.DoorUserHeader.ConferenceCount;
    if (Door.MessagePointers != nullptr) {
        for (uint32_t i = 0; i < conferences; i++) {
            uint8_t bytes[4];
            PutLe32(bytes, static_cast<uint32_t>(Door.MessagePointers[i]));
            if (BufferedWrite(bytes, 4, &file) == -1) {
                PrintLine(kWriteError);
                BufferedClose(&file);
                return;
            }
        }
        TrackedFarFree(Door.MessagePointers);
        Door.MessagePointers = nullptr;
    } else {
        // The pointers were not loaded, so their four bytes per conference are stepped over to
        // bring the flag sets to the right place.
        BufferedSeek(&file, static_cast<int32_t>(conferences * 4), 1);
    }

    // Stays null when the flag sets were not loaded, so the one test below covers both that case
    // and a lack of memory.
    uint8_t* temporary = Door.FlagSetsA != nullptr ? static_cast<uint8_t*>(TrackedAlloc(Door.FlagSetBytes)) : nullptr;
    if (temporary != nullptr) {
        for (const FlagSlot& slot : kFlagOrder) {
            memcpy(temporary, FlagSetAt(slot), Door.FlagSetBytes);
            if (BufferedWrite(temporary, Door.FlagSetBytes, &file) == -1) {
                TrackedFree(temporary);
                PrintLine(kWriteError);
                BufferedClose(&file);
                return;
            }
        }
        TrackedFree(temporary);
        // The two arrays were allocated together and are freed together, which is why testing
        // FlagSetsA alone is enough to know that both are there.
        TrackedFarFree(Door.FlagSetsA);
        TrackedFarFree(Door.FlagSetsB);
        Door.FlagSetsA = Door.FlagSetsB = nullptr;
    } else {
        BufferedSeek(&file, 8 * static_cast<int32_t>(Door.FlagSetBytes), 1);
    }

    if (Door.TpaUserData != nullptr) {
        // The length comes from the header as it was read, the same number that sized the
        // allocation, so the block goes back at its old length.
        if (!WriteBlock(Door.TpaUserData, Door.DoorUserHeader.TpaStaticSize, &file)) {
            PrintLine(kWriteError);
            BufferedClose(&file);
            return;
        }
        TrackedFree(Door.TpaUserData);
        Door.TpaUserData = nullptr;
    }
    // Follows directly on the static block. If that block had size 0, the file is already at the
    // right place and no seek is needed.
    if (Door.TpaConferenceData != nullptr) {
        if (!WriteBlock(Door.TpaConferenceData, Door.DoorUserHeader.TpaConfSize, &file)) {
            PrintLine(kWriteError);
            BufferedClose(&file);
            return;
        }
        TrackedFree(Door.TpaConferenceData);
        Door.TpaConferenceData = nullptr;
    }
    BufferedClose(&file);
}
