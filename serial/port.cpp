// Port set-up, sending and closing: OpenPort with the node file's speed and
// format, SerialSend with its wait for room and the minute of flow stop,
// the drain, DiscardOutput when the call ends for time, ClosePort with the
// hang-up.
#include "serial/port.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/exit.h"
#include "platform/serial_line.h"
#include "system/memory.h"

PortRecord Port;

namespace {

SerialSendHook sendHook = nullptr;

constexpr int32_t kFlowTicks = 1092;   // a minute
constexpr uint16_t kDrainTicks = 546;  // 30 seconds
// The longest block that SerialSend queues whole; a longer text goes in
// pieces of this size.
constexpr uint16_t kLongestBlock = kTransmitRingSize - 1;

void OwnStartTimer(int slot, int32_t ticks) {
    if (slot < 0 || slot >= 9) return;
    Port.OwnTimerEnds[slot] = platform::BiosTicks() + static_cast<uint32_t>(ticks);
}

int32_t OwnTimeLeft(int slot) {
    if (slot < 0 || slot >= 9) return 0;
    return static_cast<int32_t>(Port.OwnTimerEnds[slot] - platform::BiosTicks());
}

void OwnIdle() {
    platform::IdleWait();
    ServicePort();
}

void OwnWaitTicks(int32_t ticks) {
    OwnStartTimer(kTimerDelay, ticks);
    while (OwnTimeLeft(kTimerDelay) > 0) {
        KickTransmitter();
        OwnIdle();
    }
}

bool NoRemoteCaller() { return false; }
bool NotLost() { return false; }
void Nothing() {}
void NoNote(const char*) {}
void KeepSettings(PortSettingsRecord&) {}

PortHooks hooks;

PortHooks DefaultHooks() {
    PortHooks h;
    h.remoteCaller = &NoRemoteCaller;
    h.carrierLost = &NotLost;
    h.carrierGone = &Nothing;
    h.startTimer = &OwnStartTimer;
    h.timeLeft = &OwnTimeLeft;
    h.waitTicks = &OwnWaitTicks;
    h.idle = &OwnIdle;
    h.passLocalKey = &Nothing;
    h.logNote = &NoNote;
    h.readSettings = &KeepSettings;
    return h;
}

bool hooksSet = false;

const PortHooks& Hooks() {
    if (!hooksSet) {
        hooks = DefaultHooks();
        hooksSet = true;
    }
    return hooks;
}

bool Remote() { return Hooks().remoteCaller(); }

// Once a stop is asked for, the run ends within the second: output the line
// does not take at once is dropped, and nothing waits for a reader.
bool Stopping() { return platform::StopRequested(); }

const char* SystemComPortName() {
    static char name[8];
    std::snprintf(name, sizeof name, "COM%u", static_cast<unsigned>(Port.Number));
    return name;
}

void WaitForRoom(uint16_t n) {
    if (!Port.Opened) return;  // a port left closed has nothing to wait for
    const PortHooks& h = Hooks();
    h.startTimer(kTimerFlow, kFlowTicks);
    for (;;) {
        if (Stopping()) {
            KickTransmitter();
            if (static_cast<uint32_t>(QueuedCount()) + n >= kTransmitRingSize) FlushOutput();
            return;
        }
        if (Remote()) {
            if (h.carrierLost()) return;
            if (!CarrierPresent()) {
                h.carrierGone();
                return;
            }
            if (h.timeLeft(kTimerFlow) < 0) {
                FlushOutput();
                h.logNote("FLOW TIMEOUT");
                return;
            }
        }
        if (static_cast<uint32_t>(QueuedCount()) + n < kTransmitRingSize) return;
        KickTransmitter();
        // The line took enough at once: there is room, and no reason to
        // give the time away first.
        if (static_cast<uint32_t>(QueuedCount()) + n < kTransmitRingSize) continue;
        h.idle();
        h.passLocalKey();
        h.idle();
    }
}

void FreePortBuffers() {
    if (Port.Buffers != nullptr) TrackedFarFree(Port.Buffers);
    Port.Buffers = nullptr;
    Port.Uart.receiveRing = nullptr;
    Port.Uart.transmitRing = nullptr;
    Port.Uart.receiveTail = Port.Uart.receiveHead = Port.Uart.receiveCount = 0;
    Port.Uart.transmitTail = Port.Uart.transmitHead = Port.Uart.transmitCount = 0;
    Port.Uart.suspendedCount = 0;
}

// Waits while the timer runs and the carrier holds, `idles` Idles a round,
// kicking the transmitter when asked.
void WaitWhileCarrier(int32_t ticks, bool kick, int idles) {
    if (Stopping()) return;
    const PortHooks& h = Hooks();
    h.startTimer(kTimerDelay, ticks);
    while (h.timeLeft(kTimerDelay) > 0 && CarrierPresent() == 1 && !Stopping()) {
        if (kick) KickTransmitter();
        for (int i = 0; i < idles; ++i) h.idle();
    }
}

}  // namespace

