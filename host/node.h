#pragma once
// The node file VELDARA.SYS: who is on line and how the call stands.
#include <cstdint>

#include "console/session.h"  // the call values the node file carries

constexpr int kNodeRecordSize = 144;


void ReadNodeFile();
void WriteNodeFile();
// Takes the call values from a node record of `length` bytes (144, or the
// older 128; the buffer holds 144 bytes). -1 for another length, 0 when no
// caller is on line, 1 for a caller.
int ApplyNodeRecord(const uint8_t* record144, int length);
// Sets the bytes of a 144-byte node record that the writer owns from the
// current values; every other byte is left as it is.
void BuildNodeRecord(uint8_t* record144);
