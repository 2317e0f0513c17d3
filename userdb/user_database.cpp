#include "userdb/user_database.h"

#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/memory.h"
#include "system/files.h"
#include "system/memory.h"
#include "system/values.h"
#include "userdb/flags.h"
#include "userdb/layout.h"
#include "userdb/user_database_parts.h"
#include "userdb/user_file_reports.h"

namespace {

constexpr int kOpenShared = kOpenReadWrite | kDenyNone;
constexpr int kOpenReadShared = kOpenRead | kDenyNone;

// A failure that is not numbered: `what` says why the run ends with `status`.
[[noreturn]] void ReportWhy(int status, const char* what) {
    UserFileFailure failure;
    failure.status = status;
    failure.what = what;
    failure.failureLine = true;
    ReportUserFileFailure(failure);
}

// Whether `name` fits `field` whole; it is copied as far as it fits.
template <std::size_t N>
bool TakeName(char (&field)[N], const char* name) {
    BoundedCopy(field, name, N);
    return std::memchr(name, '\0', N) != nullptr;
}

}  // namespace

UserDatabase::UserDatabase()
    : UserDatabase(UserFileNames{TheBoardUserFiles().usersPath, TheBoardUserFiles().usersInfPath, false}) {}

UserDatabase::UserDatabase(const UserFileNames& names) {
    OpenUserFiles(names);
    char reason[120];
    ReadInfHeader(reason, sizeof reason);
    CountUsers(reason, sizeof reason);
    ReadTpaDirectory();
    CheckInfRecordsWhole(reason, sizeof reason);
    AllocateRecordBuffers();
    LocateFlagSets();
}

void UserDatabase::OpenUserFiles(const UserFileNames& names) {
    const int mode = names.readOnly ? kOpenReadShared : kOpenShared;
    if (!TakeName(usersInfPath_, names.usersInfPath)) ReportUserFileError(kReadOpen);
    usersInfHandle_ = CheckedOpen(usersInfPath_, mode);
    if (usersInfHandle_ == -1) ReportUserFileError(kReadOpen);
    if (!TakeName(usersPath_, names.usersPath)) ReportUserFileError(kUsersOpen);
    usersHandle_ = CheckedOpen(usersPath_, mode);
    if (usersHandle_ == -1) ReportUserFileError(kUsersOpen);
    CheckFileKinds();
}

void UserDatabase::ReadInfHeader(char* reason, size_t reasonSize) {
    DosRead(usersInfHandle_, header_, kInfHeaderBytes);
    if (Files.LastFileError.code != 0) ReportUserFileError(kHeaderRead);
    infPosition_ = kInfHeaderBytes;

    const InfHeader header = DecodeInfHeader(header_);
    InfSizes sizes = {};
    flagSetBytes_ = TheBoardUserFiles().flagSetBytes;
    if (!CheckInfSizes(header, flagSetBytes_, &sizes, reason, reasonSize)) ReportBadHeader(reason);
    infHeaderSize_ = sizes.InfHeaderSize;
    extendedSetSize_ = static_cast<uint16_t>(flagSetBytes_ - 5);
    flagAreaSize_ = sizes.FlagAreaSize;
    msgPointerSize_ = sizes.MsgPointerSize;
    tpaDataSize_ = sizes.TpaDataSize;
    staticSize_ = header.StaticSize;
    infRecordSize_ = header.InfRecordSize;
    tpaCount_ = header.TpaCount;
    extConferences_ = header.ExtConferences;
}

void UserDatabase::CountUsers(char* reason, size_t reasonSize) {
    // A USERS whose length cannot be had would otherwise count as empty, and
    // the copy would end at once as if it were done.
    const int32_t usersLength = FileSize(usersHandle_);
    if (usersLength < 0) ReportUserFileError(kUsersOpen);
    userCount_ = usersLength / kUsersRecordSize;
    // Every record position is a 32-bit file offset.
    const uint64_t end = infHeaderSize_ + static_cast<uint64_t>(userCount_) * infRecordSize_;
    if (end > 0x7FFFFFFFu) {
        std::snprintf(reason, reasonSize, "%ld records of %lu bytes go beyond 2 GB",
                      static_cast<long>(userCount_), static_cast<unsigned long>(infRecordSize_));
        ReportBadHeader(reason);
    }
}

