// The console's remote paths over an open port on the scripted line: the
// ANSI query and its answer, colours by graphics mode, the caller's Ctrl-S,
// Ctrl-Q, Ctrl-K and Ctrl-X, carrier loss, the sysop's F2 and the time-out
// with its discarded output, each seen in what the line was sent.
#include "console/caller_charset.h"
#include "console/chat.h"
#include "console/line_input.h"
#include "console/status_lines.h"
#include "platform/serial_line.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/fakes/scripted_line.h"
#include "tests/unit/checked_fixture.h"

namespace {

// Bytes the caller sends when the fake clock reaches a tick.
struct TimedInput {
    uint32_t at;
    std::string bytes;
};
std::vector<TimedInput> timedInput;
int roomAt = -1;  // the tick at which the line takes bytes again, -1 none
int sysopKeyAt = -1;  // the tick at which the sysop presses sysopKey, -1 none
int sysopKey = 0;
uint32_t clockStart = 0;

void FeedOnTick(uint32_t now) {
    for (const TimedInput& in : timedInput)
        if (now - clockStart == in.at) platform::ScriptFeed(in.bytes);
    if (roomAt >= 0 && now - clockStart == static_cast<uint32_t>(roomAt)) platform::ScriptSetRoom(-1);
    if (sysopKeyAt >= 0 && now - clockStart == static_cast<uint32_t>(sysopKeyAt)) platform::ScriptKey(sysopKey);
}

// The tick at which `answerText` first reached the caller (the line's own
// record of what was sent is left alone), -1 before.
// The caller's bytes still unread then are in unreadAtAnswer.
std::string answerText;
std::string sentSoFar;
int64_t answeredAt = -1;
size_t unreadAtAnswer = 0;
void NoteAnswer(const char* text, uint16_t length) {
    sentSoFar.append(text, length);
    if (answeredAt < 0 && sentSoFar.find(answerText) != std::string::npos) {
        answeredAt = platform::BiosTicks() - clockStart;
        unreadAtAnswer = ReceiveCount() + platform::ScriptPendingInput();
    }
}
void WatchFor(const std::string& text) {
    answerText = text;
    sentSoFar.clear();
    answeredAt = -1;
    SetSerialSendHook(&NoteAnswer);
}

// A caller who sends `first` at tick `from`, then `each` at every `step`
// ticks up to tick `to`.
std::vector<TimedInput> Drip(const std::string& first, const std::string& each, uint32_t from, uint32_t step,
                             uint32_t to) {
    std::vector<TimedInput> input = {{from, first}};
    for (uint32_t at = from + step; at <= to; at += step) input.push_back({at, each});
    return input;
}

}  // namespace

class RemoteConsole : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        Console.MorePromptAllowed = 1;
        ASSERT_EQ(OpenScriptedRemoteCall(), 0);
        timedInput.clear();
        roomAt = -1;
        sysopKeyAt = -1;
        clockStart = platform::BiosTicks();
        platform::SetFakeTickHook(&FeedOnTick);
    }

    void TearDown() override {
        platform::SetFakeTickHook(nullptr);
        Door.ShuttingDown = 0;
        ClosePort(0);
        Port.Number = 0;
        Call.AnsiMode = 0;
        platform::UseScriptedLine(false);
        CheckedFixture::TearDown();
    }

    // What reached the caller since the last look.
    std::string Sent() {
        WaitOutputDrained(50);
        return platform::ScriptTakeSent();
    }

    // Runs `action`, which must end the program; its exit status.
    template <typename Action>
    int StatusOf(Action action) {
        CatchProgramEnd ending;
        try {
            action();
        } catch (const ProgramEnded& end) {
            return end.status;
        }
        ADD_FAILURE() << "the program went on";
        return -1;
    }
};

