#pragma once
// The clock's calls as a table that the functions of platform/clock.h go
// through. Only platform/clock.cpp and the test doubles (tests/fakes)
// include this: a double installs a table of its own with SetClockCalls,
// and ResetClockCalls puts the real clock back.
#include <cstdint>

#include "platform/clock.h"

namespace platform {

constexpr int64_t kMicrosPerDay = 86400LL * 1000000;

// One member for each call of clock.h of the same name. sleepHundredths is
// never called with 0.
struct ClockCalls {
    uint32_t (*biosTicks)();
    DosDateTime (*now)();
    void (*idleWait)();
    void (*sleepHundredths)(unsigned n);
};
void SetClockCalls(const ClockCalls& calls);
void ResetClockCalls();

// Ticks for a time of day given in microseconds since midnight.
uint32_t TicksAt(int64_t micros);
// First microsecond of the day at which the counter shows `ticks`.
int64_t StartOfTick(uint32_t ticks);

}  // namespace platform
