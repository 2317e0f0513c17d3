#pragma once
// Keyboard, tick timers and the per-line call checks.
#include <cstdint>

#include "console/console_state.h"
#include "serial/timer_slots.h"

void StartTimer(int slot, int32_t ticks);
int32_t TimeLeft(int slot);
void WaitTicks(int32_t ticks);
int WaitRemoteByte(int32_t ticks);  // For tests.
// 1 when the next byte of a caller's key sequence is there, 0 when the
// sequence's time on the deadline timer is up or the sysop has a key
// waiting: a caller who sends slowly never keeps the sysop's keys from
// being read.
int WaitSequenceByte();
// The key readers return a key of console/key_codes.h, 0 for none, -1 when
// the call is ending.
int GetKey();
int GetRemoteKey();
int GetLocalKey();
void CheckSession();
// A remote caller whose carrier has gone ends the call (EndCall(2)); for
// the places that print nothing, such as between the records of the copy.
void CheckCarrier();
int SysopKey(int key);
void PushBackKey(int key);
void ClearTypeahead();
// For tests. Forgets whose turn it was at GetKey, the rest of a cut key
// sequence and the time the caller held the output, as at the start.
void ResetKeyTurns();
void RestartInactivity();
int InactivityCheck();
void CheckTimeLimit();
void BeepAtMarks(int slot, int32_t ticksLeft);
void WaitPastMark(int slot, int32_t mark);
void TimeWarning();
void SetTimeLimit(int32_t seconds, int kind);
// A timer as it stands, to be put back exactly after a stretch that may
// start it again.
struct TimerState {
    uint32_t start;
    uint32_t end;
};
TimerState SaveTimer(int slot);
// Ticks the caller has held the output (a Ctrl-S pause), in all; a wait
// that must not count that time takes the difference across it.
uint32_t OutputHeldTicks();
void RestoreTimer(int slot, const TimerState& state);
// Gives the caller back the time passed since the online timer read
// `onlineBefore` (a chat, the sysop's shell: the caller does not pay for them).
void CreditTimeSince(int32_t onlineBefore);
int MinutesLeft();