void UserDatabase::ReadTpaDirectory() {
    const uint16_t directoryBytes = static_cast<uint16_t>(kTpaEntrySize * tpaCount_);
    if (directoryBytes == 0) return;
    directory_ = static_cast<uint8_t*>(TrackedAlloc(directoryBytes));
    if (directory_ == nullptr) {
        ReportNoMemory(kTpaHeaderAlloc, directoryBytes);
    }
    DosRead(usersInfHandle_, directory_, directoryBytes);
    if (Files.LastFileError.code != 0) ReportUserFileError(kTpaHeaderRead);
    infPosition_ += directoryBytes;
    // The directory is not held against the TPA part here: without the
    // TPA operations the part is carried as it is, and those operations
    // refuse an application that the part does not hold.
    currentTpaEntry_ = directory_;
}

void UserDatabase::CheckInfRecordsWhole(char* reason, size_t reasonSize) {
    // Every record the copy reads must be whole: a file that is not the
    // header and whole records, or has fewer of them than USERS, would be
    // read out of step or run out in the middle of the copy.
    const int32_t infLength = FileSize(usersInfHandle_);
    if (infLength < 0) {
        std::snprintf(reason, reasonSize, "Bad length: unknown or beyond 2 GB");
        ReportUnfit(reason);
    }
    if (!CheckInfLength(infLength, infHeaderSize_, infRecordSize_, userCount_, reason, reasonSize))
        ReportUnfit(reason);
}

void UserDatabase::AllocateRecordBuffers() {
    staticBuffer_ = static_cast<uint8_t*>(TrackedAlloc(staticSize_));
    if (staticBuffer_ == nullptr) {
        ReportNoMemory(kStaticAlloc, staticSize_);
    }
    flagBuffer_ = static_cast<uint8_t*>(TrackedAlloc(flagAreaSize_));
    if (flagBuffer_ == nullptr) {
        ReportNoMemory(kConfAlloc, flagAreaSize_);
    }
    if (msgPointerSize_ > 0) {
        pointerBuffer_ = static_cast<uint8_t*>(TrackedAlloc(static_cast<uint16_t>(msgPointerSize_)));
        if (pointerBuffer_ == nullptr) {
            ReportNoMemory(kMsgPointersAlloc, static_cast<uint32_t>(msgPointerSize_));
        }
    }
    if (tpaDataSize_ > 0) {
        tpaBuffer_ = static_cast<uint8_t*>(TrackedAlloc(static_cast<uint16_t>(tpaDataSize_)));
        if (tpaBuffer_ == nullptr) {
            ReportNoMemory(kTpaRecordAlloc, static_cast<uint32_t>(tpaDataSize_));
        }
        currentTpaData_ = tpaBuffer_;
    }
    uint32_t whole = uint32_t(staticSize_) + flagAreaSize_ + (msgPointerSize_ > 0 ? msgPointerSize_ : 0) +
                     (tpaDataSize_ > 0 ? tpaDataSize_ : 0);
    if (whole <= 0xFFFF) {
        wholeRecord_ = static_cast<uint8_t*>(platform::Allocate(whole));
        wholeRecordSize_ = wholeRecord_ != nullptr ? static_cast<uint16_t>(whole) : 0;
    }
    savedRecord_ = static_cast<uint8_t*>(platform::Allocate(whole > 0 ? whole : 1));
    if (savedRecord_ == nullptr) {
        ReportNoMemory(kStaticAlloc, whole);
    }
}

