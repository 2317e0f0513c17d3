// The serial line on Linux: a serial device (termios, modem-control ioctls,
// the driver's counters and port type), a pseudo-terminal (carrier is the
// other end being open), or a connected socket handed down as a descriptor
// (carrier is the connection, telnet commands taken out, 0xFF doubled).
// The calls go through a table that a test double can take over.
#include "platform/serial_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/serial_line_sys.h"
#include "platform/telnet.h"

namespace platform {

namespace {

constexpr size_t kSocketPending = 4096;
// How long the close waits for a socket to take what it still holds.
constexpr int kCloseFlushMs = 2000;

struct Line {
    int kind = kLineClosed;
    int fd = -1;
    bool owned = false;   // opened here, closed here
    bool hungUp = false;  // the other end went away (sticky)
    bool haveModes = false;
    termios savedModes{};
    int savedFlags = -1;
    bool outputWaiting = false;
    bool inputWanted = true;
    bool lastCts = true;
    TelnetDecoder telnet;
    uint8_t pending[kSocketPending] = {};  // encoded bytes a socket has not taken yet
    size_t pendingStart = 0, pendingEnd = 0;
    serial_icounter_struct baseCounts{};
    bool haveCounts = false;
    uint32_t telnetBreaks = 0;
    std::string name;  // the value it was opened by
};
Line line;

// A pseudo-terminal closed without a hang-up after KeepLineForReopen (the
// sysop's shell) stays open here, in its raw modes, until the line is opened
// again: the caller's end would see a
// hang-up once no descriptor of its terminal is open, and the bytes the
// caller types meanwhile wait in it. At the end of the process its own
// modes are put back.
struct ParkedTerminal {
    int fd = -1;
    std::string name;
    termios savedModes{};
    bool haveModes = false;
    int savedFlags = -1;
    bool exitHandler = false;
};
ParkedTerminal parked;
bool keepForReopen = false;

void ReleaseParkedTerminal() {
    if (parked.fd < 0) return;
    if (parked.haveModes) tcsetattr(parked.fd, TCSANOW, &parked.savedModes);
    if (parked.savedFlags != -1) fcntl(parked.fd, F_SETFL, parked.savedFlags);
    close(parked.fd);
    parked.fd = -1;
    parked.name.clear();
}

speed_t SpeedCode(int32_t bps) {
    switch (bps) {
        case 300: return B300;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        default: return B1200;
    }
}

// Raw mode: no echo, no canonical input, no signals, no XON/XOFF, no CR or
// NL translation either way, breaks not turned into bytes (the driver's
// break counter still sees them). A serial device gets the speed and 8N1 or
// 7E1; any other terminal keeps 8 bits, whatever the caller's format.
void MakeRaw(termios& t, bool device, int32_t bps, int dataBits) {
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY |
                                        PARMRK | INPCK | IMAXBEL);
    t.c_iflag |= IGNBRK;
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CREAD | CLOCAL;
    if (device && dataBits == 7) {
        t.c_cflag |= CS7 | PARENB;
    } else {
        t.c_cflag |= CS8;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (device) {
        cfsetispeed(&t, SpeedCode(bps));
        cfsetospeed(&t, SpeedCode(bps));
    }
}

// "fd:N" -> N, or -1.
int DescriptorOf(const char* value) {
    if (std::strncmp(value, "fd:", 3) != 0) return -1;
    const char* digits = value + 3;
    if (*digits < '0' || *digits > '9') return -1;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(digits, &end, 10);
    if (errno != 0 || *end != '\0' || n < 0 || n > INT_MAX) return -1;
    return static_cast<int>(n);
}

bool ConnectedStreamSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
}

void ResetLine() {
    line.kind = kLineClosed;
    line.fd = -1;
    line.owned = false;
    line.hungUp = false;
    line.haveModes = false;
    line.savedFlags = -1;
    line.outputWaiting = false;
    line.inputWanted = true;
    line.lastCts = true;
    line.telnet = TelnetDecoder{};
    line.pendingStart = line.pendingEnd = 0;
    line.haveCounts = false;
    line.telnetBreaks = 0;
    line.name.clear();
}

// Sends what the socket still holds for the caller; true when nothing is left.
bool FlushPending() {
    while (line.pendingStart < line.pendingEnd) {
        ssize_t n = send(line.fd, line.pending + line.pendingStart, line.pendingEnd - line.pendingStart,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            line.pendingStart += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        // EPIPE, ECONNRESET and the like: the caller is gone.
        line.hungUp = true;
        line.pendingStart = line.pendingEnd = 0;
        return true;
    }
    line.pendingStart = line.pendingEnd = 0;
    return true;
}

}  // namespace

const char* SerialLineName(int portNumber) {
    static char name[256];
    char variable[16];
    std::snprintf(variable, sizeof variable, "VLDCOM%d", portNumber);
    const char* value = GetEnv(variable);
    if (value != nullptr) {
        std::snprintf(name, sizeof name, "%s", value);
    } else {
        std::snprintf(name, sizeof name, "/dev/ttyS%d", portNumber - 1);
    }
    return name;
}

void KeepLineForReopen() { keepForReopen = true; }

namespace {

// Why the last OpenSerialLine failed.
char openFailure[96] = "";

int Refused(const char* reason) {
    std::snprintf(openFailure, sizeof openFailure, "%s", reason);
    return -1;
}

const char* RealFailure() { return openFailure; }

void RealClose(bool keepDtr);

int RealOpen(const char* value, int32_t bitsPerSecond, int dataBits) {
    openFailure[0] = '\0';
    if (line.kind != kLineClosed) RealClose(true);
    ResetLine();
    if (value == nullptr || *value == '\0') return Refused("no line named");

    if (parked.fd >= 0 && parked.name == value) {
        line.kind = kLineTerminal;
        line.fd = parked.fd;
        line.owned = true;
        line.haveModes = parked.haveModes;
        line.savedModes = parked.savedModes;
        line.savedFlags = parked.savedFlags;
        parked.fd = -1;
        parked.name.clear();
        return 0;
    }
    ReleaseParkedTerminal();

    int fd = -1;
    bool owned = false;
    if (std::strncmp(value, "fd:", 3) == 0) {
        fd = DescriptorOf(value);
        if (fd < 0) return Refused("not a descriptor number");
        if (fcntl(fd, F_GETFL) == -1) return Refused(std::strerror(errno));
    } else {
        struct stat st {};
        if (stat(value, &st) != 0) return Refused(std::strerror(errno));
        if (!S_ISCHR(st.st_mode)) return Refused("not a serial device or terminal");
        do {
            fd = open(value, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return Refused(std::strerror(errno));
        owned = true;
    }

    struct stat st {};
    int kind = kLineClosed;
    if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) {
        if (ConnectedStreamSocket(fd)) kind = kLineSocket;
    } else if (isatty(fd)) {
        int bits = 0;
        kind = ioctl(fd, TIOCMGET, &bits) == 0 ? kLineDevice : kLineTerminal;
    }
    if (kind == kLineClosed) {
        if (owned) close(fd);
        return Refused("not a terminal or a connected socket");
    }

    line.kind = kind;
    line.fd = fd;
    line.owned = owned;
    line.name = value;
    line.savedFlags = fcntl(fd, F_GETFL);
    if (line.savedFlags != -1) fcntl(fd, F_SETFL, line.savedFlags | O_NONBLOCK);
    if (kind != kLineSocket && tcgetattr(fd, &line.savedModes) == 0) {
        line.haveModes = true;
        termios raw = line.savedModes;
        MakeRaw(raw, kind == kLineDevice, bitsPerSecond, dataBits);
        tcsetattr(fd, TCSANOW, &raw);
    }
    if (kind == kLineDevice) line.haveCounts = ioctl(fd, TIOCGICOUNT, &line.baseCounts) == 0;
    if (kind == kLineSocket) {
        // The board may have put the client in character mode already, or
        // not at all: the offer goes before anything else the door sends
        // (the character-set probe), so that a line-mode client does not
        // echo the terminal's answers. A client that agrees already says
        // nothing; one that refuses stays as it is.
        std::memcpy(line.pending, kTelnetCharacterModeOffer, sizeof kTelnetCharacterModeOffer);
        line.pendingStart = 0;
        line.pendingEnd = sizeof kTelnetCharacterModeOffer;
        FlushPending();
    }
    return 0;
}

void RealClose(bool keepDtr) {
    if (line.kind == kLineClosed) return;
    const bool keepOpen = keepForReopen;
    keepForReopen = false;
    if (keepOpen && keepDtr && line.kind == kLineTerminal && line.owned && !line.hungUp) {
        ReleaseParkedTerminal();
        parked.fd = line.fd;
        parked.name = line.name;
        parked.haveModes = line.haveModes;
        parked.savedModes = line.savedModes;
        parked.savedFlags = line.savedFlags;
        if (!parked.exitHandler) {
            parked.exitHandler = true;
            RegisterExitHandler(&ReleaseParkedTerminal);
        }
        ResetLine();
        return;
    }
    if (line.kind == kLineSocket && !line.hungUp) {
        // What the socket still holds goes out before the descriptor is let
        // go; after a stop request only what it takes at once.
        const int flushMs = StopRequested() ? 0 : kCloseFlushMs;
        for (int waited = 0; !FlushPending() && waited < flushMs; waited += 50) {
            pollfd p{line.fd, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }
    if (line.haveModes) {
        termios modes = line.savedModes;
        // The line's own HUPCL would drop DTR when the device closes.
        if (keepDtr && line.kind == kLineDevice) modes.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        tcsetattr(line.fd, TCSANOW, &modes);
    }
    if (line.savedFlags != -1) fcntl(line.fd, F_SETFL, line.savedFlags);
    if (line.owned) close(line.fd);
    ResetLine();
}

int RealKind() { return line.kind; }

void RealSetFormat(int32_t bitsPerSecond, int dataBits) {
    if (line.kind != kLineDevice) return;
    termios t{};
    if (tcgetattr(line.fd, &t) != 0) return;
    MakeRaw(t, true, bitsPerSecond, dataBits);
    tcsetattr(line.fd, TCSANOW, &t);
}

// A socket's reads take at most `max` bytes of the stream per call, telnet
// commands included: a caller who sends nothing but commands, faster than
// the door reads, still lets the call return, and the door look at its stop
// request and its timers between turns.
int RealRead(uint8_t* buffer, int max) {
    if (max <= 0) return 0;
    if (line.kind == kLineClosed || line.hungUp) return 0;
    int taken = 0;   // bytes of the stream taken by this call
    for (;;) {
        ssize_t n;
        if (line.kind == kLineSocket) {
            n = recv(line.fd, buffer, static_cast<size_t>(max - taken), MSG_DONTWAIT);
        } else {
            n = read(line.fd, buffer, static_cast<size_t>(max));
        }
        if (n > 0) {
            if (line.kind != kLineSocket) return static_cast<int>(n);
            size_t data = TelnetDecode(line.telnet, buffer, static_cast<size_t>(n), buffer, &line.telnetBreaks);
            if (data > 0) return static_cast<int>(data);
            taken += static_cast<int>(n);
            if (taken >= max) return 0;   // a buffer's worth of commands: the rest waits for the next turn
            continue;  // only commands: look for data behind them
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // End of file or an error (EIO on a hung-up terminal, ECONNRESET):
        // the caller is gone.
        line.hungUp = true;
        return 0;
    }
}

int RealWrite(const uint8_t* data, int length) {
    if (length < 0) length = 0;
    if (line.kind == kLineClosed) return 0;
    // Nothing reaches a caller who has gone; the bytes are let go.
    if (line.hungUp) return length;
    if (line.kind == kLineSocket) {
        if (!FlushPending()) return 0;
        if (line.hungUp || length == 0) return length;
        size_t written = 0;
        size_t taken = TelnetEncode(data, static_cast<size_t>(length), line.pending, kSocketPending, &written);
        line.pendingStart = 0;
        line.pendingEnd = written;
        FlushPending();
        return static_cast<int>(taken);
    }
    if (length == 0) return 0;
    for (;;) {
        ssize_t n = write(line.fd, data, static_cast<size_t>(length));
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        line.hungUp = true;
        return length;
    }
}

uint8_t RealModemStatus() {
    switch (line.kind) {
        case kLineDevice: {
            int bits = 0;
            if (ioctl(line.fd, TIOCMGET, &bits) != 0) return 0;
            line.lastCts = (bits & TIOCM_CTS) != 0;
            return static_cast<uint8_t>(((bits & TIOCM_CAR) ? kLineDcd : 0) | (line.lastCts ? kLineCts : 0));
        }
        case kLineTerminal:
        case kLineSocket: {
            if (line.hungUp) return line.kind == kLineTerminal ? kLineCts : 0;
            pollfd p{line.fd, static_cast<short>(line.kind == kLineSocket ? POLLOUT : 0), 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) line.hungUp = true;
            if (line.hungUp) return line.kind == kLineTerminal ? kLineCts : 0;
            if (line.kind == kLineTerminal) return kLineDcd | kLineCts;
            line.lastCts = (p.revents & POLLOUT) != 0 && line.pendingStart == line.pendingEnd;
            return static_cast<uint8_t>(kLineDcd | (line.lastCts ? kLineCts : 0));
        }
        default:
            return 0;
    }
}

void RealSetDtr(bool on) {
    switch (line.kind) {
        case kLineDevice: {
            int bit = TIOCM_DTR;
            ioctl(line.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
            break;
        }
        case kLineSocket:
            // Dropping DTR ends the call: the connection is shut down even
            // though the board still holds the descriptor.
            if (!on && !line.hungUp) {
                shutdown(line.fd, SHUT_RDWR);
                line.hungUp = true;
                line.pendingStart = line.pendingEnd = 0;
            }
            break;
        default:
            break;  // a pseudo-terminal has no modem lines
    }
}

void RealSetRts(bool on) {
    if (line.kind == kLineDevice) {
        int bit = TIOCM_RTS;
        ioctl(line.fd, on ? TIOCMBIS : TIOCMBIC, &bit);
    }
}

LineCounts RealErrorCounts() {
    LineCounts counts;
    if (line.kind == kLineSocket) counts.breaks = line.telnetBreaks;
    if (line.kind == kLineDevice && line.haveCounts) {
        serial_icounter_struct now{};
        if (ioctl(line.fd, TIOCGICOUNT, &now) == 0) {
            counts.overrun = static_cast<uint32_t>(now.overrun - line.baseCounts.overrun);
            counts.parity = static_cast<uint32_t>(now.parity - line.baseCounts.parity);
            counts.framing = static_cast<uint32_t>(now.frame - line.baseCounts.frame);
            counts.breaks = static_cast<uint32_t>(now.brk - line.baseCounts.brk);
        }
    }
    return counts;
}

int RealUartKind() {
    if (line.kind != kLineDevice) return kUart16550A;  // no UART: the kind with nothing to work round
    serial_struct info{};
    if (ioctl(line.fd, TIOCGSERIAL, &info) != 0) return kUart8250A;
    switch (info.type) {
        case PORT_8250: return kUartOld8250;
        case PORT_16450: return kUart8250A;
        case PORT_16550: return kUart16550;
        case PORT_UNKNOWN: return kUart8250A;
        default: return kUart16550A;  // 16550A and the later FIFO kinds
    }
}

int RealPollDescriptor(short* events) {
    if (line.kind == kLineClosed || line.hungUp) return -1;
    short wanted = line.inputWanted ? POLLIN : 0;
    bool pending = line.pendingStart < line.pendingEnd;
    // A device whose CTS is off would poll writable at once and never wait.
    if (pending || (line.outputWaiting && (line.kind != kLineDevice || line.lastCts))) wanted |= POLLOUT;
    if (wanted == 0) return -1;
    *events = wanted;
    return line.fd;
}

constexpr LineCalls kRealLine = {
    .open = &RealOpen,
    .failure = &RealFailure,
    .close = &RealClose,
    .kind = &RealKind,
    .setFormat = &RealSetFormat,
    .read = &RealRead,
    .write = &RealWrite,
    .modemStatus = &RealModemStatus,
    .setDtr = &RealSetDtr,
    .setRts = &RealSetRts,
    .errorCounts = &RealErrorCounts,
    .uartKind = &RealUartKind,
    .pollDescriptor = &RealPollDescriptor,
};
constinit LineCalls calls = kRealLine;

}  // namespace

void SetLineCalls(const LineCalls& table) {
    if (line.kind != kLineClosed) RealClose(true);
    calls = table;
}
void ResetLineCalls() { calls = kRealLine; }

int OpenSerialLine(const char* value, int32_t bitsPerSecond, int dataBits) {
    keepForReopen = false;  // a wish made before this line was opened is not its own
    return calls.open(value, bitsPerSecond, dataBits);
}
const char* SerialLineFailure() { return calls.failure(); }
// The wish to keep the line for a reopen is for the next close only,
// whichever line takes it.
void CloseSerialLine(bool keepDtr) {
    calls.close(keepDtr);
    keepForReopen = false;
}
int LineKind() { return calls.kind(); }
void SetLineFormat(int32_t bitsPerSecond, int dataBits) { calls.setFormat(bitsPerSecond, dataBits); }
int LineRead(uint8_t* buffer, int max) { return calls.read(buffer, max); }
int LineWrite(const uint8_t* data, int length) { return calls.write(data, length); }
uint8_t LineModemStatus() { return calls.modemStatus(); }
void LineSetDtr(bool on) { calls.setDtr(on); }
void LineSetRts(bool on) { calls.setRts(on); }
LineCounts LineErrorCounts() { return calls.errorCounts(); }
int LineUartKind() { return calls.uartKind(); }
int LinePollDescriptor(short* events) { return calls.pollDescriptor(events); }
void LineOutputWaiting(bool waiting) { line.outputWaiting = waiting; }
void LineInputWanted(bool wanted) { line.inputWanted = wanted; }

}  // namespace platform
