// The fake clock, installed in the clock's call table.
#include "tests/fakes/fake_clock.h"

#include "platform/clock_sys.h"
#include "platform/exit.h"

namespace platform {

namespace {

struct FakeClock {
    bool on = false;
    int year = 2000, month = 1, day = 1;
    int64_t micros = 0;  // since local midnight
    TickHook hook = nullptr;
};
FakeClock fake;

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && LeapYear(year)) return 29;
    if (month < 1 || month > 12) return 31;
    return days[month - 1];
}

void NextDay() {
    if (++fake.day > DaysInMonth(fake.year, fake.month)) {
        fake.day = 1;
        if (++fake.month > 12) {
            fake.month = 1;
            ++fake.year;
        }
    }
}

// Moves the fake clock to the start of the next tick (the counter falls back
// to 0 at midnight and the date moves on) and tells the hook.
void FakeNextTick() {
    uint32_t next = TicksAt(fake.micros) + 1;
    if (next >= kTicksPerDay) {
        NextDay();
        fake.micros = 0;
        next = 0;
    } else {
        fake.micros = StartOfTick(next);
    }
    if (fake.hook) fake.hook(next);
}

// Moves the fake clock forward by a span of time, tick by tick. A stop
// request (raised from the tick hook) ends it early, as it ends a real sleep.
void FakeAdvanceMicros(int64_t span) {
    int64_t target = fake.micros + span;
    for (;;) {
        uint32_t next = TicksAt(fake.micros) + 1;
        int64_t boundary = next >= kTicksPerDay ? kMicrosPerDay : StartOfTick(next);
        if (boundary > target) break;
        FakeNextTick();
        if (StopSignal() != 0) return;
        target -= next >= kTicksPerDay ? kMicrosPerDay : 0;
    }
    fake.micros = target;
}

uint32_t FakeBiosTicks() { return TicksAt(fake.micros); }

DosDateTime FakeNow() {
    DosDateTime when{};
    int64_t hundredths = fake.micros / 10000;
    when.year = fake.year;
    when.month = fake.month;
    when.day = fake.day;
    when.hour = static_cast<int>(hundredths / 360000);
    when.minute = static_cast<int>(hundredths / 6000 % 60);
    when.second = static_cast<int>(hundredths / 100 % 60);
    when.hundredths = static_cast<int>(hundredths % 100);
    return when;
}

void FakeSleepHundredths(unsigned n) { FakeAdvanceMicros(static_cast<int64_t>(n) * 10000); }

constexpr ClockCalls kFakeClock = {
    .biosTicks = &FakeBiosTicks,
    .now = &FakeNow,
    .idleWait = &FakeNextTick,
    .sleepHundredths = &FakeSleepHundredths,
};

}  // namespace

void UseFakeClock(bool on) {
    fake = FakeClock{};
    fake.on = on;
    if (on) {
        SetClockCalls(kFakeClock);
    } else {
        ResetClockCalls();
    }
}

bool FakeClockOn() { return fake.on; }

void FakeSetDateTime(const DosDateTime& when) {
    fake.year = when.year;
    fake.month = when.month < 1 ? 1 : when.month > 12 ? 12 : when.month;
    fake.day = when.day < 1 ? 1 : when.day;
    int64_t hundredths = ((static_cast<int64_t>(when.hour) * 60 + when.minute) * 60 + when.second) * 100 +
                         when.hundredths;
    if (hundredths < 0) hundredths = 0;
    if (hundredths >= 8640000) hundredths = 8640000 - 1;
    fake.micros = hundredths * 10000;
}

void FakeAdvanceTicks(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) FakeNextTick();
}

void SetFakeTickHook(TickHook hook) { fake.hook = hook; }

}  // namespace platform