UserDatabase::~UserDatabase() {
    UnlockRecord();
    UnlockRun();
    if (usersInfHandle_ > 0) CheckedClose(usersInfHandle_);
    if (usersHandle_ > 0) CheckedClose(usersHandle_);
    if (directory_ != nullptr) TrackedFree(directory_);
    if (staticBuffer_ != nullptr) TrackedFree(staticBuffer_);
    if (flagBuffer_ != nullptr) TrackedFree(flagBuffer_);
    if (pointerBuffer_ != nullptr) TrackedFree(pointerBuffer_);
    if (tpaBuffer_ != nullptr) TrackedFree(tpaBuffer_);
    platform::Release(wholeRecord_);
    platform::Release(savedRecord_);
    for (uint8_t* block : {runInf_, runUsers_, runInfRead_, runUsersRead_}) platform::Release(block);
}

void UserDatabase::LocateFlagSets() {
    const FlagAreaLayout layout = FlagLayout(flagSetBytes_);
    setA_ = flagBuffer_ + layout.setA;
    setB_ = flagBuffer_ + layout.setB;
    if (flagSetBytes_ > 5) {
        setC_ = flagBuffer_ + layout.setC;
        setD_ = flagBuffer_ + layout.setD;
        setE_ = flagBuffer_ + layout.setE;
    }
}

bool UserDatabase::PositionAt(int handle, uint32_t offset, int64_t* known) {
    if (*known == static_cast<int64_t>(offset)) return true;
    *known = -1;
    if (CheckedSeek(handle, static_cast<int32_t>(offset), 0) == -1) return false;
    *known = offset;
    return true;
}

void UserDatabase::SeekTo(int handle, uint32_t offset, int64_t* known, int code) {
    if (!PositionAt(handle, offset, known)) ReportUserFileError(code);
}

void UserDatabase::ReadPart(int handle, uint8_t* buffer, uint16_t count, int64_t* known, int code) {
    DosRead(handle, buffer, count);
    if (Files.LastFileError.code != 0) {
        *known = -1;
        ReportUserFileError(code);
    }
    *known += count;
}

int UserDatabase::RecordParts(RecordPart* parts) {
    int n = 0;
    parts[n++] = {staticBuffer_, staticSize_, kStaticRead, kStaticWrite};
    parts[n++] = {flagBuffer_, flagAreaSize_, kConfRead, kConfWrite};
    if (msgPointerSize_ > 0)
        parts[n++] = {pointerBuffer_, static_cast<uint16_t>(msgPointerSize_), kMsgPointersAlloc, kMsgPointersWrite};
    if (tpaDataSize_ > 0)
        parts[n++] = {tpaBuffer_, static_cast<uint16_t>(tpaDataSize_), kTpaRecordRead, kTpaRecordWrite};
    return n;
}

// The record buffers from one USERS.INF record laid out as in the file, and
// back.
void UserDatabase::UnpackRecord(const uint8_t* from) {
    RecordPart parts[4];
    const int count = RecordParts(parts);
    for (int i = 0; i < count; ++i) {
        std::memcpy(parts[i].buffer, from, parts[i].size);
        from += parts[i].size;
    }
}

void UserDatabase::PackRecord(uint8_t* to) {
    RecordPart parts[4];
    const int count = RecordParts(parts);
    for (int i = 0; i < count; ++i) {
        std::memcpy(to, parts[i].buffer, parts[i].size);
        to += parts[i].size;
    }
}

void UserDatabase::ReadWholeRecord() {
    RecordPart parts[4];
    int count = RecordParts(parts);
    int32_t done = DosRead(usersInfHandle_, wholeRecord_, wholeRecordSize_);
    if (Files.LastFileError.code != 0) {
        infPosition_ = -1;
        ReportUserFileError(FailedPartCode(parts, count, done, Files.LastFileError.code == kErrorShortRead, false));
    }
    UnpackRecord(wholeRecord_);
    infPosition_ += wholeRecordSize_;
}

// Writes the USERS.INF record in one transfer: 0, or the code of the part
// the write stopped in, with *done the bytes of the record that went out.
int UserDatabase::WriteWholeRecord(uint32_t* done) {
    PackRecord(wholeRecord_);
    if (WritePart(usersInfHandle_, wholeRecord_, wholeRecordSize_, &infPosition_, done)) return 0;
    RecordPart parts[4];
    const int count = RecordParts(parts);
    return FailedPartCode(parts, count, static_cast<int32_t>(*done), Files.LastFileError.code == kErrorShortWrite, true);
}

