// The standard exit: handler order, a handler asking for the exit again, the
// exit status rule; the stop signals; the heap failure hook; environment.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "tests/unit/test_support.h"

namespace {

// Checks how the program ends: exit handlers and the status they lead to, stop signals, simulated
// allocation failures, and small environment queries. The handlers write a number into a shared
// list, so a test can compare the exact order they ran in. Most exit tests catch the end as an
// exception through ExitWith and stay in the process, while ExitProcess lets a child really end.
// Handlers, exit status and stop requests are process-wide state, so tests that repeat an exit or
// a signal reset them in between.
std::vector<int> ran;
int nestedStatus = 0;

void HandlerOne() { ran.push_back(1); }
void HandlerTwo() { ran.push_back(2); }
void HandlerThree() { ran.push_back(3); }
// Records itself before the call, because StandardExit does not return and nothing after it would
// run.
void NestingHandler() {
    ran.push_back(9);
    platform::StandardExit(nestedStatus);
}

class ExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        ran.clear();
        nestedStatus = 0;
    }
    // As a member it covers the whole test body. While it is in place, an exit arrives as a
    // ProgramEnded exception and does not stop the test runner.
    CatchProgramEnd catchEnd;
};

// Turns the exception back into a plain status. If StandardExit comes back, the test fails, and
// -1000 matches no status expected here.
int ExitWith(int status) {
    try {
        platform::StandardExit(status);
    } catch (const ProgramEnded& ended) {
        return ended.status;
    }
    ADD_FAILURE() << "StandardExit returned";
    return -1000;
}

}  // namespace

TEST_F(ExitTest, HandlersRunLastRegisteredFirstAndOnlyOnce) {
    platform::RegisterExitHandler(&HandlerOne);
    platform::RegisterExitHandler(&HandlerTwo);
    platform::RegisterExitHandler(&HandlerThree);
    EXPECT_EQ(ExitWith(0), 0);
    EXPECT_EQ(ran, (std::vector<int>{3, 2, 1}));
    // They have run: a second exit runs none of them again.
    ran.clear();
    EXPECT_EQ(ExitWith(0), 0);
    EXPECT_TRUE(ran.empty());
}

// Handler 3 runs, then the nesting one records 9 and asks for the exit again. That inner call goes
// on with 2 and 1, and its 4 becomes the status because the outer request was 0.
TEST_F(ExitTest, NestedExitRunsTheHandlersStillLeft) {
    platform::RegisterExitHandler(&HandlerOne);
    platform::RegisterExitHandler(&HandlerTwo);
    platform::RegisterExitHandler(&NestingHandler);
    platform::RegisterExitHandler(&HandlerThree);
    nestedStatus = 4;
    EXPECT_EQ(ExitWith(0), 4);
    // The nested call ran 2 and 1; nothing ran twice.
    EXPECT_EQ(ran, (std::vector<int>{3, 9, 2, 1}));
}

// With 3 outside and 7 inside the result is 3; a later 0 does not erase an earlier 5.
TEST_F(ExitTest, FirstNonZeroStatusWins) {
    struct Case {
        int outer;
        int nested;
        int expected;
    };
    const Case cases[] = {{0, 0, 0}, {0, 7, 7}, {3, 7, 3}, {5, 0, 5}};
    for (const Case& c : cases) {
        // Handlers and status outlive an exit caught by the test, so without this the first
        // non-zero case would decide the later ones.
        platform::ResetExitState();
        ran.clear();
        nestedStatus = c.nested;
        platform::RegisterExitHandler(&NestingHandler);
        EXPECT_EQ(ExitWith(c.outer), c.expected) << c.outer << " then " << c.nested;
        EXPECT_EQ(platform::PendingExitStatus(), c.expected);
    }
}

// A recorded failure is the status of an end asked for with 0 only; the
// first one recorded counts.
TEST_F(ExitTest, RecordedFailureTurnsAnEndWithZeroIntoAFailure) {
    struct Case {
        int firstRecorded, secondRecorded;
        int outer, nested;
        int expected;
    };
    // A recorded 99 gives way to any non-zero status asked for, even one from a nested exit: 0
    // then 20 ends with 20. Of two recorded failures, 99 then 5, the first stays.
    const Case cases[] = {
        {0, 0, 0, 0, 0}, {99, 0, 0, 0, 99}, {99, 5, 0, 0, 99},
        {99, 0, 1, 0, 1}, {99, 0, 0, 20, 20}, {0, 7, 0, 0, 7},
    };
    for (const Case& c : cases) {
        platform::ResetExitState();
        ran.clear();
        nestedStatus = c.nested;
        platform::RegisterExitHandler(&NestingHandler);
        // A 0 in the table means that nothing is recorded, not that 0 is recorded.
        if (c.firstRecorded != 0) platform::RecordFailure(c.firstRecorded);
        if (c.secondRecorded != 0) platform::RecordFailure(c.secondRecorded);
        EXPECT_EQ(ExitWith(c.outer), c.expected) << c.firstRecorded << "," << c.secondRecorded << " then "
                                                 << c.outer << "," << c.nested;
        EXPECT_EQ(platform::PendingExitStatus(), c.expected);
    }
    // The reset must drop a recorded failure as well, or the final exit would end with 99.
    platform::ResetExitState();
    platform::RecordFailure(99);
    platform::ResetExitState();
    EXPECT_EQ(ExitWith(0), 0);
}

