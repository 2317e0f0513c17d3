#pragma once
// UserDatabase: reads and rewrites one user's records of USERS and
// USERS.INF under byte-range locks.
#include <cstddef>
#include <cstdint>

#include "userdb/user_file_reports.h"   // UserFileError, the statuses of its failures

// Most records in one run of the copy (see LockRun). Set by measurement
// (bench/measure); the benchmark and tests may change it before a
// UserDatabase is built. Below 2, every record goes on its own.
extern int32_t RunRecords;
// The run buffers (both files, as changed and as read) stay within this
// many bytes together; a run of large records holds fewer records.
constexpr uint32_t kRunBufferBytes = 512 * 1024;

// A pair of user files other than the board's own (a backup set, say), and
// how to open them. The names are NUL-terminated, at most 31 bytes as the
// board's paths are.
struct UserFileNames {
    const char* usersPath;
    const char* usersInfPath;
    bool readOnly;   // both opened for reading only (deny none)
};

// The records of a run that changed in one file, as indexes into the run
// (first -1: none).
struct RunStretch {
    int32_t first = -1;
    int32_t last = -1;
};

class UserDatabase {
public:
    // The board's user files, read and write. A failure is reported
    // through the user-file hooks (userdb/user_file_reports.h) and ends the
    // run: the constructor and the operations never return from one.
    UserDatabase();
    // The files `names` gives; every message names them. An object opened
    // read-only is only read: a write or a record lock fails on it.
    explicit UserDatabase(const UserFileNames& names);
    virtual ~UserDatabase();
    UserDatabase(const UserDatabase&) = delete;
    UserDatabase& operator=(const UserDatabase&) = delete;

    void ReadRecord(int32_t n);
    // Writes the record last read. Takes and releases the record locks itself
    // unless LockRecord holds them for that record.
    void WriteRecord();
    // Locks record n in USERS.INF, then in USERS, and holds both until
    // UnlockRecord, so that a read and the write after it see no other
    // node's write in between. Failure ends the program (18 or 24).
    void LockRecord(int32_t n);
    // Releases the locks of LockRecord, USERS first; nothing when none held.
    void UnlockRecord();
    int32_t UserCount() const;

    // Runs: consecutive records locked, read and written together, each file
    // in one transfer, with the records changed in memory in between.
    // The records a run may hold: RunRecords, fewer for large records, 0
    // when runs are off (too few fit, or no memory for the buffers). Makes
    // the run buffers on the first call.
    int32_t PrepareRuns();
    // One try, without waiting, at the locks of records first to last:
    // USERS.INF, then USERS. True with both held until UnlockRun; false,
    // with nothing held, when another node holds any of them (or the locks
    // cannot be had at once for another reason).
    bool LockRun(int32_t first, int32_t last);
    // Reads the locked run from both files: true, or false when a read
    // failed or fell short (the caller then takes the run record by record).
    bool ReadRun();
    // Record n of the run into the record buffers, as ReadRecord would read
    // it; PutRunRecord puts the record buffers back into the run. Every
    // record of the run is taken and put before WriteRun.
    void TakeRunRecord(int32_t n);
    void PutRunRecord();
    // Writes the run, USERS.INF then USERS: true; or false after the bytes
    // that went out have been put back as they were read, so that every
    // record is wholly as before (the caller then takes the run record by
    // record, and a lasting failure is met and reported there). A failure
    // whose bytes cannot be put back is reported at once.
    bool WriteRun();
    // Releases the locks of LockRun, USERS first; nothing when none held.
    void UnlockRun();
    // For a job that changes nothing of USERS.INF (a copy between
    // conferences below 40 without /TPA): runs neither compare nor write it.
    // They still take its record locks and read it, so that the record
    // buffers always hold the run's record whole (TakeRunRecord).
    void LeaveInfOutOfRuns(bool leaveOut) { infOutOfRuns_ = leaveOut; }

    [[noreturn]] void ReportUserFileError(int code);
    // A record lock that failed: the report names the record, so that the
    // program can say so when the caller cancelled the wait for it.
    [[noreturn]] void ReportLockFailure(int code, int32_t record);

