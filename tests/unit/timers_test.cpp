// Tick timers, the time-limit and inactivity watches, the typeahead ring and
// the per-line call check for a local caller.
#include <csignal>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/checked_fixture.h"

namespace {

constexpr uint32_t kDay = platform::kTicksPerDay;

uint32_t TicksAt(int hour, int minute, int second) {
    return static_cast<uint32_t>((static_cast<uint64_t>(hour) * 3600 + minute * 60 + second) *
                                 kDay / 86400);
}

int beeps = 0;
void CountBeeps(const char* text, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] == '\a') ++beeps;
}

}  // namespace

class Timers : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        beeps = 0;
        Call.SessionKind = 1;
    }

    // A remote caller whose received bytes the tests never touch: only the
    // bell that Beep sends is looked at (no line is printed, so nothing
    // asks for carrier).
    void CountBells() {
        Call.SessionKind = 2;
        SetSerialSendHook(&CountBeeps);
    }
};

TEST_F(Timers, StartAndTimeLeft) {
    StartTimer(2, 100);
    EXPECT_EQ(TimeLeft(2), 100);
    platform::FakeAdvanceTicks(30);
    EXPECT_EQ(TimeLeft(2), 70);
    platform::FakeAdvanceTicks(100);
    EXPECT_EQ(TimeLeft(2), -30);
    StartTimer(kTimerDeadline, -1);
    EXPECT_EQ(TimeLeft(kTimerDeadline), -1);
    EXPECT_EQ(TimeLeft(kTimerSlots), 0);  // no such slot
    WaitTicks(18);
    EXPECT_EQ(TimeLeft(2), -48);
}

TEST_F(Timers, TimeLeftAcrossMidnight) {
    struct Case {
        int hour, minute, second;
        int32_t duration;
        uint32_t advance;
    } cases[] = {
        {23, 59, 50, 364, 182},     // 20 s started 10 s before midnight, read 10 s after
        {23, 59, 59, 100, 50},      // crossing with a few ticks
        {23, 50, 0, 1092, 20000},   // ran out before midnight, read well after
        {23, 0, 0, 3276 * 40, 66000},
        {12, 0, 0, 500, 200},       // no midnight at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hour * 10000 + c.minute * 100 + c.second);
        platform::FakeSetDateTime({2024, 3, 1, c.hour, c.minute, c.second, 0});
        uint32_t start = platform::BiosTicks();
        ASSERT_EQ(start, TicksAt(c.hour, c.minute, c.second));
        StartTimer(kTimerTimeLimit, c.duration);
        platform::FakeAdvanceTicks(c.advance);
        if (start + c.advance >= kDay) {
            EXPECT_LT(platform::BiosTicks(), start);  // the counter went back to 0
        }
        EXPECT_EQ(TimeLeft(kTimerTimeLimit), c.duration - static_cast<int32_t>(c.advance));
    }
}

TEST_F(Timers, SetTimeLimitAndMinutesLeft) {
    platform::FakeSetDateTime({2024, 3, 1, 12, 0, 0, 0});
    Call.LogonMinutes = 11 * 60 + 50;  // logged on ten minutes ago
    SetTimeLimit(600, 0);
    EXPECT_EQ(TimeLeft(kTimerTimeLimit), 10920);
    EXPECT_EQ(TimeLeft(kTimerOnline), -10920);
    EXPECT_EQ(MinutesLeft(), 10);
    Call.TimeAddedMinutes = 0;
    SetTimeLimit(95, 2);
    EXPECT_EQ(Call.TimeAddedMinutes, 2);  // (95 + 30) / 60
    EXPECT_EQ(TimeLeft(kTimerTimeLimit), 10920 + 1729);
    EXPECT_EQ(MinutesLeft(), 11);
    SetTimeLimit(0, 0);
    EXPECT_LE(TimeLeft(kTimerTimeLimit), 0);

    // Logged on before midnight, now after it.
    platform::FakeSetDateTime({2024, 3, 2, 0, 5, 0, 0});
    Call.LogonMinutes = 23 * 60 + 55;
    SetTimeLimit(60, 0);
    EXPECT_EQ(TimeLeft(kTimerOnline), -(600 * 182) / 10);
}

TEST_F(Timers, RestartInactivity) {
    Console.InactivityTicks = 0;
    Console.InactivityCheckOn = 1;
    RestartInactivity();
    EXPECT_EQ(Console.InactivityCheckOn, 0);
    Console.InactivityTicks = 2184;
    RestartInactivity();
    EXPECT_EQ(Console.InactivityCheckOn, 1);
    EXPECT_EQ(TimeLeft(kTimerInactivity), 2184);
}

