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

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
