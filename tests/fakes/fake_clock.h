#pragma once
// The fake clock: it stands in for the real one behind the calls of
// platform/clock.h, and the tests set and advance it by hand.
#include <cstdint>

#include "platform/clock.h"

namespace platform {

// While the fake is on, BiosTicks and Now come from it, IdleWait advances it
// one tick and SleepHundredths by the time asked for. Setting the date and
// time also sets the tick counter to match; advancing moves both.
// Switching (on or off) starts the fake afresh: 1 January 2000, 00:00:00.00,
// no tick hook.
void UseFakeClock(bool on);
bool FakeClockOn();
void FakeSetDateTime(const DosDateTime& when);
void FakeAdvanceTicks(uint32_t ticks);
// Called once for every tick that the fake clock advances through IdleWait,
// SleepHundredths or FakeAdvanceTicks; tests use it to act at a given time.
using TickHook = void (*)(uint32_t ticksNow);
void SetFakeTickHook(TickHook hook);

}  // namespace platform
