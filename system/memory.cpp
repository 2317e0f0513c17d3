// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "system/memory.h"

void InitAllocTables() {}
void* TrackedAlloc(uint16_t size) { return nullptr; }
void TrackedFree(void* block) {}
void* TrackedFarAlloc(uint32_t size) { return nullptr; }
void TrackedFarFree(void* block) {}
void FreeAllTracked() {}
int TrackedNearCount() { return 0; }
