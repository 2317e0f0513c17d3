#pragma once
// Time services of the PC: the BIOS tick counter and the DOS date and time.
// The calls go through a table (platform/clock_sys.h) that a test double can
// take over, so that nothing in a test sleeps.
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
// serial line for at most one tick.
void IdleWait();
// Sleep for n hundredths of a second.
void SleepHundredths(unsigned n);

}  // namespace platform
