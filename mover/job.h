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
    // The record whose counter is always drawn (the one after which the copy
    // pauses: the last of a run, a record on its own), and the clock tick of
    // the last drawing (ProgressDrawn: there was one).
    int32_t ProgressLast = 0;
    uint32_t ProgressTick = 0;
    bool ProgressDrawn = false;

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
