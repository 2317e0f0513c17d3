#pragma once
// Environment variables, free-memory figures of the system, and the Linux
// names of the board's devices: the command processor and the printers.
#include <cstdint>
#include <string>

namespace platform {

// Value of an environment variable, or nullptr when it is not set.
const char* GetEnv(const char* name);

// Free memory figures (bytes) from the system (sysinfo, MemAvailable).
// NearFree is capped to what a 16-bit figure can show, FarFree to 32 bits.
// FarFree goes through a call that a test double can take over
// (platform/environment_sys.h).
uint16_t NearFreeBytes();
uint32_t FarFreeBytes();

// The working directory (a Linux path) into *path; false when it cannot be
// read. ChangeDirectory: 0, or -1 when the folder cannot be entered.
bool CurrentDirectory(std::string* path);
int ChangeDirectory(const char* path);

// True when the device (or file) at the Linux path can be opened for
// writing without waiting; false for nullptr, a missing device or one that
// refuses writes.
bool DeviceAcceptsWrites(const char* path);

// The command processor for the sysop's shell: COMSPEC, else the user's
// SHELL, else /bin/sh.
const char* CommandProcessorPath();

// Path of the printer device for LPTn: VLDLPTn, else /dev/usb/lp(n-1). The
// result is in one static buffer, overwritten by the next call.
const char* PrinterDevicePath(int n);

}  // namespace platform
