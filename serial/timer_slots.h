#pragma once
// The tick timers' slots, named once for the port and the console that
// share them. The console keeps the timers (StartTimer, TimeLeft); the port
// reaches them through its hooks.

constexpr int kTimerSlots = 9;

constexpr int kTimerFlow = 0;         // a minute without room to send
constexpr int kTimerInactivity = 1;   // the keyboard time-out
constexpr int kTimerDelay = 3;        // a pause: WaitTicks, the wait before a report, the hang-up's waits
// The end of the device wait under way: a caller's byte, the printer, the
// drain of the port's output.
constexpr int kTimerDeadline = 4;
constexpr int kTimerTimeLimit = 5;    // what is left of the caller's time
constexpr int kTimerOnline = 6;       // counts up from the logon
// The file layer's retry window after the eighth failure; nothing else
// uses it.
constexpr int kTimerFileRetry = 7;
