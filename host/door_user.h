#pragma once
// The door user file USERS.SYS: the online caller's record, and the
// conference count from which Door.FlagSetBytes is taken.
#include <cstdint>

#include "console/session.h"  // DoorUserRecordData, Call.DoorUserRecord, the caller's names
#include "host/door_state.h"   // DoorUserHeaderRecord, Door.FlagSetBytes

constexpr uint16_t kDoorUserVersion = 1450;   // the oldest version read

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
// The values taken from Call.DoorUserRecord once it is read: Call.LastDateOnText,
// Call.CurrentSecurityLevel, Call.CallerFirstName and Call.CallerName.
void SetCallerFromDoorUser();