// With 3276 ticks left the three-minute warning is set once and shown by
// the next TimeWarning, which fills the prompt's "( )".
TEST_F(Timers, ThreeMinuteWarningOnce) {
    OpenPrompts({{76, "3You have ( ) minutes left"}});
    Console.TimeLimitCheckOn = 1;
    StartTimer(kTimerTimeLimit, 3276);
    int set = 0;
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(GetLocalKey(), 0);
        if (Console.MinutesWarning == '3') {
            ++set;
            EXPECT_LT(TimeLeft(kTimerTimeLimit), 3276 - 1);  // waited past the mark
            TimeWarning();
            EXPECT_EQ(Console.MinutesWarning, 0);
        }
    }
    EXPECT_EQ(set, 1);
    EXPECT_EQ(CountOf(ScreenText(), "You have (3) minutes left"), 1);
    TimeWarning();  // nothing to announce
    EXPECT_EQ(CountOf(ScreenText(), "You have (3) minutes left"), 1);
}

TEST_F(Timers, WarningWaitsUntilItsTime) {
    OpenPrompts({{76, "0( ) left"}});
    StartTimer(kTimerTimeLimit, 3000);
    Console.MinutesWarning = '2';
    TimeWarning();  // 3000 ticks is more than two minutes
    EXPECT_EQ(Console.MinutesWarning, '2');
    EXPECT_EQ(Screen(), "");
    platform::FakeAdvanceTicks(3000 - 2184);
    TimeWarning();
    EXPECT_EQ(Console.MinutesWarning, 0);
    EXPECT_EQ(Screen(), "(2) left");
}