// Graphics or a local caller settle ANSI at once; otherwise the query goes
// out, and the terminal's cursor report sets Call.AnsiMode.
TEST_F(RemoteConsole, AnsiQueryAndItsAnswer) {
    Call.GraphicsMode = 1;
    Call.AnsiMode = 0;
    DetectAnsi();
    EXPECT_EQ(Call.AnsiMode, 1);
    EXPECT_EQ(Sent(), "\x1b[6n\xc3\xa9\x1b[6n\b \b\b \b");  // the character-set probe only

    Call.GraphicsMode = 0;
    Call.AnsiMode = 0;
    DetectAnsi();
    EXPECT_EQ(Sent(), "\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b");
    EXPECT_EQ(GetRemoteKey(), 0);  // no answer yet
    EXPECT_EQ(Call.AnsiMode, 0);
    platform::ScriptFeed("\x1b[24;80R");
    ServicePort();
    EXPECT_EQ(GetRemoteKey(), 0);
    EXPECT_EQ(Call.AnsiMode, 1);
}

// Colour sequences go to a caller with graphics only; the text goes to both.
TEST_F(RemoteConsole, ColourOnlyWithGraphics) {
    for (uint8_t graphics : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(graphics));
        Call.GraphicsMode = graphics;
        SetAttribute(0x07);
        SetColour(0x0E);
        PrintText("hi");
        EXPECT_EQ(Sent(), graphics ? "\x1b[1;33mhi" : "hi");
    }
}

// Ctrl-S pauses at the line check; a cursor report does not resume; Ctrl-Q
// or another key does, Ctrl-K aborts the output instead.
TEST_F(RemoteConsole, CtrlSPausesUntilAKey) {
    struct Case {
        const char* name;
        std::string resume;
        uint8_t aborted;
    } cases[] = {{"Ctrl-Q", "\x11", 0}, {"a letter", "q", 0}, {"Ctrl-K", "\x0b", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console.OutputAborted = 0;
        Call.AnsiMode = 0;
        clockStart = platform::BiosTicks();
        timedInput = {{10, "\x1b[3;4R"}, {40, c.resume}};
        platform::ScriptFeed("\x13");
        PrintLine("one");
        EXPECT_GE(platform::BiosTicks() - clockStart, 40u);  // waited for the key, not the report
        EXPECT_EQ(Call.AnsiMode, 1);                              // the report was taken as one
        EXPECT_EQ(Console.OutputAborted, c.aborted);
        PrintText("two");
        EXPECT_EQ(Sent(), c.aborted ? "one\r\n" : "one\r\ntwo");
    }
}

// The caller's Ctrl-S stands on the sysop's top status line, over the title,
// while the output waits (the key comes at tick 40), and goes with the pause.
std::string statusRowAt20;
void FeedAndLookAtTheStatusLine(uint32_t now) {
    FeedOnTick(now);
    if (now - clockStart == 20) statusRowAt20 = ScreenText(23, 23);
}

TEST_F(RemoteConsole, CallerPauseShowsOnTheStatusLineUntilItEnds) {
    Console.StatusTopRow = 23;
    Console.StatusBottomRow = 24;
    std::strcpy(Call.ProgramTitle, "CONFERENCE MOVE");
    StatusLinesOn();
    const std::string before = ScreenText(23, 23);
    ASSERT_NE(before.find("CONFERENCE MOVE"), std::string::npos) << before;
    platform::SetFakeTickHook(&FeedAndLookAtTheStatusLine);
    statusRowAt20.clear();
    clockStart = platform::BiosTicks();
    timedInput = {{40, "q"}};
    platform::ScriptFeed("\x13");
    PrintLine("one");
    EXPECT_GE(platform::BiosTicks() - clockStart, 40u);
    EXPECT_NE(statusRowAt20.find("Caller paused (Ctrl-S)"), std::string::npos) << statusRowAt20;
    EXPECT_EQ(statusRowAt20.find("CONFERENCE MOVE"), std::string::npos) << statusRowAt20;
    EXPECT_EQ(ScreenText(23, 23), before);
    Console.StatusMode = kStatusOff;
    Console.StatusTopRow = Console.StatusBottomRow = 0;
}

// Ctrl-K and Ctrl-X among the caller's bytes abort the output at the next
// line and throw the rest of the input away; not while the More prompt is
// not allowed.
TEST_F(RemoteConsole, AbortKeysCancelTheOutput) {
    struct Case {
        const char* key;
        uint8_t allowed;
        uint8_t aborted;
    } cases[] = {{"\x0b", 1, 1}, {"\x18", 1, 1}, {"\x0b", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key[0]) * 10 + c.allowed);
        Console.OutputAborted = 0;
        Console.MorePromptAllowed = c.allowed;
        FlushInput();
        platform::ScriptFeed(std::string("ab") + c.key + "cd");
        ServicePort();
        PrintLine("one");
        EXPECT_EQ(Console.OutputAborted, c.aborted);
        EXPECT_EQ(ReceiveCount(), c.aborted ? 0u : 5u);
        PrintText("two");
        EXPECT_EQ(Sent(), c.aborted ? "one\r\n" : "one\r\ntwo");
    }
}

