// The console's remote paths over an open port on the scripted line: the
// ANSI query and its answer, colours by graphics mode, the caller's Ctrl-S,
// Ctrl-Q, Ctrl-K and Ctrl-X, carrier loss, the sysop's F2 and the time-out
// with its discarded output, each seen in what the line was sent.
#include "platform/serial_line.h"
#include "tests/unit/checked_fixture.h"

namespace {

// Bytes the caller sends when the fake clock reaches a tick.
struct TimedInput {
    uint32_t at;
    std::string bytes;
};
std::vector<TimedInput> timedInput;
int roomAt = -1;  // the tick at which the line takes bytes again, -1 none
uint32_t clockStart = 0;

void FeedOnTick(uint32_t now) {
    for (const TimedInput& in : timedInput)
        if (now - clockStart == in.at) platform::ScriptFeed(in.bytes);
    if (roomAt >= 0 && now - clockStart == static_cast<uint32_t>(roomAt)) platform::ScriptSetRoom(-1);
}

}  // namespace

class RemoteConsole : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        MorePromptAllowed = 1;
        HangUpOnExit = 0;
        ASSERT_EQ(OpenScriptedRemoteCall(), 0);
        timedInput.clear();
        roomAt = -1;
        clockStart = platform::BiosTicks();
        platform::SetFakeTickHook(&FeedOnTick);
    }

    void TearDown() override {
        platform::SetFakeTickHook(nullptr);
        ShuttingDown = 0;
        ClosePort(0);
        PortNumber = 0;
        AnsiMode = 0;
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
// out, and the terminal's cursor report sets AnsiMode.
TEST_F(RemoteConsole, AnsiQueryAndItsAnswer) {
    GraphicsMode = 1;
    AnsiMode = 0;
    DetectAnsi();
    EXPECT_EQ(AnsiMode, 1);
    EXPECT_EQ(Sent(), "");

    GraphicsMode = 0;
    AnsiMode = 0;
    DetectAnsi();
    EXPECT_EQ(Sent(), "\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b");
    EXPECT_EQ(GetRemoteKey(), 0);  // no answer yet
    EXPECT_EQ(AnsiMode, 0);
    platform::ScriptFeed("\x1b[24;80R");
    ServicePort();
    EXPECT_EQ(GetRemoteKey(), 0);
    EXPECT_EQ(AnsiMode, 1);
}

// Colour sequences go to a caller with graphics only; the text goes to both.
TEST_F(RemoteConsole, ColourOnlyWithGraphics) {
    for (uint8_t graphics : {1, 0}) {
        SCOPED_TRACE(static_cast<int>(graphics));
        GraphicsMode = graphics;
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
        OutputAborted = 0;
        AnsiMode = 0;
        clockStart = platform::BiosTicks();
        timedInput = {{10, "\x1b[3;4R"}, {40, c.resume}};
        platform::ScriptFeed("\x13");
        PrintLine("one");
        EXPECT_GE(platform::BiosTicks() - clockStart, 40u);  // waited for the key, not the report
        EXPECT_EQ(AnsiMode, 1);                              // the report was taken as one
        EXPECT_EQ(OutputAborted, c.aborted);
        PrintText("two");
        EXPECT_EQ(Sent(), c.aborted ? "one\r\n" : "one\r\ntwo");
    }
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
        OutputAborted = 0;
        MorePromptAllowed = c.allowed;
        FlushInput();
        platform::ScriptFeed(std::string("ab") + c.key + "cd");
        ServicePort();
        PrintLine("one");
        EXPECT_EQ(OutputAborted, c.aborted);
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
        ShuttingDown = 0;
        CarrierLost = 0;
        if (!PortOpened) {
            platform::UseScriptedLine(true);
            ASSERT_EQ(OpenPort(), 0);
        }
        CheckCarrier();  // carrier is there: nothing happens
        EXPECT_EQ(CarrierLost, 0);
        platform::ScriptSetDcd(false);
        EXPECT_EQ(StatusOf(check.check), kExitCallEnded);
        EXPECT_EQ(CarrierLost, 1);
        EXPECT_EQ(HangUpOnExit, 1);
        EXPECT_FALSE(platform::ScriptDtr());
    }
}

// F2: prompt 59 reaches the caller, then the line is hung up.
TEST_F(RemoteConsole, SysopF2EndsTheRemoteCall) {
    OpenPrompts({{59, "0The sysop has ended your call"}});
    platform::ScriptKey(1060);
    EXPECT_EQ(StatusOf([] { GetLocalKey(); }), kExitCallEnded);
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
    TimeLimitCheckOn = 1;
    StartTimer(5, 0);
    EXPECT_EQ(StatusOf([] { CheckSession(); }), kExitCallEnded);
    const std::string sent = platform::ScriptTakeSent();
    EXPECT_EQ(sent.find("never sent"), std::string::npos) << sent;
    EXPECT_NE(sent.find("Time is up"), std::string::npos) << sent;
    EXPECT_FALSE(platform::ScriptDtr());
}
