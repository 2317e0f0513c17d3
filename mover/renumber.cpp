#include "mover/renumber.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "conference/conference_mover.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "mover/backups.h"
#include "mover/copy.h"
#include "platform/exit.h"
#include "system/files.h"

namespace {

// The direction from a towards b: +1, -1, or 0 when they are equal.
int Step(uint16_t a, uint16_t b) { return a < b ? 1 : (a > b ? -1 : 0); }

// The change of one record, in memory (a run's record) or read and written
// on its own. A move is MoveRecord's rotation: conference a's items and
// slices held, every conference from a towards b takes its neighbour's, b
// takes the held ones. In a run the record's items are rotated in one
// operation; a record on its own goes item by item.
class RenumberChange : public RecordChange {
public:
    RenumberChange(ConferenceMover& userFiles, const Renumbering& job)
        : job_(job), slice_(userFiles.MaxTpaConfSize() > 0 ? userFiles.MaxTpaConfSize() : 1) {}

    void InRun(ConferenceMover& userFiles) override { Change(userFiles, false); }
    void OnItsOwn(ConferenceMover& userFiles, int32_t n) override {
        userFiles.ReadRecord(n);
        Change(userFiles, true);
    }

private:
    // store: the last step writes the record (StoreAllItems,
    // ClearConferenceItems); otherwise it stays in memory for the run.
    void Change(ConferenceMover& userFiles, bool store) {
        if (job_.operation == MarkerOperation::Clear) {
            userFiles.ClearTpaConference(job_.a);
            if (store) {
                ClearConferenceItems(userFiles, job_.a);
            } else {
                userFiles.SavedItems = {};
                PutAllItems(userFiles, job_.a);
            }
            return;
        }
        MoveSlices(userFiles);
        if (job_.operation == MarkerOperation::Move && !store) {
            userFiles.RotateConferenceItems(job_.a, job_.b);
            return;
        }
        // The held items go to b last.
        TakeItems(userFiles, job_.a);
        const ConferenceItems held = userFiles.SavedItems;
        if (job_.operation == MarkerOperation::Swap) {
            TakeItems(userFiles, job_.b);
            PutAllItems(userFiles, job_.a);
        } else {
            const int step = Step(job_.a, job_.b);
            for (int32_t c = job_.a; c != job_.b; c += step) {
                TakeItems(userFiles, static_cast<uint16_t>(c + step));
                PutAllItems(userFiles, static_cast<uint16_t>(c));
            }
        }
        userFiles.SavedItems = held;
        if (store)
            StoreAllItems(userFiles, job_.b);
        else
            PutAllItems(userFiles, job_.b);
    }

    // Every application's slices, as the items go: a's held in the slice
    // buffer, the slices between moved in one piece, the held one put at b.
    // The directory places every slice inside the record (checked before
    // the first record).
    void MoveSlices(ConferenceMover& userFiles) {
        const std::size_t a = job_.a, b = job_.b;
        for (uint16_t i = 0; i < userFiles.TpaCount(); ++i) {
            if (userFiles.SelectTpa(i) == -1 || userFiles.CurrentTpaConfData() == nullptr) continue;
            const std::size_t size = userFiles.TpaConfSize();
            uint8_t* slices = userFiles.CurrentTpaConfData();
            std::memcpy(slice_.data(), slices + a * size, size);
            if (job_.operation == MarkerOperation::Swap)
                userFiles.CopyTpaConference(job_.b, job_.a);
            else if (a < b)
                std::memmove(slices + a * size, slices + (a + 1) * size, (b - a) * size);
            else
                std::memmove(slices + (b + 1) * size, slices + b * size, (a - b) * size);
            userFiles.CopyTpaConferenceFrom(slice_.data(), static_cast<uint32_t>(size), 0, job_.b);
        }
    }

