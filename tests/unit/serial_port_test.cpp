// The serial driver and the port on the scripted line and the fake clock:
// the rings, RTS/CTS flow control, the flow time-out, the counters and
// breaks, carrier loss, the control-key look-ahead, the drain, the discard,
// the hang-up and the speed table.
#include <gtest/gtest.h>

#include <csignal>

#include <cstdint>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "host/port_hooks.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/memory.h"
#include "platform/serial_line.h"
#include "serial/port.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_line.h"
#include "tests/unit/test_support.h"

namespace {

std::vector<std::string> notes;
int callsEnded = 0;

bool Remote() { return Call.SessionKind == kSessionRemote; }
bool Lost() { return Console.CarrierLost != 0; }
void Gone() {
    Console.CarrierLost = 1;
    ++callsEnded;
}
void Note(const char* text) { notes.emplace_back(text); }

// The console's timers and waits, a session that is read from the node
// values, and the end of the call and the caller log caught here.
void InstallTestHooks() {
    PortHooks h;
    h.remoteCaller = &Remote;
    h.carrierLost = &Lost;
    h.carrierGone = &Gone;
    h.startTimer = &StartTimer;
    h.timeLeft = &TimeLeft;
    h.waitTicks = &WaitTicks;
    h.idle = &Idle;
    h.logNote = &Note;
    SetPortHooks(h);
}

std::string Bytes(size_t n, size_t start = 0) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + (start + i) % 26);
    return s;
}

std::string ReadAll() {
    std::string s;
    for (int b; (b = ReceiveByte()) != -1;) s += static_cast<char>(b);
    return s;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseFakeClock(true);
        platform::UseScriptedLine(true);
        notes.clear();
        callsEnded = 0;
        SetRemoteCallOnCom1(19200);
        Port.Settings.HangupDelay = 2;
        InstallTestHooks();
    }
    void TearDown() override {
        platform::ScriptSetRoom(-1);
        platform::ScriptSetCts(true);
        platform::ScriptSetDcd(true);
        ClosePort(0);
        Call.SessionKind = 0;
        Port.Number = 0;
        Console.CarrierLost = 0;
        InstallPortHooks();
        platform::UseScriptedLine(false);
        platform::UseFakeClock(false);
    }
    void Open(uint8_t flowControl = 1) {
        Port.Settings.DisableCtsRts = flowControl ? 0 : 1;
        ASSERT_EQ(OpenPort(), 0);
        ASSERT_EQ(Port.Opened, 1);
        platform::ScriptTakeSent();
    }
    void Send(const std::string& text) { SerialSend(text.data(), static_cast<uint16_t>(text.size())); }
};

TEST_F(SerialPortTest, OpenSetsTheLineUpFromTheNodeAndConfiguration) {
    Open();
    EXPECT_EQ(platform::ScriptSpeed(), 19200);
    EXPECT_EQ(platform::ScriptDataBits(), 8);
    EXPECT_TRUE(platform::ScriptDtr());
    EXPECT_TRUE(platform::ScriptRts());
    EXPECT_EQ(Port.Uart.rtsStopLevel, 4063);
    EXPECT_EQ(Port.Uart.rtsResumeLevel, 3967);
    ClosePort(0);
    Port.Settings.DataBits = 7;
    Port.Settings.PortSpeed = 14400;  // not in the table: 1200 bit/s
    Open();
    EXPECT_EQ(platform::ScriptDataBits(), 7);
    EXPECT_EQ(platform::ScriptSpeed(), 1200);
}

// The format goes to the line through UartSetLineFormat, by the format
// index (data bits AND 1): 8N1 for an even count, 7E1 for an odd one.
TEST_F(SerialPortTest, LineFormatByTheFormatIndex) {
    const struct {
        uint16_t divisor;
        uint8_t dataBits;
        int32_t speed;
        int lineBits;
    } cases[] = {{12, 7, 9600, 7}, {6, 8, 19200, 8}, {1, 7, 115200, 7}, {96, 6, 1200, 8}, {3, 5, 38400, 7}};
    Open();
    EXPECT_EQ(platform::ScriptFormatCalls(), 1);   // the open sets it once
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.dataBits));
        const int calls = platform::ScriptFormatCalls();
        UartSetLineFormat(c.divisor, c.dataBits);
        EXPECT_EQ(platform::ScriptFormatCalls(), calls + 1);
        EXPECT_EQ(platform::ScriptSpeed(), c.speed);
        EXPECT_EQ(platform::ScriptDataBits(), c.lineBits);
    }
}

