#pragma once
// Time services of the PC: the BIOS tick counter and the DOS date and time.
// A settable fake stands in for tests; nothing in a test sleeps.
#include <cstdint>

namespace platform {

constexpr uint32_t kTicksPerDay = 0x1800B0;  // 1,573,040

struct DosDateTime {
    int year;        // four digits
    int month;       // 1..12
    int day;         // 1..31
    int hour;        // 0..23
    int minute;      // 0..59
    int second;      // 0..59
    int hundredths;  // 0..99
};

// Ticks since local midnight: seconds-since-midnight x 1,573,040 / 86,400.
uint32_t BiosTicks();
// Local date and time.
DosDateTime Now();

// Give the rest of this tick back: waits in poll() on the keyboard and the
// serial line for at most one tick. On the fake clock it advances one tick.
void IdleWait();
// Sleep for n hundredths of a second (fake clock: advance by the same time).
void SleepHundredths(unsigned n);

// --- fake clock for tests -------------------------------------------------
// While the fake is on, BiosTicks and Now come from it. Setting the date and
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
