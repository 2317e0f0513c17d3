#pragma once
// The job's state: what the command line asked for and where the copy's
// progress line stands. Job.Reset() forgets it.
#include <cstdint>

struct CursorPosition { int column; int row; };

struct JobRecord {
    int16_t BackupEnabled = 1;
    // 1 when "/TPA" was given: the applications' conference slices move too.
    int16_t TpaEnabled = 0;
    CursorPosition SavedCursor = {};
    // How often the local window had scrolled when SavedCursor was taken:
    // the line moves up one row with every scroll since.
    uint32_t SavedScrolls = 0;
    // What the run's line in the caller log tells (mover/run_note): the two
    // conferences once the command line has given them, the users of the
    // copy's header (-1 before it), the last record the counter showed, the
    // digit of the backup set made (-1 none).
    bool ConferencesGiven = false;
    uint16_t Source = 0, Destination = 0;
    int32_t Users = -1;
    int32_t RecordsDone = 0;
    int BackupSet = -1;

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
