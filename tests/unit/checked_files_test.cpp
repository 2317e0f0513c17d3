// Checked file operations: the plain calls, the handle names, the retry
// policy on the fake clock, and byte-range locks held by another node.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tests/fakes/fake_clock.h"
#include "tests/fakes/other_node.h"
#include "tests/unit/checked_fixture.h"

namespace {

// --- system-call hooks -------------------------------------------------------

// Lock attempts on the record range that the tests lock (offset 100):
// the fake time of each attempt, and the caller log's line count and the
// screen at that moment.
constexpr off_t kRecordOffset = 100;
std::vector<uint32_t> attemptTicks;
std::vector<std::size_t> attemptLogLines;
std::vector<std::string> attemptScreens;
std::vector<std::pair<int, int>> attemptCursor;
std::string logFile;  // Linux path of the caller log while recorded

std::size_t LogLineCount() {
    std::ifstream in(logFile, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::size_t>(in.tellg()) / 64 : 0;
}

void NoteAttempt() {
    attemptTicks.push_back(platform::BiosTicks());
    attemptLogLines.push_back(LogLineCount());
    attemptScreens.push_back(ScreenText());
    attemptCursor.emplace_back(GetCursorColumn(), GetCursorRow());
}

bool IsRecordLock(int cmd, const struct flock* lock) {
    return cmd == F_OFD_SETLK && lock->l_start == kRecordOffset && lock->l_type != F_UNLCK;
}

// Every lock of the record range fails as a lock held elsewhere would.
int FailRecordLock(int fd, int cmd, struct flock* lock) {
    if (IsRecordLock(cmd, lock)) {
        NoteAttempt();
        errno = EAGAIN;
        return -1;
    }
    return fcntl(fd, cmd, lock);
}

// The real lock call, with the attempts on the record range noted.
int NoteRecordLock(int fd, int cmd, struct flock* lock) {
    if (IsRecordLock(cmd, lock)) NoteAttempt();
    return fcntl(fd, cmd, lock);
}

int closeCalls = 0;
int CountClose(int fd) {
    ++closeCalls;
    return close(fd);
}

// A full disk under one descriptor: 6 bytes fit, then every write fails
// with ENOSPC (which the file layer shows as a short write). writeCalls
// counts the writes that met the full disk: one per attempt.
int writeCalls = 0;
int fullDescriptor = -1;
size_t diskRoom = 0;
ssize_t ShortWrite(int fd, const void* buffer, size_t count) {
    if (fd != fullDescriptor) return write(fd, buffer, count);
    if (diskRoom == 0) {
        ++writeCalls;
        errno = ENOSPC;
        return -1;
    }
    size_t n = count < diskRoom ? count : diskRoom;
    diskRoom -= n;
    return write(fd, buffer, n);
}

void FillDiskAfter(int handle, size_t room) {
    fullDescriptor = platform::HandleDescriptor(handle);
    diskRoom = room;
    writeCalls = 0;
    platform::Sys.write = &ShortWrite;
}

// Reads fail with readErrno: on readDescriptor only, or on every
// descriptor when it is -1. readCalls counts the failed reads.
int readErrno = EIO;
int readCalls = 0;
int readDescriptor = -1;
ssize_t FailRead(int fd, void* buffer, size_t count) {
    if (readDescriptor != -1 && fd != readDescriptor) return read(fd, buffer, count);
    ++readCalls;
    errno = readErrno;
    return -1;
}

}  // namespace

class CheckedFiles : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        attemptTicks.clear();
        attemptLogLines.clear();
        attemptScreens.clear();
        attemptCursor.clear();
        closeCalls = 0;
        writeCalls = 0;
        fullDescriptor = -1;
        readErrno = EIO;
        readCalls = 0;
        readDescriptor = -1;
        logFile = Host("CALLER");
    }

    // A caller online (the sysop, so that error lines are shown too) with a
    // caller log and the prompts that the retry policy and the report use.
    void CallerOnline(int userRecord = 1) {
        Call.SessionKind = 1;
        Call.UserRecordNumber = userRecord;
        OpenLog();
        OpenPrompts({{326, "0@OPTEXT@ not found"}, {352, "0Disk may be full"}, {356, "0Please wait"}});
    }
};

