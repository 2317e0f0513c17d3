// The serial line on real lines in the process: the telnet decoder and
// encoder, a pseudo-terminal pair (raw mode set and put back, carrier lost
// when the other end closes) and a socket pair handed down as fd:N (0xFF
// doubled, shut down on a hang-up, left open after a normal end), and the
// port values that name nothing usable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "host/door.h"
#include "host/node.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/telnet.h"
#include "serial/port.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/test_support.h"

namespace {

using namespace std::string_literals;

std::string Decode(platform::TelnetDecoder& d, const std::string& in, uint32_t* breaks) {
    std::string out(in.size(), '\0');
    size_t n = platform::TelnetDecode(d, reinterpret_cast<const uint8_t*>(in.data()), in.size(),
                                      reinterpret_cast<uint8_t*>(out.data()), breaks);
    out.resize(n);
    return out;
}

TEST(Telnet, CommandsAreTakenOutWhereverTheReadsSplitThem) {
    const struct {
        const char* what;
        std::string in;
        std::string data;
        uint32_t breaks;
    } cases[] = {
        {"plain", "abc\r\n", "abc\r\n", 0},
        {"negotiation", "a\xff\xfb\x01" "b\xff\xfd\x03" "c\xff\xfc\x22\xff\xfe\x18", "abc", 0},
        {"doubled 0xFF", "x\xff\xffy", "x\xffy", 0},
        {"two-byte commands", "\xff\xf1" "a\xff\xf9" "b", "ab", 0},
        {"subnegotiation", "a\xff\xfa\x18\x00VT100\xff\xf0" "b"s, "ab", 0},
        {"commands inside a subnegotiation",
         "a\xff\xfa\x1f\x00\x50\xff\xff\x18\xff\xfb\x01\xff\xf0" "b"s, "ab", 0},
        {"break", "a\xff\xf3" "b\xff\xf3", "ab", 2},
        {"CR NUL is a bare CR", std::string("a\r\0b\0", 5), std::string("a\rb\0", 4), 0},
        {"0xFF data then command", "\xff\xff\xff\xfb\x01", "\xff", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, and split into two reads at every byte.
        for (size_t cut = 0; cut <= c.in.size(); ++cut) {
            platform::TelnetDecoder d;
            uint32_t breaks = 0;
            std::string got = Decode(d, c.in.substr(0, cut), &breaks);
            got += Decode(d, c.in.substr(cut), &breaks);
            EXPECT_EQ(got, c.data) << "cut at " << cut;
            EXPECT_EQ(breaks, c.breaks) << "cut at " << cut;
        }
        // One byte a read.
        platform::TelnetDecoder d;
        uint32_t breaks = 0;
        std::string got;
        for (char ch : c.in) got += Decode(d, std::string(1, ch), &breaks);
        EXPECT_EQ(got, c.data);
    }
}

TEST(Telnet, EncodeDoublesIacAndTakesOnlyWhatFitsWhole) {
    const uint8_t in[] = {'a', 0xFF, 'b', 0xFF};
    uint8_t out[8];
    size_t written = 0;
    EXPECT_EQ(platform::TelnetEncode(in, 4, out, sizeof out, &written), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), "a\xff\xff" "b\xff\xff");
    EXPECT_EQ(platform::TelnetEncode(in, 4, out, 2, &written), 1u);  // the doubled byte does not fit
    EXPECT_EQ(written, 1u);
}

// The port opened on a real line named by VLDCOM1, on the fake clock.
class RealLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseFakeClock(true);
        SetRemoteCallOnCom1(38400);
    }
    void TearDown() override {
        ClosePort(0);
        ::unsetenv("VLDCOM1");
        Call.SessionKind = 0;
        Port.Number = 0;
        Console.CarrierLost = 0;
        platform::UseFakeClock(false);
        for (int fd : fds_) close(fd);
    }
    int OpenOn(const std::string& value) {
        ::setenv("VLDCOM1", value.c_str(), 1);
        return OpenPort();
    }
    static void Put(int fd, const std::string& bytes) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the other end can read now.
    static std::string Take(int fd) {
        std::string got;
        char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
    std::string ReceiveAll() {
        for (int i = 0; i < 20 && ReceiveCount() == 0; ++i) {
            pollfd p{platform::LinePollDescriptor(&p.events), POLLIN, 0};
            poll(&p, 1, 20);
            ServicePort();
        }
        std::string got;
        for (int b; (b = ReceiveByte()) != -1;) got += static_cast<char>(b);
        return got;
    }
    void Send(const std::string& text) { SerialSend(text.data(), static_cast<uint16_t>(text.size())); }
    std::vector<int> fds_;
};