// One part of a record: true, or false with *done the bytes that went out.
bool UserDatabase::WritePart(int handle, const uint8_t* buffer, uint16_t count, int64_t* known,
                             uint32_t* done) {
    int32_t n = DosWrite(handle, buffer, count);
    if (Files.LastFileError.code != 0) {
        *known = -1;
        *done = BytesOut(n, count);
        return false;
    }
    *known += count;
    *done = count;
    return true;
}

// The USERS.INF record at the current position, whole or part by part: 0,
// or the failing part's code with *done the bytes of the record written.
int UserDatabase::WriteInfRecord(uint32_t* done) {
    if (wholeRecord_ != nullptr) return WriteWholeRecord(done);
    RecordPart parts[4];
    int count = RecordParts(parts);
    *done = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t part = 0;
        bool written = WritePart(usersInfHandle_, parts[i].buffer, parts[i].size, &infPosition_, &part);
        *done += part;
        if (!written) return parts[i].writeCode;
    }
    return 0;
}

// Keeps both records as read, for RestoreBytes.
void UserDatabase::SaveRecord() {
    PackRecord(savedRecord_);
    std::memcpy(savedUsers_, usersRecord_, kUsersRecordSize);
}

// Puts `count` saved bytes back at `offset`: true when they are all back.
// One try: a failure here is not retried, not reported and not tried again
// (the failure being reported is the write's).
bool UserDatabase::RestoreBytes(int handle, uint32_t offset, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return true;
    if (CheckedSeek(handle, static_cast<int32_t>(offset), 0) == -1) return false;
    DosWrite(handle, bytes, count);
    return Files.LastFileError.code == 0;
}

// A write of the current user failed: what went out of each record goes
// back to the bytes as read (USERS first, then USERS.INF, while the record
// locks are still held), so that the user is wholly as before in both
// files; then the failure is reported as it was.
void UserDatabase::FailWrite(int code, uint32_t infDone, uint32_t usersDone, bool lockFailed) {
    const FileErrorRecord failure = Files.LastFileError;
    RestoreBytes(usersHandle_, UsersRecordPosition(currentUserNumber_), savedUsers_, usersDone);
    RestoreBytes(usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, currentUserNumber_),
                 savedRecord_, infDone);
    infPosition_ = -1;
    usersPosition_ = -1;
    Files.SetLastFileError(failure);
    ReportNumbered(code, 0, lockFailed ? currentUserNumber_ : 0);
}

void UserDatabase::ReadRecord(int32_t n) {
    currentUserNumber_ = n;
    SeekTo(usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, n), &infPosition_, kInfReadSeek);
    if (wholeRecord_ != nullptr) {
        ReadWholeRecord();
    } else {
        RecordPart parts[4];
        const int count = RecordParts(parts);
        for (int i = 0; i < count; ++i)
            ReadPart(usersInfHandle_, parts[i].buffer, parts[i].size, &infPosition_, parts[i].readCode);
    }
    SeekTo(usersHandle_, UsersRecordPosition(n), &usersPosition_, kUsersReadSeek);
    ReadPart(usersHandle_, usersRecord_, kUsersRecordSize, &usersPosition_, kUsersRead);
    SaveRecord();
    LocateFlagSets();
}