TEST_F(SerialPortTest, BaudDivisorTable) {
    const struct {
        int32_t rate;
        uint16_t divisor;
    } cases[] = {{300, 384},  {1200, 96},  {2400, 48},  {4800, 24},  {9600, 12},     {9609, 12}, {9610, 96},
                 {19200, 6},  {38400, 3},  {57600, 2},  {115200, 1}, {14400, 96},    {0, 96},    {-300, 96},
                 {28800, 96}, {230400, 96}, {115209, 1}};
    for (const auto& c : cases) EXPECT_EQ(BaudDivisor(c.rate), c.divisor) << c.rate;
}

TEST_F(SerialPortTest, PortsThatStayClosedOrCannotOpen) {
    // COM3 to COM8 without IRQ or base: closed, with the text that says
    // what to set (start-up shows it).
    ::unsetenv("VLDCOM1");
    Port.Number = 3;
    Port.Settings.ComIrq = 0;
    EXPECT_EQ(OpenPort(), 0);
    EXPECT_EQ(Port.Opened, 0);
    Port.Settings.ComIrq = 5;
    Port.Settings.ComBase = 0;
    EXPECT_EQ(OpenPort(), 0);
    EXPECT_EQ(Port.Opened, 0);
    EXPECT_STREQ(PortFailureText(),
                 "COM3 has no IRQ or no base address: set both in VELDARA.DAT (lines 158 and 159)");

    Port.Number = 1;
    platform::ScriptRefuseOpen(true);
    EXPECT_EQ(OpenPort(), -1);
    EXPECT_STREQ(PortFailureText(), "Invalid comm port: COM1=/dev/ttyS0 (the line refused to open)");
    EXPECT_EQ(Port.Opened, 0);
    EXPECT_EQ(Port.Buffers, nullptr);
    platform::ScriptRefuseOpen(false);

    platform::FailNextAllocations(1);
    EXPECT_EQ(OpenPort(), -1);
    platform::FailNextAllocations(0);
    EXPECT_EQ(std::string(PortFailureText()).rfind("insufficient memory for comm buffers: 6144 : ", 0), 0u)
        << PortFailureText();
    EXPECT_EQ(Port.Opened, 0);
}

TEST_F(SerialPortTest, RingsWrap) {
    Open();
    // Receive: most of the ring, then across its end.
    platform::ScriptFeed(Bytes(4000));
    ServicePort();
    EXPECT_EQ(ReceiveCount(), 4000);
    EXPECT_EQ(ReadAll(), Bytes(4000));
    platform::ScriptFeed(Bytes(300, 7));
    ServicePort();
    EXPECT_EQ(Port.Uart.receiveHead, (4000 + 300) % 4096);
    EXPECT_EQ(ReadAll(), Bytes(300, 7));

    // Transmit: held in the ring while the line takes nothing, then across
    // its end.
    platform::ScriptSetRoom(0);
    Send(Bytes(1500));
    EXPECT_EQ(TransmitCount(), 1500);
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), Bytes(1500));
    platform::ScriptSetRoom(0);
    Send(Bytes(1000, 3));
    EXPECT_EQ(Port.Uart.transmitHead, (1500 + 1000) % 2048);
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), Bytes(1000, 3));
    EXPECT_EQ(TransmitCount(), 0);
}

TEST_F(SerialPortTest, FullReceiveRingLeavesTheRestInTheLine) {
    Open(0);
    platform::ScriptFeed(Bytes(5000));
    ServicePort();
    EXPECT_EQ(ReceiveCount(), 4096);
    EXPECT_EQ(platform::ScriptPendingInput(), 5000u - 4096u);
    EXPECT_TRUE(platform::ScriptRts());  // without flow control RTS is never touched
    std::string got = ReadAll();
    ServicePort();
    got += ReadAll();
    EXPECT_EQ(got, Bytes(5000));
}

TEST_F(SerialPortTest, RtsLevels) {
    Open();
    platform::ScriptFeed(Bytes(4062));
    ServicePort();
    EXPECT_TRUE(platform::ScriptRts());
    platform::ScriptFeed("x");
    ServicePort();
    EXPECT_FALSE(platform::ScriptRts());  // 4063 unread
    EXPECT_EQ(Port.Uart.rtsHeld, 1);
    for (int i = 0; i < 95; ++i) ReceiveByte();
    EXPECT_EQ(ReceiveCount(), 3968);
    EXPECT_FALSE(platform::ScriptRts());
    ReceiveByte();
    EXPECT_TRUE(platform::ScriptRts());  // 3967 unread
    EXPECT_EQ(Port.Uart.rtsHeld, 0);
}

