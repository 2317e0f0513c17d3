// Keyboard, tick timers and the per-line call checks: the nine tick timers
// on the BIOS tick counter, the key readers for the caller and the local
// keyboard, the typeahead ring, the time limit and inactivity watches.
#include "console/keyboard.h"

#include <cstring>

#include "console/caller_charset.h"
#include "console/key_codes.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/prompt_numbers.h"
#include "console/session.h"
#include "console/status_lines.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "serial/port.h"
#include "system/values.h"

namespace {

constexpr uint8_t kLeftoverNone = 0;
constexpr uint8_t kLeftoverScanCode = 1;  // after a NUL: an E0h, then the scan code
constexpr uint8_t kLeftoverEscape = 2;    // after ESC "[": digits, ";" and "[", then the final byte

constexpr int32_t kTicksPerMinute = 1092;
constexpr int32_t kThreeMinutes = 3276;
// The sysop's keys, Alt-H .. Del: SysopKey acts on them or passes them on.
constexpr int kFirstSysopKey = kKeyAltH;
constexpr int kLastSysopKey = kKeyDelete;
// A caller's key sequence, from the byte after its ESC or NUL to its end,
// is given this long as a whole; the byte after a lone ESC comes within
// kEscapeTicks.
constexpr int32_t kSequenceTicks = 36;
constexpr int32_t kEscapeTicks = 12;

// The private reply to a caller's terminal that announced itself with the
// handshake sequence.
const char kHandshakeReply[] = "\x1b\x06";

bool SlotValid(int slot) { return slot >= 0 && slot < kTimerSlots; }

uint8_t RingCount() { return static_cast<uint8_t>(Console.RingWrite - Console.RingRead); }

void AppendTypeahead(int key) {
    // A full ring keeps what it holds: one more key would make it look empty.
    if (RingCount() == kTypeaheadRingSize - 1) return;
    Console.TypeaheadRing[Console.RingWrite] = static_cast<uint16_t>(key);
    Console.RingWrite = static_cast<uint8_t>(Console.RingWrite + 1);
}

bool IsAbortKey(int key) { return key == kKeyCtrlK || key == kKeyCtrlX; }

// Ctrl-K or Ctrl-X: the output of the moment is cancelled.
void AbortOutput() {
    if (Call.SessionKind == kSessionRemote) {
        FlushOutput();
        FlushInput();
    }
    ClearTypeahead();
    if (Call.GraphicsMode) {
        SetAttribute(0);
        SetDefaultColour();
        SetDefaultColour();
        ClearToEndOfLine();
    }
    Console.OutputAborted = 1;
}

void PauseOutputUntilAKey();

// Ctrl-S: output waits for the next key. The time it waits is counted as
// held by the caller.
void PauseOutput() {
    const uint32_t start = platform::BiosTicks();
    PauseOutputUntilAKey();
    uint32_t now = platform::BiosTicks();
    if (now < start) now += platform::kTicksPerDay;  // past midnight
    Console.HeldTicks += now - start;
}

void PauseOutputUntilAKey() {
    if (Call.SessionKind == kSessionRemote) {
        PauseTransmit();
        while (ReceiveCount() != 0) {
            if (ReceiveByte() == kKeyCtrlS) break;
        }
    }
    for (;;) {
        int key = GetKey();
        // -1: the call is being ended (GetRemoteKey saw the carrier go and
        // ended it).
        if (key == -1) return;
        if (IsAbortKey(key)) {
            if (Console.MorePromptAllowed) {
                AbortOutput();
                return;
            }
            continue;
        }
        if (key == kKeyCtrlS) {
            StartTimer(kTimerInactivity, Console.InactivityTicks);
            continue;
        }
        if (key != 0) {
            ResumeTransmit();
            return;
        }
        if (SystemConfig.KeyboardTimeout != 0 && TimeLeft(kTimerInactivity) <= 0) {
            ResumeTransmit();
            FlushOutput();
            InactivityCheck();
            return;
        }
    }
}

}  // namespace

// --- tick timers -------------------------------------------------------------

void StartTimer(int slot, int32_t ticks) {
    if (!SlotValid(slot)) return;
    uint32_t now = platform::BiosTicks();
    Console.Timers[slot].start = now;
    Console.Timers[slot].end = now + static_cast<uint32_t>(ticks);
}

uint32_t OutputHeldTicks() { return Console.HeldTicks; }

TimerState SaveTimer(int slot) {
    if (!SlotValid(slot)) return {};
    return {Console.Timers[slot].start, Console.Timers[slot].end};
}

void RestoreTimer(int slot, const TimerState& state) {
    if (!SlotValid(slot)) return;
    Console.Timers[slot].start = state.start;
    Console.Timers[slot].end = state.end;
}

