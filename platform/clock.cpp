// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/clock.h"

namespace platform {
uint32_t BiosTicks() { return 0; }
DosDateTime Now() { return {}; }
void IdleWait() {}
void SleepHundredths(unsigned n) {}
void UseFakeClock(bool on) {}
bool FakeClockOn() { return false; }
void FakeSetDateTime(const DosDateTime& when) {}
void FakeAdvanceTicks(uint32_t ticks) {}
void SetFakeTickHook(TickHook hook) {}
}  // namespace platform
