// PLACEHOLDER: scaffold so that every module links; replaced by the real code.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "console/keyboard.h"

uint16_t InactivityTicks = {};
uint8_t InactivityCheckOn = {};
uint8_t TimeLimitCheckOn = {};
uint8_t LastKeyLocal = {};
int16_t PendingRemoteKey = {};
uint8_t MinutesWarning = {};
uint8_t InChat = {};
uint8_t SysopFlagLetter = {};
uint8_t CarrierLost = {};
void StartTimer(int slot, int32_t ticks) {}
int32_t TimeLeft(int slot) { return 0; }
void WaitTicks(int32_t ticks) {}
int WaitRemoteByte(int32_t ticks) { return 0; }
int GetKey() { return 0; }
int GetRemoteKey() { return 0; }
int GetLocalKey() { return 0; }
void CheckSession() {}
int SysopKey(int key) { return 0; }
void PushBackKey(int key) {}
void ClearTypeahead() {}
void RestartInactivity() {}
int InactivityCheck() { return 0; }
void CheckTimeLimit() {}
void BeepAtMarks(int slot, int32_t ticksLeft) {}
void WaitPastMark(int slot, int32_t mark) {}
void TimeWarning() {}
void SetTimeLimit(int32_t seconds, int kind) {}
int MinutesLeft() { return 0; }