void SetPortHooks(const PortHooks& installed) {
    PortHooks h = DefaultHooks();
    if (installed.remoteCaller) h.remoteCaller = installed.remoteCaller;
    if (installed.carrierLost) h.carrierLost = installed.carrierLost;
    if (installed.carrierGone) h.carrierGone = installed.carrierGone;
    if (installed.startTimer && installed.timeLeft) {
        h.startTimer = installed.startTimer;
        h.timeLeft = installed.timeLeft;
    }
    if (installed.waitTicks) h.waitTicks = installed.waitTicks;
    if (installed.idle) h.idle = installed.idle;
    if (installed.passLocalKey) h.passLocalKey = installed.passLocalKey;
    if (installed.logNote) h.logNote = installed.logNote;
    if (installed.readSettings) h.readSettings = installed.readSettings;
    hooks = h;
    hooksSet = true;
}

void SetSerialSendHook(SerialSendHook hook) { sendHook = hook; }

const char* PortFailureText() { return Port.FailureText; }

uint16_t BaudDivisor(int32_t rate) {
    switch (rate / 10) {
        case 30: return 384;
        case 240: return 48;
        case 480: return 24;
        case 960: return 12;
        case 1920: return 6;
        case 3840: return 3;
        case 5760: return 2;
        case 11520: return 1;
        default: return 96;  // 1200 bit/s, and every rate not in the table
    }
}

int OpenPort() {
    Port.FailureText[0] = '\0';
    Hooks().readSettings(Port.Settings);
    if (Port.Number == 0) return 0;
    if (Port.Number > 2 && (Port.Settings.ComIrq == 0 || Port.Settings.ComBase == 0)) {
        // The port stays closed; the text says what the sysop must set.
        std::snprintf(Port.FailureText, sizeof Port.FailureText,
                      "COM%u has no IRQ or no base address: set both in VELDARA.DAT (lines 158 and 159)",
                      static_cast<unsigned>(Port.Number));
        return 0;
    }
    if (Port.Opened) return 0;

    Port.Buffers = static_cast<uint8_t*>(TrackedFarAlloc(kPortBufferBytes));
    if (Port.Buffers == nullptr) {
        std::snprintf(Port.FailureText, sizeof Port.FailureText, "insufficient memory for comm buffers: %u : %ld",
                      static_cast<unsigned>(kPortBufferBytes), static_cast<long>(platform::FarFreeBytes()));
        return -1;
    }
    UartSetup(Port.Buffers, Port.Buffers + kReceiveRingSize, kReceiveRingSize, Port.Settings.DisableCtsRts ? 0 : 1);
    std::snprintf(Port.Uart.lineName, sizeof Port.Uart.lineName, "%s", platform::SerialLineName(Port.Number));
    if (UartOpen(BaudDivisor(Port.Settings.PortSpeed), Port.Settings.DataBits) == -1) {
        FreePortBuffers();
        // The line as the sysop named it (VLDCOMn, or the default device),
        // and why it could not be opened.
        char variable[16];
        std::snprintf(variable, sizeof variable, "VLDCOM%u", static_cast<unsigned>(Port.Number));
        std::snprintf(Port.FailureText, sizeof Port.FailureText, "Invalid comm port: %s=%.48s (%.40s)",
                      platform::GetEnv(variable) != nullptr ? variable : SystemComPortName(), Port.Uart.lineName,
                      platform::SerialLineFailure());
        return -1;
    }
    Port.Opened = 1;
    DetectUartFifo(0x80);
    RaiseDtr();
    RaiseRts();
    return 0;
}