int32_t TimeLeft(int slot) {
    if (!SlotValid(slot)) return 0;
    uint32_t now = platform::BiosTicks();
    const TickTimer& timer = Console.Timers[slot];
    int32_t left = static_cast<int32_t>(timer.end - now);
    // The counter went back to 0 at midnight since the timer was started.
    if (now < timer.start && (timer.start >> 16) - (now >> 16) <= 24)
        left -= static_cast<int32_t>(platform::kTicksPerDay);
    return left;
}

void WaitTicks(int32_t ticks) {
    StartTimer(kTimerDelay, ticks);
    while (TimeLeft(kTimerDelay) > 0) {
        KickTransmitter();
        Idle();
    }
}

int WaitRemoteByte(int32_t ticks) {
    StartTimer(kTimerDeadline, ticks);
    for (;;) {
        if (ReceiveCount() != 0) return 1;
        if (TimeLeft(kTimerDeadline) < 0) return 0;
        Idle();
    }
}

// --- time limit and inactivity -----------------------------------------------

void SetTimeLimit(int32_t seconds, int kind) {
    if (kind == 0) {
        if (seconds == 0) {
            StartTimer(kTimerTimeLimit, 0);
            return;
        }
        int64_t now = SecondsNow();
        int64_t logon = static_cast<int64_t>(Call.LogonMinutes) * 60;
        if (now < logon) now += 86400;
        StartTimer(kTimerTimeLimit, static_cast<int32_t>(static_cast<int64_t>(seconds) * 182 / 10));
        StartTimer(kTimerOnline, static_cast<int32_t>(-((now - logon) * 182) / 10));
    } else if (kind == 2) {
        Call.AddTimeMinutes(static_cast<uint16_t>((seconds + 30) / 60));
        StartTimer(kTimerTimeLimit, static_cast<int32_t>(TimeLeft(kTimerTimeLimit) + static_cast<int64_t>(seconds) * 182 / 10));
    }
}

void CreditTimeSince(int32_t onlineBefore) {
    SetTimeLimit((onlineBefore - TimeLeft(kTimerOnline)) * 10 / 182, 2);
}

int MinutesLeft() { return TimeLeft(kTimerTimeLimit) * 10 / 182 / 60; }

void RestartInactivity() {
    if (Console.InactivityTicks != 0) {
        StartTimer(kTimerInactivity, Console.InactivityTicks);
        Console.InactivityCheckOn = 1;
    } else {
        Console.InactivityCheckOn = 0;
    }
}

namespace {

// The caller's time or the keyboard time-out ran out: the checks off, what
// is still queued for the caller dropped, the prompt that says why, and the
// call ended.
void EndCallTimedOut(int prompt, int options) {
    Console.InactivityCheckOn = 0;
    Console.TimeLimitCheckOn = 0;
    DiscardOutput();
    FreshLine();
    session::ShowPrompt(prompt, options);
    session::EndCall(2);
}

}  // namespace

int InactivityCheck() {
    int32_t left = TimeLeft(kTimerInactivity);
    if (left <= 0) {
        EndCallTimedOut(kPromptKeyboardTimedOut,
                        kShowBeep | kShowNewLineBefore | kShowNewLineAfter | (Call.UserRecordNumber != 0 ? kShowLogIndented : 0));
        return -1;
    }
    BeepAtMarks(kTimerInactivity, left);
    return 0;
}

void CheckTimeLimit() {
    int32_t left = TimeLeft(kTimerTimeLimit);
    if (left <= 0) {
        EndCallTimedOut(kPromptTimeUsedUp, kShowBeep | kShowNewLineBefore | kShowNewLineAfter | kShowLogIndented);
        return;
    }
    uint16_t t = static_cast<uint16_t>(left);
    switch (t) {
        case 1092: Console.MinutesWarning = '1'; WaitPastMark(kTimerTimeLimit, t); break;
        case 2184: Console.MinutesWarning = '2'; WaitPastMark(kTimerTimeLimit, t); break;
        case 3276: Console.MinutesWarning = '3'; WaitPastMark(kTimerTimeLimit, t); break;
        default: BeepAtMarks(kTimerTimeLimit, t); break;
    }
}

void BeepAtMarks(int slot, int32_t ticksLeft) {
    switch (ticksLeft) {
        case 182: case 364: case 546: case 728: case 910: case 1092:
            Beep();
            WaitPastMark(slot, ticksLeft);
            break;
        default:
            break;
    }
}

void WaitPastMark(int slot, int32_t mark) {
    if (TimeLeft(slot) > mark + 10) return;
    while (TimeLeft(slot) >= mark - 1) Idle();
}