void UserDatabase::WriteRecord() {
    // Each file gets the record only when its part changed; a record that
    // is as it was read is not written, nor locked for a write.
    RecordPart parts[4];
    const int partCount = RecordParts(parts);
    bool infChanged = false;
    const uint8_t* saved = savedRecord_;
    for (int i = 0; i < partCount && !infChanged; ++i) {
        infChanged = std::memcmp(parts[i].buffer, saved, parts[i].size) != 0;
        saved += parts[i].size;
    }
    const bool usersChanged = std::memcmp(usersRecord_, savedUsers_, kUsersRecordSize) != 0;
    if (!infChanged && !usersChanged) return;

    const bool held = lockedRecord_ != 0 && lockedRecord_ == currentUserNumber_;
    const uint32_t p = InfRecordPosition(infHeaderSize_, infRecordSize_, currentUserNumber_);
    SeekTo(usersInfHandle_, p, &infPosition_, kInfWriteSeek);
    if (!held && CheckedLock(usersInfHandle_, p, infRecordSize_) == -1)
        ReportLockFailure(kInfLock, currentUserNumber_);
    uint32_t infDone = 0;
    const int infCode = infChanged ? WriteInfRecord(&infDone) : 0;
    if (infCode != 0) FailWrite(infCode, infDone, 0);

    // The USERS.INF record stays locked until the USERS record is written:
    // if that fails, the USERS.INF record is put back under the same lock.
    const uint32_t q = UsersRecordPosition(currentUserNumber_);
    if (!PositionAt(usersHandle_, q, &usersPosition_)) FailWrite(kUsersWriteSeek, infDone, 0);
    if (!held && CheckedLock(usersHandle_, q, kUsersRecordSize) == -1) FailWrite(kUsersLock, infDone, 0, true);
    uint32_t usersDone = 0;
    if (usersChanged && !WritePart(usersHandle_, usersRecord_, kUsersRecordSize, &usersPosition_, &usersDone))
        FailWrite(kUsersWrite, infDone, usersDone);
    // On a shared file system both records reach the server while they are
    // still locked; a sync that fails is that file's write failing.
    if (DosSyncShared(usersInfHandle_) == -1) FailWrite(parts[partCount - 1].writeCode, infDone, usersDone);
    if (DosSyncShared(usersHandle_) == -1) FailWrite(kUsersWrite, infDone, usersDone);
    if (!held) {
        CheckedUnlock(usersHandle_, q, kUsersRecordSize);
        CheckedUnlock(usersInfHandle_, p, infRecordSize_);
    }
}

void UserDatabase::LockRecord(int32_t n) {
    UnlockRecord();
    if (CheckedLock(usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, n),
                    infRecordSize_) == -1)
        ReportLockFailure(kInfLock, n);
    if (CheckedLock(usersHandle_, UsersRecordPosition(n), kUsersRecordSize) == -1)
        ReportLockFailure(kUsersLock, n);
    lockedRecord_ = n;
}

void UserDatabase::UnlockRecord() {
    if (lockedRecord_ == 0) return;
    CheckedUnlock(usersHandle_, UsersRecordPosition(lockedRecord_), kUsersRecordSize);
    CheckedUnlock(usersInfHandle_, InfRecordPosition(infHeaderSize_, infRecordSize_, lockedRecord_),
                  infRecordSize_);
    lockedRecord_ = 0;
}

int32_t UserDatabase::UserCount() const { return userCount_; }

// The name in USERS record n, read without a lock (only to name the user in
// a message); empty when it cannot be read.
void UserDatabase::ReadUserName(int32_t n, char* name, std::size_t size) {
    const FileErrorRecord failure = Files.LastFileError;
    uint8_t field[kStaticNameBytes] = {};
    name[0] = '\0';
    usersPosition_ = -1;
    if (CheckedSeek(usersHandle_, static_cast<int32_t>(UsersRecordPosition(n)), 0) != -1 &&
        DosRead(usersHandle_, field, sizeof field) == static_cast<int32_t>(sizeof field)) {
        std::size_t length = 0;
        while (length < sizeof field && length + 1 < size && field[length] != 0) {
            name[length] = static_cast<char>(field[length]);
            ++length;
        }
        while (length > 0 && name[length - 1] == ' ') --length;
        name[length] = '\0';
    }
    Files.SetLastFileError(failure);
}

void UserDatabase::ReportLockFailure(int code, int32_t record) { ReportNumbered(code, 0, record); }

void UserDatabase::ReportUserFileError(int code) { ReportNumbered(code, 0, 0); }

void UserDatabase::ReportNoMemory(int code, uint32_t size) { ReportNumbered(code, size, 0); }