TEST_F(SerialPortTest, CtsStopsTransmissionUntilAKickFindsItOn) {
    Open();
    platform::ScriptSetCts(false);
    Send("hello");
    EXPECT_EQ(platform::ScriptTakeSent(), "");
    platform::ScriptSetCts(true);
    ServicePort();  // the service step alone does not restart it
    EXPECT_EQ(platform::ScriptTakeSent(), "");
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "hello");

    // Without flow control CTS is not looked at.
    ClosePort(0);
    Open(0);
    platform::ScriptSetCts(false);
    Send("on");
    EXPECT_EQ(platform::ScriptTakeSent(), "on");
}

TEST_F(SerialPortTest, FlowTimeoutAfterAMinuteDiscardsAndLogs) {
    Open();
    platform::ScriptSetCts(false);
    Send(Bytes(2044));  // 2044 + 4 leaves no room
    uint32_t before = platform::BiosTicks();
    Send("next");  // no room: waits a minute
    uint32_t waited = platform::BiosTicks() - before;
    EXPECT_GE(waited, 1092u);
    EXPECT_LT(waited, 1092u + 40u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "FLOW TIMEOUT");
    EXPECT_EQ(TransmitCount(), 4);
    platform::ScriptSetCts(true);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "next");  // nothing of the discarded text
}

TEST_F(SerialPortTest, RoomThatComesBackEndsTheWait) {
    Open();
    platform::ScriptSetRoom(0);
    Send(Bytes(2000));
    static int ticks;
    ticks = 0;
    platform::SetFakeTickHook([](uint32_t) {
        if (++ticks == 30) platform::ScriptSetRoom(-1);
    });
    Send(Bytes(100, 5));
    platform::SetFakeTickHook(nullptr);
    EXPECT_TRUE(notes.empty());
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), Bytes(2000) + Bytes(100, 5));
}

TEST_F(SerialPortTest, CountersAndBreak) {
    Open();
    platform::ScriptErrors(2, 1, 3);
    ServicePort();
    platform::ScriptErrors(1, 0, 0);
    ServicePort();
    EXPECT_EQ(Port.Uart.OverrunCount, 3);
    EXPECT_EQ(Port.Uart.ParityErrorCount, 1);
    EXPECT_EQ(Port.Uart.FramingErrorCount, 3);

    platform::ScriptSetRoom(0);
    Send("queued");
    platform::ScriptFeed("typed");
    ServicePort();
    ASSERT_EQ(ReceiveCount(), 5);
    platform::ScriptBreak();
    ServicePort();
    EXPECT_EQ(TransmitCount(), 0);
    EXPECT_EQ(ReceiveCount(), 1);
    EXPECT_EQ(ReceiveByte(), 0x0B);
    EXPECT_EQ(ReceiveByte(), -1);
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "");
}

TEST_F(SerialPortTest, CarrierMustStayOffToCountAsLost) {
    Open();
    platform::ScriptFeed("abc");
    ServicePort();
    platform::ScriptSetRoom(0);
    Send("xyz");
    platform::ScriptSetDcd(false);
    uint32_t before = platform::BiosTicks();
    EXPECT_EQ(CarrierPresent(), 0);
    EXPECT_GE(platform::BiosTicks() - before, 27u);  // 15 looks of a tenth of a second
    EXPECT_EQ(ReceiveCount(), 0);
    EXPECT_EQ(TransmitCount(), 0);

    // Back within the looks: still there.
    platform::ScriptSetDcd(false);
    static int looks;
    looks = 0;
    platform::SetFakeTickHook([](uint32_t) {
        if (++looks == 10) platform::ScriptSetDcd(true);
    });
    EXPECT_EQ(CarrierPresent(), 1);
    platform::SetFakeTickHook(nullptr);
}

TEST_F(SerialPortTest, CarrierLostWhileWaitingForRoomEndsTheCall) {
    Open();
    platform::ScriptSetRoom(0);
    Send(Bytes(2000));
    platform::ScriptSetDcd(false);
    Send(Bytes(100));
    EXPECT_EQ(callsEnded, 1);
    EXPECT_EQ(Console.CarrierLost, 1);
    // A lost caller is not waited for again.
    Send(Bytes(2000));
    Send(Bytes(100));
    EXPECT_EQ(callsEnded, 1);
}

