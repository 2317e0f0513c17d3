// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/environment.h"

namespace platform {
const char* GetEnv(const char* name) { return nullptr; }
uint16_t NearFreeBytes() { return 0; }
uint32_t FarFreeBytes() { return 0; }
}  // namespace platform
