#include "mover/copy.h"

#include <cstdio>
#include <string>

#include "conference/conference_mover.h"
#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "host/door_user.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "system/values.h"
#include "userdb/layout.h"
#include "userdb/user_database.h"

void ShowCopyHeader(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    NewLine();
    PrintText("Copying conference ");
    PrintText(NumberToText(static_cast<int16_t>(source)));
    PrintText(" user data to conference ");
    PrintText(NumberToText(static_cast<int16_t>(destination)));
    NewLine();
    ShowRecordCounter(userFiles);
}

void ShowRecordCounter(ConferenceMover& userFiles) {
    PrintText("There are a total of ");
    Job.Users = userFiles.UserCount();
    PrintText(NumberToText(userFiles.UserCount()));
    PrintText(" users.  Processing each record ");
    Job.SavedCursor.column = GetCursorColumn();
    Job.SavedCursor.row = GetCursorRow();
    Job.SavedScrolls = WindowScrollCount();
    // A new counter line: its first count is drawn whatever the clock says.
    Job.ProgressDrawn = false;
    NewLine();
}

namespace {

// With /TPA (checked before the first record by CheckTpaPlace), the
// applications' slices of the record in memory.
void CopySlices(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    if (Job.TpaEnabled == 1) userFiles.MoveTpaConference(source, destination);
}

// The items of one record in memory: the source's taken, the destination's
// flags C, D and E put, the slices moved.
void CopyItems(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    TakeItems(userFiles, source);
    CopySlices(userFiles, source, destination);
    PutFlagItems(userFiles, destination);
}

// One record on its own: both record locks, under the retry policy, from
// before the read until after the write, so that no other node's write to
// the record is lost.
void ChangeRecord(ConferenceMover& userFiles, int32_t n, RecordChange& change) {
    userFiles.LockRecord(n);
    {
        // A stop request (SIGTERM and the like) waits from the read of the
        // record to the end of its write: each record is changed whole or
        // not at all. The lock waits above still honour it.
        StopDeferral wholeRecord;
        change.OnItsOwn(userFiles, n);
    }
    userFiles.UnlockRecord();
    Job.ProgressLast = n;
    ShowProgress(n);
    CheckStopRequest();
    // A caller who hung up is noticed here, between two whole records.
    CheckCarrier();
}

// Records first to last as one run, when both files' locks can be had at
// once and the run is read and written whole: true. False leaves every
// record of the run as it was, with no lock held.
bool ChangeRun(ConferenceMover& userFiles, int32_t first, int32_t last, RecordChange& change) {
    if (!userFiles.LockRun(first, last)) return false;
    bool done = false;
    {
        // The whole run is one stretch for a stop request: between runs it
        // is honoured, and a run takes far less than a second.
        StopDeferral wholeRun;
        if (userFiles.ReadRun()) {
            for (int32_t n = first; n <= last; ++n) {
                userFiles.TakeRunRecord(n);
                change.InRun(userFiles);
                userFiles.PutRunRecord();
            }
            done = userFiles.WriteRun();
        }
    }
    userFiles.UnlockRun();
    if (!done) return false;
    Job.ProgressLast = last;
    for (int32_t n = first; n <= last; ++n) ShowProgress(n);
    CheckStopRequest();
    CheckCarrier();
    return true;
}

// The copy of one conference's flags C, D and E (and with /TPA its slices).
class CopyChange : public RecordChange {
public:
    CopyChange(uint16_t source, uint16_t destination) : source_(source), destination_(destination) {}
    void InRun(ConferenceMover& userFiles) override { CopyItems(userFiles, source_, destination_); }
    void OnItsOwn(ConferenceMover& userFiles, int32_t n) override {
        LoadSourceItems(userFiles, n, source_);
        CopySlices(userFiles, source_, destination_);
        StoreFlagItems(userFiles, destination_);
    }

private:
    uint16_t source_;
    uint16_t destination_;
};

}  // namespace

void WalkAllUsers(ConferenceMover& userFiles, RecordChange& change) {
    const int32_t count = userFiles.UserCount();
    const int32_t runLength = userFiles.PrepareRuns();
    const int32_t step = runLength > 0 ? runLength : 1;
    for (int32_t first = 1; first <= count; first += step) {
        const int32_t last = count - first < step ? count : first + step - 1;
        // A run another node holds a record of, or one that met a failure,
        // goes record by record: the held record is waited for, and a
        // lasting failure is met and reported at its own record.
        if (runLength > 0 && ChangeRun(userFiles, first, last, change)) continue;
        for (int32_t n = first; n <= last; ++n) ChangeRecord(userFiles, n, change);
    }
}