void UserDatabase::ReportNumbered(int code, uint32_t memoryRequired, int32_t lockedRecord) {
    const char* path = IsUsersInfError(code) ? usersInfPath_ : usersPath_;
    // The numbered text as it stands, then where the file is and the
    // system's reason when a file operation failed.
    char what[400];
    int n = std::snprintf(what, sizeof what, "%.32s %s", path, UserFileErrorText(code));
    const FileErrorRecord& e = Files.LastFileError;
    const bool systemReason = e.systemError != 0 && e.systemErrorCode == e.code;
    const bool openOrLock = code == kReadOpen || code == kUsersOpen || code == kInfLock || code == kUsersLock;
    if (memoryRequired == 0 && e.code != 0 && (openOrLock || systemReason) && n > 0 &&
        static_cast<std::size_t>(n) < sizeof what)
        std::snprintf(what + n, sizeof what - static_cast<std::size_t>(n), " (%s: %s)",
                      platform::ShownPath(path).c_str(), FileFailureReason());
    char name[kStaticNameBytes + 1] = {};
    UserFileFailure failure;
    failure.status = code;
    failure.what = what;
    failure.failureLine = true;
    failure.memoryRequired = memoryRequired;
    if (lockedRecord != 0) {
        failure.lockPath = path;
        failure.lockRecord = lockedRecord;
        ReadUserName(lockedRecord, name, sizeof name);
        failure.lockUser = name;
    }
    ReportUserFileFailure(failure);
}

void UserDatabase::ReportBadHeader(const char* reason) {
    char text[160];
    std::snprintf(text, sizeof text, "Bad header: %s", reason);
    ReportUnfit(text);
}

void UserDatabase::ReportUnfit(const char* text) {
    char what[181];
    std::snprintf(what, sizeof what, "%.32s %s", usersInfPath_, text);
    ReportWhy(platform::kExitBadHeader, what);
}

// The two user files must be two different files: one file under both
// names would have this program's two record locks on it conflict with each
// other. (A FIFO or a device under either name is refused by the open.)
// Checked before anything is read. A handle that cannot be examined counts
// as one that could not be opened.
void UserDatabase::CheckFileKinds() {
    platform::FileIdentity inf, users;
    if (IdentifyFile(usersInfHandle_, &inf) != 0) ReportUserFileError(kReadOpen);
    if (IdentifyFile(usersHandle_, &users) != 0) ReportUserFileError(kUsersOpen);
    if (inf.device != users.device || inf.inode != users.inode) return;
    char what[101];
    std::snprintf(what, sizeof what, "%.32s and %.32s are one file", usersPath_, usersInfPath_);
    ReportWhy(platform::kExitWrongFile, what);
}

bool UserDatabase::FlagAreaMatches() const { return flagAreaSize_ == FlagLayout(flagSetBytes_).size; }

// Conferences below 40 keep sets C, D, E and the message pointer in the
// USERS record; from 40 on they are in USERS.INF with index conf - 40.

int UserDatabase::GetFlagA(uint16_t conf) { return TestBit(setA_, conf); }
int UserDatabase::SetFlagA(uint16_t conf, int value) {
    value == 1 ? SetBit(setA_, conf) : ClearBit(setA_, conf);
    return GetFlagA(conf);
}

int UserDatabase::GetFlagB(uint16_t conf) { return TestBit(setB_, conf); }
int UserDatabase::SetFlagB(uint16_t conf, int value) {
    value == 1 ? SetBit(setB_, conf) : ClearBit(setB_, conf);
    return GetFlagB(conf);
}

namespace {
// The set and bit of flag set C, D or E for conf.
inline uint8_t* ExtendedPlace(uint8_t* users, int usersOffset, uint8_t* set, uint16_t conf,
                              uint16_t* bit) {
    if (conf < kUsersConferences) {
        *bit = conf;
        return users + usersOffset;
    }
    *bit = static_cast<uint16_t>(conf - kUsersConferences);
    return set;
}
}  // namespace

