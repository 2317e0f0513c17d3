#pragma once
// Environment variables and free-memory figures of the system.
#include <cstdint>

namespace platform {

// Value of an environment variable, or nullptr when it is not set.
const char* GetEnv(const char* name);

// Free memory figures (bytes) from the system (sysinfo, MemAvailable).
// NearFree is capped to what a 16-bit figure can show.
uint16_t NearFreeBytes();
uint32_t FarFreeBytes();

}  // namespace platform