TEST_F(Timers, BeepMarks) {
    CountBells();
    Console.TimeLimitCheckOn = 1;
    struct Case {
        int32_t left;
        int beeps;
    } cases[] = {{910, 1}, {911, 0}, {182, 1}, {1092, 0}, {2184, 0}, {500, 0}, {728, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        beeps = 0;
        Console.MinutesWarning = 0;
        StartTimer(kTimerTimeLimit, c.left);
        CheckTimeLimit();
        EXPECT_EQ(beeps, c.beeps);
        // Once past the mark, the next look does not beep again.
        CheckTimeLimit();
        EXPECT_EQ(beeps, c.beeps);
    }
    // 1092 and 2184 are the minute warnings of the time limit, not beeps;
    // the inactivity watch beeps at 1092.
    beeps = 0;
    StartTimer(kTimerInactivity, 1092);
    EXPECT_EQ(InactivityCheck(), 0);
    EXPECT_EQ(beeps, 1);
    EXPECT_LT(TimeLeft(kTimerInactivity), 1091);
}

TEST_F(Timers, WaitPastMark) {
    StartTimer(kTimerInactivity, 200);
    WaitPastMark(1, 100);  // far from the mark: no wait
    EXPECT_EQ(TimeLeft(kTimerInactivity), 200);
    StartTimer(kTimerInactivity, 105);
    WaitPastMark(1, 100);
    EXPECT_EQ(TimeLeft(kTimerInactivity), 98);
}

TEST_F(Timers, TypeaheadKeepsTheOrder) {
    platform::ScriptKey('a');
    platform::ScriptKey('b');
    CheckSession();  // keys typed during output go to the ring
    EXPECT_FALSE(platform::KeyWaiting());
    platform::ScriptKey('c');
    EXPECT_EQ(GetLocalKey(), 'a');
    PushBackKey('z');
    EXPECT_EQ(GetLocalKey(), 'z');
    EXPECT_EQ(GetLocalKey(), 'b');
    EXPECT_EQ(GetLocalKey(), 'c');
    EXPECT_EQ(GetLocalKey(), 0);
    EXPECT_EQ(Console.LastKeyLocal, 1);

    platform::ScriptKey('d');
    CheckSession();
    ClearTypeahead();
    EXPECT_EQ(GetLocalKey(), 0);
}

TEST_F(Timers, FullRingKeepsWhatItHolds) {
    for (int i = 0; i < 256; ++i) platform::ScriptKey(32 + i % 90);
    CheckSession();
    EXPECT_FALSE(platform::KeyWaiting());
    for (int i = 0; i < 255; ++i) ASSERT_EQ(GetLocalKey(), 32 + i % 90) << i;
    EXPECT_EQ(GetLocalKey(), 0);  // the 256th key found the ring full
}

TEST_F(Timers, AbortKeysDuringOutput) {
    struct Case {
        int key;
        uint8_t allowed;
        uint8_t aborted;
    } cases[] = {{11, 1, 1}, {24, 1, 1}, {11, 0, 0}, {24, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key * 10 + c.allowed);
        Console.OutputAborted = 0;
        Console.MorePromptAllowed = c.allowed;
        PushBackKey('q');
        platform::ClearScriptedKeys();
        platform::ScriptKey(c.key);
        CheckSession();
        EXPECT_EQ(Console.OutputAborted, c.aborted);
        // The abort also drops what was typed ahead.
        EXPECT_EQ(GetLocalKey(), c.aborted ? 0 : 'q');
    }
}

TEST_F(Timers, CtrlSPausesUntilTheNextKey) {
    Console.MorePromptAllowed = 1;
    struct Case {
        std::vector<int> keys;
        uint8_t aborted;
        std::size_t left;  // keys still in the keyboard after the pause
    } cases[] = {
        {{19, 'q', 'r'}, 0, 1},
        {{19, 19, 17}, 0, 0},
        {{19, 19, 11}, 1, 0},
        {{19, 1059, 'x'}, 0, 0},  // F1 is swallowed, 'x' resumes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys[1]);
        Console.OutputAborted = 0;
        platform::ClearScriptedKeys();
        for (int k : c.keys) platform::ScriptKey(k);
        CheckSession();
        EXPECT_EQ(Console.OutputAborted, c.aborted);
        std::size_t left = 0;
        while (platform::KeyWaiting()) {
            platform::ReadKey();
            ++left;
        }
        EXPECT_EQ(left, c.left);
    }
}

TEST_F(Timers, RemoteKeysWithoutARemoteCaller) {
    Console.PendingRemoteKey = 'k';
    EXPECT_EQ(GetRemoteKey(), 'k');
    EXPECT_EQ(Console.LastKeyLocal, 0);
    EXPECT_EQ(GetRemoteKey(), 0);
    platform::ScriptKey('L');
    EXPECT_EQ(GetKey(), 'L');
    EXPECT_EQ(Console.LastKeyLocal, 1);
    EXPECT_EQ(WaitRemoteByte(5), 0);
}

TEST_F(Timers, KeyRestartsTheInactivityTimer) {
    Console.InactivityTicks = 5000;
    StartTimer(kTimerInactivity, 10);
    platform::ScriptKey('a');
    EXPECT_EQ(GetLocalKey(), 'a');
    EXPECT_EQ(TimeLeft(kTimerInactivity), 5000);
}

TEST_F(Timers, InactivityEndsTheCall) {
    OpenPrompts({{55, "0Keyboard time limit exceeded"}});
    Console.InactivityTicks = 1092;
    Console.InactivityCheckOn = 1;
    StartTimer(kTimerInactivity, 0);
    CatchProgramEnd ending;
    try {
        GetLocalKey();
        ADD_FAILURE() << "the call went on";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Door.HangUpOnExit, 1);
    EXPECT_EQ(Console.InactivityCheckOn, 0);
    EXPECT_EQ(Console.TimeLimitCheckOn, 0);
    EXPECT_EQ(CountOf(ScreenText(), "Keyboard time limit exceeded"), 1);
}

TEST_F(Timers, TimeLimitEndsTheCall) {
    OpenPrompts({{4, "0Time limit exceeded"}});
    Console.TimeLimitCheckOn = 1;
    StartTimer(kTimerTimeLimit, 0);
    CatchProgramEnd ending;
    try {
        CheckSession();
        ADD_FAILURE() << "the call went on";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Door.HangUpOnExit, 1);
    EXPECT_EQ(Console.TimeLimitCheckOn, 0);
    EXPECT_EQ(CountOf(ScreenText(), "Time limit exceeded"), 1);
}

// The per-line check is the safe point where a stop request ends the run.
TEST_F(Timers, StopRequestEndsTheRunAtTheLineCheck) {
    platform::InstallSignalHandlers();
    std::raise(SIGTERM);
    CatchProgramEnd ending;
    try {
        CheckSession();
        ADD_FAILURE() << "CheckSession returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 128 + SIGTERM);
    }
    EXPECT_EQ(platform::StopSignal(), 0);
}

TEST_F(Timers, RemoteCallerWithoutCarrierEndsTheCall) {
    Call.SessionKind = 2;
    CatchProgramEnd ending;
    EXPECT_THROW(GetRemoteKey(), ProgramEnded);
    EXPECT_EQ(Console.CarrierLost, 1);
}

// --- stop requests in waits ----------------------------------------------------

namespace {

// Raises SIGTERM when the fake clock reaches stopAt.
uint32_t stopAt = 0;
void RaiseStopAtTick(uint32_t now) {
    if (now == stopAt) std::raise(SIGTERM);
}

}  // namespace

// A stop request that comes in the middle of a long wait ends the run at
// the next tick, not when the wait is over: lock and open retries (WaitTicks),
// the key wait of a prompt, and delays.
TEST_F(Timers, StopRequestEndsEveryWaitAtTheNextTick) {
    const struct {
        const char* name;
        void (*wait)();
    } waits[] = {
        {"WaitTicks", [] { WaitTicks(1000); }},
        {"Delay", [] { Delay(5000); }},
        {"key wait", [] {
             for (int i = 0; i < 1000; ++i) GetKey();
         }},
    };
    platform::InstallSignalHandlers();
    for (const auto& w : waits) {
        platform::ClearStopSignal();
        const uint32_t start = platform::BiosTicks();
        stopAt = start + 40;
        platform::SetFakeTickHook(&RaiseStopAtTick);
        CatchProgramEnd ending;
        try {
            w.wait();
            ADD_FAILURE() << w.name << " returned";
        } catch (const ProgramEnded& end) {
            EXPECT_EQ(end.status, 128 + SIGTERM) << w.name;
        }
        platform::SetFakeTickHook(nullptr);
        EXPECT_LE(platform::BiosTicks(), stopAt + 1) << w.name;
    }
    std::signal(SIGTERM, SIG_DFL);
}

// Inside a deferral (a record between its read and its write) the waits go
// on; the request is honoured at the first safe point after it.
TEST_F(Timers, DeferredStopRequestWaitsForTheEndOfTheStretch) {
    platform::InstallSignalHandlers();
    std::raise(SIGTERM);
    CatchProgramEnd ending;
    const uint32_t start = platform::BiosTicks();
    {
        StopDeferral wholeRecord;
        {
            StopDeferral nested;
        }
        EXPECT_NO_THROW(WaitTicks(30));
        EXPECT_NO_THROW(Delay(100));
    }
    EXPECT_GE(platform::BiosTicks() - start, 30u);
    EXPECT_EQ(platform::StopSignal(), SIGTERM);
    try {
        WaitTicks(1);
        ADD_FAILURE() << "the request was not honoured after the deferral";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 128 + SIGTERM);
    }
    std::signal(SIGTERM, SIG_DFL);
}