void TimeWarning() {
    if (Console.WarningGuard || Console.MinutesWarning == 0) return;
    int minutes = Console.MinutesWarning - '0';
    if (TimeLeft(kTimerTimeLimit) > minutes * kTicksPerMinute) return;
    Console.WarningGuard = 1;
    Beep();
    char filled[] = "(x)";
    filled[1] = static_cast<char>(Console.MinutesWarning);
    char prompt[81] = {};
    session::ReadPrompt(kPromptMinutesWarning, prompt);
    char* text = prompt + 1;
    char* slot = std::strstr(text, "( )");
    if (slot != nullptr) std::memcpy(slot, filled, 3);
    PrintColouredLine(text, static_cast<uint8_t>(prompt[0]));
    Console.MinutesWarning = 0;
    Console.WarningGuard = 0;
}

// --- typeahead ---------------------------------------------------------------

void PushBackKey(int key) {
    if (RingCount() == kTypeaheadRingSize - 1) Console.RingWrite = static_cast<uint8_t>(Console.RingWrite - 1);
    Console.RingRead = static_cast<uint8_t>(Console.RingRead - 1);
    Console.TypeaheadRing[Console.RingRead] = static_cast<uint16_t>(key);
}

void ClearTypeahead() {
    Console.RingRead = 0;
    Console.RingWrite = 0;
}

void ResetKeyTurns() {
    Console.Leftover = {};
    Console.CallerHadTheTurn = 0;
    Console.HeldTicks = 0;
}

// --- key readers -------------------------------------------------------------

namespace {

bool ContinuesEscape(int c) { return (c >= '0' && c <= '9') || c == ';' || c == '['; }

}  // namespace

int WaitSequenceByte() {
    for (;;) {
        if (ReceiveCount() != 0) return 1;
        if (TimeLeft(kTimerDeadline) < 0 || platform::KeyWaiting()) return 0;
        Idle();
    }
}

namespace {

// The sequence under way is cut: what still comes of it is no activity.
int CutSequence(uint8_t kind) {
    Console.Leftover.kind = kind;
    Console.Leftover.lastByteAt = platform::BiosTicks();
    return 0;
}

// Whether byte b only continues a sequence that was cut.
bool ContinuesCutSequence(int b) {
    if (Console.Leftover.kind == kLeftoverNone) return false;
    const uint32_t now = platform::BiosTicks();
    if (now - Console.Leftover.lastByteAt > static_cast<uint32_t>(kSequenceTicks)) {
        Console.Leftover.kind = kLeftoverNone;  // a new key after a pause
        return false;
    }
    Console.Leftover.lastByteAt = now;
    if (Console.Leftover.kind == kLeftoverScanCode) {
        if (b != 0xE0) Console.Leftover.kind = kLeftoverNone;
        return true;
    }
    if (ContinuesEscape(b)) return true;
    Console.Leftover.kind = kLeftoverNone;
    return b >= 0x40 && b <= 0x7E;  // its final byte ends it; any other byte begins a key
}

}  // namespace

// The sysop's keyboard is read at every turn that the caller does not fill,
// and a caller who sends a key at every turn leaves the next turn to the
// sysop's keys when one waits; a caller who sends slowly never holds a turn
// for long (see WaitSequenceByte).
int GetKey() {
    if (Console.CallerHadTheTurn && (RingCount() != 0 || platform::KeyWaiting())) {
        Console.CallerHadTheTurn = 0;
        int key = GetLocalKey();
        if (key != 0) return key;
    }
    int key = GetRemoteKey();
    Console.CallerHadTheTurn = key > 0 ? 1 : 0;
    if (key == 0) key = GetLocalKey();
    return key;
}

