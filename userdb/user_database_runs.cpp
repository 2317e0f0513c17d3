// UserDatabase's runs: consecutive records locked, read and written
// together.
#include "userdb/user_database.h"

#include <cstring>

#include "platform/memory.h"
#include "system/files.h"
#include "userdb/layout.h"
#include "userdb/user_database_parts.h"
#include "userdb/user_file_reports.h"

int32_t RunRecords = 256;

// A run is RunLength consecutive records (fewer at the end of the file),
// locked in both files with one try each, read with one transfer per file,
// changed in memory record by record through the record buffers, and
// written with one transfer per file. Whatever goes wrong (a lock another
// node holds, a read or write that fails) leaves every record of the run as
// it was, and the caller takes that run record by record.

int32_t UserDatabase::PrepareRuns() {
    if (runLength_ >= 0) return runLength_;
    runLength_ = 0;
    const uint64_t perRecord = 2 * (uint64_t{infRecordSize_} + kUsersRecordSize);   // as changed and as read
    const int32_t fit = static_cast<int32_t>(kRunBufferBytes / perRecord);
    const int32_t length = RunRecords < fit ? RunRecords : fit;
    if (length < 2) return 0;
    const std::size_t infBytes = static_cast<std::size_t>(length) * infRecordSize_;
    const std::size_t usersBytes = static_cast<std::size_t>(length) * kUsersRecordSize;
    runInf_ = static_cast<uint8_t*>(platform::Allocate(infBytes));
    runInfRead_ = static_cast<uint8_t*>(platform::Allocate(infBytes));
    runUsers_ = static_cast<uint8_t*>(platform::Allocate(usersBytes));
    runUsersRead_ = static_cast<uint8_t*>(platform::Allocate(usersBytes));
    if (runInf_ == nullptr || runInfRead_ == nullptr || runUsers_ == nullptr || runUsersRead_ == nullptr) {
        // No memory for runs: every record goes on its own.
        for (uint8_t** block : {&runInf_, &runInfRead_, &runUsers_, &runUsersRead_}) {
            platform::Release(*block);
            *block = nullptr;
        }
        return 0;
    }
    runLength_ = length;
    return runLength_;
}

bool UserDatabase::LockRun(int32_t first, int32_t last) {
    UnlockRecord();
    UnlockRun();
    if (runLength_ <= 0 || first < 1 || last < first || last - first >= runLength_) return false;
    const uint32_t count = static_cast<uint32_t>(last - first + 1);
    const uint32_t p = InfRecordPosition(infHeaderSize_, infRecordSize_, first);
    const uint32_t q = UsersRecordPosition(first);
    bool held = DosLock(usersInfHandle_, p, count * infRecordSize_) == 0;
    if (held && DosLock(usersHandle_, q, count * kUsersRecordSize) != 0) {
        CheckedUnlock(usersInfHandle_, p, count * infRecordSize_);
        held = false;
    }
    // A run that cannot be had at once is no failure: its records are
    // locked one by one, under the retry policy.
    Files.ClearLastFileError();
    if (!held) return false;
    runFirst_ = first;
    runLast_ = last;
    return true;
}

void UserDatabase::UnlockRun() {
    if (runLast_ == 0) return;
    const uint32_t count = static_cast<uint32_t>(runLast_ - runFirst_ + 1);
    CheckedUnlock(usersHandle_, UsersRecordPosition(runFirst_), count * kUsersRecordSize);
    CheckedUnlock(usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, runFirst_),
                  count * infRecordSize_);
    runLast_ = 0;
}

bool UserDatabase::ReadRun() {
    if (runLast_ == 0) return false;
    const uint32_t count = static_cast<uint32_t>(runLast_ - runFirst_ + 1);
    const struct {
        int handle;
        uint32_t start;
        uint32_t bytes;
        uint8_t* read;
        int64_t* known;
    } files[2] = {
        {usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, runFirst_), count * infRecordSize_,
         runInfRead_, &infPosition_},
        {usersHandle_, UsersRecordPosition(runFirst_), count * kUsersRecordSize, runUsersRead_, &usersPosition_},
    };
    for (const auto& f : files) {
        if (!PositionAt(f.handle, f.start, f.known)) return false;
        DosRead(f.handle, f.read, f.bytes);
        if (Files.LastFileError.code != 0) {
            *f.known = -1;
            return false;
        }
        *f.known += f.bytes;
    }
    // Bytes of a USERS.INF record beyond its parts, if any, go back as read.
    if (wholeRecordSize_ != infRecordSize_) std::memcpy(runInf_, runInfRead_, count * infRecordSize_);
    infStretch_ = RunStretch{};
    usersStretch_ = RunStretch{};
    return true;
}

// A record is taken from the run as read and put into the run as changed:
// the run as read stays as it was for a write that has to be undone.
void UserDatabase::TakeRunRecord(int32_t n) {
    currentUserNumber_ = n;
    const std::size_t i = static_cast<std::size_t>(n - runFirst_);
    // USERS.INF is read and taken even for a job that changes nothing of
    // it: the record in memory is always this record, whole, whatever is
    // taken from it.
    UnpackRecord(runInfRead_ + i * infRecordSize_);
    std::memcpy(usersRecord_, runUsersRead_ + i * kUsersRecordSize, kUsersRecordSize);
    LocateFlagSets();
}

// Whether the record buffers differ from the USERS.INF record `read` (laid
// out as in the file).
bool UserDatabase::RecordDiffers(const uint8_t* read) {
    RecordPart parts[4];
    const int count = RecordParts(parts);
    for (int i = 0; i < count; ++i) {
        if (std::memcmp(parts[i].buffer, read, parts[i].size) != 0) return true;
        read += parts[i].size;
    }
    return false;
}

