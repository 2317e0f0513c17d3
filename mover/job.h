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

    void Reset() { *this = JobRecord{}; }
};
extern JobRecord Job;