    // Conference items (record in memory).
    // SetFlagX: value exactly 1 sets the bit, any other value clears it;
    // the result is the bit read back. The callers give only conferences the
    // files have a place for (ConferenceHasPlace); nothing is checked here.
    int GetFlagA(uint16_t conf); int SetFlagA(uint16_t conf, int value);
    int GetFlagB(uint16_t conf); int SetFlagB(uint16_t conf, int value);
    int GetFlagC(uint16_t conf); int SetFlagC(uint16_t conf, int value);
    int GetFlagD(uint16_t conf); int SetFlagD(uint16_t conf, int value);
    int GetFlagE(uint16_t conf); int SetFlagE(uint16_t conf, int value);
    int32_t GetMsgPointer(uint16_t conf);
    // Below 40 the value is stored as an MBF real and the result is what the
    // real reads back as; from 40 on it is stored and returned as it is.
    int32_t SetMsgPointer(uint16_t conf, int32_t value);

    // Whether the files give conference `conf` a place for its five flags
    // (withPointer: and its message pointer); otherwise `reason` (NUL-
    // terminated, at most reasonSize bytes) says why not.
    bool ConferenceHasPlace(uint16_t conf, bool withPointer, char* reason,
                            std::size_t reasonSize) const;

    // Add-on application data (record in memory; userdb/tpa.cpp). The
    // operations that take a conference or an application return -1, and
    // change nothing, when the directory does not place it inside the TPA
    // buffer; 0 otherwise.
    int SelectTpa(uint16_t i);
    uint16_t TpaCount() const { return tpaCount_; }
    uint8_t* CurrentTpaConfData() const { return currentTpaConfData_; }
    uint16_t TpaConfSize() const;
    int CopyTpaConference(uint16_t from, uint16_t to);
    // `area` of `areaSize` bytes: the same application's per-conference data
    // of another object; the slice size is this object's TpaConfSize.
    int CopyTpaConferenceFrom(const uint8_t* area, uint32_t areaSize, uint16_t from, uint16_t to);
    int MoveTpaConference(uint16_t from, uint16_t to);
    // The largest TpaConfSize of the applications (0 when there are none):
    // the size of a buffer that holds one conference's slice of any of them.
    uint16_t MaxTpaConfSize() const;
    static int CopyTpaBetween(UserDatabase& destination, UserDatabase& source, uint16_t from,
                              uint16_t to);
    // Whether every application's data, with a slice for each of the board's
    // conferences, lies inside the TPA part; otherwise `reason` says why not.
    bool TpaPlacesConferences(char* reason, std::size_t reasonSize) const;
    // Every application's slice of conference c filled with zero bytes.
    int ClearTpaConference(uint16_t c);

    // USERS record fields (record in memory; userdb/user_fields.cpp).
    // Text fields 1 to 11, character fields 1 to 3 (a one-character text:
    // the byte, which may be 0), PackedFlags bits 0 to 3; any other number
    // gives an empty text or 0.
    const char* GetUserText(int field);
    const char* GetUserChar(int field);
    int GetPackedFlag(int bit);

    // Whether the flag area is exactly the size that FlagSetBytes (from
    // USERS.SYS) gives it: only then are sets C, D and E of conferences from
    // 40 on where the other nodes of the board keep them.
    bool FlagAreaMatches() const;
    uint16_t FlagSetBytesUsed() const { return flagSetBytes_; }

    // Sizes (tests, tools).
    uint16_t InfHeaderSize() const { return infHeaderSize_; }
    uint16_t FlagAreaSize() const { return flagAreaSize_; }
    int16_t MsgPointerSize() const { return msgPointerSize_; }
    int16_t TpaDataSize() const { return tpaDataSize_; }
    uint32_t InfRecordSize() const { return infRecordSize_; }
    int UsersHandle() const { return usersHandle_; }
    int UsersInfHandle() const { return usersInfHandle_; }
    const uint8_t* TpaDirectoryBytes() const { return directory_; }
    const uint8_t* InfHeaderBytes() const { return header_; }
    // For tests: the record buffers and where the record stands.
    int32_t CurrentUserNumber() const { return currentUserNumber_; }
    const uint8_t* UsersRecordBytes() const { return usersRecord_; }
    uint8_t* UsersRecordBytes() { return usersRecord_; }
    const uint8_t* StaticRecordBytes() const { return staticBuffer_; }
    const uint8_t* FlagAreaBytes() const { return flagBuffer_; }
    const uint8_t* PointerBytes() const { return pointerBuffer_; }
    const uint8_t* TpaBytes() const { return tpaBuffer_; }
    const uint8_t* CurrentTpaData() const { return currentTpaData_; }

protected:
    // The files this object works on, as they are named in its messages.
    char usersPath_[32] = {};
    char usersInfPath_[32] = {};
    uint16_t infHeaderSize_ = 0;
    uint16_t extendedSetSize_ = 0;
    uint16_t flagAreaSize_ = 0;
    int16_t msgPointerSize_ = 0;
    int16_t tpaDataSize_ = 0;
    int32_t currentUserNumber_ = 0;
    uint8_t usersRecord_[400] = {};
    int usersHandle_ = 0;
    int usersInfHandle_ = 0;
    uint8_t header_[16] = {};
    uint16_t staticSize_ = 0;
    uint32_t infRecordSize_ = 0;
    uint16_t tpaCount_ = 0;
    uint8_t* directory_ = nullptr;
    uint8_t* currentTpaEntry_ = nullptr;
    uint8_t* staticBuffer_ = nullptr;
    int32_t userCount_ = 0;
    uint8_t* flagBuffer_ = nullptr;
    uint8_t* setA_ = nullptr;
    uint8_t* setB_ = nullptr;
    uint8_t* setC_ = nullptr;
    uint8_t* setD_ = nullptr;
    uint8_t* setE_ = nullptr;
    uint8_t* pointerBuffer_ = nullptr;
    uint8_t* tpaBuffer_ = nullptr;
    uint8_t* currentTpaData_ = nullptr;
    uint8_t* currentTpaConfData_ = nullptr;