namespace {
// Flags C, D and E: in the USERS record below conference 40, in USERS.INF
// from 40 on.
int GetPlacedFlag(uint8_t* users, int usersOffset, uint8_t* set, uint16_t conf) {
    uint16_t bit;
    uint8_t* bytes = ExtendedPlace(users, usersOffset, set, conf, &bit);
    return TestBit(bytes, bit);
}
int SetPlacedFlag(uint8_t* users, int usersOffset, uint8_t* set, uint16_t conf, int value) {
    uint16_t bit;
    uint8_t* bytes = ExtendedPlace(users, usersOffset, set, conf, &bit);
    value == 1 ? SetBit(bytes, bit) : ClearBit(bytes, bit);
    return TestBit(bytes, bit);
}
}  // namespace

int UserDatabase::GetFlagC(uint16_t conf) { return GetPlacedFlag(usersRecord_, kUsersFlagSetC, setC_, conf); }
int UserDatabase::SetFlagC(uint16_t conf, int value) {
    return SetPlacedFlag(usersRecord_, kUsersFlagSetC, setC_, conf, value);
}
int UserDatabase::GetFlagD(uint16_t conf) { return GetPlacedFlag(usersRecord_, kUsersFlagSetD, setD_, conf); }
int UserDatabase::SetFlagD(uint16_t conf, int value) {
    return SetPlacedFlag(usersRecord_, kUsersFlagSetD, setD_, conf, value);
}
int UserDatabase::GetFlagE(uint16_t conf) { return GetPlacedFlag(usersRecord_, kUsersFlagSetE, setE_, conf); }
int UserDatabase::SetFlagE(uint16_t conf, int value) {
    return SetPlacedFlag(usersRecord_, kUsersFlagSetE, setE_, conf, value);
}

int32_t UserDatabase::GetMsgPointer(uint16_t conf) {
    if (conf < kUsersConferences) return BasicRealToLong(usersRecord_ + kUsersMsgPointers + 4 * conf);
    return static_cast<int32_t>(GetLe32(pointerBuffer_ + 4 * (conf - kUsersConferences)));
}

int32_t UserDatabase::SetMsgPointer(uint16_t conf, int32_t value) {
    if (conf < kUsersConferences) {
        uint8_t* p = usersRecord_ + kUsersMsgPointers + 4 * conf;
        LongToBasicReal(p, value);
        return BasicRealToLong(p);
    }
    PutLe32(pointerBuffer_ + 4 * (conf - kUsersConferences), static_cast<uint32_t>(value));
    return value;
}

namespace {
// One place of the rotation's range of a flag set C, D or E: the USERS
// bytes hold conferences 0 to 39 at bit conf, the USERS.INF set those from
// 40 at bit conf - 40. A range that crosses 40 is shifted in both, the bit
// at the boundary carried from one into the other.
void RotatePlacedBits(uint8_t* users, uint8_t* set, uint16_t low, uint16_t high, bool down) {
    constexpr uint16_t k = kUsersConferences;
    if (high < k) {
        down ? ShiftBitsDown(users, low, high, TestBit(users, low)) : ShiftBitsUp(users, low, high, TestBit(users, high));
    } else if (low >= k) {
        const uint16_t first = static_cast<uint16_t>(low - k), last = static_cast<uint16_t>(high - k);
        down ? ShiftBitsDown(set, first, last, TestBit(set, first)) : ShiftBitsUp(set, first, last, TestBit(set, last));
    } else if (down) {
        const int carry = ShiftBitsDown(set, 0, high - k, TestBit(users, low));
        ShiftBitsDown(users, low, k - 1, carry);
    } else {
        const int carry = ShiftBitsUp(users, low, k - 1, TestBit(set, high - k));
        ShiftBitsUp(set, 0, high - k, carry);
    }
}

// A message pointer's 4 bytes put from one place to another: as they are
// within one file, converted between the MBF real of USERS and the integer
// of USERS.INF where the two differ.
void PutPointer(uint8_t* to, bool toUsers, const uint8_t* from, bool fromUsers) {
    if (toUsers == fromUsers)
        std::memcpy(to, from, 4);
    else if (toUsers)
        LongToBasicReal(to, static_cast<int32_t>(GetLe32(from)));
    else
        PutLe32(to, static_cast<uint32_t>(BasicRealToLong(from)));
}
}  // namespace

