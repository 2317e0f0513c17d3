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
    char BinaryName[80] = {};
    char TextName[80] = {};

    // Records of CNAMES.@@@ and the export to CNAMES (conference/cnames.cpp).
    void WriteCnamesText();
    [[noreturn]] void ReportCnamesError(int code);
    void OpenSharedCnames();
    void ReadSharedRecord(int32_t index, uint8_t* buffer);
    void CloseSharedCnames();
};

// The items operations of the copy: TakeItems saves conference conf's five
// flags and message pointer of the record in memory into SavedItems;
// PutFlagItems sets flags C, D and E of conference conf from SavedItems on
// the record in memory.
void PutFlagItems(ConferenceMover& mover, uint16_t conf);
void TakeItems(ConferenceMover& mover, uint16_t conf);