// --- plain operations ----------------------------------------------------------

TEST_F(CheckedFiles, OpenNamesTheHandleAndClearsTheError) {
    WriteFile("DATA", "abc");
    Files.LastFileError = {platform::kDosAccessDenied, 1, 2, 3};
    int h = DosOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, platform::kFirstFileHandle);
    EXPECT_EQ(Files.LastHandle, h);
    EXPECT_EQ(Files.LastFileError.code, 0);
    EXPECT_STREQ(Files.HandleNames[h], "T:\\DATA");

    int copy = DosDuplicate(h);
    ASSERT_GE(copy, 0);
    EXPECT_NE(copy, h);
    EXPECT_EQ(Files.LastHandle, copy);
    EXPECT_STREQ(Files.HandleNames[copy], "T:\\DATA");
    CheckedClose(copy);
    EXPECT_STREQ(Files.HandleNames[copy], "");
    EXPECT_STREQ(Files.HandleNames[h], "T:\\DATA");
}

TEST_F(CheckedFiles, PathLongerThanTheSlotIsCut) {
    std::string name(70, 'N');
    WriteFile(name, "x");
    std::string path = "T:\\" + name;  // 73 characters
    int h = DosOpen(path.c_str(), 0x40);
    ASSERT_GE(h, 0);
    EXPECT_EQ(std::string(Files.HandleNames[h]), path.substr(0, 65));
}

TEST_F(CheckedFiles, FailedOpenDescribesTheError) {
    int h = DosOpen("T:\\MISSING", 0x40);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(Files.LastFileError.code, platform::kDosFileNotFound);
    EXPECT_EQ(DosOpen("Q:\\UNMAPPED", 0x40), -1);
    EXPECT_EQ(Files.LastFileError.code, platform::kDosPathNotFound);
}

TEST_F(CheckedFiles, CreateTruncatesAndHoldsTheCallersShareMode) {
    WriteFile("DATA", "old contents");
    int h = DosCreate("T:\\DATA", 0x12, 0);  // read and write, deny all
    ASSERT_GE(h, 0);
    EXPECT_EQ(FileSize(h), 0);
    EXPECT_STREQ(Files.HandleNames[h], "T:\\DATA");
    // Held deny-all: nobody else may open it now.
    EXPECT_EQ(DosOpen("T:\\DATA", 0x20), -1);
    EXPECT_EQ(Files.LastFileError.code, platform::kDosSharingViolation);
    CheckedClose(h);
    EXPECT_GE(DosOpen("T:\\DATA", 0x40), 0);
}

TEST_F(CheckedFiles, ShortReadAndShortWriteSetTheirCodes) {
    WriteFile("DATA", std::string(10, 'd'));
    int h = DosOpen("T:\\DATA", 0x42);
    ASSERT_GE(h, 0);
    Files.LastFileError.errorClass = 7;
    Files.LastFileError.locus = 9;
    char buffer[32];
    EXPECT_EQ(DosRead(h, buffer, 32), 10);
    EXPECT_EQ(Files.LastFileError.code, kErrorShortRead);
    EXPECT_EQ(Files.LastFileError.action, platform::kActionPrompt);
    EXPECT_EQ(Files.LastFileError.errorClass, 7);  // kept
    EXPECT_EQ(Files.LastFileError.locus, 9);

    FillDiskAfter(h, 6);
    EXPECT_EQ(DosWrite(h, buffer, 10), 6);
    EXPECT_EQ(Files.LastFileError.code, kErrorShortWrite);
    EXPECT_EQ(Files.LastFileError.action, platform::kActionPrompt);
}

TEST_F(CheckedFiles, FailedReadReturnsTheErrorCode) {
    WriteFile("DATA", "abc");
    int h = DosOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, 0);
    platform::Sys.read = &FailRead;
    char buffer[8];
    int32_t result = DosRead(h, buffer, 8);
    EXPECT_NE(Files.LastFileError.code, 0);
    EXPECT_EQ(result, Files.LastFileError.code);
}

