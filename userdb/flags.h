#pragma once
// Bit tests on byte arrays and the MBF single-precision conversions.
#include <cstdint>

int TestBit(const uint8_t* bytes, uint16_t n);
void SetBit(uint8_t* bytes, uint16_t n);
void ClearBit(uint8_t* bytes, uint16_t n);
int32_t BasicRealToLong(const uint8_t* p);
void LongToBasicReal(uint8_t* p, int32_t v);  // For tests.