int GetRemoteKey() {
    Console.LastKeyLocal = 0;
    if (Console.PendingRemoteKey != 0) {
        int key = Console.PendingRemoteKey;
        Console.PendingRemoteKey = 0;
        return key;
    }
    if (Call.SessionKind != kSessionRemote) return 0;
    if (Console.CarrierLost || !CarrierPresent()) {
        Console.CarrierLost = 1;
        session::EndCall(2);
        return -1;
    }
    if (ReceiveCount() == 0) return 0;
    int b = ReceiveByte();
    // Only a byte that begins a key counts as the caller's activity.
    if (!ContinuesCutSequence(b)) StartTimer(kTimerInactivity, Console.InactivityTicks);
    // A UTF-8 caller's character: its CP437 byte, or nothing.
    if (b >= 0x80 && CallerUsesUtf8() && (b = TakeUtf8Key(b)) == 0) return 0;

    if (b == 0) {
        // NUL and a scan code: an extended key from the caller.
        StartTimer(kTimerDeadline, kSequenceTicks);
        if (!WaitSequenceByte()) return CutSequence(kLeftoverScanCode);
        int scan = ReceiveByte();
        if (scan == 0xE0) {
            if (!WaitSequenceByte()) return CutSequence(kLeftoverScanCode);
            scan = ReceiveByte();
        }
        return kExtendedKey + scan;
    }
    if (b != kKeyEsc) return b;
    StartTimer(kTimerDeadline, kEscapeTicks);
    if (!WaitSequenceByte()) return kKeyEsc;
    int next = ReceiveByte();
    if (next != '[') {
        Console.PendingRemoteKey = static_cast<int16_t>(next);
        return kKeyEsc;
    }
    // ESC [ : an ANSI sequence, in kSequenceTicks as a whole.
    StartTimer(kTimerDeadline, kSequenceTicks);
    if (!WaitSequenceByte()) return CutSequence(kLeftoverEscape);
    int last = '[';
    for (;;) {
        int c = ReceiveByte();
        switch (c) {
            case 'A': return kKeyCtrlE;  // up
            case 'B': return kKeyCtrlX;  // down
            case 'C': return kKeyCtrlD;  // right
            case 'D': return kKeyCtrlS;  // left
            case 'H': return kKeyCtrlW;  // home
            case 'K': return kKeyCtrlP;  // end
            case 'R':             // cursor position report
                Call.UseAnsi();
                return 0;
            case 0xFF:
                if (last == '[') {
                    Console.HandshakeSeen = 1;
                    break;
                }
                if (last == '3' && Console.HandshakeSeen) RemoteSend(kHandshakeReply);
                return 0;
            default:
                if (ContinuesEscape(c)) break;
                return 0;
        }
        last = c;
        if (!WaitSequenceByte()) return CutSequence(kLeftoverEscape);
    }
}

// Ctrl-C at the sysop's keyboard when nobody is online (a run started from
// the shell) is the request that SIGINT makes; with a caller online it is
// a key as any other. True when the key was taken as that request.
bool LocalInterrupt(int key) {
    if (key != kKeyCtrlC || Call.SessionKind != kSessionNone) return false;
    platform::RequestInterruptStop();
    session::CheckStopRequest();
    return true;
}

int GetLocalKey() {
    Console.LastKeyLocal = 1;
    if (Console.TimeLimitCheckOn && TimeLeft(kTimerTimeLimit) <= kThreeMinutes) CheckTimeLimit();
    int key;
    bool fromRing = false;
    if (RingCount() != 0) {
        key = Console.TypeaheadRing[Console.RingRead];
        Console.RingRead = static_cast<uint8_t>(Console.RingRead + 1);
        fromRing = true;
    } else if (platform::KeyWaiting()) {
        key = platform::ReadKey();
        if (LocalInterrupt(key)) return 0;
    } else {
        if (Console.InactivityCheckOn && TimeLeft(kTimerInactivity) <= kTicksPerMinute) {
            if (InactivityCheck() == -1) return -1;
        }
        KickTransmitter();
        // The screen must be current while the program waits for a key.
        platform::RenderNow();
        Idle();
        return 0;
    }
    StartTimer(kTimerInactivity, Console.InactivityTicks);
    if (Call.ScreenBlanked && !fromRing && key != kKeyF9) SysopKey(kKeyF9);
    if (key >= kFirstSysopKey && key <= kLastSysopKey) return SysopKey(key);
    return key;
}

void CheckCarrier() {
    if (Call.SessionKind != kSessionRemote || Console.CarrierLost || CarrierPresent()) return;
    Console.CarrierLost = 1;
    session::EndCall(2);
}

void CheckSession() {
    session::CheckStopRequest();
    if (Console.TimeLimitCheckOn && TimeLeft(kTimerTimeLimit) <= kThreeMinutes) CheckTimeLimit();
    int key = 0;
    bool remote = false;
    if (Call.SessionKind == kSessionRemote) {
        if (!Console.CarrierLost && !CarrierPresent()) {
            Console.CarrierLost = 1;
            session::EndCall(2);
            return;
        }
        key = PeekControlKey();
        remote = key != 0;
    }
    for (;;) {
        if (!remote) {
            if (!platform::KeyWaiting()) return;
            key = platform::ReadKey();
            if (key == 0 || LocalInterrupt(key)) return;
        }
        StartTimer(kTimerInactivity, Console.InactivityTicks);
        if (IsAbortKey(key)) {
            if (Console.MorePromptAllowed) AbortOutput();
            return;
        }
        if (key == kKeyCtrlS) {
            // The caller's pause shows on the sysop's status line while it
            // lasts: the screen stands still for a reason.
            if (remote) ShowCallerPause(true);
            PauseOutput();
            if (remote) ShowCallerPause(false);
            return;
        }
        if (remote) return;
        if (key >= kFirstSysopKey && key <= kLastSysopKey) {
            SysopKey(key);
            return;
        }
        AppendTypeahead(key);
    }
}