TEST_F(RealLineTest, PseudoTerminalIsRawAndGetsItsModesBack) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds_ = {master, slave};
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);  // a fresh pty is cooked

    Port.Settings.DataBits = 7;  // a 7E1 caller on a line that keeps 8 bits
    ASSERT_EQ(OpenOn(ttyname(slave)), 0);
    EXPECT_EQ(platform::LineKind(), platform::kLineTerminal);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // The 7-bit format is a serial device's: the pseudo-terminal keeps its modes.
    UartSetLineFormat(12, 7);
    termios still{};
    ASSERT_EQ(tcgetattr(slave, &still), 0);
    EXPECT_EQ(still.c_cflag, raw.c_cflag);
    EXPECT_EQ(still.c_iflag, raw.c_iflag);

    // Bytes pass unchanged both ways: no echo, no signals, no translation.
    Put(master, std::string("a\r\n\x03\x11\x13\x1a\xff", 8));
    EXPECT_EQ(ReceiveAll(), std::string("a\r\n\x03\x11\x13\x1a\xff", 8));
    Send("line\n\xff");
    EXPECT_EQ(Take(master), "line\n\xff");
    EXPECT_EQ(CarrierPresent(), 1);

    ClosePort(0);
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(RealLineTest, PseudoTerminalLosesCarrierWhenTheOtherEndCloses) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fds_ = {slave};
    ASSERT_EQ(OpenOn(ttyname(slave)), 0);
    EXPECT_EQ(CarrierPresent(), 1);
    close(master);
    EXPECT_EQ(CarrierPresent(), 0);
    short events = 0;
    EXPECT_EQ(platform::LinePollDescriptor(&events), -1);  // Idle no longer polls a dead line
}

// The door's first bytes on a socket: WILL ECHO, WILL SUPPRESS-GO-AHEAD.
const std::string kOffer = "\xff\xfb\x01\xff\xfb\x03";

// The offer comes at the open, before anything the door sends. Whatever the
// client answers (it agrees, it refuses, it says nothing), the door does
// not answer back or offer again, and the data goes on as it came.
TEST_F(RealLineTest, SocketOffersTheCharacterModeOnceAndTakesAnyAnswer) {
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {{"agrees", "\xff\xfd\x01\xff\xfd\x03"},
                 {"refuses", "\xff\xfe\x01\xff\xfe\x03"},
                 {"says nothing", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
        EXPECT_EQ(Take(pair[1]), kOffer);
        Put(pair[1], c.answer + "x");
        EXPECT_EQ(ReceiveAll(), "x");
        Send("probe");
        EXPECT_EQ(Take(pair[1]), "probe");
        ClosePort(0);
        close(pair[0]);
        close(pair[1]);
    }
}

TEST_F(RealLineTest, SocketSpeaksTelnetAndIsShutDownOnAHangUp) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_ = {pair[0], pair[1]};
    ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
    EXPECT_EQ(platform::LineKind(), platform::kLineSocket);

    Put(pair[1], "k\xff\xfd\x01" "e\xff\xfa\x18");
    Put(pair[1], "\x01\xff\xf0y\xff\xff");
    EXPECT_EQ(ReceiveAll(), "key\xff");
    Send("\xff" "a\xff");
    EXPECT_EQ(Take(pair[1]), kOffer + "\xff\xff" "a\xff\xff");

    Put(pair[1], "\xff\xf3");  // a telnet BREAK is the caller's abort
    EXPECT_EQ(ReceiveAll(), "\x0b");

    ClosePort(1);
    char b;
    EXPECT_EQ(read(pair[1], &b, 1), 0);  // the call is over for the caller
    EXPECT_NE(fcntl(pair[0], F_GETFD), -1);  // the board still holds its descriptor
}