void CopyAllUsers(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    // Below conference 40 the copy takes and puts only USERS bytes (flags
    // C, D and E), unless /TPA moves the applications' slices.
    userFiles.LeaveInfOutOfRuns(source < kUsersConferences && destination < kUsersConferences && Job.TpaEnabled != 1);
    CopyChange copy(source, destination);
    WalkAllUsers(userFiles, copy);
}

// Called for every record. A counter is not drawn again within the clock
// tick it was drawn in (under a tenth of a second: a tick is 1/18.2 s), so
// that the drawing does not cost the copy its speed. The counter of the
// record after which the copy pauses (Job.ProgressLast: the last of a run,
// a record on its own, and so the copy's last) is always drawn: whenever
// the copy waits, stops or fails, the screen shows every record written.
void ShowProgress(int32_t n) {
    Job.RecordsDone = n;
    const uint32_t now = platform::BiosTicks();
    if (Job.ProgressDrawn && now == Job.ProgressTick && n != Job.ProgressLast) return;
    Job.ProgressDrawn = true;
    Job.ProgressTick = now;
    char text[24];
    std::snprintf(text, sizeof text, "(%ld)   ", static_cast<long>(n));
    // The header's line where it stands now: the new line after it scrolls
    // the window when it was written on the last row, and so does what
    // follows. A line scrolled out of the window gets no counter.
    const int row = Job.SavedCursor.row - static_cast<int>(WindowScrollCount() - Job.SavedScrolls);
    if (row < 0) return;
    SetCursor(Job.SavedCursor.column, row);
    LocalWrite(text);
}

void CheckFlagArea(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    if (source < kUsersConferences && destination < kUsersConferences) return;   // USERS only
    if (userFiles.FlagAreaMatches()) return;
    const uint16_t setBytes = userFiles.FlagSetBytesUsed();
    const unsigned needed = static_cast<unsigned>(FlagLayout(setBytes).size);
    // The count is shown only when it is the one the flag sets were taken
    // from (a USERS.SYS that was missing or refused leaves them at 5 bytes).
    const uint16_t conferences = Door.DoorUserHeader.ConferenceCount;
    char line[160];
    if (Door.DoorUserHeader.Version >= kDoorUserVersion && FlagSetBytesFor(conferences) == setBytes)
        std::snprintf(line, sizeof line, "%.32s has a flag area of %u bytes; USERS.SYS's %u conferences need %u",
                      SystemConfig.UsersInfPath, static_cast<unsigned>(userFiles.FlagAreaSize()),
                      static_cast<unsigned>(conferences), needed);
    else
        std::snprintf(line, sizeof line, "%.32s has a flag area of %u bytes; without USERS.SYS it should be %u",
                      SystemConfig.UsersInfPath, static_cast<unsigned>(userFiles.FlagAreaSize()), needed);
    NewLine();
    PrintLine(line);
    PrintLine("Conferences from 40 on cannot be copied until the two files agree.");
    platform::NoteFailureLine(line);
    EndProgram(platform::kExitBadHeader);
}

void CheckConferencePlace(ConferenceMover& userFiles, uint16_t source, uint16_t destination) {
    CheckFlagArea(userFiles, source, destination);
    char reason[100];
    // The source gives all six items (the message pointer too); the
    // destination takes flags C, D and E.
    const struct {
        uint16_t conf;
        bool withPointer;
    } uses[2] = {{source, true}, {destination, false}};
    for (const auto& use : uses) {
        if (userFiles.ConferenceHasPlace(use.conf, use.withPointer, reason, sizeof reason)) continue;
        char line[160];
        std::snprintf(line, sizeof line, "Conference %u has no place in USERS.INF: %s",
                      static_cast<unsigned>(use.conf), reason);
        NewLine();
        PrintLine(line);
        platform::NoteFailureLine(line);
        EndProgram(platform::kExitNoPlace);
    }
}

void CheckTpaPlace(ConferenceMover& userFiles) {
    char reason[120];
    if (userFiles.TpaPlacesConferences(reason, sizeof reason)) return;
    NewLine();
    PrintLine("/TPA: USERS.INF cannot place the applications' conference data:");
    PrintLine(reason);
    platform::NoteFailureLine((std::string("/TPA: USERS.INF cannot place the applications' conference data: ") + reason).c_str());
    EndProgram(platform::kExitBadHeader);
}
