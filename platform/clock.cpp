// The BIOS tick counter and the DOS date and time on Linux, behind the
// clock's call table.
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

#include "platform/clock_sys.h"
#include "platform/exit.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"

namespace platform {

namespace {

constexpr int kTickMillis = 55;  // one tick is 54.9 ms

void LocalNow(struct tm* local, long* nanos) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, local);
    *nanos = now.tv_nsec;
}

uint32_t RealBiosTicks() {
    struct tm local {};
    long nanos = 0;
    LocalNow(&local, &nanos);
    int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return TicksAt(seconds * 1000000 + nanos / 1000);
}

DosDateTime RealNow() {
    DosDateTime when{};
    struct tm local {};
    long nanos = 0;
    LocalNow(&local, &nanos);
    when.year = local.tm_year + 1900;
    when.month = local.tm_mon + 1;
    when.day = local.tm_mday;
    when.hour = local.tm_hour;
    when.minute = local.tm_min;
    when.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    when.hundredths = static_cast<int>(nanos / 10000000);
    return when;
}

void RealIdleWait() {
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

void RealSleepHundredths(unsigned n) {
    RenderNow();  // what is on the screen is what the sleep shows
    timespec left{static_cast<time_t>(n / 100), static_cast<long>(n % 100) * 10000000L};
    // A stop request ends the sleep early (the caller honours it); any other
    // signal only interrupts it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && StopSignal() == 0) {
    }
}

constexpr ClockCalls kRealClock = {
    .biosTicks = &RealBiosTicks,
    .now = &RealNow,
    .idleWait = &RealIdleWait,
    .sleepHundredths = &RealSleepHundredths,
};
constinit ClockCalls calls = kRealClock;

}  // namespace

uint32_t TicksAt(int64_t micros) {
    int64_t ticks = micros * kTicksPerDay / kMicrosPerDay;
    if (ticks >= kTicksPerDay) ticks = kTicksPerDay - 1;  // a leap second
    if (ticks < 0) ticks = 0;
    return static_cast<uint32_t>(ticks);
}

int64_t StartOfTick(uint32_t ticks) {
    return (static_cast<int64_t>(ticks) * kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

void SetClockCalls(const ClockCalls& table) { calls = table; }
void ResetClockCalls() { calls = kRealClock; }

uint32_t BiosTicks() { return calls.biosTicks(); }
DosDateTime Now() { return calls.now(); }
void IdleWait() { calls.idleWait(); }

void SleepHundredths(unsigned n) {
    if (n != 0) calls.sleepHundredths(n);
}

}  // namespace platform
