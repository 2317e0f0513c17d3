#pragma once
// Installs what the serial port needs from the floors above it: the
// session's values, the timers and waits, the local keyboard, the end of
// the call and the caller log.
void InstallPortHooks();
