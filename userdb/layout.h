#pragma once
// Byte layouts of USERS and USERS.INF; read and written byte by byte,
// little-endian (system/bytes.h).
#include <cstddef>
#include <cstdint>

#include "system/bytes.h"

constexpr int kUsersRecordSize = 400;
constexpr int kInfHeaderBytes = 16;
constexpr int kTpaEntrySize = 34;
constexpr int kUsersFlagSetC = 193;
constexpr int kUsersFlagSetD = 198;
constexpr int kUsersFlagSetE = 203;
constexpr int kUsersMsgPointers = 225;
// Conferences below this number keep sets C, D, E and the message pointer in
// USERS; from it on they live in USERS.INF.
constexpr int kUsersConferences = 40;
// The first bytes of the static record copy the USERS name field.
constexpr int kStaticNameBytes = 25;
// Offsets inside one TPA directory entry.
constexpr int kTpaStaticSizeOffset = 17;
constexpr int kTpaConfSizeOffset = 19;
// Largest application count whose directory keeps the 16-bit header size.
constexpr int kMaxTpaCount = (0xFFFF - kInfHeaderBytes) / kTpaEntrySize;

struct InfHeader {
    uint16_t ExtConferences;
    uint16_t StaticSize;
    uint32_t ConfAreaSize;
    uint16_t TpaCount;
    uint32_t InfRecordSize;
};
InfHeader DecodeInfHeader(const uint8_t* bytes16);

// The sizes derived from the header once, at open time.
struct InfSizes {
    uint16_t InfHeaderSize;     // 16 + 34 x TpaCount: offset of record 1
    uint16_t FlagAreaSize;      // ConfAreaSize - 4 x ExtConferences
    int16_t MsgPointerSize;     // 4 x ExtConferences
    int16_t TpaDataSize;        // InfRecordSize - (flags + pointers + static)
};

// FlagArea offsets of the five sets for the flag-set size b (C, D and E are 0
// when b is 5 or less: those sets have no USERS.INF part).
struct FlagAreaLayout {
    uint32_t setA, setB, setC, setD, setE;
    uint32_t extendedSetSize;   // b - 5, or 0
    uint32_t size;              // bytes the sets take (5b - 15, or 2b)
};
FlagAreaLayout FlagLayout(uint16_t flagSetBytes);

// Checks that the header's sizes fit together and fit the buffers and 16-bit
// fields that hold them, for flag sets of flagSetBytes. On success fills
// *sizes and returns true; otherwise writes what is wrong into reason
// (NUL-terminated, at most reasonSize bytes) and returns false.
bool CheckInfSizes(const InfHeader& header, uint16_t flagSetBytes, InfSizes* sizes,
                   char* reason, std::size_t reasonSize);

// Checks that a USERS.INF of `length` bytes is the header (headerSize bytes)
// followed by a whole number of records of recordSize bytes (recordSize > 0),
// and at least userCount of them. Otherwise writes what is wrong into reason
// ("Bad length: ..." or "Too few records: ...") and returns false.
bool CheckInfLength(int64_t length, uint16_t headerSize, uint32_t recordSize, int32_t userCount,
                    char* reason, std::size_t reasonSize);

// Checks that the applications of the directory (count entries) are the TPA
// part of the record, with conferenceCount slices of per-conference data:
// when any application keeps per-conference data, the part must be exactly
// their sizes for that count (a part laid out for another count is refused
// with both counts in the reason); without any, it must hold their
// per-user data.
bool CheckTpaDirectory(const uint8_t* directory, uint16_t count, uint16_t conferenceCount,
                       int16_t tpaDataSize, char* reason, std::size_t reasonSize);

// Byte offset of record n (from 1) in each file.
uint32_t InfRecordPosition(uint16_t infHeaderSize, uint32_t infRecordSize, int32_t n);
uint32_t UsersRecordPosition(int32_t n);
