#pragma once
// Tracked near and far blocks, so that the shutdown can give back every
// near block still held.
#include <cstdint>

constexpr int kNearSlots = 200;
constexpr int kFarSlots = 10;

// Where the memory report goes ("INCREASE BMALLOC" when the near table is
// full): the caller log, a floor above, so start-up installs it; until then
// the report is dropped.
using MemoryReport = void (*)(const char* text);
void SetMemoryReport(MemoryReport report);

void InitAllocTables();
void* TrackedAlloc(uint16_t size);
void TrackedFree(void* block);
void* TrackedFarAlloc(uint32_t size);
void TrackedFarFree(void* block);
void FreeAllTracked();
// For tests: the number of near blocks held, the near table's top index
// (the slot after the highest one in use), the number of far blocks held.
int TrackedNearCount();
int TrackedNearTop();
int TrackedFarCount();