TEST_F(SerialPortTest, PeekControlKeyLooksWithoutTaking) {
    Open();
    const struct {
        std::string input;
        int key;
    } cases[] = {{"abc\x13", 0x13}, {"abc", 0}, {"x\x18y\x13", 0x18}, {"\x0b", 0x0B}, {"\x11\x1b[6n", 0}};
    for (const auto& c : cases) {
        FlushInput();
        platform::ScriptFeed(c.input);
        ServicePort();
        EXPECT_EQ(PeekControlKey(), c.key) << c.input;
        EXPECT_EQ(ReceiveByte(), static_cast<uint8_t>(c.input[0])) << c.input;
    }
    // Across the end of the ring.
    FlushInput();
    platform::ScriptFeed(Bytes(4090));
    ServicePort();
    for (int i = 0; i < 4090; ++i) ReceiveByte();
    platform::ScriptFeed("0123456789\x18");
    ServicePort();
    EXPECT_EQ(PeekControlKey(), 0x18);
    EXPECT_EQ(ReadAll(), "0123456789\x18");
}

TEST_F(SerialPortTest, PauseAndResumeSendTheSameBytes) {
    Open();
    platform::ScriptSetRoom(0);
    Send(Bytes(500));
    PauseTransmit();
    EXPECT_EQ(TransmitCount(), 0);
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "");
    ResumeTransmit();
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), Bytes(500));
    ResumeTransmit();  // without a pause: nothing is sent again
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "");

    // Output flushed during a pause is gone, the hidden part too.
    platform::ScriptSetRoom(0);
    Send(Bytes(300));
    PauseTransmit();
    FlushOutput();
    platform::ScriptSetRoom(-1);
    ResumeTransmit();
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "");
}

// Text queued during a pause (a reply to the caller's terminal, the end of
// the call's prompt) and a second pause lose no byte: once resumed, every
// byte has gone out once and in order. The room a send waits for counts
// what the pause holds back.
TEST_F(SerialPortTest, TextQueuedDuringAPauseAndASecondPauseLoseNothing) {
    Open();
    platform::ScriptSetRoom(0);
    Send(Bytes(500));
    PauseTransmit();
    EXPECT_EQ(QueuedCount(), 500);
    Send(Bytes(100, 500));
    PauseTransmit();
    EXPECT_EQ(TransmitCount(), 0);
    EXPECT_EQ(QueuedCount(), 600);
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    std::string sent = platform::ScriptTakeSent();
    ResumeTransmit();
    KickTransmitter();
    sent += platform::ScriptTakeSent();
    EXPECT_EQ(sent, Bytes(600));
}

TEST_F(SerialPortTest, DiscardOutputWaitsForWhatTheModemHolds) {
    const struct {
        int32_t pending, portSpeed, carrierSpeed, ticks;
    } cases[] = {
        {2000, 19200, 2400, 233},  // 3076 bytes at 240 a second
        {1000, 19200, 2400, 155},  // 2048
        {100, 19200, 2400, 77},    // 1024
        {0, 19200, 2400, 9},       // 128
        {2000, 2400, 2400, 9},     // a modem that holds nothing: 128
        {2000, 19200, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pending);
        Port.Settings.PortSpeed = c.portSpeed;
        Port.Settings.CarrierSpeed = c.carrierSpeed;
        Open();
        platform::ScriptSetRoom(0);
        if (c.pending > 0) Send(Bytes(static_cast<size_t>(c.pending)));
        uint32_t before = platform::BiosTicks();
        DiscardOutput();
        uint32_t waited = platform::BiosTicks() - before;
        EXPECT_GE(waited, static_cast<uint32_t>(c.ticks));
        EXPECT_LE(waited, static_cast<uint32_t>(c.ticks) + 2);
        EXPECT_EQ(TransmitCount(), 0);
        platform::ScriptSetRoom(-1);
        KickTransmitter();
        EXPECT_EQ(platform::ScriptTakeSent(), "");
        ClosePort(0);
    }
}

TEST_F(SerialPortTest, CloseDrainsAndHangsUpOnlyWhenAsked) {
    Open();
    Send("bye");
    ClosePort(0);
    EXPECT_EQ(platform::ScriptTakeSent(), "bye");
    EXPECT_TRUE(platform::ScriptDtr());  // the modem keeps the call
    EXPECT_EQ(Port.Opened, 0);
    EXPECT_EQ(Port.Buffers, nullptr);

    Open();
    static uint32_t dtrDroppedAt;
    dtrDroppedAt = 0;
    platform::SetFakeTickHook([](uint32_t now) {
        if (dtrDroppedAt == 0 && !platform::ScriptDtr()) {
            dtrDroppedAt = now;
            platform::ScriptSetDcd(false);  // the modem hangs up
        }
    });
    uint32_t before = platform::BiosTicks();
    ClosePort(1);
    platform::SetFakeTickHook(nullptr);
    EXPECT_FALSE(platform::ScriptDtr());
    // The drain and hang-up waits: 9 ticks with carrier, then HangupDelay x 27.
    EXPECT_GE(dtrDroppedAt - before, 9u + 2u * 27u);
    EXPECT_EQ(Port.Opened, 0);

    // Without carrier DTR is dropped at once.
    platform::ScriptSetDcd(false);
    Open();
    before = platform::BiosTicks();
    ClosePort(1);
    EXPECT_FALSE(platform::ScriptDtr());
    EXPECT_LT(platform::BiosTicks() - before, 9u);
}

