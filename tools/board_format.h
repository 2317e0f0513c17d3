#pragma once
// Byte layouts of the board's files as the sample-board tools see them:
// little-endian helpers, the MBF real of the USERS message pointers, the
// flag-set sizes and a small seeded generator. Header-only, because every
// tools/*.cpp is a program of its own.
//
// The readers and writers here are the tools' own on purpose, apart from
// the product's (system/bytes.h, userdb/layout.h): the sample boards that
// the tests compare the product's results with are made without the
// product's code, so a fault in one cannot hide the same fault in the other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace board {

constexpr int kUsersRecordSize = 400;
constexpr int kUsersNameWidth = 25;
constexpr int kUsersFlagSetC = 193;
constexpr int kUsersFlagSetD = 198;
constexpr int kUsersFlagSetE = 203;
constexpr int kUsersMsgPointers = 225;
constexpr int kUsersConferences = 40;  // conferences kept in USERS
constexpr int kInfHeaderSize = 16;
constexpr int kTpaEntrySize = 34;
constexpr int kTpaNameWidth = 17;
constexpr int kCnamesRecordSize = 548;
constexpr int kCnamesBlockLines = 33;
constexpr int kDoorHeaderSize = 40;
constexpr int kDoorRecordSize = 218;
constexpr int kNodeFileSize = 144;
constexpr int kPromptRecordSize = 80;
constexpr int kPromptMinRecords = 616;  // 49280 bytes
constexpr int kConfigLines = 198;

inline uint16_t GetLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline int TestBit(const uint8_t* bytes, unsigned n) { return (bytes[n / 8] >> (n % 8)) & 1; }
inline void PutBit(uint8_t* bytes, unsigned n, bool on) {
    if (on)
        bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] | (1u << (n % 8)));
    else
        bytes[n / 8] = static_cast<uint8_t>(bytes[n / 8] & ~(1u << (n % 8)));
}

// 4-byte MBF single-precision real: value (-1)^s x (2^23 + fraction) x 2^(e - 152).
// Exact for magnitudes below 2^24, the range message pointers stay in.
inline void LongToBasicReal(uint8_t* p, int32_t value) {
    p[0] = p[1] = p[2] = p[3] = 0;
    if (value == 0) return;
    uint32_t v = static_cast<uint32_t>(value);
    if (value < 0) {
        p[2] = 0x80;
        v = 0u - v;
    }
    int k = 31;
    while (((v >> k) & 1u) == 0) --k;
    if (k > 23) {  // out of the exact range: keep the top 24 bits
        v >>= (k - 23);
        v <<= (k - 23);
    }
    p[3] = static_cast<uint8_t>(k + 0x81);
    uint32_t fraction = (v - (1u << k));
    fraction = k <= 23 ? fraction << (23 - k) : fraction >> (k - 23);
    p[0] = static_cast<uint8_t>(fraction);
    p[1] = static_cast<uint8_t>(fraction >> 8);
    p[2] = static_cast<uint8_t>(p[2] | ((fraction >> 16) & 0x7F));
}

// Truncates toward zero; magnitudes of 2^24 and more and below one half give
// what the shifts give (outside the pointer range).
inline int32_t BasicRealToLong(const uint8_t* p) {
    if (p[3] < 0x81) return 0;
    int k = p[3] - 0x81;
    uint32_t mantissa = (1u << 23) | (static_cast<uint32_t>(p[2] & 0x7F) << 16) |
                        (static_cast<uint32_t>(p[1]) << 8) | p[0];
    uint32_t magnitude = k <= 23 ? mantissa >> (23 - k) : (k <= 31 ? mantissa << (k - 23) : 0);
    int32_t m = static_cast<int32_t>(magnitude & 0x7FFFFFFFu);
    return (p[2] & 0x80) ? -m : m;
}

// Byte size of one full flag set for n conferences.
inline int FlagSetBytes(int conferences) {
    int b = (conferences + 7) / 8;
    return b < 5 ? 5 : b;
}
// FlagArea laid out for the same conference count: sets A and B, and sets C,
// D and E of conferences 40 and up when the sets are longer than 5 bytes.
inline int FlagAreaSize(int flagSetBytes) {
    return flagSetBytes > 5 ? 5 * flagSetBytes - 15 : 2 * flagSetBytes;
}
// Offsets in FlagArea of the five sets (C, D, E: the part for conferences 40 and up).
inline int FlagSetOffset(char set, int b) {
    switch (set) {
        case 'A': return 0;
        case 'B': return b;
        case 'C': return 2 * b;
        case 'D': return 3 * b - 5;
        default: return 4 * b - 10;
    }
}

// Parses a whole decimal number; false for anything else or out of [lo, hi].
inline bool ParseNumber(std::string_view text, long long lo, long long hi, long long& out) {
    if (text.empty() || text.size() > 18) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1) return false;
    }
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

// SplitMix64: small, fast and the same everywhere, so a seed always gives the
// same board.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    static uint64_t Mix(uint64_t a, uint64_t b, uint64_t c = 0) {
        Rng r(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) ^ (c << 32 | c >> 32));
        r.Next();
        return r.Next();
    }
    uint64_t Next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    uint8_t Byte() { return static_cast<uint8_t>(Next() >> 24); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }
    void Fill(uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = Byte();
    }

private:
    uint64_t state_;
};

}  // namespace board
