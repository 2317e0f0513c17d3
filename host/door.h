#pragma once
// Start-up of the door library, at the top of host/; the way out it
// registers and every program uses is host/way_out.
#include <cstdint>

#include "host/way_out.h"
#include "platform/exit_status.h"

// DoorStart's flags.
constexpr uint16_t kDoorCheckInactivity = 0x01;  // end the call after the keyboard time-out
constexpr uint16_t kDoorCheckTimeLimit = 0x02;   // end the call when the caller's time is up
constexpr uint16_t kDoorReadUser = 0x04;         // read the caller's record from USERS.SYS
constexpr uint16_t kDoorStatusLines = 0x08;      // the sysop's status lines on the two bottom rows

// Gives the console the door's operations it calls (console/session.h).
// Start-up installs them; the tools and the tests install the same ones.
void InstallSessionHooks();

// The call forgotten (the whole Call record), with the sysop's flag letter
// and the program's time limit; DoorStart starts from it.
void ClearCallState();

int DoorStart(const char* title, uint16_t timeLimit, uint16_t keyboardTimeout, uint16_t flags);
void DoorExit(int writeBack);
