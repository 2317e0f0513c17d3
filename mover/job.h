#pragma once
// The job's state: what the command line asked for, where the copy's
// progress line stands and when its counter was last drawn. Job.Reset()
// forgets it.
#include <cstdint>

struct CursorPosition { int column; int row; };

struct JobRecord {
    int16_t BackupEnabled = 1;
    // 1 when "/TPA" was given: the applications' conference slices move too.
    int16_t TpaEnabled = 0;
    CursorPosition SavedCursor = {};
    // A copy is changing records (for the note of a copy that stops
    // part-way, which tells its conferences, users and records done below).
    bool CopyUnderWay = false;
    // A backup could not be made in the copy marker's folder for want of
    // permission: the marker cannot be made there either.
    bool MarkerFolderRefused = false;
    // The run is transfix-conferences's renumbering, whose switch for going
    // without backups is --no-backups, not /O.
    bool Renumbering = false;
    // The record whose counter is always drawn (the one after which the copy
    // pauses: the last of a run, a record on its own), and the clock tick of
    // the last drawing (ProgressDrawn: there was one).
    int32_t ProgressLast = 0;
    uint32_t ProgressTick = 0;
    bool ProgressDrawn = false;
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

    // A tool's own copy: whether it takes the applications' data (/TPA).
    void SetTpa(bool on) { TpaEnabled = on ? 1 : 0; }

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