    Renumbering job_;
    std::vector<uint8_t> slice_;   // one slice of any application
};

// A move or swap is undone from one backup set: the four files take the
// first number that is free for all of them. Refused before the first
// backup when no number 0 to 9 is; and before any change when a name was
// taken meanwhile (by another program) and the four did not get it.
int MakeOneBackupSet(ConferenceMover& userFiles) {
    const int set = FirstFreeBackupSet(userFiles);
    if (set == 10) {
        const char* line = "No backup number 0 to 9 is free for all four files.";
        NewLine();
        PrintLine(line);
        platform::NoteFailureLine(line);
        PrintLine("The undo takes all four from one set: remove backups until one");
        PrintLine("number is free for all four, or give --no-backups (no undo).");
        EndProgram(platform::kExitFailed);
    }
    int taken[4] = {};
    MakeBackups(set, taken);
    if (taken[0] == set && taken[1] == set && taken[2] == set && taken[3] == set) return set;
    std::string line = "The backups did not get one number:";
    const char* const names[4] = {"CNAMES.@@@", "USERS.INF", "CNAMES", "USERS"};
    for (int i = 0; i < 4; ++i)
        line += std::string(i == 0 ? " " : ", ") + names[i] + " got " + std::to_string(taken[i]);
    line += "; nothing is changed.";
    NewLine();
    PrintLine(line.c_str());
    platform::NoteFailureLine(line.c_str());
    EndProgram(platform::kExitFailed);
}

// CNAMES.@@@'s records of the range, then CNAMES written afresh from it.
// A stop request waits until CNAMES.@@@ is wholly moved; CNAMES is
// replaced whole by the export.
void RenumberCnames(ConferenceMover& userFiles, const Renumbering& job) {
    {
        StopDeferral wholeFile;
        if (job.operation == MarkerOperation::Move) {
            userFiles.MoveRecord(static_cast<int16_t>(job.a), static_cast<int16_t>(job.b));
        } else {
            // a's record stored at b, b's (held) at a.
            userFiles.LoadRecord(job.a);
            userFiles.HoldRecord(job.a, job.b);
            userFiles.StoreRecords(job.b);
        }
    }
    userFiles.WriteCnamesText();
}

// The record writes of CNAMES.@@@ on the disk: 0, or -1.
int CommitCnames(ConferenceMover& userFiles) {
    userFiles.OpenDirect();
    const int result = DosCommit(userFiles.DirectHandle);
    userFiles.CloseDirect();
    return result;
}

}  // namespace

void RenumberWithMarker(ConferenceMover& userFiles, const Renumbering& job, bool backups) {
    CopyMarker run;
    run.operation = job.operation;
    run.source = job.a;
    run.destination = job.b;
    run.tpa = true;
    run.backups = backups;
    run.started = platform::Now();
    CopyMarker left;
    if (FindUnfinishedCopy(&left)) RefuseAnotherRun(left);
    const bool names = job.operation != MarkerOperation::Clear;
    if (backups) {
        Job.Renumbering = true;
        run.backupSet = MakeOneBackupSet(userFiles);
    }
    if (PutCopyMarker(run) == -1) {
        char path[80];
        CopyMarkerPath(path);
        char line[200];
        std::snprintf(line, sizeof line, "Can't write %s (error %u): the %s is not started.", path,
                      static_cast<unsigned>(Files.LastFileError.code), OperationWord(job.operation));
        NewLine();
        PrintLine(line);
        platform::NoteFailureLine(line);
        EndProgram(platform::kExitFailed);
    }
    if (names) RenumberCnames(userFiles, job);

    char line[120];
    NewLine();
    if (job.operation == MarkerOperation::Clear)
        std::snprintf(line, sizeof line, "Clearing conference %u of every user", static_cast<unsigned>(job.a));
    else
        std::snprintf(line, sizeof line, "%s conference %u %s %u for every user",
                      job.operation == MarkerOperation::Move ? "Moving" : "Swapping", static_cast<unsigned>(job.a),
                      job.operation == MarkerOperation::Move ? "to" : "with", static_cast<unsigned>(job.b));
    PrintLine(line);
    ShowRecordCounter(userFiles);
    // Every part of the record may change: USERS.INF is read and written.
    userFiles.LeaveInfOutOfRuns(false);
    RenumberChange change(userFiles, job);
    WalkAllUsers(userFiles, change);

    if ((names && CommitCnames(userFiles) == -1) || RemoveCopyMarker(userFiles) == -1) {
        std::snprintf(line, sizeof line, "The %s's writes could not be put on the disk.", OperationWord(job.operation));
        NewLine();
        PrintLine(line);
        platform::NoteFailureLine(line);
        PrintLine("The next run will report it unfinished, with its undo.");
        EndProgram(platform::kExitUnfinishedCopy);
    }
}
