#pragma once
// ConferenceMover: the UserDatabase extended by the saved conference items
// of the per-user copy and the two conference name file names.
#include <cstdint>

#include "userdb/user_database.h"

struct ConferenceItems {
    int16_t flagA, flagB, flagC, flagD, flagE;
    int32_t msgPointer;
};

constexpr int kConferenceRecordSize = 548;

class ConferenceMover : public UserDatabase {
public:
    ConferenceMover();
    ~ConferenceMover() override;

    ConferenceItems SavedItems = {};
    uint8_t CurrentRecord[kConferenceRecordSize] = {};
    uint8_t HeldRecord[kConferenceRecordSize] = {};
    int32_t HeldIndex = -1;
    uint16_t RecordSize = 0;
    char BinaryName[80] = {};
    char TextName[80] = {};
    int16_t DirectHandle = 0;

    // Records of CNAMES.@@@ and the export to CNAMES (conference/cnames.cpp).
    void LoadRecord(uint16_t index);
    void HoldRecord(int32_t target, uint16_t source);
    void StoreRecords(int32_t index);
    void OpenDirect();
    void CloseDirect();
    void ReadRecordAt(int32_t index, uint8_t* buffer);
    void WriteRecordAt(int32_t index, const uint8_t* buffer);
    void MoveRecord(int16_t from, int16_t to);
    void WriteCnamesText();
    [[noreturn]] void ReportCnamesError(int code);
    void OpenSharedCnames();
    void ReadSharedRecord(int32_t index, uint8_t* buffer);
    void CloseSharedCnames();
};

// The items operations of the copy.
void LoadSourceItems(ConferenceMover& mover, int32_t n, uint16_t conf);
void StoreFlagItems(ConferenceMover& mover, uint16_t conf);
// StoreFlagItems without the WriteRecord: flags C, D and E from SavedItems
// set on the record in memory.
void PutFlagItems(ConferenceMover& mover, uint16_t conf);
void TakeItems(ConferenceMover& mover, uint16_t conf);
void StoreAllItems(ConferenceMover& mover, uint16_t conf);
void PutAllItems(ConferenceMover& mover, uint16_t conf);
void ClearConferenceItems(ConferenceMover& mover, uint16_t conf);
