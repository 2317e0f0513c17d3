#pragma once
// The console's state in one record: what the output, the keyboard and its
// timers, the line editor, the local screen, the status lines and the text
// codes keep between calls. Console.Reset() puts all of it back to the
// start of a run; the modules of console/ own it, the floors above read it
// and change it only through the console's operations and the named
// writers below.
#include <cstdint>

#include "platform/terminal.h"
#include "serial/timer_slots.h"

// The word carried from one word-wrapped line to the next.
constexpr int kWrapCarrySize = 81;
constexpr int kTypeaheadRingSize = 256;
constexpr int kStatusColourCount = 11;

// One of the nine tick timers: the tick it was started at and the tick it
// runs out at.
struct TickTimer {
    uint32_t start;
    uint32_t end;
};

// The rest of a caller's key sequence that ran out of time, or gave way to
// a key of the sysop's: the bytes that still continue it come as keys of
// their own, as after any sequence that ends early, but they are no sign of
// life for the keyboard time-out. It lasts until a byte that does not
// continue the sequence, or a pause as long as a whole sequence may take.
struct SequenceLeftover {
    uint8_t kind = 0;
    uint32_t lastByteAt = 0;  // the tick of its last byte (or of the cut)
};

// Where the remote caller's cursor stands, as far as the bytes sent tell:
// the line feeds sent in all, and the column.
struct CallerCursor {
    uint32_t lineFeeds;
    int column;
};

// The local screen's cursor, text window, attribute and redirection.
struct ScreenState {
    int windowRows = platform::kScreenRows;
    int column = 0, row = 0;
    int savedColumn = 0, savedRow = 0;
    uint8_t attribute = 0x07;
    bool redirected = false;
    uint8_t* savedVideo = nullptr;
    uint8_t shapeClass = 1;
    uint16_t biosShape = 0x0607;
};

// A screen saved around the chat and the shell. An entry without a buffer
// stands for a PushScreen that found no memory.
struct SavedScreen {
    uint8_t* buffer;
    uint8_t column;
    uint8_t row;
    uint8_t attribute;
    uint32_t scrolls;  // the window's scroll count when it was saved
};
constexpr int kScreenStackSize = 3;

struct ConsoleRecord {
    // Output (console/output).
    uint8_t ConsoleActive = 0;
    uint8_t OutputAborted = 0;
    uint8_t NonStop = 0;
    uint8_t PagingOn = 0;
    uint8_t PageLineCount = 0;
    uint8_t PageLength = 0;
    uint8_t MorePromptAllowed = 0;
    uint8_t AutoMore = 0;
    uint8_t DefaultColour = 0;
    CallerCursor Caller = {};
    CallerCursor SavedCaller = {};  // where SaveCallerCursor left it
    // How often the caller's screen was cleared: after a clear, what it
    // shows is what was drawn since (a replay of the local screen).
    uint32_t CallerScreenClears = 0;
    int CallerEscape = 0;  // 0 none, 1 after ESC, 2 in a control sequence
    // The caller's terminal takes UTF-8 (console/caller_charset).
    bool Utf8Caller = false;
    // VLDCHARSET held a value that is neither utf-8 nor cp437: it is
    // ignored, and named on the sysop's screen once (TellIgnoredCharsetSetting).
    bool CharsetSettingIgnored = false;
    // The command words still to read (console/words); null: none.
    char* WordCursor = nullptr;

    // Keyboard, timers and the call checks (console/keyboard).
    uint16_t InactivityTicks = 0;
    uint8_t InactivityCheckOn = 0;
    uint8_t TimeLimitCheckOn = 0;
    uint8_t LastKeyLocal = 0;
    int16_t PendingRemoteKey = 0;
    uint8_t MinutesWarning = 0;
    uint8_t InChat = 0;
    uint8_t SysopFlagLetter = ' ';
    uint8_t CarrierLost = 0;
    TickTimer Timers[kTimerSlots] = {};
    uint16_t TypeaheadRing[kTypeaheadRingSize] = {};
    uint8_t RingRead = 0;
    uint8_t RingWrite = 0;
    uint8_t HandshakeSeen = 0;
    uint8_t WarningGuard = 0;
    SequenceLeftover Leftover;
    // The last GetKey returned a key of the caller's.
    uint8_t CallerHadTheTurn = 0;
    // Ticks the caller has held the output with Ctrl-S, over the whole run.
    uint32_t HeldTicks = 0;

    // The line editor (console/line_input).
    // The key codes the editor acts on for each key byte (0: refused), built
    // for each LineEdit call.
    uint8_t AllowedKeys[256] = {};
    uint8_t InsertMode = 0;
    char WrapCarry[kWrapCarrySize] = {};

    // The local screen (console/local_screen).
    uint8_t* VideoBuffer = platform::VideoMemory;  // current target: the real screen or a buffer
    uint8_t ColourDisplay = 0;
    ScreenState Screen;
    uint32_t ScrollCount = 0;
    // F9: the copy of the screen that takes the output while it is blanked,
    // and the cursor shape it had.
    uint8_t* BlankingBuffer = nullptr;
    int RememberedShape = 0;
    SavedScreen ScreenStack[kScreenStackSize] = {};
    int ScreenDepth = 0;

    // The status lines (console/status_lines).
    uint16_t StatusMode = 0;
    uint8_t StatusTopRow = 0;
    uint8_t StatusBottomRow = 0;
    uint8_t StatusColourSet[kStatusColourCount] = {};
    // The sysop was told once that the terminal is too small for the lines.
    bool ToldTooSmall = false;

    // The text codes (console/text_codes).
    uint8_t CodeColourMemory = 0;
    char DateSeparator = '-';
    // The display files shown inside one another (%file lines).
    int DisplayNesting = 0;

    // What the floors above set, each write named for what it does.
    void Activate() { ConsoleActive = 1; }
    void SetPageLength(uint8_t rows) { PageLength = rows; }
    // The page's line count put back as it stood before the shell.
    void SetPageLineCount(uint8_t lines) { PageLineCount = lines; }
    void StopPaging() { PagingOn = 0; }
    void AllowMorePrompts() { MorePromptAllowed = 1; }
    void SetDefaultColourAttribute(uint8_t attribute) { DefaultColour = attribute; }
    void SetStatusRows(uint8_t top, uint8_t bottom) {
        StatusTopRow = top;
        StatusBottomRow = bottom;
    }
    void SetDateSeparator(char separator) { DateSeparator = separator; }
    void SetSysopFlagLetter(uint8_t letter) { SysopFlagLetter = letter; }
    // The caller's cursor as followed, once it was moved back to `at`.
    void SetCallerCursor(const CallerCursor& at) { Caller = at; }
    void MarkCarrierLost() { CarrierLost = 1; }
    void StartCallChecks(uint16_t inactivityTicks, bool inactivity, bool timeLimit) {
        InactivityTicks = inactivityTicks;
        InactivityCheckOn = inactivity ? 1 : 0;
        TimeLimitCheckOn = timeLimit ? 1 : 0;
    }
    void StopCallChecks() {
        InactivityCheckOn = 0;
        TimeLimitCheckOn = 0;
    }

    void Reset() { *this = ConsoleRecord{}; }
};
extern ConsoleRecord Console;
