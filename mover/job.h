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
    // The copy that is changing records: its conferences, its users and the
    // last record it has done (for the note of a copy that stops part-way).
    bool CopyUnderWay = false;
    uint16_t CopySource = 0;
    uint16_t CopyDestination = 0;
    int32_t CopyUsers = 0;
    int32_t CopyDone = 0;
    // A backup could not be made in the copy marker's folder for want of
    // permission: the marker cannot be made there either.
    bool MarkerFolderRefused = false;
    // The record whose counter is always drawn (the one after which the copy
    // pauses: the last of a run, a record on its own), and the clock tick of
    // the last drawing (ProgressDrawn: there was one).
    int32_t ProgressLast = 0;
    uint32_t ProgressTick = 0;
    bool ProgressDrawn = false;

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
