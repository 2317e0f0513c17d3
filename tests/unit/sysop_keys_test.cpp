// The sysop's keys at the local keyboard: each key's effect on the node
// file, the status-line mode, the flag letter and the screen; the chat
// entered and left; the sysop's keys and the device waits during a wait for
// a locked record.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "console/chat.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/status_lines.h"
#include "system/memory.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/checked_fixture.h"

namespace {

constexpr int kF1 = 1059, kF2 = 1060, kF5 = 1063, kF8 = 1066, kF9 = 1067, kF10 = 1068;
constexpr int kAltB = 1048, kAltH = 1035, kAltN = 1049, kAltX = 1045;
constexpr int kHome = 1071, kUp = 1072, kDel = 1083, kEsc = 27;

// A node file of a local call: display on, no printer, no bell, no letter.
std::string NodeRecord() {
    std::string b(144, '\0');
    b.replace(0, 2, "-1");
    b.replace(2, 2, " 0");
    b.replace(6, 2, " 0");
    b[8] = ' ';
    b[11] = 'Y';
    b.replace(13, 5, "2400 ");
    b.replace(18, 5, "Local");
    b.replace(25, 15, "MARY           ");
    b.replace(56, 5, "10:00");
    return b;
}

std::string RowText(int row) {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(platform::VideoMemory[(row * 80 + c) * 2]);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

uint8_t AttributeAt(int column, int row) { return platform::VideoMemory[(row * 80 + column) * 2 + 1]; }

std::string VideoCopy() { return std::string(reinterpret_cast<const char*>(platform::VideoMemory), 4000); }

// Keys handed to the keyboard at given fake ticks, and what the screen and
// the top status row showed just before each; a key 0 only looks.
struct TimedKey {
    uint32_t tick;
    int key;
};
std::vector<TimedKey> timedKeys;
std::vector<std::string> screensAtKeys;
std::vector<std::string> statusAtKeys;
uint32_t ticksSeen = 0;

void GiveTimedKeys(uint32_t) {
    ++ticksSeen;
    for (const TimedKey& k : timedKeys) {
        if (k.tick != ticksSeen) continue;
        screensAtKeys.push_back(ScreenText(0, 22));
        statusAtKeys.push_back(RowText(23));
        if (k.key != 0) platform::ScriptKey(k.key);
    }
}

class SysopKeys : public CheckedFixture {
protected:
    std::filesystem::path previous;

    void SetUp() override {
        CheckedFixture::SetUp();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        WriteFile("VELDARA.SYS", NodeRecord());
        Call.SessionKind = kSessionLocal;
        Call.UserRecordNumber = 2;
        Call.LocalDisplayOn = 1;
        Call.AnsiMode = 1;
        Console.PageLength = 21;
        InitAllocTables();
        ChooseStatusColours();
        SetWindowRows(23);
        Console.StatusTopRow = 23;
        Console.StatusBottomRow = 24;
        Console.StatusMode = kStatusCall;
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
        timedKeys.clear();
        screensAtKeys.clear();
        statusAtKeys.clear();
        ticksSeen = 0;
        StartTimer(kTimerTimeLimit, 60 * 1092);
    }
    void TearDown() override {
        ResetLocalScreen();
        Console.StatusMode = kStatusOff;
        Console.StatusTopRow = Console.StatusBottomRow = 0;
        Call.LocalDisplayOn = 0;
        Console.SysopFlagLetter = ' ';
        Console.InChat = 0;
        Port.Number = 0;
        std::filesystem::current_path(previous);
        CheckedFixture::TearDown();
    }
    std::string Node() const { return ReadFile("VELDARA.SYS"); }
};

// Keys that do nothing here leave the screen, the node file and the status
// lines as they were; the editing keys are passed on.
TEST_F(SysopKeys, KeysPassedOnAndSwallowed) {
    DrawStatusLines();
    LocalWrite("text");
    const std::string screen = VideoCopy(), node = Node();
    struct Case {
        int key, result;
    } cases[] = {{kF1, 0}, {kF5, 0}, {1036, 0}, {1070, 0}, {1084 - 1, kDel}, {kHome, kHome},
                 {kUp, kUp}, {1075, 1075}, {1081, 1081}, {1082, 1082}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SysopKey(c.key), c.result);
        EXPECT_EQ(VideoCopy(), screen);
        EXPECT_EQ(Node(), node);
        EXPECT_EQ(Console.StatusMode, kStatusCall);
    }
    // Typed at the keyboard: the same through GetLocalKey; keys outside
    // 1035..1083 never reach SysopKey.
    for (int key : {kF1, kUp, 1084, 1034, int{'A'}}) {
        platform::ScriptKey(key);
        EXPECT_EQ(GetLocalKey(), key == kF1 ? 0 : key) << key;
    }
}

// Alt-H cycles 3, 2, 5, 4 and then 6 only with a port; mode 0 stays off.
TEST_F(SysopKeys, AltHCyclesTheStatusLineModes) {
    // The board's name goes in for @BOARDNAME@, as the text codes put it.
    OpenPrompts({{354, "0F1 help line one of @BOARDNAME@"}, {355, "0F2 help line two"}});
    std::strcpy(SystemConfig.BoardName, "THE PIT");
    struct Case {
        uint8_t port;
        std::vector<uint16_t> modes;
    } cases[] = {{0, {kStatusHelp, kStatusDetails, kStatusCounters, kStatusCall, kStatusHelp}},
                 {1, {kStatusHelp, kStatusDetails, kStatusCounters, kStatusModem, kStatusCall}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        Port.Number = c.port;
        Console.StatusMode = kStatusCall;
        for (uint16_t mode : c.modes) {
            EXPECT_EQ(SysopKey(kAltH), 0);
            EXPECT_EQ(Console.StatusMode, mode);
            std::string top = RowText(23);
            switch (mode) {
            case kStatusHelp: EXPECT_EQ(top, "  F1 help line one of THE PIT"); EXPECT_EQ(RowText(24), "  F2 help line two"); break;
            case kStatusCall: EXPECT_EQ(top.substr(0, 9), "  (Local)"); break;
            case kStatusCounters: EXPECT_EQ(top.substr(0, 12), "  Msgs Left:"); break;
            case kStatusDetails: EXPECT_NE(top.find("E/D:"), std::string::npos); break;
            default: break;
            }
            EXPECT_EQ(AttributeAt(1, 23), 0x70);
        }
    }
    Console.StatusMode = kStatusOff;
    std::memset(platform::VideoMemory + 23 * 160, 0, 2 * 160);
    EXPECT_EQ(SysopKey(kAltH), 0);
    EXPECT_EQ(Console.StatusMode, kStatusOff);
    EXPECT_EQ(AttributeAt(0, 23), 0);  // nothing drawn
}

// Alt-N and Alt-X: the letter in blinking black on grey at column 73 of the
// call's line, and in the node file at offset 8.
TEST_F(SysopKeys, FlagLetterKeys) {
    struct Case {
        std::vector<int> keys;
        char letter;
    } cases[] = {{{kAltN}, 'N'}, {{kAltN, kAltN}, ' '}, {{kAltX}, 'X'}, {{kAltX, kAltX}, ' '},
                 {{kAltX, kAltN}, 'N'}, {{kAltN, kAltX}, 'X'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + std::to_string(c.keys.size()));
        Console.SysopFlagLetter = ' ';
        WriteFile("VELDARA.SYS", NodeRecord());
        Console.StatusMode = kStatusCounters;  // the letter takes the call's line back
        for (int key : c.keys) EXPECT_EQ(SysopKey(key), 0);
        EXPECT_EQ(Console.SysopFlagLetter, c.letter);
        EXPECT_EQ(Console.StatusMode, kStatusCall);
        EXPECT_EQ(Node()[8], c.letter);
        EXPECT_EQ(static_cast<char>(platform::VideoMemory[(23 * 80 + 73) * 2]), c.letter);
        EXPECT_EQ(AttributeAt(73, 23), c.letter == ' ' ? 0x70 : 0xF0);
    }
    // Without status lines the letter still changes and is kept.
    Console.StatusMode = kStatusOff;
    Console.StatusTopRow = Console.StatusBottomRow = 0;
    std::memset(platform::VideoMemory, 0, 160);
    EXPECT_EQ(SysopKey(kAltN), 0);
    EXPECT_EQ(Node()[8], 'N');
    EXPECT_EQ(Console.StatusMode, kStatusOff);
    EXPECT_EQ(AttributeAt(0, 0), 0);
}

// F9 blanks the sysop's screen and F9 shows it again with what was written
// meanwhile; the node file says so each time. Any other key typed while it
// is blanked shows it too.
TEST_F(SysopKeys, F9BlanksAndShowsWithTheNodeFileWritten) {
    DrawStatusLines();
    LocalWrite("before");
    SetCursorShape(1);
    const std::string status = RowText(23);
    EXPECT_EQ(SysopKey(kF9), 0);
    EXPECT_EQ(Call.LocalDisplayOn, 0);
    EXPECT_EQ(Call.ScreenBlanked, 1);
    EXPECT_EQ(Node().substr(0, 2), " 0");
    EXPECT_EQ(platform::CursorKind(), 0);
    for (int cell = 0; cell < 2000; ++cell) {  // all 25 rows: blanks in black
        ASSERT_EQ(platform::VideoMemory[cell * 2], ' ') << cell;
        ASSERT_EQ(platform::VideoMemory[cell * 2 + 1], 0) << cell;
    }
    LocalWrite(" after");
    EXPECT_EQ(RowText(0), "");
    EXPECT_EQ(SysopKey(kF9), 0);
    EXPECT_EQ(Call.LocalDisplayOn, 1);
    EXPECT_EQ(Call.ScreenBlanked, 0);
    EXPECT_EQ(Node().substr(0, 2), "-1");
    EXPECT_EQ(RowText(0), "before after");
    EXPECT_EQ(RowText(23), status);
    EXPECT_EQ(platform::CursorKind(), 1);

    SysopKey(kF9);
    platform::ScriptKey('q');
    EXPECT_EQ(GetLocalKey(), 'q');
    EXPECT_EQ(Call.ScreenBlanked, 0);
    EXPECT_EQ(Node().substr(0, 2), "-1");
    EXPECT_EQ(RowText(0), "before after");
}

// Alt-B beeps: the caller gets a bell.
std::string sent;
void CollectSent(const char* text, uint16_t length) { sent.append(text, length); }

TEST_F(SysopKeys, AltBBeeps) {
    Call.SessionKind = kSessionRemote;
    sent.clear();
    SetSerialSendHook(&CollectSent);
    EXPECT_EQ(SysopKey(kAltB), 0);
    EXPECT_EQ(sent, "\a");
}

// F2 and F8 end the call with prompt 59.
TEST_F(SysopKeys, F2AndF8EndTheCall) {
    OpenPrompts({{59, "0Sysop ended the call"}});
    for (int key : {kF2, kF8}) {
        SCOPED_TRACE(key);
        Door.ShuttingDown = 0;
        ClearWholeScreen();
        SetCursor(0, 0);
        CatchProgramEnd catcher;
        int status = -1;
        try {
            SysopKey(key);
        } catch (const ProgramEnded& end) {
            status = end.status;
        }
        EXPECT_EQ(status, platform::kExitCallEnded);
        EXPECT_NE(Screen().find("Sysop ended the call"), std::string::npos);
        OpenPrompts({{59, "0Sysop ended the call"}});
    }
}

// The chat: the screen from before is back cell for cell afterwards, the
// heading prompt and the sysop's green text are shown meanwhile, the
// caller's time is not used up, the watches are back on.
TEST_F(SysopKeys, ChatEnteredAndLeftRestoresTheScreen) {
    OpenPrompts({{333, "0Chatting with @OPTEXT@"}});
    Call.GraphicsMode = 1;
    DrawStatusLines();
    SetAttribute(0x1E);
    LocalWrite("first line\r\n");
    SetAttribute(0x07);
    LocalWrite("second");
    Console.InactivityTicks = 5000;
    StartTimer(kTimerTimeLimit, 20 * 1092);
    StartTimer(kTimerOnline, -1092);
    const std::string before = VideoCopy();
    const int column = GetCursorColumn(), row = GetCursorRow();

    // The chat's lines do not count towards the page of the output it
    // interrupts.
    Console.PagingOn = 1;
    Console.PageLength = 21;
    Console.PageLineCount = 17;

    platform::SetFakeTickHook(&GiveTimedKeys);
    timedKeys = {{1, 'h'}, {2, 'i'}, {1000, 'x'}, {1001, kEsc}};
    platform::ScriptKey(kF10);
    EXPECT_EQ(GetLocalKey(), 0);
    platform::SetFakeTickHook(nullptr);
    EXPECT_EQ(Console.PageLineCount, 17);
    Console.PagingOn = 0;

    ASSERT_EQ(screensAtKeys.size(), 4u);
    const std::string& during = screensAtKeys[3];  // just before ESC
    EXPECT_NE(during.find("Chatting with Sysop"), std::string::npos) << during;
    EXPECT_NE(during.find("Sysophix"), std::string::npos) << during;
    EXPECT_EQ(Console.InChat, 0);
    EXPECT_EQ(VideoCopy(), before);
    EXPECT_EQ(GetCursorColumn(), column);
    EXPECT_EQ(GetCursorRow(), row);
    EXPECT_EQ(GetAttribute(), 0x07);
    // About 1000 ticks of chat are given back: the time left is still
    // 20 minutes, within the minute's rounding of Call.TimeAddedMinutes.
    EXPECT_GE(TimeLeft(kTimerTimeLimit), 20 * 1092 - 20);
    EXPECT_EQ(Call.TimeAddedMinutes, 1);
    EXPECT_EQ(Console.TimeLimitCheckOn, 1);
    EXPECT_EQ(Console.InactivityCheckOn, 1);
    EXPECT_EQ(TimeLeft(kTimerInactivity), 5000);
}

// The chat's key filter and word wrap, looked at on the screen just before
// ESC: control keys and extended keys are dropped, DEL rubs out, high ASCII
// only when allowed, a word typed past column 77 moves to the next line.
TEST_F(SysopKeys, ChatKeyFilterAndWrap) {
    struct Case {
        uint8_t highAscii;
        std::vector<int> keys;
        std::vector<std::string> rows;  // the chat's rows, from the first
    } cases[] = {
        {0, {'a', 1, kUp, 'b', 127, 'c', 0x82, 26, 'd'}, {"acd"}},
        {1, {'a', 0x82, 'b'}, {"a\x82" "b"}},
        {0, {'o', 'n', 'e', 13, 't', 'w', 'o'}, {"one", "two"}},
        {0, {'x', 8, 8, 'y'}, {"y"}},
    };
    std::string longLine(70, 'a');
    std::vector<int> wrapKeys(longLine.begin(), longLine.end());
    for (char ch : std::string(" wxyzlmnop")) wrapKeys.push_back(ch);
    std::string nonStop(78, 'b');
    std::vector<int> noSpaceKeys(nonStop.begin(), nonStop.end());
    noSpaceKeys.push_back('c');
    std::vector<int> spaceKeys(nonStop.begin(), nonStop.end());
    spaceKeys.push_back(' ');
    spaceKeys.push_back('d');
    std::vector<Case> all(std::begin(cases), std::end(cases));
    Call.GraphicsMode = 1;
    all.push_back({0, wrapKeys, {longLine, "wxyzlmnop"}});
    all.push_back({0, noSpaceKeys, {nonStop, "c"}});
    all.push_back({0, spaceKeys, {nonStop, "d"}});

    for (const Case& c : all) {
        SCOPED_TRACE(c.keys.size());
        SystemConfig.AllowHighAscii = c.highAscii;
        ClearWholeScreen();
        SetCursor(0, 0);
        timedKeys.clear();
        screensAtKeys.clear();
        ticksSeen = 0;
        // The chat begins after two new lines and the heading's (empty
        // here) on a line of its own.
        uint32_t tick = 1;
        for (int key : c.keys) timedKeys.push_back({tick++, key});
        timedKeys.push_back({tick, kEsc});
        platform::SetFakeTickHook(&GiveTimedKeys);
        StartChat();
        platform::SetFakeTickHook(nullptr);
        ASSERT_FALSE(screensAtKeys.empty());
        std::string expected = "\n\n\n";
        for (size_t i = 0; i < c.rows.size(); ++i) expected += (i ? "\n" : "") + c.rows[i];
        EXPECT_EQ(screensAtKeys.back(), expected);
    }
    // The sysop types in green.
    EXPECT_EQ(AttributeAt(0, 3), 0x0A);
}

// --- during a wait for a locked record -----------------------------------

constexpr off_t kRecordOffset = 100;
std::vector<uint32_t> attempts;

// A second record that another program holds for the first few attempts:
// the lock of it that a sysop's key would start during the wait (the way a
// node-file write is retried) is a retried operation of its own.
constexpr off_t kOtherOffset = 300;
int otherFailures = 0;

int FailRecordLock(int fd, int cmd, struct flock* lock) {
    if (cmd == F_OFD_SETLK && lock->l_start == kOtherOffset && lock->l_type != F_UNLCK && otherFailures > 0) {
        --otherFailures;
        errno = EAGAIN;
        return -1;
    }
    if (cmd == F_OFD_SETLK && lock->l_start == kRecordOffset && lock->l_type != F_UNLCK) {
        attempts.push_back(platform::BiosTicks());
        errno = EAGAIN;
        return -1;
    }
    return fcntl(fd, cmd, lock);
}

// A device wait on timer 4 (a caller's key after ESC, the printer) at a given
// tick of the lock wait.
// Or, instead, a More prompt (its automatic continue runs on timer 4 too).
uint32_t deviceWaitAt = 0;
bool moreInsteadOfDeviceWait = false;
bool nestedRetryInsteadOfDeviceWait = false;
int waitedHandle = -1;
bool inDeviceWait = false;
void DeviceWaitAtTick(uint32_t tick) {
    GiveTimedKeys(tick);
    if (ticksSeen != deviceWaitAt || inDeviceWait) return;
    inDeviceWait = true;
    if (moreInsteadOfDeviceWait) {
        // As the @MORE@ code asks it; the caller's time is not watched.
        const uint8_t allowed = Console.MorePromptAllowed;
        const uint8_t timeLimit = Console.TimeLimitCheckOn;
        Console.MorePromptAllowed = 1;
        Console.TimeLimitCheckOn = 0;
        Console.AutoMore = 1;
        MorePrompt(kMorePage);
        Console.AutoMore = 0;
        Console.MorePromptAllowed = allowed;
        Console.TimeLimitCheckOn = timeLimit;
    } else if (nestedRetryInsteadOfDeviceWait) {
        // Past its own eighth failure, so that it starts a window of its own.
        otherFailures = 12;
        EXPECT_EQ(CheckedLock(waitedHandle, kOtherOffset, 10), 0);
        CheckedUnlock(waitedHandle, kOtherOffset, 10);
    } else {
        WaitRemoteByte(12);
    }
    inDeviceWait = false;
}

class LockWait : public SysopKeys {
protected:
    // Waits for a record that is never given; returns how long the retry
    // went on after the window began (the eighth failure's prompt).
    uint32_t RetryLength() {
        WriteFile("USERS", std::string(400, 'u'));
        int h = CheckedOpen("T:\\USERS", 0x42);
        EXPECT_GE(h, 0);
        waitedHandle = h;
        attempts.clear();
        ticksSeen = 0;
        platform::Sys.fcntl_lock = &FailRecordLock;
        platform::SetFakeTickHook(&DeviceWaitAtTick);
        EXPECT_EQ(CheckedLock(h, kRecordOffset, 50), -1);
        uint32_t end = platform::BiosTicks();
        platform::SetFakeTickHook(nullptr);
        platform::ResetSysCalls();
        CheckedClose(h);
        EXPECT_GT(attempts.size(), 9u);
        return attempts.size() > 8 ? end - (attempts[7] + 4) : 0;
    }
};

// The window is FileRetrySeconds long whatever the console does meanwhile:
// a chat, the status-line keys, blanking, a device wait on timer 4.
TEST_F(LockWait, RetryLastsAsLongWithTheKeysUsed) {
    SystemConfig.FileRetrySeconds = 10;  // 182 ticks
    OpenLog();
    deviceWaitAt = 0;
    // Past the window, and given up at the first failure after it (the
    // attempts are 22 ticks apart).
    const uint32_t alone = RetryLength();
    EXPECT_GT(alone, 182u);
    EXPECT_LE(alone, 182u + 22u);

    struct Case {
        const char* what;
        std::vector<TimedKey> keys;
        uint32_t deviceWait;
        bool more;
    } cases[] = {
        {"device wait", {}, 80, false},
        {"chat", {{70, kF10}, {75, 'h'}, {78, 'i'}, {90, kEsc}}, 0, false},
        {"chat with a device wait", {{70, kF10}, {75, 'h'}, {90, kEsc}}, 80, false},
        {"status keys and blanking", {{60, kAltH}, {70, kAltH}, {80, kF9}, {100, kF9}}, 85, false},
        {"a More prompt answered with Enter", {{80, '\r'}}, 60, true},
        {"a chat, then a More prompt", {{50, kF10}, {55, 'h'}, {58, kEsc}, {95, '\r'}}, 70, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timedKeys = c.keys;
        screensAtKeys.clear();
        deviceWaitAt = c.deviceWait;
        moreInsteadOfDeviceWait = c.more;
        const uint32_t length = RetryLength();
        EXPECT_GT(length, 182u);
        EXPECT_LE(length, 182u + 22u);
        EXPECT_EQ(screensAtKeys.size(), c.keys.size());
        EXPECT_EQ(Console.InChat, 0);
    }
    moreInsteadOfDeviceWait = false;
    EXPECT_EQ(Console.StatusMode, kStatusDetails);
    EXPECT_EQ(Call.LocalDisplayOn, 1);
}

// A retried operation that starts inside the wait (F9's node-file write
// while another program holds VELDARA.SYS, say) runs a window of its own and
// leaves the waiting one's end where it was.
TEST_F(LockWait, ARetryInsideTheWaitLeavesItsWindow) {
    SystemConfig.FileRetrySeconds = 10;
    OpenLog();
    deviceWaitAt = 60;
    nestedRetryInsteadOfDeviceWait = true;
    const uint32_t length = RetryLength();
    nestedRetryInsteadOfDeviceWait = false;
    EXPECT_EQ(otherFailures, 0);  // the inner lock was tried until it was had
    EXPECT_GT(length, 182u);
    EXPECT_LE(length, 182u + 22u);
}

// The status-line keys work during the wait, not only after it: the
// lines seen at ticks 100, 140 and 180 (the window runs to about 214).
TEST_F(LockWait, StatusKeysAreHandledWhileTheRecordIsWaitedFor) {
    SystemConfig.FileRetrySeconds = 10;
    OpenLog();
    deviceWaitAt = 0;
    timedKeys = {{60, kAltH}, {100, kAltH}, {140, kAltH}, {180, 0}};
    DrawStatusLines();
    RetryLength();
    ASSERT_EQ(statusAtKeys.size(), 4u);
    EXPECT_EQ(statusAtKeys[0].substr(0, 9), "  (Local)");
    EXPECT_EQ(statusAtKeys[1], "");  // the help lines, without a prompt file
    EXPECT_NE(statusAtKeys[2].find("E/D:"), std::string::npos);
    EXPECT_EQ(statusAtKeys[3].substr(0, 12), "  Msgs Left:");
}

// A PushScreen that found no memory is matched by a PopScreen that redraws
// nothing; the screen saved before it is still the one the next pops.
TEST_F(SysopKeys, ScreenStackWithoutMemoryInTheMiddle) {
    LocalWrite("outer");
    ASSERT_EQ(PushScreen(), 0);
    const std::string outer = VideoCopy();
    ClearWholeScreen();
    SetCursor(0, 0);
    LocalWrite("inner");
    platform::FailNextAllocations(1);
    ASSERT_EQ(PushScreen(), 0);
    platform::FailNextAllocations(0);
    const std::string inner = VideoCopy();
    PopScreen();
    EXPECT_EQ(VideoCopy(), inner);
    PopScreen();
    EXPECT_EQ(VideoCopy(), outer);
}

}  // namespace
