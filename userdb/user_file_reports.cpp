/*
 * Passes calls from the user-file code to whatever functions the program has installed, and
 * supplies the error texts. The installed set is one shared object, consulted anew on each call,
 * so SetUserFileHooks must run before the first call that needs a hook. A missing hook is skipped,
 * except that a failure still ends the run.
 */
#include "userdb/user_file_reports.h"

#include "platform/exit.h"

namespace {

UserFileHooks Hooks;

// Indexed directly by error code, so the order must follow UserFileError; slot 0 is filler because
// codes start at 1.
const char* const kErrorTexts[kUsersLock + 1] = {
    "",
    "Read Open",                 // kReadOpen
    "Header Read",               // kHeaderRead
    "TPA Hdr Mem alloc",         // kTpaHeaderAlloc
    "TPA Hdr Read",              // kTpaHeaderRead
    "Read Seek Error (INF)",     // kInfReadSeek
    "Static Record Mem Alloc",   // kStaticAlloc
    "Read static record",        // kStaticRead
    "Conf Mem Alloc",            // kConfAlloc
    "Read Conf",                 // kConfRead
    "Read Msg ptrs Mem Alloc",   // kMsgPointersAlloc
    "Write Seek Error (INF)",    // kInfWriteSeek
    "Write Static Rec",          // kStaticWrite
    "Write Conf",                // kConfWrite
    "Write Msg ptrs",            // kMsgPointersWrite
    "TPA record Mem Alloc",      // kTpaRecordAlloc
    "TPA record Read",           // kTpaRecordRead
    "TPA record Write",          // kTpaRecordWrite
    "Locking record",            // kInfLock
    "USERS Seek Error",          // kUsersReadSeek
    "Open USERS",                // kUsersOpen
    "USERS Read record",         // kUsersRead
    "USERS Write Seek",          // kUsersWriteSeek
    "USERS Write record",        // kUsersWrite
    "Locking record",            // kUsersLock
};

}  // namespace

// The range test keeps the index inside the table: 24 gives "Locking record", while 0 and 25 give
// "".
const char* UserFileErrorText(int code) { return code >= kReadOpen && code <= kUsersLock ? kErrorTexts[code] : ""; }

// Replaces the whole set: a member left null in `hooks` switches off one installed earlier.
void SetUserFileHooks(const UserFileHooks& hooks) { Hooks = hooks; }

// The struct is returned by value, but its paths still point at storage the hook chose.
BoardUserFiles TheBoardUserFiles() { return Hooks.board != nullptr ? Hooks.board() : BoardUserFiles{}; }

void ShowCnamesProgress(CnamesProgress step) {
    if (Hooks.progress != nullptr) Hooks.progress(step);
}

// No nesting count is kept here: two living objects send true, true, then false, false.
UserFileStopDeferral::UserFileStopDeferral() {
    if (Hooks.deferStops != nullptr) Hooks.deferStops(true);
}

UserFileStopDeferral::~UserFileStopDeferral() {
    if (Hooks.deferStops != nullptr) Hooks.deferStops(false);
}

void ReportUserFileFailure(const UserFileFailure& failure) {
    if (Hooks.report != nullptr) Hooks.report(failure);
    // A report that came back (or none installed): the run still ends here.
    platform::StandardExit(failure.status);
}