// A caller who sends nothing but telnet commands, more than the door reads
// at a time: one read of the line takes at most its buffer's worth of the
// stream and returns, so that the door gets back to its stop request and
// its timers; the rest waits in the socket for the next turn.
TEST_F(RealLineTest, FloodOfTelnetCommandsIsTakenABufferAtATime) {
    const struct {
        const char* what;
        std::string start, repeated;
    } floods[] = {
        {"IAC DO pairs", "", "\xff\xfd\x01"s},
        {"an unterminated subnegotiation", "\xff\xfa\x18"s, "junk"},
    };
    for (const auto& f : floods) {
        SCOPED_TRACE(f.what);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        fds_ = {pair[0], pair[1]};
        ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
        ASSERT_EQ(fcntl(pair[1], F_SETFL, O_NONBLOCK), 0);
        Put(pair[1], f.start);
        std::string block;
        while (block.size() < 3000) block += f.repeated;
        size_t sent = 0;
        for (ssize_t n; (n = write(pair[1], block.data(), block.size())) > 0;) sent += static_cast<size_t>(n);
        ASSERT_GT(sent, 4u * 4096);

        uint8_t buffer[4096];
        EXPECT_EQ(platform::LineRead(buffer, sizeof buffer), 0);
        int left = 0;
        ASSERT_EQ(ioctl(pair[0], FIONREAD, &left), 0);
        EXPECT_GE(static_cast<size_t>(left) + sizeof buffer, sent + f.start.size());
        ClosePort(0);
        for (int fd : fds_) close(fd);
        fds_.clear();
    }
}

TEST_F(RealLineTest, SocketStaysOpenAfterANormalEnd) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_ = {pair[0], pair[1]};
    int flags = fcntl(pair[0], F_GETFL);
    ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
    Send("done");
    ClosePort(0);
    EXPECT_EQ(Take(pair[1]), kOffer + "done");
    EXPECT_EQ(fcntl(pair[0], F_GETFL), flags);  // blocking as the board left it
    pollfd p{pair[1], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);  // no end of file: the connection is open
    Put(pair[1], "more");
    char buffer[8];
    EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 4);
}

TEST_F(RealLineTest, CallerWhoClosesTheSocketIsCarrierLoss) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_ = {pair[0]};
    ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
    EXPECT_EQ(CarrierPresent(), 1);
    close(pair[1]);
    // Writing to the closed socket does not kill the program: the lost
    // carrier ends the call, with the hang-up.
    CatchProgramEnd catcher;
    try {
        Send("to nobody");
        FAIL() << "the call went on";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitCallEnded);
    }
    EXPECT_EQ(Console.CarrierLost, 1);
    EXPECT_EQ(Door.HangUpOnExit, 1);
    EXPECT_EQ(Port.Opened, 0);
    Door.ShuttingDown = 0;
    Door.HangUpOnExit = 0;
}

TEST_F(RealLineTest, IdlePollsForTheCallersBytesOnlyWhileTheRingHasRoom) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fds_ = {pair[0], pair[1]};
    ASSERT_EQ(OpenOn("fd:" + std::to_string(pair[0])), 0);
    short events = 0;
    ASSERT_EQ(platform::LinePollDescriptor(&events), pair[0]);
    EXPECT_TRUE(events & POLLIN);
    Put(pair[1], std::string(5000, 'k'));
    for (int i = 0; i < 20 && ReceiveCount() < 4096; ++i) ServicePort();
    ASSERT_EQ(ReceiveCount(), 4096);
    // The ring is full and nothing is to be sent: the line, though readable,
    // must not wake Idle.
    EXPECT_EQ(platform::LinePollDescriptor(&events), -1);
    ReceiveByte();
    ASSERT_EQ(platform::LinePollDescriptor(&events), pair[0]);
    EXPECT_TRUE(events & POLLIN);
}

TEST_F(RealLineTest, UnusableValuesAreInvalid) {
    char plain[] = "/tmp/tfserialXXXXXX";
    int file = mkstemp(plain);
    ASSERT_GE(file, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int lonely = socket(AF_UNIX, SOCK_STREAM, 0);  // not connected
    fds_ = {file, pipeEnds[0], pipeEnds[1], lonely};
    const std::string values[] = {"/nonexistent/tty", plain, "fd:999", "fd:", "fd:x1", "fd:-1",
                                  "fd:" + std::to_string(file), "fd:" + std::to_string(pipeEnds[0]),
                                  "fd:" + std::to_string(lonely), ""};
    for (const std::string& value : values) {
        EXPECT_EQ(OpenOn(value), -1) << value;
        EXPECT_EQ(std::string(PortFailureText()).rfind("Invalid comm port: ", 0), 0u) << PortFailureText();
        EXPECT_EQ(Port.Opened, 0) << value;
    }
    unlink(plain);
}

TEST(SerialLineName, ComPortsAndTheEnvironment) {
    ::unsetenv("VLDCOM2");
    EXPECT_STREQ(platform::SerialLineName(2), "/dev/ttyS1");
    ::setenv("VLDCOM2", "fd:3", 1);
    EXPECT_STREQ(platform::SerialLineName(2), "fd:3");
    ::unsetenv("VLDCOM2");
    EXPECT_STREQ(platform::SerialLineName(8), "/dev/ttyS7");
}

}  // namespace
