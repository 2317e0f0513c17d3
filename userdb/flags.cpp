#include "userdb/flags.h"

#include <limits>

namespace {
// The bits of byte k that lie within first..last.
uint8_t RangeMask(uint32_t k, uint32_t first, uint32_t last) {
    const unsigned low = k == first >> 3 ? first & 7 : 0;
    const unsigned high = k == last >> 3 ? last & 7 : 7;
    return static_cast<uint8_t>((0xFFu << low) & (0xFFu >> (7 - high)));
}
void PutBit(uint8_t* bytes, uint32_t n, int value) {
    value != 0 ? SetBit(bytes, static_cast<uint16_t>(n)) : ClearBit(bytes, static_cast<uint16_t>(n));
}
int GetBit(const uint8_t* bytes, uint32_t n) { return (bytes[n >> 3] >> (n & 7)) & 1; }
}  // namespace

// Each byte takes its shifted bits from itself and its neighbour; the bytes
// are gone through in the order that reads every neighbour before it is
// changed.
int ShiftBitsDown(uint8_t* bytes, uint32_t first, uint32_t last, int in) {
    const int out = GetBit(bytes, first);
    const uint32_t lastByte = last >> 3;
    for (uint32_t k = first >> 3; k <= lastByte; ++k) {
        const unsigned next = k < lastByte ? bytes[k + 1] : 0;
        const uint8_t shifted = static_cast<uint8_t>((bytes[k] >> 1) | (next << 7));
        const uint8_t mask = RangeMask(k, first, last);
        bytes[k] = static_cast<uint8_t>((bytes[k] & ~mask) | (shifted & mask));
    }
    PutBit(bytes, last, in);
    return out;
}

int ShiftBitsUp(uint8_t* bytes, uint32_t first, uint32_t last, int in) {
    const int out = GetBit(bytes, last);
    const uint32_t firstByte = first >> 3;
    for (uint32_t k = (last >> 3) + 1; k-- > firstByte;) {
        const unsigned previous = k > firstByte ? bytes[k - 1] : 0;
        const uint8_t shifted = static_cast<uint8_t>((bytes[k] << 1) | (previous >> 7));
        const uint8_t mask = RangeMask(k, first, last);
        bytes[k] = static_cast<uint8_t>((bytes[k] & ~mask) | (shifted & mask));
    }
    PutBit(bytes, first, in);
    return out;
}

// MBF single precision: byte 3 the exponent (0x81 for a leading bit of 2^0),
// bit 7 of byte 2 the sign, the other 23 bits the fraction below an implicit
// leading 1. Integers below 2^24 convert exactly; fractions are truncated
// toward zero.
int32_t BasicRealToLong(const uint8_t* p) {
    const int e = p[3];
    if (e <= 0x80) return 0;   // zero, and every magnitude below 1
    const int k = e - 0x81;    // power of two of the leading bit
    const uint32_t mantissa = (1u << 23) | (static_cast<uint32_t>(p[2] & 0x7F) << 16) |
                              (static_cast<uint32_t>(p[1]) << 8) | p[0];
    const bool negative = (p[2] & 0x80) != 0;
    if (k >= 31) {
        // 2^31 and beyond: the nearest value a 32-bit integer holds.
        return negative ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
    }
    const int64_t magnitude = k <= 23 ? static_cast<int64_t>(mantissa >> (23 - k))
                                      : static_cast<int64_t>(mantissa) << (k - 23);
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void LongToBasicReal(uint8_t* p, int32_t v) {
    p[0] = p[1] = p[2] = p[3] = 0;
    if (v == 0) return;
    uint32_t magnitude = static_cast<uint32_t>(v);
    if (v < 0) {
        p[2] = 0x80;
        magnitude = 0u - magnitude;
    }
    int k = 31;
    while (!(magnitude & (1u << k))) --k;
    p[3] = static_cast<uint8_t>(k + 0x81);
    const uint32_t rest = magnitude - (1u << k);
    const uint32_t fraction = k <= 23 ? rest << (23 - k) : rest >> (k - 23);
    p[0] = static_cast<uint8_t>(fraction);
    p[1] = static_cast<uint8_t>(fraction >> 8);
    p[2] = static_cast<uint8_t>(p[2] | ((fraction >> 16) & 0x7F));
}
