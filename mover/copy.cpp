// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "mover/copy.h"

CursorPosition SavedCursor = {};
void ShowCopyHeader(ConferenceMover& mover, uint16_t source, uint16_t destination) {}
void CopyAllUsers(ConferenceMover& mover, uint16_t source, uint16_t destination) {}
void ShowProgress(int32_t n) {}
void CheckConferencePlace(ConferenceMover& mover, uint16_t source, uint16_t destination) {}
