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
};

// The items operations of the copy.
void LoadSourceItems(ConferenceMover& mover, int32_t n, uint16_t conf);
void StoreFlagItems(ConferenceMover& mover, uint16_t conf);
void TakeItems(ConferenceMover& mover, uint16_t conf);
void StoreAllItems(ConferenceMover& mover, uint16_t conf);
void PutAllItems(ConferenceMover& mover, uint16_t conf);
void ClearConferenceItems(ConferenceMover& mover, uint16_t conf);
