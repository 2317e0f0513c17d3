// Tracked near and far blocks. Each table keeps its blocks in slots and a
// top index, the slot after the highest one in use; a new block goes at top
// while there is room there, else into the first free slot.
#include "system/memory.h"

#include "platform/memory.h"

namespace {

struct BlockTable {
    void** slots;
    int size;
    int top;
};

void* nearSlots[kNearSlots];
void* farSlots[kFarSlots];
BlockTable NearBlockTable = {nearSlots, kNearSlots, 0};
BlockTable FarBlockTable = {farSlots, kFarSlots, 0};
MemoryReport Report = nullptr;

void ClearTable(BlockTable& table) {
    for (int i = 0; i < table.size; ++i) table.slots[i] = nullptr;
    table.top = 0;
}

// Stores block in the table; false when every slot is taken.
bool Track(BlockTable& table, void* block) {
    if (table.top < table.size) {
        table.slots[table.top++] = block;
        return true;
    }
    for (int i = 0; i < table.size; ++i) {
        if (table.slots[i] == nullptr) {
            table.slots[i] = block;
            return true;
        }
    }
    return false;
}

void Untrack(BlockTable& table, void* block) {
    if (block == nullptr) return;
    for (int i = table.top - 1; i >= 0; --i) {
        if (table.slots[i] != block) continue;
        platform::Release(block);
        table.slots[i] = nullptr;
        if (i == table.top - 1) {
            table.top = i;
            while (table.top > 1 && table.slots[table.top - 1] == nullptr) --table.top;
        }
        return;
    }
    // A block the table does not know is not ours to free.
}

}  // namespace

void SetMemoryReport(MemoryReport report) { Report = report; }

void InitAllocTables() {
    ClearTable(NearBlockTable);
    ClearTable(FarBlockTable);
}

void* TrackedAlloc(uint16_t size) {
    void* block = platform::Allocate(size);
    if (block == nullptr) return nullptr;
    if (Track(NearBlockTable, block)) return block;
    platform::Release(block);
    if (Report != nullptr) Report("INCREASE BMALLOC");
    return nullptr;
}

void TrackedFree(void* block) { Untrack(NearBlockTable, block); }

void* TrackedFarAlloc(uint32_t size) {
    void* block = platform::Allocate(size);
    if (block == nullptr) return nullptr;
    if (Track(FarBlockTable, block)) return block;
    platform::Release(block);
    return nullptr;
}

void TrackedFarFree(void* block) { Untrack(FarBlockTable, block); }

void FreeAllTracked() {
    for (int i = 0; i < NearBlockTable.size; ++i) {
        if (NearBlockTable.slots[i] != nullptr) platform::Release(NearBlockTable.slots[i]);
    }
    ClearTable(NearBlockTable);
}

int TrackedNearCount() {
    int count = 0;
    for (int i = 0; i < NearBlockTable.size; ++i) {
        if (NearBlockTable.slots[i] != nullptr) ++count;
    }
    return count;
}

int TrackedNearTop() { return NearBlockTable.top; }
int TrackedFarCount() {
    int count = 0;
    for (int i = 0; i < FarBlockTable.size; ++i) {
        if (FarBlockTable.slots[i] != nullptr) ++count;
    }
    return count;
}