// Once the exit handlers run, a stop request no longer changes how the run
// ends: the job's own status stays.
TEST_F(Timers, StopRequestDuringTheExitKeepsTheJobsStatus) {
    platform::InstallSignalHandlers();
    CatchProgramEnd ending;
    platform::RegisterExitHandler([] {
        std::raise(SIGTERM);
        WaitTicks(5);
    });
    try {
        platform::StandardExit(0);
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 0);
    }
    platform::ClearStopSignal();
    std::signal(SIGTERM, SIG_DFL);
}

// Ctrl-C at the sysop's keyboard with nobody online is SIGINT's stop
// request, honoured at once where the key is read (the line check, a wait
// for a key); with a caller online, local or remote, it is a key.
TEST_F(Timers, CtrlCWithNobodyOnlineStopsAsSigint) {
    using Reader = int (*)();
    const Reader readers[] = {[] { CheckSession(); return 0; }, [] { return GetLocalKey(); }};
    for (Reader read : readers) {
        Call.SessionKind = 0;
        platform::ClearScriptedKeys();
        platform::ScriptKey(3);
        CatchProgramEnd ending;
        try {
            read();
            ADD_FAILURE() << "the run went on";
        } catch (const ProgramEnded& end) {
            EXPECT_EQ(end.status, 128 + SIGINT);
        }
        EXPECT_EQ(platform::StopSignal(), 0);
    }
    Call.SessionKind = 1;
    platform::ScriptKey(3);
    CheckSession();
    EXPECT_EQ(GetLocalKey(), 3);
    platform::ScriptKey(3);
    EXPECT_EQ(GetLocalKey(), 3);
    EXPECT_EQ(platform::StopSignal(), 0);
}
