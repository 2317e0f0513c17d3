#pragma once
// The figure under FarFreeBytes as a call that it goes through. Only
// platform/environment.cpp and the test doubles (tests/fakes) include this:
// a double sets its own call, and ResetFarAvailableCall puts back the
// system's figure (MemAvailable, else sysinfo's free RAM).
#include <cstdint>

namespace platform {

// Bytes of memory available to a new allocation.
using FreeBytesCall = uint64_t (*)();
void SetFarAvailableCall(FreeBytesCall call);
void ResetFarAvailableCall();

}  // namespace platform