// Carrier loss ends the call (98, hang-up) at the next line check, and
// between two records of the copy (CheckCarrier).
TEST_F(RemoteConsole, CarrierLossEndsTheCall) {
    const struct {
        const char* name;
        void (*check)();
    } checks[] = {{"line", [] { PrintLine("x"); }}, {"between records", [] { CheckCarrier(); }}};
    for (const auto& check : checks) {
        SCOPED_TRACE(check.name);
        Door.ShuttingDown = 0;
        Console.CarrierLost = 0;
        if (!Port.Opened) {
            platform::UseScriptedLine(true);
            ASSERT_EQ(OpenPort(), 0);
        }
        CheckCarrier();  // carrier is there: nothing happens
        EXPECT_EQ(Console.CarrierLost, 0);
        platform::ScriptSetDcd(false);
        EXPECT_EQ(StatusOf(check.check), platform::kExitCallEnded);
        EXPECT_EQ(Console.CarrierLost, 1);
        EXPECT_EQ(Door.HangUpOnExit, 1);
        EXPECT_FALSE(platform::ScriptDtr());
    }
}

// F2: prompt 59 reaches the caller, then the line is hung up.
TEST_F(RemoteConsole, SysopF2EndsTheRemoteCall) {
    OpenPrompts({{59, "0The sysop has ended your call"}});
    platform::ScriptKey(1060);
    EXPECT_EQ(StatusOf([] { GetLocalKey(); }), platform::kExitCallEnded);
    EXPECT_NE(platform::ScriptTakeSent().find("The sysop has ended your call"), std::string::npos);
    EXPECT_FALSE(platform::ScriptDtr());
}