void UserDatabase::RotateConferenceItems(uint16_t from, uint16_t to) {
    if (from == to) return;
    const bool down = from < to;   // the conferences between move down one
    const uint16_t low = down ? from : to, high = down ? to : from;
    down ? ShiftBitsDown(setA_, low, high, TestBit(setA_, low)) : ShiftBitsUp(setA_, low, high, TestBit(setA_, high));
    down ? ShiftBitsDown(setB_, low, high, TestBit(setB_, low)) : ShiftBitsUp(setB_, low, high, TestBit(setB_, high));
    RotatePlacedBits(usersRecord_ + kUsersFlagSetC, setC_, low, high, down);
    RotatePlacedBits(usersRecord_ + kUsersFlagSetD, setD_, low, high, down);
    RotatePlacedBits(usersRecord_ + kUsersFlagSetE, setE_, low, high, down);

    // The pointers: each file's part of the range moved in one piece, the
    // one that crosses 40 and the held one converted where they change file.
    constexpr uint16_t k = kUsersConferences;
    const auto place = [this](uint32_t c) {
        return c < k ? usersRecord_ + kUsersMsgPointers + 4 * c : pointerBuffer_ + 4 * (c - k);
    };
    uint8_t held[4];
    std::memcpy(held, place(from), 4);
    if (high < k || low >= k) {
        if (down)
            std::memmove(place(low), place(low + 1), 4u * (high - low));
        else
            std::memmove(place(low + 1), place(low), 4u * (high - low));
    } else if (down) {
        std::memmove(place(low), place(low + 1), 4u * (k - 1 - low));
        PutPointer(place(k - 1), true, place(k), false);
        std::memmove(place(k), place(k + 1), 4u * (high - k));
    } else {
        std::memmove(place(k + 1), place(k), 4u * (high - k));
        PutPointer(place(k), false, place(k - 1), true);
        std::memmove(place(low + 1), place(low), 4u * (k - 1 - low));
    }
    PutPointer(place(to), to < k, held, from < k);
}

bool UserDatabase::ConferenceHasPlace(uint16_t conf, bool withPointer, char* reason,
                                      std::size_t reasonSize) const {
    // The reasons are kept short: with "Conference N has no place in
    // USERS.INF: " before them they fit one screen line.
    const FlagAreaLayout layout = FlagLayout(flagSetBytes_);
    const uint32_t setsEnd = 8u * flagSetBytes_;   // conferences the flag sets hold
    if (conf >= kUsersConferences && flagSetBytes_ <= 5) {
        std::snprintf(reason, reasonSize, "no flag sets from conference 40 on");
        return false;
    }
    if (conf >= setsEnd) {
        if (setsEnd == 0)
            std::snprintf(reason, reasonSize, "no flag sets");
        else
            std::snprintf(reason, reasonSize, "flag sets end at conference %lu",
                          static_cast<unsigned long>(setsEnd - 1));
        return false;
    }
    uint32_t lastByte = layout.setB + conf / 8u;
    if (conf >= kUsersConferences) lastByte = layout.setE + (conf - kUsersConferences) / 8u;
    if (lastByte >= flagAreaSize_) {
        std::snprintf(reason, reasonSize, "flag area of %u bytes too short",
                      static_cast<unsigned>(flagAreaSize_));
        return false;
    }
    if (withPointer && conf >= kUsersConferences &&
        static_cast<uint32_t>(conf - kUsersConferences) >= extConferences_) {
        if (extConferences_ == 0)
            std::snprintf(reason, reasonSize, "no message pointers from 40 on");
        else
            std::snprintf(reason, reasonSize, "message pointers end at conference %lu",
                          static_cast<unsigned long>(extConferences_) + kUsersConferences - 1);
        return false;
    }
    return true;
}
