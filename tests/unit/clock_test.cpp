// The BIOS tick counter and DOS time on the fake clock: the tick arithmetic,
// midnight, the tick hook, and the waits that move the fake forward.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"

namespace {

// Drives the fake clock through set times, single ticks and sleeps, and checks that the tick count
// and the date and time from platform::Now() stay in step. The fixture turns the fake on before
// each of its tests and off afterwards, so no test inherits a set time. Tests that watch
// individual ticks install RecordTick as the hook and read what it collected in hookTicks. The
// last test stands outside the fixture and compares the same two readings on the real clock.
class Clock : public ::testing::Test {
protected:
    void SetUp() override { platform::UseFakeClock(true); }
    void TearDown() override { platform::UseFakeClock(false); }
};

// Shared by the tests because the hook is a plain function with no state of its own. It keeps its
// contents between tests, so clear it before counting.
std::vector<uint32_t> hookTicks;
void RecordTick(uint32_t ticks) { hookTicks.push_back(ticks); }

TEST_F(Clock, TicksFromTheTimeOfDay) {
    const struct {
        int hour, minute, second, hundredths;
        uint32_t ticks;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {0, 0, 0, 6, 1},          // 0.06 s is past the first tick (0.0549 s)
        {0, 0, 10, 0, 182},       // 182 ticks are 10 seconds
        {0, 1, 0, 0, 1092},       // 1092 ticks a minute
        {1, 0, 0, 0, 65543},
        {12, 0, 0, 0, 786520},
        {23, 59, 59, 99, 1573039},
    };
    // The tick count is the hundredths since midnight times kTicksPerDay / 8640000, rounded down:
    // one hour is 360000 hundredths, or 65543.3 ticks, giving 65543. The time itself must read
    // back to the exact hundredth, although a tick spans about 5.5 of them.
    for (const auto& c : cases) {
        platform::FakeSetDateTime({2024, 3, 1, c.hour, c.minute, c.second, c.hundredths});
        EXPECT_EQ(platform::BiosTicks(), c.ticks) << c.hour << ":" << c.minute << ":" << c.second;
        platform::DosDateTime now = platform::Now();
        EXPECT_EQ(now.hour, c.hour);
        EXPECT_EQ(now.minute, c.minute);
        EXPECT_EQ(now.second, c.second);
        EXPECT_EQ(now.hundredths, c.hundredths);
    }
}

TEST_F(Clock, MidnightFallsBackToZeroAndTurnsTheDate) {
    // The February rows cover the century rule: 2000 has a 29th, 1900 does not.
    const struct {
        int year, month, day;
        int nextYear, nextMonth, nextDay;
    } cases[] = {
        {2024, 3, 14, 2024, 3, 15}, {1999, 12, 31, 2000, 1, 1}, {2000, 2, 28, 2000, 2, 29},
        {2024, 2, 29, 2024, 3, 1},  {1900, 2, 28, 1900, 3, 1},  {2023, 2, 28, 2023, 3, 1},
        {2024, 4, 30, 2024, 5, 1},
    };
    for (const auto& c : cases) {
        platform::FakeSetDateTime({c.year, c.month, c.day, 23, 59, 59, 99});
        // The single tick below crosses midnight only from the day's last tick, so stop here if
        // the start is wrong.
        ASSERT_EQ(platform::BiosTicks(), platform::kTicksPerDay - 1);
        platform::FakeAdvanceTicks(1);
        EXPECT_EQ(platform::BiosTicks(), 0u);
        platform::DosDateTime now = platform::Now();
        EXPECT_EQ(now.year, c.nextYear);
        EXPECT_EQ(now.month, c.nextMonth);
        EXPECT_EQ(now.day, c.nextDay);
        EXPECT_EQ(now.hour, 0);
        EXPECT_EQ(now.second, 0);
    }
}

TEST_F(Clock, HookSeesEveryTickAcrossMidnight) {
    platform::FakeSetDateTime({2024, 1, 1, 23, 59, 59, 90});
    hookTicks.clear();
    platform::SetFakeTickHook(&RecordTick);
    platform::FakeAdvanceTicks(4);
    // 23:59:59.90 is tick 1573038. The hook gets the count after each step, so the first value is
    // 1573039 and the next is already 0.
    EXPECT_EQ(hookTicks, (std::vector<uint32_t>{1573039, 0, 1, 2}));
    EXPECT_EQ(platform::Now().day, 2);
    platform::SetFakeTickHook(nullptr);
}

TEST_F(Clock, IdleWaitIsOneTickAndSleepIsItsTime) {
    platform::FakeSetDateTime({2024, 1, 1, 12, 0, 0, 0});
    hookTicks.clear();
    platform::SetFakeTickHook(&RecordTick);
    platform::IdleWait();
    EXPECT_EQ(platform::BiosTicks(), 786521u);
    EXPECT_EQ(hookTicks.size(), 1u);
    platform::FakeSetDateTime({2024, 1, 1, 12, 0, 0, 0});
    hookTicks.clear();
    platform::SleepHundredths(1000);  // ten seconds
    EXPECT_EQ(platform::BiosTicks(), 786520u + 182);
    EXPECT_EQ(hookTicks.size(), 182u);
    EXPECT_EQ(hookTicks.back(), 786520u + 182);
    platform::DosDateTime now = platform::Now();
    EXPECT_EQ(now.second, 10);
    EXPECT_EQ(now.hundredths, 0);
    // A zero sleep must return without moving the time.
    platform::SleepHundredths(0);
    EXPECT_EQ(platform::Now().second, 10);
    platform::SetFakeTickHook(nullptr);
}

TEST_F(Clock, SleepAcrossMidnight) {
    platform::FakeSetDateTime({2024, 12, 31, 23, 59, 59, 50});
    platform::SleepHundredths(100);
    platform::DosDateTime now = platform::Now();
    EXPECT_EQ(now.year, 2025);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.day, 1);
    EXPECT_EQ(now.second, 0);
    EXPECT_EQ(now.hundredths, 50);
    // 50 hundredths come to 9.1 ticks, rounded down.
    EXPECT_EQ(platform::BiosTicks(), 9u);  // 0.5 s
}

