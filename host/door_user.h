#pragma once
// The door user file USERS.SYS: the online caller's record, and the
// conference count from which FlagSetBytes is taken.
#include <cstdint>

#include "console/session.h"  // DoorUserRecordData, DoorUserRecord, the caller's names

constexpr int kDoorUserHeaderSize = 40;
constexpr uint16_t kDoorUserVersion = 1450;   // the oldest version read

struct DoorUserHeaderRecord {
    uint16_t Version;
    uint16_t RecordSize;
    uint16_t ConferenceCount;     // N
    char TpaName[17];
    uint16_t TpaStaticSize;
    uint16_t TpaConfSize;
    uint8_t raw[kDoorUserHeaderSize];  // the header as read
};


extern char DoorUserFilePath[66];
extern DoorUserHeaderRecord DoorUserHeader;
extern uint16_t FlagSetBytes;
extern int32_t* MessagePointers;
extern uint8_t* FlagSetsA;
extern uint8_t* FlagSetsB;
extern uint8_t* TpaUserData;
extern uint8_t* TpaConferenceData;

int ReadDoorUserFile(int flags);
void WriteDoorUserFile();
// Copies the name up to its first blank (at most 25 characters) into a
// destination of 26 bytes, capitalised.
void FirstWord(char* destination, const char* name);
// Byte-by-byte decoding of the 40-byte header and the 218-byte record.
void DecodeDoorUserHeader(const uint8_t* bytes40, DoorUserHeaderRecord* header);
void DecodeDoorUserRecord(const uint8_t* bytes218, DoorUserRecordData* record);
// Byte size of one conference flag set: ceil(N / 8), at least 5.
uint16_t FlagSetBytesFor(uint16_t conferenceCount);
// The values taken from DoorUserRecord once it is read: LastDateOnText,
// CurrentSecurityLevel, CallerFirstName and CallerName.
void SetCallerFromDoorUser();