// The time limit runs out while text waits for a line that takes nothing:
// the waiting text is thrown away, the time-out prompt is sent, the call
// ends with 98 and the line is hung up.
TEST_F(RemoteConsole, TimeLimitDiscardsTheWaitingOutput) {
    OpenPrompts({{4, "0Time is up"}});
    platform::ScriptSetRoom(0);
    PrintText("never sent");
    roomAt = 5;  // the line takes bytes again during the discard's wait
    Console.TimeLimitCheckOn = 1;
    StartTimer(5, 0);
    EXPECT_EQ(StatusOf([] { CheckSession(); }), platform::kExitCallEnded);
    const std::string sent = platform::ScriptTakeSent();
    EXPECT_EQ(sent.find("never sent"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Time is up"), std::string::npos) << sent;
    EXPECT_FALSE(platform::ScriptDtr());
}

// The caller's key decoder: ANSI cursor keys (also with parameters), a lone
// ESC after its wait, ESC and a letter, NUL and a scan code (an E0h between
// them skipped), the cursor report, the handshake and its reply, and
// sequences that give no key.
TEST_F(RemoteConsole, KeyDecoder) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int> keys;
        uint32_t minTicks, maxTicks;  // how long the keys took, on the fake clock
        std::string reply;            // what the caller is sent
    } cases[] = {
        {"up", "\x1b[A", {5}, 0, 0, ""},
        {"down", "\x1b[B", {24}, 0, 0, ""},
        {"right", "\x1b[C", {4}, 0, 0, ""},
        {"left", "\x1b[D", {19}, 0, 0, ""},
        {"home", "\x1b[H", {23}, 0, 0, ""},
        {"end", "\x1b[K", {16}, 0, 0, ""},
        {"up with parameters", "\x1b[1;5A", {5}, 0, 0, ""},
        {"a plain key", "x", {'x'}, 0, 0, ""},
        {"lone ESC after its wait", "\x1b", {27}, 12, 14, ""},
        {"ESC and a letter", "\x1bq", {27, 'q'}, 0, 0, ""},
        {"NUL and a scan code", std::string("\0\x48", 2), {1072}, 0, 0, ""},
        {"NUL, E0h and a scan code", std::string("\0\xe0\x48", 3), {1072}, 0, 0, ""},
        {"NUL alone after its wait", std::string("\0", 1), {0}, 36, 38, ""},
        {"cursor report", "\x1b[24;80R", {0}, 0, 0, ""},
        {"an unknown final byte", "\x1b[5~", {0}, 0, 0, ""},
        {"handshake", "\x1b[\xff" "3\xff", {0}, 0, 0, "\x1b\x06"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Call.AnsiMode = 0;
        FlushInput();
        platform::ScriptFeed(c.bytes);
        ServicePort();
        const uint32_t before = platform::BiosTicks();
        for (int key : c.keys) EXPECT_EQ(GetRemoteKey(), key);
        const uint32_t took = platform::BiosTicks() - before;
        EXPECT_GE(took, c.minTicks);
        EXPECT_LE(took, c.maxTicks);
        EXPECT_EQ(ReceiveCount(), 0u);
        EXPECT_EQ(Console.PendingRemoteKey, 0);
        EXPECT_EQ(Call.AnsiMode, std::string(c.name) == "cursor report" ? 1 : 0);
        EXPECT_EQ(Sent(), c.reply);
        platform::FakeAdvanceTicks(40);  // nothing of one case runs into the next
    }
}

// A caller who sends ESC "[" and then a digit every half second: the
// sequence gets its time as a whole and yields no key; the digits that
// still come are keys of their own but leave the keyboard time-out as the
// ESC started it, and a key after a pause counts again.
TEST_F(RemoteConsole, SlowSequenceHasATimeLimitAsAWhole) {
    Console.InactivityTicks = 1000;
    timedInput = Drip("\x1b[", "1", 1, 9, 200);
    timedInput.push_back({250, "a"});
    WaitTicks(1);
    ASSERT_EQ(ReceiveCount(), 2u);
    EXPECT_EQ(GetRemoteKey(), 0);
    EXPECT_LE(platform::BiosTicks() - clockStart, 1u + 36u + 2u);
    const int32_t fromTheEsc = TimeLeft(kTimerInactivity) + static_cast<int32_t>(platform::BiosTicks());
    int digits = 0;
    while (platform::BiosTicks() - clockStart < 260) {
        const int key = GetRemoteKey();
        if (key == 'a') break;
        if (key == '1') {
            ++digits;
            EXPECT_EQ(TimeLeft(kTimerInactivity) + static_cast<int32_t>(platform::BiosTicks()), fromTheEsc)
                << "a dripped digit restarted the time-out at tick " << platform::BiosTicks() - clockStart;
        } else {
            ASSERT_EQ(key, 0);
        }
        Idle();
    }
    EXPECT_GE(digits, 15);
    EXPECT_LT(platform::BiosTicks() - clockStart, 260u) << "the key after the pause did not come";
    EXPECT_EQ(TimeLeft(kTimerInactivity), 1000);
}

// The digits of a dripped sequence are no sign of life: the keyboard
// time-out ends the call its time after the ESC, while the drip goes on.
TEST_F(RemoteConsole, DrippedSequenceIsNoActivity) {
    OpenPrompts({{55, "0Keyboard time-out"}});
    Console.InactivityTicks = 300;
    RestartInactivity();
    timedInput = Drip("\x1b[", "1", 1, 9, 1000);
    WatchFor("Keyboard time-out");
    EXPECT_EQ(StatusOf([] {
                  for (;;) GetKey();
              }),
              platform::kExitCallEnded);
    // The time-out counts from the ESC, read at tick 1.
    EXPECT_GE(answeredAt, 1 + 300);
    EXPECT_LE(answeredAt, 1 + 300 + 3);
}

// The sysop's F2 is answered at once in every input loop, whatever the
// caller sends: a slow sequence (ESC "[" and a digit every half second,
// F2 pressed while the sequence is read), or
// thousands of keys that are all there when the sysop presses F2 (the
// caller's keys then still wait when F2 is answered).
TEST_F(RemoteConsole, SysopKeysAreReadWhateverTheCallerSends) {
    const struct {
        const char* name;
        void (*loop)();
    } loops[] = {
        {"key wait", [] {
             for (;;) GetKey();
         }},
        {"line editor", [] {
             static const uint8_t anyText[] = {3, 0, ' ', '~'};
             char buffer[81] = {};
             LineEdit(buffer, 80, 0, 0, anyText);
         }},
        {"chat", [] { StartChat(); }},
        {"pause", [] {
             platform::ScriptFeed("\x13");
             PrintLine("paused");
         }},
    };
    const struct {
        const char* name;
        std::vector<TimedInput> input;
        int pressedAt;        // F2
        size_t leftUnread;  // at least, when F2 is answered
        bool utf8 = false;  // a UTF-8 caller
    } callers[] = {
        {"slow sequence", Drip("\x1b[", "1", 5, 9, 400), 20, 0},
        {"a flood of keys", {{5, std::string(3000, 'a')}}, 5, 3000 - 2},
        // The lead byte of a four-byte character, then its continuation
        // bytes slowly; F2 pressed while the character is read.
        {"slow UTF-8 character", Drip("\xf0", "\x9f", 5, 9, 400), 8, 0, true},
    };
    for (const auto& loop : loops) {
        for (const auto& caller : callers) {
            // Any key resumes a pause: only a caller who sends none holds it.
            if (std::string(loop.name) == "pause" && std::string(caller.name) != "slow sequence") continue;
            SCOPED_TRACE(std::string(loop.name) + ", " + caller.name);
            // The end of the call before closed the port and the prompts.
            Door.ShuttingDown = 0;
            Console.InChat = 0;
            if (!Port.Opened) {
                platform::UseScriptedLine(true);
                ASSERT_EQ(OpenPort(), 0);
            }
            OpenPrompts({{59, "0The sysop has ended your call"}, {333, "0Chat with the sysop"}});
            clockStart = platform::BiosTicks();
            timedInput = caller.input;
            sysopKeyAt = caller.pressedAt;
            sysopKey = 1060;  // F2
            SetCallerUtf8(caller.utf8);
            WatchFor("The sysop has ended your call");
            EXPECT_EQ(StatusOf(loop.loop), platform::kExitCallEnded);
            SetCallerUtf8(false);
            EXPECT_GE(answeredAt, caller.pressedAt);
            EXPECT_LE(answeredAt, caller.pressedAt + 2);
            EXPECT_GE(unreadAtAnswer, caller.leftUnread);
            sysopKeyAt = -1;
            platform::ClearScriptedKeys();
        }
    }
}

// --- lock waits with a caller on line ----------------------------------------

namespace {

// The record range the lock-wait tests lock is refused until `lockFreeAt`
// ticks after the test's start.
constexpr off_t kLockedOffset = 100;
uint32_t lockFreeAt = 0;
int RefuseLockUntilFree(int fd, int cmd, struct flock* lock) {
    if (cmd == F_OFD_SETLK && lock->l_start == kLockedOffset && lock->l_type != F_UNLCK &&
        platform::BiosTicks() - clockStart < lockFreeAt) {
        errno = EAGAIN;
        return -1;
    }
    return fcntl(fd, cmd, lock);
}

// The sysop's keys typed when the fake clock reaches a tick.
struct TimedKey {
    uint32_t at;
    int key;
};
std::vector<TimedKey> timedKeys;
void FeedAndTypeOnTick(uint32_t now) {
    FeedOnTick(now);
    for (const TimedKey& k : timedKeys)
        if (now - clockStart == k.at) platform::ScriptKey(k.key);
}

}  // namespace

class LockWaitWithCaller : public RemoteConsole {
protected:
    void SetUp() override {
        RemoteConsole::SetUp();
        Call.UserRecordNumber = 2;
        OpenLog();
        OpenPrompts({{333, "0Chat with the sysop"}, {356, "0A file is busy"}});
        WriteFile("USERS", std::string(400, 'u'));
        handle = CheckedOpen("T:\\USERS", 0x42);
        ASSERT_GE(handle, 0);
        timedKeys.clear();
        platform::SetFakeTickHook(&FeedAndTypeOnTick);
        platform::Sys.fcntl_lock = &RefuseLockUntilFree;
        clockStart = platform::BiosTicks();
    }
    void TearDown() override {
        platform::ResetSysCalls();
        RemoteConsole::TearDown();
    }
    int handle = -1;
};

// The eighth failure comes at about tick 28 and its report about tick 50;
// the window of 4 seconds (72 ticks) then ends at about tick 100. The
// caller holds the output from tick 60 to tick 250; the record is free from
// tick 150. The held time does not count: the lock is had after the pause.
TEST_F(LockWaitWithCaller, TimeTheCallerHoldsTheOutputDoesNotCount) {
    SystemConfig.FileRetrySeconds = 4;
    lockFreeAt = 150;
    timedInput = {{60, "\x13"}, {250, "\x11"}};
    EXPECT_EQ(CheckedLock(handle, kLockedOffset, 50), 0);
    EXPECT_GE(platform::BiosTicks() - clockStart, 250u);
    EXPECT_EQ(Files.LastFileError.code, 0);
}

// A window that runs out while the sysop chats (F10 at tick 60, ESC at 160,
// the window of 2 seconds ending about tick 64) gets one more attempt after
// the chat, which finds the record free; without the chat the same window
// gives up.
TEST_F(LockWaitWithCaller, WindowThatRanOutInAChatGetsOneMoreAttempt) {
    SystemConfig.FileRetrySeconds = 2;
    lockFreeAt = 150;
    StartTimer(kTimerTimeLimit, 100000);  // the chat watches the time limit again after it
    for (bool chat : {true, false}) {
        SCOPED_TRACE(chat ? "chat" : "no chat");
        clockStart = platform::BiosTicks();
        timedKeys.clear();
        if (chat) timedKeys = {{60, 1068}, {160, 27}};
        const int result = CheckedLock(handle, kLockedOffset, 50);
        EXPECT_EQ(result, chat ? 0 : -1);
        if (chat) {
            EXPECT_EQ(CheckedUnlock(handle, kLockedOffset, 50), 0);
        }
    }
}

// The record comes free after the sysop has chatted during the wait (F10 at
// tick 60, "hi", ESC at 160; free from tick 200). With the screen saved
// around the chat, both screens are drawn again as they were before it and
// the notice goes as after a plain wait: on the local screen and, at the
// caller's end, from as far up as on the local screen. With no room to save
// the screen, the chat's lines stay on both screens: the notice's place
// alone is blanked, and the caller's screen is not erased onwards.
TEST_F(LockWaitWithCaller, TheNoticeGoesAfterAChatAndWhatFollowedItStays) {
    SystemConfig.FileRetrySeconds = 30;
    lockFreeAt = 200;
    Call.AnsiMode = 1;
    Console.PageLength = 23;  // the screen is drawn again from up to 23 rows above the cursor
    StartTimer(kTimerTimeLimit, 100000);
    for (bool saved : {true, false}) {
        SCOPED_TRACE(saved ? "screen saved" : "no room to save the screen");
        ClearWholeScreen();
        SetCursor(0, 3);
        PrintLine("Above the notice");
        if (!saved) {
            for (int i = 0; i < kScreenStackSize; ++i) ASSERT_EQ(PushScreen(), 0);
        }
        clockStart = platform::BiosTicks();
        timedKeys = {{60, 1068}, {70, 'h'}, {71, 'i'}, {160, 27}};
        Sent();
        ASSERT_EQ(CheckedLock(handle, kLockedOffset, 50), 0);
        const std::string sent = Sent();
        const std::string screen = ScreenText(0, 22);
        EXPECT_NE(screen.find("Above the notice"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("A file is busy"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Lock violation"), std::string::npos) << screen;
        const size_t chat = sent.rfind("hi");
        ASSERT_NE(chat, std::string::npos) << ::testing::PrintToString(sent);
        const std::string after = sent.substr(chat);
        if (saved) {
            EXPECT_EQ(screen.find("hi"), std::string::npos) << screen;
            // Drawn again: the notice began on row 4, after "Above the
            // notice"; the notice, a blank row and the report took rows 4 to
            // 6, so the cursor stood on row 7, three rows down, at both ends.
            EXPECT_NE(after.find("\x1b[8;1H\x1b[3A\r\x1b[J"), std::string::npos) << ::testing::PrintToString(after);
            EXPECT_EQ(GetCursorRow(), 4);
        } else {
            EXPECT_NE(screen.find("Chat with the sysop"), std::string::npos) << screen;
            EXPECT_NE(screen.find("hi"), std::string::npos) << screen;
            EXPECT_EQ(after.find("\x1b[J"), std::string::npos) << ::testing::PrintToString(after);
            EXPECT_EQ(after.find("\x1b[2J"), std::string::npos) << ::testing::PrintToString(after);
            EXPECT_NE(after.find("\x1b[s"), std::string::npos) << ::testing::PrintToString(after);
            EXPECT_NE(after.find("\x1b[u"), std::string::npos) << ::testing::PrintToString(after);
            DropSavedScreens();
        }
        EXPECT_EQ(CheckedUnlock(handle, kLockedOffset, 50), 0);
    }
}

// --- the caller's character set ------------------------------------------------

class CallerCharset : public RemoteConsole {
protected:
    void TearDown() override {
        SetCallerUtf8(false);
        ::unsetenv("VLDCHARSET");
        RemoteConsole::TearDown();
    }
};

// The probe: a two-byte character between two cursor-position requests;
// the caller's reports, whole or in pieces, or none; the setting both ways.
TEST_F(CallerCharset, DetectionFromTheCursorReports) {
    const std::string probe = "\x1b[6n\xc3\xa9\x1b[6n";
    const std::string query = "\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b";
    struct Case {
        const char* name;
        uint8_t ansiKnown;
        const char* setting;  // VLDCHARSET, or none
        std::vector<TimedInput> input;
        bool utf8;
        std::string sent;
    } cases[] = {
        {"one column: UTF-8", 1, nullptr, {{2, "\x1b[5;10R"}, {3, "\x1b[5;11R"}}, true, probe + "\b \b"},
        {"two columns: bytes", 1, nullptr, {{2, "\x1b[5;10R\x1b[5;12R"}}, false, probe + "\b \b\b \b"},
        {"no report", 1, nullptr, {}, false, probe + "\b \b\b \b"},
        {"only the first report", 1, nullptr, {{2, "\x1b[5;10R"}}, false, probe + "\b \b\b \b"},
        {"split across reads", 1, nullptr, {{2, "\x1b[5;1"}, {4, "0R\x1b"}, {5, "["}, {7, "5;11"}, {9, "R"}}, true,
         probe + "\b \b"},
        {"a key among the reports", 1, nullptr, {{2, "x\x1b[5;10Ry\x1b[5;11R"}}, true, probe + "\b \b"},
        {"ANSI answered first", 0, nullptr, {{2, "\x1b[1;1R"}, {10, "\x1b[1;1R\x1b[1;2R"}}, true,
         query + probe + "\b \b"},
        {"ANSI never answered", 0, nullptr, {}, false, query},
        {"setting utf-8", 1, "UTF-8", {{2, "\x1b[5;10R\x1b[5;12R"}}, true, ""},
        {"setting cp437", 1, "cp437", {{2, "\x1b[5;10R\x1b[5;11R"}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCallerUtf8(false);
        if (c.setting != nullptr) {
            ::setenv("VLDCHARSET", c.setting, 1);
        } else {
            ::unsetenv("VLDCHARSET");
        }
        Call.GraphicsMode = c.ansiKnown;
        Call.AnsiMode = 0;
        FlushInput();
        clockStart = platform::BiosTicks();
        timedInput = c.input;
        DetectAnsi();
        EXPECT_EQ(CallerUsesUtf8(), c.utf8);
        EXPECT_EQ(Sent(), c.sent);
        timedInput.clear();
    }
}

// A UTF-8 caller gets every CP437 character as its UTF-8 form (the controls
// stay controls); what it types comes in as CP437 bytes, and a character
// without a CP437 form is dropped.
// A VLDCHARSET that is neither utf-8 nor cp437 is ignored (the terminal is
// asked as without one) and named once on the sysop's screen.
TEST_F(CallerCharset, AnUnknownSettingIsNamedOnceAndIgnored) {
    const std::string probe = "\x1b[6n\xc3\xa9\x1b[6n";
    for (const char* setting : {"latin1", "utf-16", "UTF8x"}) {
        SCOPED_TRACE(setting);
        ::setenv("VLDCHARSET", setting, 1);
        SetCallerUtf8(false);
        Call.GraphicsMode = 1;
        Call.AnsiMode = 0;
        FlushInput();
        clockStart = platform::BiosTicks();
        timedInput = {{2, "\x1b[5;10R"}, {3, "\x1b[5;11R"}};
        DetectAnsi();
        timedInput.clear();
        EXPECT_TRUE(CallerUsesUtf8());
        EXPECT_EQ(Sent(), probe + "\b \b");
        ClearWholeScreen();
        SetCursor(0, 0);
        TellIgnoredCharsetSetting();
        TellIgnoredCharsetSetting();
        EXPECT_EQ(ScreenText(0, 2), std::string("VLDCHARSET=") + setting + " is neither utf-8 nor cp437: ignored.");
    }
    // The two it takes, and an empty one, are not named.
    for (const char* setting : {"UTF-8", "cp437", ""}) {
        SCOPED_TRACE(setting);
        ::setenv("VLDCHARSET", setting, 1);
        Call.GraphicsMode = 1;
        Call.AnsiMode = 0;
        FlushInput();
        clockStart = platform::BiosTicks();
        DetectAnsi();
        Sent();
        ClearWholeScreen();
        SetCursor(0, 0);
        TellIgnoredCharsetSetting();
        EXPECT_EQ(ScreenText(0, 2), "");
    }
}

TEST_F(CallerCharset, Utf8CallerTextBothWays) {
    SetCallerUtf8(true);
    Call.GraphicsMode = 0;
    PrintText("\xc9\xcd\xbb CAF\x90 \x01\r\n\x1b[1m");
    EXPECT_EQ(Sent(), "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 CAF\xc3\x89 \xe2\x98\xba\r\n\x1b[1m");

    FlushInput();
    platform::ScriptFeed("\xc3\xa9" "\xe2\x82\xac" "a" "\xc3\x89");
    ServicePort();
    EXPECT_EQ(GetRemoteKey(), 0x82);  // é
    EXPECT_EQ(GetRemoteKey(), 0);     // € has no CP437 form
    EXPECT_EQ(GetRemoteKey(), 'a');
    EXPECT_EQ(GetRemoteKey(), 0x90);  // É

    // A CP437 caller gets and gives the bytes as they are.
    SetCallerUtf8(false);
    PrintText("\xc9\xcd\xbb");
    EXPECT_EQ(Sent(), "\xc9\xcd\xbb");
    platform::ScriptFeed("\xc3\xa9");
    ServicePort();
    EXPECT_EQ(GetRemoteKey(), 0xc3);
    EXPECT_EQ(GetRemoteKey(), 0xa9);
}
