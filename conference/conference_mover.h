#pragma once
// ConferenceMover: the UserDatabase extended by the saved conference items
// of the per-user copy, the two conference name file names and the record
// buffers and handle of the CNAMES.@@@ record operations.
#include <cstdint>

#include "userdb/user_database.h"

struct ConferenceItems {
    int16_t flagA, flagB, flagC, flagD, flagE;
    int32_t msgPointer;
    // A pointer taken from USERS (below 40): its 4 stored bytes, which go
    // back as they are to a conference below 40, so that a real with a
    // fraction is not cut to its whole number.
    bool pointerInUsers = false;
    uint8_t storedPointer[4] = {};
};

constexpr int kConferenceRecordSize = 548;

class ConferenceMover : public UserDatabase {
public:
    ConferenceMover();
    ~ConferenceMover() override;

    ConferenceItems SavedItems = {};
    uint8_t CurrentRecord[kConferenceRecordSize] = {};
    uint8_t HeldRecord[kConferenceRecordSize] = {};
    // Where StoreRecords also writes HeldRecord; -1: nowhere.
    int32_t HeldIndex = -1;
    // The record size of CNAMES.@@@'s header, as last read by OpenDirect.
    uint16_t RecordSize = 0;
    char BinaryName[80] = {};
    char TextName[80] = {};
    // CNAMES.@@@ while one direct operation has it open; 0 otherwise.
    int16_t DirectHandle = 0;

    // Records of CNAMES.@@@ and the export to CNAMES (conference/cnames.cpp).
    // A failure of a direct operation ends the run through ReportCnamesError
    // (1 open, 2 header, 3 seek, 4 write, 5 read); the shared reads (LoadRecord,
    // HoldRecord) report nothing and leave the buffer as it was when the file
    // cannot be read.
    // CurrentRecord from record `index`.
    void LoadRecord(uint16_t index);
    // HeldRecord from record `source`, to be stored at `target` by StoreRecords.
    void HoldRecord(int32_t target, uint16_t source);
    // CurrentRecord at `index` and, when HeldIndex is not -1, HeldRecord at
    // HeldIndex.
    void StoreRecords(int32_t index);
    void OpenDirect();
    void CloseDirect();
    void ReadRecordAt(int32_t index, uint8_t* buffer);
    void WriteRecordAt(int32_t index, const uint8_t* buffer);
    // Record `from` takes place `to`; the records between move one place
    // towards from's old place. from == to rewrites the record in place.
    void MoveRecord(int16_t from, int16_t to);
    void WriteCnamesText();
    [[noreturn]] void ReportCnamesError(int code);
    void OpenSharedCnames();
    void ReadSharedRecord(int32_t index, uint8_t* buffer);
    void CloseSharedCnames();
};

// The items operations: the six items of conference conf (flags A to E and
// the message pointer) between the record in memory and SavedItems.
// LoadSourceItems: ReadRecord(n), then TakeItems.
void LoadSourceItems(ConferenceMover& userFiles, int32_t n, uint16_t conf);
// PutFlagItems, then WriteRecord.
void StoreFlagItems(ConferenceMover& userFiles, uint16_t conf);
// Flags C, D and E of conf from SavedItems, on the record in memory.
void PutFlagItems(ConferenceMover& userFiles, uint16_t conf);
// SavedItems from the record in memory (no read).
void TakeItems(ConferenceMover& userFiles, uint16_t conf);
// PutAllItems, then WriteRecord.
void StoreAllItems(ConferenceMover& userFiles, uint16_t conf);
// All six items of conf from SavedItems, on the record in memory.
void PutAllItems(ConferenceMover& userFiles, uint16_t conf);
// All six items of conf set to 0, then WriteRecord.
void ClearConferenceItems(ConferenceMover& userFiles, uint16_t conf);
