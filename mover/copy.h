#pragma once
// The per-user copy of one conference's flag sets C, D and E.
#include <cstdint>

#include "mover/job.h"

class ConferenceMover;

void ShowCopyHeader(ConferenceMover& mover, uint16_t source, uint16_t destination);
void CopyAllUsers(ConferenceMover& mover, uint16_t source, uint16_t destination);
// The counter of record n; CopyAllUsers calls it for every record.
void ShowProgress(int32_t n);
// Refuses a source or destination that the files give no place; ends the
// program with a message naming the conference and the reason. First of all
// (CheckFlagArea) a copy that reaches USERS.INF's flag sets (a conference
// from 40 on) is refused with 26 when USERS.INF's flag area is not the one
// USERS.SYS's conference count gives: the sets would be found at the wrong
// places.
void CheckFlagArea(ConferenceMover& mover, uint16_t source, uint16_t destination);
void CheckConferencePlace(ConferenceMover& mover, uint16_t source, uint16_t destination);
// With /TPA: refuses a board whose application directory does not place a
// slice of every conference inside the TPA part (status 26).
void CheckTpaPlace(ConferenceMover& mover);