TEST_F(CheckedFiles, CloseLeavesHandlesNotOpenedHere) {
    WriteFile("DATA", "abc");
    platform::DosError error;
    int foreign = platform::FileOpen("T:\\DATA", 0x40, &error);
    ASSERT_GE(foreign, 0);
    platform::Sys.close = &CountClose;
    CheckedClose(foreign);
    EXPECT_EQ(closeCalls, 0);
    char c;
    EXPECT_EQ(platform::FileRead(foreign, &c, 1, &error), 1);  // still open

    int h = DosOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, 0);
    CheckedClose(h);
    CheckedClose(h);
    EXPECT_EQ(closeCalls, 1);
}

TEST_F(CheckedFiles, ProbeAndDelete) {
    WriteFile("DATA", "abc");
    EXPECT_NE(ProbeFile("T:\\DATA"), 0xFF);
    EXPECT_EQ(ProbeFile("T:\\DATA") & 0x10, 0);
    EXPECT_NE(ProbeFile("T:\\") & 0x10, 0);
    EXPECT_EQ(DeleteFile("T:\\DATA"), 0);
    EXPECT_EQ(ProbeFile("T:\\DATA"), 0xFF);
    EXPECT_EQ(DeleteFile("T:\\DATA"), -1);
    EXPECT_EQ(Files.LastFileError.code, platform::kDosFileNotFound);
}

// --- checked operations ----------------------------------------------------------

TEST_F(CheckedFiles, MissingFileGivesUpAtOnceWithItsPrompt) {
    for (int sysop : {1, 0}) {
        SCOPED_TRACE(sysop);
        CloseCallerLog();
        std::filesystem::remove(Host("CALLER"));
        CallerOnline(sysop ? 1 : 5);
        ClearWholeScreen();
        SetCursor(0, 0);
        uint32_t before = platform::BiosTicks();
        EXPECT_EQ(CheckedOpen("T:\\NOFILE", 0x40), -1);
        EXPECT_EQ(platform::BiosTicks(), before);  // no wait, no retry
        EXPECT_EQ(Files.LastFileError.code, platform::kDosFileNotFound);
        std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], Indented("T:\\NOFILE not found"));
        // Only the sysop sees the prompt.
        EXPECT_EQ(CountOf(ScreenText(), "T:\\NOFILE not found"), sysop ? 1 : 0);
    }
}

TEST_F(CheckedFiles, ReadAtTheEndReturnsTheShortCountWithoutReport) {
    CallerOnline();
    WriteFile("DATA", std::string(1000, 'r'));
    int h = CheckedOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, 0);
    ASSERT_EQ(CheckedSeek(h, 900, 0), 900);
    char buffer[128];
    EXPECT_EQ(CheckedRead(h, buffer, 128), 100);
    EXPECT_EQ(Files.LastFileError.code, kErrorShortRead);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(CheckedRead(h, buffer, 128), 0);
}

TEST_F(CheckedFiles, ShortWriteGivesUpAfterOneAttemptAsDiskFull) {
    CallerOnline();
    int h = CheckedCreate("T:\\OUT", 0x42, 0);
    ASSERT_GE(h, 0);
    FillDiskAfter(h, 6);
    EXPECT_EQ(CheckedWrite(h, "0123456789", 10), -1);
    platform::ResetSysCalls();
    EXPECT_EQ(writeCalls, 1);
    EXPECT_EQ(Files.LastFileError.code, kErrorShortWrite);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    std::string line = "(39:" + std::to_string(Files.LastFileError.errorClass) + ":" +
                       std::to_string(Files.LastFileError.locus) + ":3) Error Writing File T:\\OUT " +
                       "(Possible disk full condition)";
    EXPECT_EQ(log[0], Indented(line));
    EXPECT_EQ(CountOf(ScreenText(), "Disk may be full"), 1);
    EXPECT_EQ(ReadFile("OUT"), "012345");  // what was stored stays
}

