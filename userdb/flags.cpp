#include "userdb/flags.h"

#include <limits>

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