TEST_F(Clock, SwitchingStartsAfresh) {
    platform::FakeSetDateTime({2030, 6, 7, 8, 9, 10, 11});
    platform::SetFakeTickHook(&RecordTick);
    // Turning the fake on again while it is already on resets it to midnight in 2000 and drops the
    // hook, which the empty hookTicks below proves.
    platform::UseFakeClock(true);
    EXPECT_EQ(platform::BiosTicks(), 0u);
    EXPECT_EQ(platform::Now().year, 2000);
    hookTicks.clear();
    platform::FakeAdvanceTicks(1);
    EXPECT_TRUE(hookTicks.empty());
    EXPECT_TRUE(platform::FakeClockOn());
}

TEST(RealClock, TicksMatchTheLocalTime) {
    platform::UseFakeClock(false);
    platform::DosDateTime before = platform::Now();
    uint32_t ticks = platform::BiosTicks();
    platform::DosDateTime after = platform::Now();
    auto hundredths = [](const platform::DosDateTime& t) {
        return ((t.hour * 60 + t.minute) * 60 + t.second) * 100LL + t.hundredths;
    };
    // The bounds need both readings from one day; a smaller second reading means the count
    // restarted between them.
    if (hundredths(after) < hundredths(before)) GTEST_SKIP() << "midnight passed during the test";
    uint32_t low = static_cast<uint32_t>(hundredths(before) * platform::kTicksPerDay / 8640000);
    // Now() gives whole hundredths, so the true time may lie almost one further on; the added 1
    // covers that. The LL in the lambda keeps the product, up to about 1.4e13, in 64 bits.
    uint32_t high = static_cast<uint32_t>((hundredths(after) + 1) * platform::kTicksPerDay / 8640000);
    EXPECT_GE(ticks, low);
    EXPECT_LE(ticks, high);
    EXPECT_GE(before.year, 2020);
    EXPECT_GE(before.month, 1);
    EXPECT_LE(before.month, 12);
}

}  // namespace