    // The flag-set size (USERS.SYS's) that the flag area was checked against at open time;
    // the sets are always located with it.
    uint16_t flagSetBytes_ = 0;
    uint16_t extConferences_ = 0;
    // Record whose locks LockRecord holds (0 none).
    int32_t lockedRecord_ = 0;
    // File positions as last left by this object (-1 unknown), so that a
    // read that follows on where the last transfer ended needs no seek.
    int64_t infPosition_ = -1;
    int64_t usersPosition_ = -1;
    // The whole USERS.INF record in one block, so that a record moves in one
    // read and one write; null (the parts move one by one) when the record
    // is too large for one transfer or no memory was left for it.
    uint8_t* wholeRecord_ = nullptr;
    uint16_t wholeRecordSize_ = 0;
    // Both records of CurrentUserNumber as they were read, kept until they
    // are written, so that a write that stops part-way can put the old
    // bytes back: no record is ever left half old and half new.
    uint8_t* savedRecord_ = nullptr;   // InfRecordSize bytes
    uint8_t savedUsers_[400] = {};

    // The run: its records, as changed and as read, for each file.
    int32_t runLength_ = -1;   // -1: not prepared yet
    int32_t runFirst_ = 0;
    int32_t runLast_ = 0;   // 0: no run locked
    uint8_t* runInf_ = nullptr;
    uint8_t* runUsers_ = nullptr;
    uint8_t* runInfRead_ = nullptr;
    uint8_t* runUsersRead_ = nullptr;
    RunStretch infStretch_;
    RunStretch usersStretch_;
    bool infOutOfRuns_ = false;

private:
    // The numbered error `code`; memoryRequired: the block of that many
    // bytes that could not be had; lockedRecord: the record whose lock failed.
    [[noreturn]] void ReportNumbered(int code, uint32_t memoryRequired, int32_t lockedRecord);
    [[noreturn]] void ReportNoMemory(int code, uint32_t size);
    [[noreturn]] void ReportBadHeader(const char* reason);
    // "Error encountered: ", USERS.INF's path and the text; status 26.
    [[noreturn]] void ReportUnfit(const char* text);
    // The constructor's steps, in their order.
    void OpenUserFiles(const UserFileNames& names);
    void ReadInfHeader(char* reason, size_t reasonSize);
    void CountUsers(char* reason, size_t reasonSize);
    void ReadTpaDirectory();
    void CheckInfRecordsWhole(char* reason, size_t reasonSize);
    void AllocateRecordBuffers();
    void CheckFileKinds();
    void LocateFlagSets();
    void SeekTo(int handle, uint32_t offset, int64_t* known, int code);
    void ReadPart(int handle, uint8_t* buffer, uint16_t count, int64_t* known, int code);
    bool PositionAt(int handle, uint32_t offset, int64_t* known);
    bool WritePart(int handle, const uint8_t* buffer, uint16_t count, int64_t* known, uint32_t* done);
    int RecordParts(struct RecordPart* parts);
    void ReadWholeRecord();
    void AllocateRun();
    void PackRecord(uint8_t* to);
    void UnpackRecord(const uint8_t* from);
    bool RecordDiffers(const uint8_t* read);
    void SaveRecord();
    int WriteWholeRecord(uint32_t* done);
    int WriteInfRecord(uint32_t* done);
    bool RestoreBytes(int handle, uint32_t offset, const uint8_t* bytes, uint32_t count);
    [[noreturn]] void FailWrite(int code, uint32_t infDone, uint32_t usersDone, bool lockFailed = false);
};
