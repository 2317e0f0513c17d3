#pragma once
// A fixed free-memory figure for FarFreeBytes (platform/environment.h).
#include <cstdint>

namespace platform {

// FarFreeBytes gives `bytes` (capped to 32 bits); a negative value gives the
// system's figure again.
void SetFakeFarFreeBytes(int64_t bytes);

}  // namespace platform
