#pragma once
// The board's conference name files: the binary CNAMES.@@@ (a 2-byte record
// size, then one record per conference, conference 0 first) and the text
// file CNAMES (the same data, a block of 33 lines per conference). The
// operations are members of ConferenceMover (conference/conference_mover.h).
#include <cstdint>
#include <string>

#include "conference/conference_mover.h"
#include "system/buffered.h"

constexpr int kCnamesHeaderBytes = 2;
constexpr int kCnamesBlockLines = 33;
// WriteCnamesText writes the text under the text file's name with this
// appended, and gives it the text file's name only when it is whole.
constexpr const char* kCnamesTempSuffix = ".~~~";

// Appends the 33 lines (each ended by CR LF) of one conference record of
// kConferenceRecordSize bytes to `out`.
void AppendCnamesBlock(const uint8_t* record, std::string* out);
