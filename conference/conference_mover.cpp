// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "conference/conference_mover.h"

ConferenceMover::ConferenceMover() {}
ConferenceMover::~ConferenceMover() {}
void LoadSourceItems(ConferenceMover& mover, int32_t n, uint16_t conf) {}
void StoreFlagItems(ConferenceMover& mover, uint16_t conf) {}
void TakeItems(ConferenceMover& mover, uint16_t conf) {}
void StoreAllItems(ConferenceMover& mover, uint16_t conf) {}
void PutAllItems(ConferenceMover& mover, uint16_t conf) {}
void ClearConferenceItems(ConferenceMover& mover, uint16_t conf) {}
