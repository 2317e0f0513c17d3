#pragma once
// The per-user copy of one conference's flag sets C, D and E.
#include <cstdint>

#include "mover/job.h"

class ConferenceMover;

// One change made to every user's records by WalkAllUsers.
class RecordChange {
public:
    virtual ~RecordChange() = default;
    // The run's record in the record buffers (TakeRunRecord): changed there.
    virtual void InRun(ConferenceMover& userFiles) = 0;
    // Record n on its own, its locks held: read, changed and written.
    virtual void OnItsOwn(ConferenceMover& userFiles, int32_t n) = 0;
};
// Records 1 to UserCount in runs (RunRecords at a time, each file read and
// written in one transfer, only what changed written), a run whose locks
// cannot be had at once record by record under the retry policy; the
// progress shown after each, a stop request honoured between them.
void WalkAllUsers(ConferenceMover& userFiles, RecordChange& change);

void ShowCopyHeader(ConferenceMover& userFiles, uint16_t source, uint16_t destination);
// "There are a total of N users.  Processing each record ", the place of
// the counter that ShowProgress writes, and the end of the line.
void ShowRecordCounter(ConferenceMover& userFiles);
void CopyAllUsers(ConferenceMover& userFiles, uint16_t source, uint16_t destination);
// The counter of record n; WalkAllUsers calls it for every record.
void ShowProgress(int32_t n);
// Refuses a source or destination that the files give no place; ends the
// program with a message naming the conference and the reason. First of all
// (CheckFlagArea) a copy that reaches USERS.INF's flag sets (a conference
// from 40 on) is refused with 26 when USERS.INF's flag area is not the one
// USERS.SYS's conference count gives: the sets would be found at the wrong
// places.
void CheckFlagArea(ConferenceMover& userFiles, uint16_t source, uint16_t destination);
void CheckConferencePlace(ConferenceMover& userFiles, uint16_t source, uint16_t destination);
// With /TPA: refuses a board whose application directory does not place a
// slice of every conference inside the TPA part (status 26).
void CheckTpaPlace(ConferenceMover& userFiles);
