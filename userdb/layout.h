#pragma once
// Byte layouts of USERS and USERS.INF; read and written byte by byte,
// little-endian.
#include <cstdint>

constexpr int kUsersRecordSize = 400;
constexpr int kInfHeaderBytes = 16;
constexpr int kTpaEntrySize = 34;
constexpr int kUsersFlagSetC = 193;
constexpr int kUsersFlagSetD = 198;
constexpr int kUsersFlagSetE = 203;
constexpr int kUsersMsgPointers = 225;

uint16_t GetLe16(const uint8_t* p);
uint32_t GetLe32(const uint8_t* p);
void PutLe16(uint8_t* p, uint16_t v);
void PutLe32(uint8_t* p, uint32_t v);

struct InfHeader {
    uint16_t ExtConferences;
    uint16_t StaticSize;
    uint32_t ConfAreaSize;
    uint16_t TpaCount;
    uint32_t InfRecordSize;
};
InfHeader DecodeInfHeader(const uint8_t* bytes16);