TEST_F(CheckedFiles, HandleNotOpenedHereGivesUpAtOnce) {
    CallerOnline();
    WriteFile("DATA", "abc");
    platform::DosError error;
    int foreign = platform::FileOpen("T:\\DATA", 0x42, &error);
    ASSERT_GE(foreign, 0);
    char data[10] = {};
    for (int handle : {foreign, 17, -3, 40}) {
        SCOPED_TRACE(handle);
        FillDiskAfter(foreign, 0);
        uint32_t before = platform::BiosTicks();
        EXPECT_EQ(CheckedWrite(handle, data, 10), -1);
        EXPECT_EQ(Files.LastFileError.action, kActionNotRetried);
        EXPECT_LE(writeCalls, 1);
        EXPECT_EQ(platform::BiosTicks(), before);
        if (handle == foreign) continue;
        char buffer[8];
        EXPECT_EQ(CheckedRead(handle, buffer, 8), -1);
        EXPECT_EQ(Files.LastFileError.action, kActionNotRetried);
    }
}

// With FileRetrySeconds 0 a lock that is never given is tried nine times:
// seven quick retries four ticks apart, the prompt and "." at the eighth
// failure, about a second's wait, the ninth attempt, and a new line.
TEST_F(CheckedFiles, RetryPolicyOnTheFakeClock) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 0;
    WriteFile("USERS", std::string(400, 'u'));
    int h = CheckedOpen("T:\\USERS", 0x42);
    ASSERT_GE(h, 0);
    platform::Sys.fcntl_lock = &FailRecordLock;
    uint32_t start = platform::BiosTicks();
    ClearWholeScreen();
    SetCursor(0, 0);

    EXPECT_EQ(CheckedLock(h, kRecordOffset, 50), -1);
    uint32_t end = platform::BiosTicks();
    platform::ResetSysCalls();

    ASSERT_EQ(attemptTicks.size(), 9u);
    EXPECT_EQ(attemptTicks[0], start);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(attemptTicks[i] - attemptTicks[i - 1], 4u) << i;
    // The eighth failure: 4 ticks, then the prompt, "." and a wait of about
    // a second (18 ticks) before the ninth attempt.
    uint32_t longWait = attemptTicks[8] - attemptTicks[7];
    EXPECT_GE(longWait, 4u + 18u);
    EXPECT_LE(longWait, 4u + 20u);
    // Nothing shown or logged before the eighth failure, the error logged
    // once after it.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(attemptLogLines[i], 0u) << i;
        EXPECT_EQ(CountOf(attemptScreens[i], "Please wait"), 0) << i;
    }
    EXPECT_EQ(attemptLogLines[8], 1u);
    EXPECT_EQ(CountOf(attemptScreens[8], "Please wait."), 1);
    std::string line = "(33:10:2:2) Error Locking File T:\\USERS (Lock violation)";
    EXPECT_EQ(CountOf(attemptScreens[8], line), 1);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Indented(line));
    // The give-up: 22 more ticks and only a new line.
    EXPECT_EQ(end - attemptTicks[8], 22u);
    EXPECT_EQ(GetCursorRow(), attemptCursor[8].second + 1);
    EXPECT_EQ(GetCursorColumn(), 0);
    EXPECT_EQ(CountOf(ScreenText(), line), 1);
}

// A lock that another node holds for three seconds is obtained on a later
// attempt. The node holds a real lock on its own open file; the fake clock
// makes it let go three seconds (55 ticks) after the first attempt.
TEST_F(CheckedFiles, LockHeldByAnotherNodeIsWaitedFor) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 10;
    WriteFile("USERS", std::string(400, 'u'));
    int h = CheckedOpen("T:\\USERS", 0x42);
    ASSERT_GE(h, 0);
    OtherNode other(Host("USERS"));
    ASSERT_TRUE(other.Lock(kRecordOffset, 50));
    const uint32_t releaseAt = platform::BiosTicks() + 55;
    other.CloseAtTick(releaseAt);
    platform::Sys.fcntl_lock = &NoteRecordLock;

    EXPECT_EQ(CheckedLock(h, kRecordOffset, 50), 0);
    platform::ResetSysCalls();
    platform::SetFakeTickHook(nullptr);
    EXPECT_EQ(Files.LastFileError.code, 0);
    // Refused until the other node let go, granted at the next attempt.
    ASSERT_GT(attemptTicks.size(), 9u);
    EXPECT_LT(attemptTicks[attemptTicks.size() - 2], releaseAt);
    EXPECT_GE(attemptTicks.back(), releaseAt);
    for (std::size_t i = 9; i < attemptTicks.size(); ++i)
        EXPECT_EQ(attemptTicks[i] - attemptTicks[i - 1], 22u) << i;
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Indented("(33:10:2:2) Error Locking File T:\\USERS (Lock violation)"));
    // Ours now: the other node is refused.
    EXPECT_TRUE(OtherNode(Host("USERS")).Refused(kRecordOffset, 50));
    EXPECT_EQ(CheckedUnlock(h, kRecordOffset, 50), 0);
    EXPECT_FALSE(OtherNode(Host("USERS")).Refused(kRecordOffset, 50));
}