TEST_F(SerialPortTest, EveryWaitMovesTheCallersBytesAndTheQueuedOutput) {
    Open();
    const struct {
        const char* what;
        void (*wait)();
    } waits[] = {
        {"Idle", [] { Idle(); }},
        {"Delay", [] { Delay(1); }},
        {"WaitTicks", [] { WaitTicks(2); }},
        {"KickTransmitter", [] { KickTransmitter(); }},
    };
    for (const auto& w : waits) {
        SCOPED_TRACE(w.what);
        FlushInput();
        platform::ScriptSetRoom(0);
        Send("out");
        platform::ScriptSetRoom(-1);
        platform::ScriptFeed("in");
        w.wait();
        EXPECT_EQ(ReceiveCount(), 2);
        EXPECT_EQ(platform::ScriptTakeSent(), "out");
    }
}

// Once a stop is asked for (here while a record is being written, so that
// it cannot be honoured yet), nothing waits for a caller who takes nothing:
// a send without room drops what is queued instead of waiting the minute;
// the drain, the discard's wait and the close (with and without the
// hang-up) end at once, and the close drops what the line did not take.
TEST_F(SerialPortTest, StopRequestWaitsForNoReader) {
    const struct {
        const char* what;
        void (*act)();
        std::string sent;  // what reaches the line once it takes bytes again
        bool dtr;          // DTR after it
    } cases[] = {
        {"send without room", [] { SerialSend("next", 4); }, "next", true},
        {"drain", [] { WaitOutputDrained(546); }, Bytes(2044), true},  // not dropped, only not waited for
        {"discard", [] { DiscardOutput(); }, "", true},
        {"close", [] { ClosePort(0); }, "", true},
        {"close with hang-up", [] { ClosePort(1); }, "", false},
    };
    platform::InstallSignalHandlers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::ClearStopSignal();
        Open();
        platform::ScriptSetRoom(0);
        Send(Bytes(2044));  // 2044 + 4 leaves no room
        StopDeferral record;
        std::raise(SIGTERM);
        const uint32_t before = platform::BiosTicks();
        c.act();
        EXPECT_LE(platform::BiosTicks() - before, 1u);
        EXPECT_TRUE(notes.empty());
        platform::ScriptSetRoom(-1);
        KickTransmitter();
        EXPECT_EQ(platform::ScriptTakeSent(), c.sent);
        EXPECT_EQ(platform::ScriptDtr(), c.dtr);
        ClosePort(0);
    }
    platform::ClearStopSignal();
    std::signal(SIGTERM, SIG_DFL);
}

// A stop asked for while a send waits for room ends the wait at the next
// tick, not after the minute.
TEST_F(SerialPortTest, StopRequestEndsAWaitForRoom) {
    Open();
    platform::ScriptSetRoom(0);
    Send(Bytes(2044));
    platform::InstallSignalHandlers();
    static uint32_t stopAt;
    stopAt = platform::BiosTicks() + 30;
    platform::SetFakeTickHook([](uint32_t now) {
        if (now == stopAt) std::raise(SIGTERM);
    });
    {
        StopDeferral record;
        Send("next");
    }
    platform::SetFakeTickHook(nullptr);
    EXPECT_LE(platform::BiosTicks(), stopAt + 1);
    EXPECT_TRUE(notes.empty());
    platform::ScriptSetRoom(-1);
    KickTransmitter();
    EXPECT_EQ(platform::ScriptTakeSent(), "next");
    platform::ClearStopSignal();
    std::signal(SIGTERM, SIG_DFL);
}

TEST_F(SerialPortTest, UartKindTexts) {
    const struct {
        int kind;
        const char* text;
    } cases[] = {{platform::kUart16550A, "16550A FIFO"},
                 {platform::kUart16550, "16550 FIFO"},
                 {platform::kUartOld8250, "8250 (old)"},
                 {platform::kUart8250A, "8250A/16450"}};
    for (const auto& c : cases) {
        platform::ScriptSetUartKind(c.kind);
        Open();
        EXPECT_STREQ(UartKindText(), c.text);
        ClosePort(0);
    }
}

}  // namespace
