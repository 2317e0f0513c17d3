#pragma once
// The door user file USERS.SYS: the online caller's record, and the
// conference count from which FlagSetBytes is taken.
#include <cstdint>

constexpr int kDoorUserHeaderSize = 40;
constexpr int kDoorUserRecordSize = 218;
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

struct DoorUserRecordData {
    char FullName[26];
    char City[25];
    char Password[13];
    char DataPhone[14];
    char HomePhone[14];
    uint16_t LastDateOn;
    char LastTimeOn[6];
    uint16_t SecurityLevel;
    uint16_t TimesOn;
    uint8_t PageLength;
    uint16_t FilesUploaded;
    uint16_t FilesDownloaded;
    int32_t BytesToday;
    char Comment1[31];
    char Comment2[31];
    uint16_t TotalMinutes;
    uint16_t ExpiryDate;
    uint16_t ExpiredSecurityLevel;
    int32_t BytesDownloaded;
    int32_t BytesUploaded;
    int32_t MessagesRead;
    int32_t MessagesLeft;
    uint8_t raw[kDoorUserRecordSize];  // the record as read
};

extern char DoorUserFilePath[66];
extern DoorUserHeaderRecord DoorUserHeader;
extern DoorUserRecordData DoorUserRecord;
extern uint16_t FlagSetBytes;
extern char LastDateOnText[9];
extern uint16_t CurrentSecurityLevel;
extern char CallerFirstName[26];
extern char CallerName[26];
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