// A lock that is never released: retries every 22 ticks until the retry
// window of FileRetrySeconds after the eighth failure has passed.
TEST_F(CheckedFiles, LockNeverReleasedGivesUpAfterTheRetryWindow) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 5;  // 91 ticks
    WriteFile("USERS", std::string(400, 'u'));
    int h = CheckedOpen("T:\\USERS", 0x42);
    ASSERT_GE(h, 0);
    OtherNode other(Host("USERS"));
    ASSERT_TRUE(other.Lock(kRecordOffset, 50));
    platform::Sys.fcntl_lock = &NoteRecordLock;

    EXPECT_EQ(CheckedLock(h, kRecordOffset, 50), -1);
    uint32_t end = platform::BiosTicks();
    platform::ResetSysCalls();
    EXPECT_EQ(Files.LastFileError.code, platform::kDosLockViolation);
    ASSERT_GT(attemptTicks.size(), 9u);
    uint32_t windowStart = attemptTicks[7] + 4;  // the prompt, timer 4 started
    EXPECT_LE(attemptTicks.back() - windowStart, 91u);
    EXPECT_GT(end - windowStart, 91u);
    EXPECT_EQ(end - attemptTicks.back(), 22u);
    EXPECT_EQ(LogLines().size(), 1u);  // reported once, at the eighth failure
}

TEST_F(CheckedFiles, ClosingASecondHandleKeepsTheLockOfTheFirst) {
    WriteFile("USERS", std::string(400, 'u'));
    int first = DosOpen("T:\\USERS", 0x42);
    int second = DosOpen("T:\\USERS", 0x42);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_EQ(CheckedLock(first, kRecordOffset, 50), 0);
    CheckedClose(second);
    EXPECT_TRUE(OtherNode(Host("USERS")).Refused(kRecordOffset, 50));
    CheckedClose(first);
    EXPECT_FALSE(OtherNode(Host("USERS")).Refused(kRecordOffset, 50));
}

TEST_F(CheckedFiles, CriticalErrorsAreMappedAndJudged) {
    CallerOnline();
    struct Case {
        uint8_t critical;
        uint8_t action;
        int expected;
    } cases[] = {{2, 2, 1}, {0, 4, -1}, {12, 2, 1}, {2, 4, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.critical * 10 + c.action);
        Files.LastFileError = {platform::kDosFailOnCritical, 1, 2, 1};
        Files.CriticalErrorCode = c.critical;
        Files.CriticalErrorAction = c.action;
        std::size_t logged = LogLines().size();
        EXPECT_EQ(RetryFileOperation(0, "T:\\X", "Reading"), c.expected);
        EXPECT_EQ(Files.LastFileError.code, c.critical + 19);
        EXPECT_EQ(Files.LastFileError.action, c.action);
        EXPECT_EQ(LogLines().size(), logged + (c.expected == -1 ? 1 : 0));
    }
    EXPECT_EQ(LogLines().back(), Indented("(21:1:2:4) Error Reading File T:\\X (Drive not ready)"));
}

