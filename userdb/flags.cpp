// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "userdb/flags.h"

int TestBit(const uint8_t* bytes, uint16_t n) { return 0; }
void SetBit(uint8_t* bytes, uint16_t n) {}
void ClearBit(uint8_t* bytes, uint16_t n) {}
int32_t BasicRealToLong(const uint8_t* p) { return 0; }
void LongToBasicReal(uint8_t* p, int32_t v) {}
