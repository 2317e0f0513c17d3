#pragma once
// How the user-file floors (userdb/, conference/) learn the board's values
// and tell of a failure without knowing the program they are part of: the
// program installs the hooks (SetUserFileHooks), as it installs the file
// layer's reports. The user-file errors, their exit statuses and their
// texts are here.
#include <cstddef>
#include <cstdint>

#include "platform/exit_status.h"

// The user-file errors; each is also the status the run ends with and has
// the text of UserFileErrorText. A failure may also end with kExitNoPlace,
// kExitBadHeader or kExitWrongFile (platform/exit_status.h), whose lines
// give their own reasons.
enum UserFileError : int {
    kReadOpen = 1,
    kHeaderRead = 2,
    kTpaHeaderAlloc = 3,
    kTpaHeaderRead = 4,
    kInfReadSeek = 5,
    kStaticAlloc = 6,
    kStaticRead = 7,
    kConfAlloc = 8,
    kConfRead = 9,
    kMsgPointersAlloc = 10,   // also a failed read of the message pointers
    kInfWriteSeek = 11,
    kStaticWrite = 12,
    kConfWrite = 13,
    kMsgPointersWrite = 14,
    kTpaRecordAlloc = 15,
    kTpaRecordRead = 16,
    kTpaRecordWrite = 17,
    kInfLock = 18,
    kUsersReadSeek = 19,
    kUsersOpen = 20,
    kUsersRead = 21,
    kUsersWriteSeek = 22,
    kUsersWrite = 23,
    kUsersLock = 24,
};

// The text of a numbered error (1 to 24) after the file's name; "" for any
// other code.
const char* UserFileErrorText(int code);
// Which file a numbered error is of: USERS.INF up to 18, USERS from 19 on.
inline bool IsUsersInfError(int code) { return code <= kInfLock; }

// A failure of the user files or the conference name files.
struct UserFileFailure {
    int status = 0;                // the status the run ends with
    const char* what = "";         // what failed: the file's name and the reason
    bool failureLine = false;      // the report is the line that says why the run failed
    uint32_t memoryRequired = 0;   // a block of this many bytes could not be had (0: none)
    const char* lockPath = nullptr;   // a record lock failed: its file,
    int32_t lockRecord = 0;           // and the record
    const char* lockUser = nullptr;   // the name in that USERS record ("" unknown)
};

// The board's values the user-file floors work with.
struct BoardUserFiles {
    const char* usersPath = "";      // NUL-terminated within 32 bytes, as the board's paths are
    const char* usersInfPath = "";
    uint16_t flagSetBytes = 0;       // bytes of each of the flag sets (from USERS.SYS)
    uint16_t conferenceCount = 0;
    const char* cnamesPath = "";     // a field of cnamesPathSize bytes, not always terminated
    std::size_t cnamesPathSize = 0;
};

// What the conference name export shows while it works.
enum class CnamesProgress { kCreating, kRecords, kWritten, kCreated };

struct UserFileHooks {
    // Tells of the failure; it ends the run and does not return.
    void (*report)(const UserFileFailure& failure) = nullptr;
    BoardUserFiles (*board)() = nullptr;
    void (*progress)(CnamesProgress step) = nullptr;
    // A stop request waits from deferStops(true) until deferStops(false).
    void (*deferStops)(bool defer) = nullptr;
};

// Without hooks the floors do without them: a failure ends the run with its
// status and shows nothing, the board has no values, progress is not shown.
void SetUserFileHooks(const UserFileHooks& hooks);

BoardUserFiles TheBoardUserFiles();
void ShowCnamesProgress(CnamesProgress step);
// While one lives, a stop request waits (a file is being replaced whole).
struct UserFileStopDeferral {
    UserFileStopDeferral();
    ~UserFileStopDeferral();
    UserFileStopDeferral(const UserFileStopDeferral&) = delete;
    UserFileStopDeferral& operator=(const UserFileStopDeferral&) = delete;
};
// Tells of `failure` through the hook and ends the run with its status.
[[noreturn]] void ReportUserFileFailure(const UserFileFailure& failure);
