// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "userdb/layout.h"

uint16_t GetLe16(const uint8_t* p) { return 0; }
uint32_t GetLe32(const uint8_t* p) { return 0; }
void PutLe16(uint8_t* p, uint16_t v) {}
void PutLe32(uint8_t* p, uint32_t v) {}
InfHeader DecodeInfHeader(const uint8_t* bytes16) { return {}; }