// Device errors reach the retry policy through the critical-error handler:
// "Drive not ready" where a retry is allowed is retried, "Write protect
// fault" is not.
TEST_F(CheckedFiles, CriticalErrorsFromTheFileLayer) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 0;
    WriteFile("DATA", "abc");
    int h = CheckedOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, 0);
    struct Case {
        int err;
        uint16_t code;
        uint8_t action;
        int attempts;
    } cases[] = {{ENXIO, 21, 2, 9}, {EROFS, 19, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        readErrno = c.err;
        readCalls = 0;
        readDescriptor = platform::HandleDescriptor(h);
        platform::Sys.read = &FailRead;
        char buffer[8];
        EXPECT_EQ(CheckedRead(h, buffer, 8), -1);
        platform::ResetSysCalls();
        EXPECT_EQ(readCalls, c.attempts);
        EXPECT_EQ(Files.LastFileError.code, c.code);
        EXPECT_EQ(Files.LastFileError.action, c.action);
        EXPECT_EQ(Files.CriticalErrorAction, c.action);
        std::string line = LogLines().back();
        EXPECT_EQ(line.find("      (" + std::to_string(c.code) + ":"), 0u) << line;
        EXPECT_NE(line.find(":" + std::to_string(c.action) + ") Error Reading File T:\\DATA"),
                  std::string::npos)
            << line;
    }
}

// The prompt of the long wait is read from the prompt file; when that
// fails the same way, the wait ends all the same.
TEST_F(CheckedFiles, FailingPromptFileDuringTheLongWait) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 0;
    WriteFile("DATA", "abc");
    int h = CheckedOpen("T:\\DATA", 0x40);
    ASSERT_GE(h, 0);
    readErrno = ENXIO;
    readCalls = 0;
    readDescriptor = -1;
    platform::Sys.read = &FailRead;
    char buffer[8];
    EXPECT_EQ(CheckedRead(h, buffer, 8), -1);
    platform::ResetSysCalls();
    EXPECT_EQ(Files.LastFileError.code, platform::kDosDriveNotReady);
    // Nine attempts on the file and nine on the prompt file.
    EXPECT_EQ(readCalls, 18);
}

TEST_F(CheckedFiles, ErrorHandlersAreRestoredAtExit) {
    CatchProgramEnd ending;
    InstallErrorHandlers();
    EXPECT_TRUE(ErrorHandlersInstalled());
    RestoreErrorHandlers();
    EXPECT_FALSE(ErrorHandlersInstalled());
    ReinstallErrorHandlers();
    EXPECT_TRUE(ErrorHandlersInstalled());
    EXPECT_THROW(platform::StandardExit(0), ProgramEnded);
    EXPECT_FALSE(ErrorHandlersInstalled());
}

// Fifteen files are open; the sixteenth open fails with "Too many open
// files", which is logged with the last handle and ends the program.
TEST_F(CheckedFiles, TooManyOpenFilesEndsTheProgram) {
    CallerOnline(5);
    WriteFile("DATA", "x");
    std::vector<int> handles;
    for (;;) {
        int h = DosOpen("T:\\DATA", 0x40);
        if (h == -1) break;
        handles.push_back(h);
        ASSERT_LT(handles.size(), 30u);
    }
    ASSERT_EQ(Files.LastFileError.code, platform::kDosTooManyOpenFiles);
    // Caller log and prompt file are two of the open files.
    EXPECT_EQ(handles.size() + 2, 15u);
    CheckedClose(handles.back());
    int last = DosOpen("T:\\DATA", 0x40);  // the fifteenth again
    ASSERT_GE(last, 0);
    CatchProgramEnd ending;
    EXPECT_THROW(CheckedOpen("T:\\DATA", 0x40), ProgramEnded);
    EXPECT_EQ(SystemConfig.OutOfFileHandles, 1);
    std::vector<std::string> log = LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 9), "      (4:");
    EXPECT_NE(log[0].find("Error Opening File T:\\DATA"), std::string::npos);
    EXPECT_EQ(log[1], Indented("MaxHandle = " + std::to_string(last)));
}

