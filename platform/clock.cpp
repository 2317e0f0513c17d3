// The BIOS tick counter and the DOS date and time on Linux, and the fake
// clock that tests advance by hand.
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/exit.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int64_t kMicrosPerDay = 86400LL * 1000000;
constexpr int kTickMillis = 55;  // one tick is 54.9 ms

// Ticks for a time of day given in microseconds since midnight.
uint32_t TicksAt(int64_t micros) {
    int64_t ticks = micros * kTicksPerDay / kMicrosPerDay;
    if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;  // a leap second
    if (ticks < 0) ticks = 0;
    return static_cast<uint32_t>(ticks);
}

// First microsecond of the day at which the counter shows `ticks`.
int64_t StartOfTick(uint32_t ticks) {
    return (static_cast<int64_t>(ticks) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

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

void RealNow(struct tm* local, long* nanos) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, local);
    *nanos = now.tv_nsec;
}

}  // namespace

uint32_t BiosTicks() {
    if (fake.on) return TicksAt(fake.micros);
    struct tm local {};
    long nanos = 0;
    RealNow(&local, &nanos);
    int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return TicksAt(seconds * 1000000 + nanos / 1000);
}

DosDateTime Now() {
    DosDateTime when{};
    if (fake.on) {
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
    struct tm local {};
    long nanos = 0;
    RealNow(&local, &nanos);
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.minute = local.tm_min;
    when.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    when.hundredths = static_cast<int>(nanos / 10000000);
    return when;
}

void IdleWait() {
    if (fake.on) {
        FakeNextTick();
        return;
    }
    RenderIfDue();
    if (KeysBuffered()) return;
    pollfd fds[2];
    int count = 0;
    int keyboard = KeyboardDescriptor();
    short lineEvents = POLLIN;
    int line = LinePollDescriptor(&lineEvents);
    if (keyboard >= 0) fds[count++] = pollfd{keyboard, POLLIN, 0};
    if (line >= 0) fds[count++] = pollfd{line, lineEvents, 0};
    // A signal (a resized window, a stop request) ends the wait early; the
    // caller looks again, so there is nothing to retry here.
    poll(fds, static_cast<nfds_t>(count), kTickMillis);
    RenderIfDue();
}

void SleepHundredths(unsigned n) {
    if (n == 0) return;
    if (fake.on) {
        FakeAdvanceMicros(static_cast<int64_t>(n) * 10000);
        return;
    }
    RenderNow();  // what is on the screen is what the sleep shows
    timespec left{static_cast<time_t>(n / 100), static_cast<long>(n % 100) * 10000000L};
    // A stop request ends the sleep early (the caller honours it); any other
    // signal only interrupts it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && StopSignal() == 0) {
    }
}

void UseFakeClock(bool on) {
    fake = FakeClock{};
    fake.on = on;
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
