#pragma once
// The door's state in one record: where the board is, how the program was
// started, the open caller log and prompt file, the door user file's
// header and its arrays, the shell's last start, and the shutdown's state.
// The modules of host/ own it; Door.Reset() forgets it (the files and the
// memory it names must be closed and freed first).
#include <cstdint>
#include <string>

#include "console/console_state.h"
#include "platform/child.h"
#include "system/buffered.h"

// The header of the door user file USERS.SYS (host/door_user) as read.
constexpr int kDoorUserHeaderSize = 40;

struct DoorUserHeaderRecord {
    uint16_t Version;
    uint16_t RecordSize;
    uint16_t ConferenceCount;     // N
    char TpaName[17];
    uint16_t TpaStaticSize;
    uint16_t TpaConfSize;
    uint8_t raw[kDoorUserHeaderSize];  // the header as read
};

// Where the retry prompt of a waiting file operation was shown: its place on
// the screen and at the caller's end, so that a wait that ends well takes
// it away again.
struct RetryPromptPlace {
    bool shown = false;
    int column = 0, row = 0;
    uint32_t scrolls = 0;
    CallerCursor caller = {};
    uint32_t callerClears = 0;  // Console.CallerScreenClears then
    // Where the notice and its report ended, taken at the first wait after
    // them: what stands past it (a chat, the shell's lines) is not the
    // notice's and stays when the notice goes.
    bool ended = false;
    int endColumn = 0, endRow = 0;
    uint32_t endScrolls = 0;
    CallerCursor endCaller = {};
};

// NextPathEntry's place in the text between calls.
struct PathEntryCursor {
    char* start = nullptr;
    char* end = nullptr;  // the separator that ended the entry, or textEnd
    char* textEnd = nullptr;
};

struct DoorRecord {
    // Start-up (host/door).
    const char* ConfigFilePath = nullptr;
    char BoardDir[30] = {};
    char CommandProcessor[66] = {};
    const char* DoorWordsText = nullptr;
    uint8_t ShuttingDown = 0;
    uint8_t HangUpOnExit = 0;
    uint16_t MinutesBeforeLimit = 0;
    uint16_t MinutesAfterLimit = 0;
    // Set by the program when its job is done; an ended call before that is
    // a failure in the exit status.
    uint8_t JobFinished = 0;
    // The stop requests held back (DeferStopRequests) while CNAMES is replaced.
    int StopDeferralDepth = 0;
    // VELDARA.DAT while it is read.
    BufferedFile ConfigFile = {};

    // The open board files (host/caller_log, host/prompts): 0 for none.
    int16_t CallerLogHandle = 0;
    int16_t PromptHandle = 0;

    // The door user file USERS.SYS (host/door_user): its path, its header,
    // the flag-set size taken from its conference count, and the arrays read
    // after the caller's record.
    char DoorUserFilePath[66] = {};
    DoorUserHeaderRecord DoorUserHeader = {};
    uint16_t FlagSetBytes = 5;
    int32_t* MessagePointers = nullptr;
    uint8_t* FlagSetsA = nullptr;
    uint8_t* FlagSetsB = nullptr;
    uint8_t* TpaUserData = nullptr;
    uint8_t* TpaConferenceData = nullptr;

    // The shell (host/shell): the working directory before the child ran (a
    // Linux path), and why the last start failed (platform::kExec...).
    std::string SavedDirectory;
    int LastExecError = platform::kExecStarted;
    PathEntryCursor PathEntry;

    // The waits of the file layer (host/system_reports): a retry window that
    // ran out inside the sysop's own operation gets one more attempt; the
    // place of the retry prompt.
    bool RetryOneMoreAttempt = false;
    RetryPromptPlace RetryPrompt;

    // What the floors above set, each write named for what it does: the
    // job done (an ended call is no failure from then on), VELDARA.DAT in
    // the current folder as the board's, the flag-set size a tool is given.
    void MarkJobFinished() { JobFinished = 1; }
    void UseConfigInCurrentFolder() {
        ConfigFilePath = "VELDARA.DAT";
        BoardDir[0] = '\0';
    }
    void SetFlagSetBytes(uint16_t bytes) { FlagSetBytes = bytes; }

    void Reset() { *this = DoorRecord{}; }
};
extern DoorRecord Door;