TEST_F(ExitTest, ResetForgetsHandlersAndStatus) {
    platform::RegisterExitHandler(&HandlerOne);
    nestedStatus = 6;
    platform::RegisterExitHandler(&NestingHandler);
    EXPECT_EQ(ExitWith(0), 6);
    platform::ResetExitState();
    EXPECT_EQ(platform::PendingExitStatus(), 0);
    ran.clear();
    platform::RegisterExitHandler(&HandlerTwo);
    EXPECT_EQ(ExitWith(0), 0);
    EXPECT_EQ(ran, (std::vector<int>{2}));
}

// EXPECT_EXIT runs each block in a child process. The terminate hook is removed there so that the
// process really ends and its parent sees the status.
TEST(ExitProcess, StatusReachesTheParentAndAFailureNeverReadsAsZero) {
    // A real end of the process, in a child.
    EXPECT_EXIT(
        {
            platform::SetTerminateHook(nullptr);
            platform::ResetExitState();
            platform::StandardExit(3);
        },
        ::testing::ExitedWithCode(3), "");
    // A parent receives only the low 8 bits of the status. 256 would arrive as 0 and look like
    // success, so it has to become 1.
    EXPECT_EXIT(
        {
            platform::SetTerminateHook(nullptr);
            platform::ResetExitState();
            platform::StandardExit(256);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(StopSignals, TerminationSignalsOnlySetTheFlag) {
    platform::InstallSignalHandlers();
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        platform::ClearStopSignal();
        EXPECT_EQ(platform::StopSignal(), 0);
        // The raise returns only after the handler has run, so the flag can be checked at once.
        std::raise(signalNumber);
        EXPECT_EQ(platform::StopSignal(), signalNumber);
    }
    // The first request is the one that is kept.
    platform::ClearStopSignal();
    std::raise(SIGHUP);
    std::raise(SIGTERM);
    EXPECT_EQ(platform::StopSignal(), SIGHUP);
    // Taken to be honoured, the request is no longer pending but stays known.
    platform::TakeStopSignal();
    EXPECT_EQ(platform::StopSignal(), 0);
    EXPECT_TRUE(platform::StopRequested());
    platform::ClearStopSignal();
    EXPECT_FALSE(platform::StopRequested());
    // Back to the default actions, so that later tests and the runner can be stopped by these
    // signals again.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

TEST(HeapHook, FailsTheChosenAllocations) {
    platform::FailNextAllocations(2);
    EXPECT_EQ(platform::Allocate(8), nullptr);
    EXPECT_EQ(platform::Allocate(8), nullptr);
    void* block = platform::Allocate(8);
    EXPECT_NE(block, nullptr);
    platform::Release(block);

    // The first number lets that many allocations succeed, the second then fails that many; after
    // that they succeed again.
    platform::FailAllocationsAfter(1, 1);
    void* first = platform::Allocate(8);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(platform::Allocate(8), nullptr);
    void* third = platform::Allocate(8);
    EXPECT_NE(third, nullptr);
    platform::Release(first);
    platform::Release(third);

    // Setting 0 cancels failures still pending. The request for 0 bytes must return a block too,
    // so null always means failure to the callers.
    platform::FailNextAllocations(3);
    platform::FailNextAllocations(0);
    void* again = platform::Allocate(0);
    EXPECT_NE(again, nullptr);
    platform::Release(again);
}

TEST(Environment, VariablesAndFreeMemory) {
    setenv("TRANSFIX_TEST_VALUE", "abc", 1);
    ASSERT_NE(platform::GetEnv("TRANSFIX_TEST_VALUE"), nullptr);
    EXPECT_STREQ(platform::GetEnv("TRANSFIX_TEST_VALUE"), "abc");
    unsetenv("TRANSFIX_TEST_VALUE");
    EXPECT_EQ(platform::GetEnv("TRANSFIX_TEST_VALUE"), nullptr);
    // A running system has more than 64 KB free: the near figure is capped.
    EXPECT_EQ(platform::NearFreeBytes(), 0xFFFF);
    // The far figure is not held to the 16-bit limit.
    EXPECT_GT(platform::FarFreeBytes(), 0xFFFFu);
}

// An ordinary temporary file stands in for the device. Once it is removed the same path must be
// refused, as are a null and an empty name.
TEST(Environment, DeviceProbe) {
    char path[] = "/tmp/transfix_lpt_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed; the probe opens the path by itself.
    close(fd);
    EXPECT_TRUE(platform::DeviceAcceptsWrites(path));
    std::remove(path);
    EXPECT_FALSE(platform::DeviceAcceptsWrites(path));
    EXPECT_FALSE(platform::DeviceAcceptsWrites(nullptr));
    EXPECT_FALSE(platform::DeviceAcceptsWrites(""));
}
