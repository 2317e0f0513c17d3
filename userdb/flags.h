#pragma once
// Bit tests on byte arrays and the MBF single-precision conversions.
#include <cstdint>

// Bit n is bit (n mod 8) of byte (n div 8). Inline: the conference items'
// accessors call them for every flag of every conference they move.
inline int TestBit(const uint8_t* bytes, uint16_t n) { return (bytes[n >> 3] >> (n & 7)) & 1; }
inline void SetBit(uint8_t* bytes, uint16_t n) {
    bytes[n >> 3] = static_cast<uint8_t>(bytes[n >> 3] | (1u << (n & 7)));
}
inline void ClearBit(uint8_t* bytes, uint16_t n) {
    bytes[n >> 3] = static_cast<uint8_t>(bytes[n >> 3] & ~(1u << (n & 7)));
}
int32_t BasicRealToLong(const uint8_t* p);
void LongToBasicReal(uint8_t* p, int32_t v);  // For tests.