// A lock granted after the long wait takes away what the wait wrote (the
// prompt, its dot and the report line), also when the wait scrolled the
// window: the line the prompt began on ends where it did before, and the
// cursor is back there.
TEST_F(CheckedFiles, LockWaitThatEndsWellTakesItsPromptAway) {
    CallerOnline();
    SystemConfig.FileRetrySeconds = 10;
    WriteFile("USERS", std::string(400, 'u'));
    int h = CheckedOpen("T:\\USERS", 0x42);
    ASSERT_GE(h, 0);
    const int lastRow = GetWindowRows() - 1;
    for (int startRow : {3, lastRow}) {
        ClearWholeScreen();
        SetCursor(0, startRow - 1);
        PrintText("above\r\ncount (7)");
        ASSERT_EQ(GetCursorRow(), startRow);
        OtherNode other(Host("USERS"));
        ASSERT_TRUE(other.Lock(kRecordOffset, 50));
        other.CloseAtTick(platform::BiosTicks() + 55);
        EXPECT_EQ(CheckedLock(h, kRecordOffset, 50), 0);
        platform::SetFakeTickHook(nullptr);
        EXPECT_EQ(CheckedUnlock(h, kRecordOffset, 50), 0);

        const std::string screen = Screen();
        EXPECT_EQ(CountOf(screen, "Please wait"), 0) << startRow << "\n" << screen;
        EXPECT_EQ(CountOf(screen, "Error Locking"), 0) << startRow << "\n" << screen;
        const int row = GetCursorRow();
        EXPECT_EQ(GetCursorColumn(), 9) << startRow;
        EXPECT_EQ(ScreenText(row, row), "count (7)") << startRow;
        EXPECT_EQ(ScreenText(row - 1, row - 1), "above") << startRow;
        if (startRow == lastRow) {
            EXPECT_LT(row, startRow) << "the wait did not scroll the window";
        }
    }
}

namespace {

int refusingErrno = 0;
int RefusingOpen(const char*, int, mode_t) {
    errno = refusingErrno;
    return -1;
}

}  // namespace

// A failure's reason for a sysop is the system's own where the system gave
// one, the DOS code's text where the layer or the program set the code
// itself (a short read, a lock held elsewhere); a reason does not outlive
// the failure it came with.
TEST_F(CheckedFiles, FailureReasonIsTheSystemsOwnWhileItsFailureStands) {
    SystemConfig.FileRetrySeconds = 0;
    WriteFile("DATA", "abc");
    struct Case {
        const char* what;
        int openErrno;          // a refused open with this errno (0: the real open)
        const char* path;
        uint16_t code;
        const char* reason;
    } cases[] = {
        {"nothing there", 0, "T:\\MISSING", 2, "No such file or directory"},
        {"no permission", EACCES, "T:\\DATA", 5, "Permission denied"},
        {"read-only file system", EROFS, "T:\\DATA", 83, "Read-only file system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refusingErrno = c.openErrno;
        if (c.openErrno != 0) platform::Sys.open = &RefusingOpen;
        EXPECT_EQ(DosOpen(c.path, kOpenRead | kDenyNone), -1);
        platform::ResetSysCalls();
        EXPECT_EQ(Files.LastFileError.code, c.code);
        EXPECT_STREQ(FileFailureReason(), c.reason);
    }
    // Mapped by the retry policy to "Write protect fault", the reason stays
    // the system's.
    Files.CriticalErrorCode = 0;
    Files.CriticalErrorAction = 4;
    EXPECT_EQ(RetryFileOperation(0, "T:\\DATA", "Opening"), -1);
    EXPECT_EQ(Files.LastFileError.code, platform::kDosWriteProtect);
    EXPECT_STREQ(FileFailureReason(), "Read-only file system");

    // A short read after a refused open: the code is the program's own.
    const int h = DosOpen("T:\\DATA", kOpenRead | kDenyNone);
    ASSERT_GE(h, 0);
    refusingErrno = EACCES;
    platform::Sys.open = &RefusingOpen;
    EXPECT_EQ(DosOpen("T:\\DATA", kOpenRead | kDenyNone), -1);
    platform::ResetSysCalls();
    char buffer[8];
    EXPECT_EQ(DosRead(h, buffer, sizeof buffer), 3);
    EXPECT_EQ(Files.LastFileError.code, kErrorShortRead);
    EXPECT_STREQ(FileFailureReason(), "Possible read past eof");
    CheckedClose(h);
}