// Record i of the run changed in one file: the changed stretch of that
// file grows to take it in, and the unchanged records it now spans are put
// into the run as changed as they were read, so that the stretch can go
// out in one write.
static void TakeInStretch(RunStretch* stretch, int32_t i, uint8_t* changed, const uint8_t* read, uint32_t size) {
    auto fill = [&](int32_t from, int32_t to) {   // records from..to, as read
        if (from <= to)
            std::memcpy(changed + std::size_t(from) * size, read + std::size_t(from) * size,
                        std::size_t(to - from + 1) * size);
    };
    if (stretch->first < 0) {
        stretch->first = stretch->last = i;
    } else if (i < stretch->first) {
        fill(i + 1, stretch->first - 1);
        stretch->first = i;
    } else if (i > stretch->last) {
        fill(stretch->last + 1, i - 1);
        stretch->last = i;
    }
}

void UserDatabase::PutRunRecord() {
    const int32_t i = currentUserNumber_ - runFirst_;
    const std::size_t at = static_cast<std::size_t>(i);
    // Only a record that changed is put: the rest of the run as changed is
    // filled in from the run as read where a write needs it.
    if (!infOutOfRuns_ && RecordDiffers(runInfRead_ + at * infRecordSize_)) {
        PackRecord(runInf_ + at * infRecordSize_);
        TakeInStretch(&infStretch_, i, runInf_, runInfRead_, infRecordSize_);
    }
    if (std::memcmp(usersRecord_, runUsersRead_ + at * kUsersRecordSize, kUsersRecordSize) != 0) {
        std::memcpy(runUsers_ + at * kUsersRecordSize, usersRecord_, kUsersRecordSize);
        TakeInStretch(&usersStretch_, i, runUsers_, runUsersRead_, kUsersRecordSize);
    }
}

bool UserDatabase::WriteRun() {
    if (runLast_ == 0) return false;
    // Only the stretch from the first record that changed to the last goes
    // to each file; a file none of whose records changed is not written.
    const RunStretch inf = infStretch_;
    const RunStretch users = usersStretch_;
    const uint32_t infFirst = inf.first >= 0 ? static_cast<uint32_t>(inf.first) : 0;
    const uint32_t usersFirst = users.first >= 0 ? static_cast<uint32_t>(users.first) : 0;
    const uint32_t infRecords = inf.first >= 0 ? static_cast<uint32_t>(inf.last - inf.first + 1) : 0;
    const uint32_t usersRecords = users.first >= 0 ? static_cast<uint32_t>(users.last - users.first + 1) : 0;
    const uint32_t p = InfRecordPosition(infHeaderSize_, infRecordSize_, runFirst_) + infFirst * infRecordSize_;
    const uint32_t q = UsersRecordPosition(runFirst_) + usersFirst * kUsersRecordSize;
    const uint8_t* infBytesOut = runInf_ + std::size_t{infFirst} * infRecordSize_;
    const uint8_t* usersBytesOut = runUsers_ + std::size_t{usersFirst} * kUsersRecordSize;
    const uint32_t infBytes = infRecords * infRecordSize_;
    const uint32_t usersBytes = usersRecords * kUsersRecordSize;
    uint32_t infDone = 0;
    uint32_t usersDone = 0;
    int code = 0;
    RecordPart parts[4];
    const int partCount = RecordParts(parts);
    if (infBytes == 0) {
        // USERS.INF stays as it is.
    } else if (!PositionAt(usersInfHandle_, p, &infPosition_)) {
        code = kInfWriteSeek;
    } else {
        const int32_t n = DosWrite(usersInfHandle_, infBytesOut, infBytes);
        if (Files.LastFileError.code != 0) {
            infDone = BytesOut(n, infBytes);
            // The code of the part of the record in which the write stopped.
            const bool shortWrite = Files.LastFileError.code == kErrorShortWrite;
            code = FailedPartCode(parts, partCount, static_cast<int32_t>(infDone % infRecordSize_), shortWrite, true);
        } else {
            infPosition_ += infBytes;
            infDone = infBytes;
        }
    }
    if (code == 0 && usersBytes != 0) {
        if (!PositionAt(usersHandle_, q, &usersPosition_)) {
            code = kUsersWriteSeek;
        } else {
            const int32_t n = DosWrite(usersHandle_, usersBytesOut, usersBytes);
            if (Files.LastFileError.code != 0) {
                usersDone = BytesOut(n, usersBytes);
                code = kUsersWrite;
            } else {
                usersPosition_ += usersBytes;
                usersDone = usersBytes;
            }
        }
    }
    // On a shared file system the run reaches the server while it is still
    // locked; a sync that fails is that file's write failing.
    if (code == 0 && DosSyncShared(usersInfHandle_) == -1) code = parts[partCount - 1].writeCode;
    if (code == 0 && DosSyncShared(usersHandle_) == -1) code = kUsersWrite;
    if (code == 0) return true;
    // Every byte that went out goes back as it was read, USERS first, while
    // the run's locks are still held.
    const FileErrorRecord failure = Files.LastFileError;
    const bool restored =
        RestoreBytes(usersHandle_, q, runUsersRead_ + std::size_t{usersFirst} * kUsersRecordSize, usersDone) &&
        RestoreBytes(usersInfHandle_, p, runInfRead_ + std::size_t{infFirst} * infRecordSize_, infDone);
    infPosition_ = -1;
    usersPosition_ = -1;
    Files.SetLastFileError(failure);
    if (!restored) ReportUserFileError(code);
    return false;
}
