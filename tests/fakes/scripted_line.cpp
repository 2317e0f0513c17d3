// The scripted serial line, installed in the line's call table.
#include "tests/fakes/scripted_line.h"

#include <cstring>

#include "platform/serial_line_sys.h"

// The header spells the kind as a plain number; the build stops here if it no longer matches the
// platform's first kind for other lines.
static_assert(platform::kLineScripted == platform::kLineFirstOther);

namespace platform {

namespace {

// The state outlives Open and Close; only UseScriptedLine resets it whole. Input before inputPos
// has already been read.
struct Script {
    bool on = false;
    bool open = false;
    bool refuse = false;
    bool dcd = true, cts = true, dtr = false, rts = false;
    std::string input;
    size_t inputPos = 0;
    std::string sent;
    int room = -1;
    LineCounts counts;
    int uartKind = kUart16550A;
    int32_t speed = 0;
    int dataBits = 0;
    int formatCalls = 0;
    const char* failure = "";
};
Script script;

// Open is cleared first, so a refusal also leaves a line closed that was open before. Input, sent
// bytes and modem signals are kept: what was fed before opening can be read afterwards.
int Open(const char*, int32_t bitsPerSecond, int dataBits) {
    script.open = false;
    script.failure = "";
    if (script.refuse) {
        script.failure = "the line refused to open";
        return -1;
    }
    script.open = true;
    script.speed = bitsPerSecond;
    script.dataBits = dataBits;
    return 0;
}

const char* Failure() { return script.failure; }
void Close(bool) { script.open = false; }
int Kind() { return script.open ? kLineScripted : kLineClosed; }

void SetFormat(int32_t bitsPerSecond, int dataBits) {
    // Counted even while the line is closed, when the format itself is not taken. Open sets speed
    // and data bits without counting.
    ++script.formatCalls;
    if (!script.open) return;
    script.speed = bitsPerSecond;
    script.dataBits = dataBits;
}

int Read(uint8_t* buffer, int max) {
    if (max <= 0 || !script.open) return 0;
    size_t left = script.input.size() - script.inputPos;
    size_t n = left < static_cast<size_t>(max) ? left : static_cast<size_t>(max);
    std::memcpy(buffer, script.input.data() + script.inputPos, n);
    script.inputPos += n;
    // Once all is read the buffer starts again from empty. With 5 bytes fed and max 3, the first
    // read gives 3, the second gives 2 and clears it.
    if (script.inputPos == script.input.size()) {
        script.input.clear();
        script.inputPos = 0;
    }
    return static_cast<int>(n);
}

// Takes what fits and returns that number. With room 3 and length 5 it takes 3 and leaves room 0,
// so the next write returns 0 until ScriptSetRoom gives more. A negative room is never counted
// down.
int Write(const uint8_t* data, int length) {
    if (!script.open) return 0;
    int n = length < 0 ? 0 : length;
    if (script.room >= 0 && n > script.room) n = script.room;
    script.sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    if (script.room >= 0) script.room -= n;
    return n;
}

uint8_t ModemStatus() {
    if (!script.open) return 0;
    return static_cast<uint8_t>((script.dcd ? kLineDcd : 0) | (script.cts ? kLineCts : 0));
}

// Ignored while closed, and Close does not drop the signal, so ScriptDtr still gives the last
// value set on an open line.
void SetDtr(bool on) {
    if (script.open) script.dtr = on;
}
void SetRts(bool on) {
    if (script.open) script.rts = on;
}
LineCounts ErrorCounts() { return script.open ? script.counts : LineCounts{}; }
int UartKind() { return script.open ? script.uartKind : kUart16550A; }
int PollDescriptor(short*) { return -1; }

constexpr LineCalls kScriptedLine = {
    .open = &Open,
    .failure = &Failure,
    .close = &Close,
    .kind = &Kind,
    .setFormat = &SetFormat,
    .read = &Read,
    .write = &Write,
    .modemStatus = &ModemStatus,
    .setDtr = &SetDtr,
    .setRts = &SetRts,
    .errorCounts = &ErrorCounts,
    .uartKind = &UartKind,
    .pollDescriptor = &PollDescriptor,
};

}  // namespace

// The whole script is replaced, so feeding, refusal and room must be set after this call.
void UseScriptedLine(bool on) {
    script = Script{};
    script.on = on;
    if (on) {
        SetLineCalls(kScriptedLine);
    } else {
        ResetLineCalls();
    }
}

void ScriptRefuseOpen(bool refuse) { script.refuse = refuse; }
void ScriptFeed(const std::string& bytes) { script.input += bytes; }
void ScriptSetDcd(bool on) { script.dcd = on; }
void ScriptSetCts(bool on) { script.cts = on; }
void ScriptBreak() { ++script.counts.breaks; }

void ScriptErrors(uint32_t overrun, uint32_t parity, uint32_t framing) {
    script.counts.overrun += overrun;
    script.counts.parity += parity;
    script.counts.framing += framing;
}

void ScriptSetRoom(int bytes) { script.room = bytes; }
void ScriptSetUartKind(int kind) { script.uartKind = kind; }

// The swap leaves the stored bytes empty, so each byte is handed out once.
std::string ScriptTakeSent() {
    std::string sent;
    sent.swap(script.sent);
    return sent;
}

size_t ScriptPendingInput() { return script.input.size() - script.inputPos; }
bool ScriptDtr() { return script.dtr; }
bool ScriptRts() { return script.rts; }
int32_t ScriptSpeed() { return script.speed; }
int ScriptDataBits() { return script.dataBits; }
int ScriptFormatCalls() { return script.formatCalls; }

}  // namespace platform