void SerialSend(const char* text, uint16_t length) {
    if (text == nullptr || length == 0) return;
    if (sendHook != nullptr) sendHook(text, length);
    // A text longer than the ring could ever hold goes in pieces.
    while (length > 0) {
        uint16_t piece = length > kLongestBlock ? kLongestBlock : length;
        WaitForRoom(piece);
        QueueBlock(text, piece);
        text += piece;
        length = static_cast<uint16_t>(length - piece);
    }
}

void WaitOutputDrained(uint16_t ticks) {
    if (!Remote() || !Port.Opened) return;
    if (Stopping()) {
        KickTransmitter();  // what the line takes at once still goes
        return;
    }
    const PortHooks& h = Hooks();
    h.startTimer(kTimerDeadline, ticks);
    do {
        KickTransmitter();
        h.idle();
        if (TransmitCount() == 0) return;
        if (CarrierPresent() == 0) return;
    } while (h.timeLeft(kTimerDeadline) > 0 && !Stopping());
}

void DiscardOutput() {
    if (!Remote() || !Port.Opened) return;
    int32_t pending = TransmitCount();
    FlushOutput();
    int32_t amount = 128;
    if (pending > 0 && (Port.Settings.PortSpeed > Port.Settings.CarrierSpeed || Port.Settings.PortSpeed > 2400)) {
        amount = pending <= 128 ? 1024 : pending <= 1500 ? 2048 : 3076;
    }
    int32_t cps = Port.Settings.CarrierSpeed / 10;
    int32_t ticks = cps <= 0 ? 9 : (amount * 182 / 10) / cps;
    WaitWhileCarrier(ticks, false, 2);
}

void ClosePort(int hangUp) {
    int32_t pending = TransmitCount();
    if (!Port.Opened) return;
    const PortHooks& h = Hooks();
    if (Stopping()) {
        // No drain and no hang-up delays: what the line did not take goes.
        KickTransmitter();
        FlushOutput();
    } else if (ReadModemStatus()) {
        WaitOutputDrained(kDrainTicks);
        if (hangUp) {
            int32_t ticks = 9;
            if (Port.Settings.CarrierSpeed > 2400 || Port.Settings.CarrierSpeed != Port.Settings.PortSpeed) {
                int32_t cps = Port.Settings.CarrierSpeed / 10;
                if (cps > 0 && pending > 1000) ticks = (pending * 182 / 10) / cps + 9;
            }
            WaitWhileCarrier(ticks, true, 1);
        }
    }
    LowerRts();
    if (hangUp) {
        if (ReadModemStatus() && !Stopping()) {
            // Formed in 16 bits and used as signed tick counts.
            int16_t before = static_cast<int16_t>(static_cast<uint16_t>(Port.Settings.HangupDelay * 27u));
            int16_t after = static_cast<int16_t>(static_cast<uint16_t>(Port.Settings.HangupDelay * 9u + 18u));
            h.waitTicks(before);
            LowerDtr();
            WaitWhileCarrier(after, false, 2);
        } else {
            LowerDtr();
        }
    }
    UartClose();
    FreePortBuffers();
    Port.Opened = 0;
}
