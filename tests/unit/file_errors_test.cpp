// The file error log: error texts, the error line, who sees what, the
// report guard, the wait at the eighth failure and the three special codes.
#include <unistd.h>

#include "tests/fakes/fake_clock.h"
#include "tests/unit/checked_fixture.h"

namespace {

// Counts the log writes that FullDiskForLog swallows. SetUp puts it back to 0, so a test can
// demand an exact number of attempts.
int logWrites = 0;
// With -1 no real descriptor matches, so FullDiskForLog passes writes through until a test puts
// the log's descriptor here.
int logDescriptor = -1;
// Writes to the caller log store nothing, as on a full disk.
ssize_t FullDiskForLog(int fd, const void* buffer, size_t count) {
    // The result is 0 bytes written and not -1, so the caller sees a short write instead of a
    // failed call. Other descriptors still reach the real write.
    if (fd == logDescriptor) {
        ++logWrites;
        return 0;
    }
    return write(fd, buffer, count);
}

uint32_t abortAt = 0;
// Installed as the tick hook of the fake clock. The comparison is >= and not ==, so the abort
// still happens if the clock steps past the chosen tick.
void AbortOutputAt(uint32_t now) {
    if (now >= abortAt) Console.OutputAborted = 1;
}

}  // namespace

class FileErrors : public CheckedFixture {
protected:
    void SetUp() override {
        CheckedFixture::SetUp();
        logWrites = 0;
        logDescriptor = -1;
    }

    // Puts a caller on line, with record 1 standing for the sysop. The screen is cleared last,
    // after the log and the prompts are open, so what a test then finds on it comes from the
    // report. Prompt 326 belongs to code 2 and prompt 352 to code 39.
    void Online(int userRecord) {
        Call.SessionKind = 1;
        Call.UserRecordNumber = userRecord;
        OpenLog();
        OpenPrompts({{326, "0Missing: @OPTEXT@"}, {352, "0The disk may be full"}});
        ClearWholeScreen();
        SetCursor(0, 0);
    }
};

// The codes sit on both sides of each change of text: 36 has its own name and 37 is unknown, 72 is
// still a network error and 73 is empty, 88 is a network error and 89 is unknown. 65535 is the
// largest value the 16-bit code can hold.
TEST(FileErrorTexts, Table) {
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {0, "Error 0"},           {1, "Invalid function number"},
        {2, "File not found"},    {5, "Access denied"},
        {13, "Invalid data"},     {14, ""},
        {15, "Invalid drive"},    {19, "Write protect fault"},
        {21, "Drive not ready"},  {31, "General failure"},
        {32, "Sharing violation"}, {33, "Lock violation"},
        {36, "Sharing buffer overflow"}, {37, "unknown error"},
        {38, "Unable to complete file operation"}, {39, "Possible disk full condition"},
        {40, "Possible read past eof"}, {41, "Insufficient memory for file operation"},
        {42, ""},                 {45, ""},
        {49, ""},                 {50, "Network Error"},
        {72, "Network Error"},    {73, ""},
        {79, ""},                 {80, "File Exists"},
        {81, ""},                 {82, "Cannot make directory entry"},
        {83, "Fail on INT 24h"},  {84, "Network Error"},
        {88, "Network Error"},    {89, "unknown error"},
        {100, "unknown error"},   {65535, "unknown error"},
    };
    for (const Case& c : cases) {
        // The code comes first; the other three values are the ones an error line prints after it,
        // as in (32:10:2:2).
        Files.LastFileError = {c.code, 1, 2, 3};
        EXPECT_STREQ(FileErrorText(), c.text) << c.code;
    }
}

TEST_F(FileErrors, ErrorLineIsShownAndLogged) {
    Online(1);
    Files.LastFileError = {platform::kDosSharingViolation, 10, 2, 2};
    // The last argument is the wait flag; 0 reports at once, without the pause of the eighth
    // failure.
    EXPECT_EQ(ReportFileError("C:\\DATA\\USERS", "Opening", 0), 0);
    const std::string line = "(32:10:2:2) Error Opening File C:\\DATA\\USERS (Sharing violation)";
    EXPECT_EQ(CountOf(ScreenText(), line), 1);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Indented(line));
    // The guard must be back at 0 after a report, or the next one would be skipped.
    EXPECT_EQ(Files.ReportGuard, 0);
}

// Codes 0 and 1 stay hidden from an ordinary caller, while code 1 is shown to record 1 and codes 3
// and 5 to anybody tried here. The log gets its line in each case, shown or not.
TEST_F(FileErrors, WhoSeesTheErrorLine) {
    struct Case {
        uint16_t code;
        int userRecord;
        bool shown;
    } cases[] = {{1, 5, false}, {1, 1, true}, {0, 5, false}, {3, 5, true}, {5, 7, true}, {33, 1, true}};
    for (const Case& c : cases) {
        // Code and record in one number: code 33 with record 1 is traced as 3301.
        SCOPED_TRACE(c.code * 100 + c.userRecord);
        // The log is closed before its file is removed, and Online opens a new one. Without this
        // the lines of earlier cases would add up and the size check of 1 would fail.
        CloseCallerLog();
        std::filesystem::remove(Host("CALLER"));
        Online(c.userRecord);
        Files.LastFileError = {c.code, 1, 2, 4};
        ReportFileError("T:\\F", "Reading", 0);
        // FileErrorText reads Files.LastFileError, so the expected line depends on the report
        // leaving the error in place.
        std::string line = "(" + std::to_string(c.code) + ":1:2:4) Error Reading File T:\\F (" +
                           FileErrorText() + ")";
        EXPECT_EQ(CountOf(ScreenText(), line), c.shown ? 1 : 0);
        std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], Indented(line));
    }
}

TEST_F(FileErrors, NothingWithoutACaller) {
    OpenLog();
    OpenPrompts({{326, "0Missing: @OPTEXT@"}, {352, "0The disk may be full"}});
    // Online is not used here because it sets the session kind to 1. Record 1 is the one that sees
    // the most, so the silence must come from the session kind.
    Call.SessionKind = 0;
    Call.UserRecordNumber = 1;
    // One code for each way of reporting: 2 uses prompt 326, 5 the plain error line and 39 prompt
    // 352.
    for (uint16_t code : {2, 5, 39}) {
        Files.LastFileError = {code, 1, 2, 4};
        EXPECT_EQ(ReportFileError("T:\\F", "Reading", 0), 0);
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Screen(), "");
}

TEST_F(FileErrors, FileNotFoundShowsThePromptToTheSysopOnly) {
    for (int userRecord : {1, 9}) {
        SCOPED_TRACE(userRecord);
        CloseCallerLog();
        std::filesystem::remove(Host("CALLER"));
        Online(userRecord);
        Files.LastFileError = {platform::kDosFileNotFound, 8, 2, 3};
        ReportFileError("T:\\BULLETIN", "Opening", 0);
        // The path is put into the option text for both records, even when the prompt is not
        // shown, because the log line needs it too.
        EXPECT_STREQ(Call.OpText, "T:\\BULLETIN");
        std::vector<std::string> log = LogLines();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], Indented("Missing: T:\\BULLETIN"));
        EXPECT_EQ(CountOf(ScreenText(), "Missing: T:\\BULLETIN"), userRecord == 1 ? 1 : 0);
        // For code 2 the prompt takes the place of the error line, so the word Error must not
        // appear for either record.
        EXPECT_EQ(CountOf(ScreenText(), "Error"), 0);
    }
}

TEST_F(FileErrors, LongPathIsCutForTheOptionText) {
    Online(9);
    std::string path(120, 'P');
    Files.LastFileError = {platform::kDosFileNotFound, 8, 2, 3};
    ReportFileError(path.c_str(), "Opening", 0);
    // Of the 120 characters 79 stay, and the comparison as a string also proves that a terminator
    // follows them.
    EXPECT_EQ(std::string(Call.OpText), path.substr(0, 79));
}

// Here screen and log differ: the caller reads the prompt, while the log keeps the full error line
// with its numbers.
TEST_F(FileErrors, DiskFullShowsItsPromptAndLogsTheLine) {
    Online(9);
    Files.LastFileError = {kErrorShortWrite, 1, 2, 3};
    ReportFileError("T:\\OUT", "Writing", 0);
    EXPECT_EQ(CountOf(ScreenText(), "The disk may be full"), 1);
    EXPECT_EQ(CountOf(ScreenText(), "Error Writing"), 0);
    std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], Indented("(39:1:2:3) Error Writing File T:\\OUT (Possible disk full condition)"));
}

TEST_F(FileErrors, GuardSkipsAReportWhileOneIsWritten) {
    Online(1);
    // Set by hand to act as a report already under way. Both the plain line and the prompt of code
    // 2 are then tried, since each must respect the guard.
    Files.ReportGuard = 1;
    Files.LastFileError = {platform::kDosAccessDenied, 1, 2, 4};
    ReportFileError("T:\\F", "Reading", 0);
    Files.LastFileError = {platform::kDosFileNotFound, 1, 2, 4};
    ReportFileError("T:\\F", "Opening", 0);
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(Screen(), "");
    // A skipped report must leave the guard set, because it belongs to the outer report, which is
    // still running.
    EXPECT_EQ(Files.ReportGuard, 1);
}

// The caller log cannot be written while a report writes it: its own
// failure (a short write, code 39) is not reported again.
TEST_F(FileErrors, FailureWhileLoggingIsNotReportedAgain) {
    Online(1);
    // The descriptor can be looked up only after Online has opened the log.
    logDescriptor = platform::HandleDescriptor(Door.CallerLogHandle);
    ASSERT_GE(logDescriptor, 0);
    platform::Sys.write = &FullDiskForLog;
    Files.LastFileError = {platform::kDosAccessDenied, 1, 2, 4};
    ReportFileError("T:\\F", "Reading", 0);
    // The real calls come back before the checks, so nothing after the report meets the full disk.
    platform::ResetSysCalls();
    // A second write would mean that the failed one had been reported in turn. The screen still
    // gets the first error, and the guard is released although the log failed.
    EXPECT_EQ(logWrites, 1);
    EXPECT_EQ(CountOf(ScreenText(), "(5:1:2:4) Error Reading File T:\\F (Access denied)"), 1);
    EXPECT_EQ(CountOf(ScreenText(), "The disk may be full"), 0);
    EXPECT_EQ(Files.ReportGuard, 0);
}

TEST_F(FileErrors, EighthFailureWaitsAboutASecondFirst) {
    Online(1);
    Files.LastFileError = {platform::kDosSharingViolation, 10, 2, 2};
    uint32_t start = platform::BiosTicks();
    ReportFileError("T:\\USERS", "Opening", 1);
    uint32_t waited = platform::BiosTicks() - start;
    // The BIOS clock runs at about 18.2 ticks a second, so 18 to 20 ticks are one second with a
    // little room.
    EXPECT_GE(waited, 18u);
    EXPECT_LE(waited, 20u);
    std::string screen = ScreenText();
    std::size_t dot = screen.find('.');
    std::size_t line = screen.find("(32:10:2:2) Error Opening File T:\\USERS (Sharing violation)");
    ASSERT_NE(dot, std::string::npos);
    ASSERT_NE(line, std::string::npos);
    // The dot has to come before the error line, because it tells the caller that something is
    // going on during the wait.
    EXPECT_LT(dot, line);
    EXPECT_EQ(screen.substr(0, 2), ".\n");  // the dot, then a new line
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(FileErrors, AbortedOutputDuringTheWaitEndsTheRetryWindow) {
    Online(1);
    // The window is long and fewer than 18 ticks pass, so a negative time left at the end shows
    // that the report itself ended it.
    StartTimer(kTimerFileRetry, 1000);
    abortAt = platform::BiosTicks() + 5;
    platform::SetFakeTickHook(&AbortOutputAt);
    Files.LastFileError = {platform::kDosLockViolation, 10, 2, 2};
    uint32_t start = platform::BiosTicks();
    ReportFileError("T:\\USERS", "Locking", 1);
    platform::SetFakeTickHook(nullptr);
    // The abort comes 5 ticks into the wait, so the report must return before the full second is
    // over. The error is still logged.
    EXPECT_LT(platform::BiosTicks() - start, 18u);
    EXPECT_LT(TimeLeft(kTimerFileRetry), 0);
    EXPECT_EQ(LogLines().size(), 1u);
}

TEST_F(FileErrors, TooManyOpenFilesEndsTheProgram) {
    Online(9);
    Files.LastHandle = 19;
    Files.LastFileError = {platform::kDosTooManyOpenFiles, 1, 2, 4};
    // Must live around the call: while it exists the end of the program arrives as a ProgramEnded
    // exception that the test can catch.
    CatchProgramEnd ending;
    // The end is a failure, though the shutdown asks for no status.
    int status = -1;
    try {
        ReportFileError("T:\\DATA", "Opening", 0);
    } catch (const ProgramEnded& end) {
        status = end.status;
    }
    EXPECT_EQ(status, platform::kExitFatal);
    EXPECT_EQ(SystemConfig.OutOfFileHandles, 1);
    std::vector<std::string> log = LogLines();
    // At least two lines, because the shutdown may log more after them; the error line and the
    // handle line must come first, in this order.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], Indented("(4:1:2:4) Error Opening File T:\\DATA (Too many open files)"));
    EXPECT_EQ(log[1], Indented("MaxHandle = 19"));
    EXPECT_EQ(CountOf(ScreenText(), "Error Opening File T:\\DATA"), 1);
}

TEST_F(FileErrors, TooManyOpenFilesEndsTheProgramEvenInsideAReport) {
    Online(9);
    // With the guard set the error line is skipped, so the handle line becomes the first in the
    // log. The program must end all the same.
    Files.ReportGuard = 1;
    Files.LastHandle = 12;
    Files.LastFileError = {platform::kDosTooManyOpenFiles, 1, 2, 4};
    CatchProgramEnd ending;
    EXPECT_THROW(ReportFileError("T:\\DATA", "Opening", 0), ProgramEnded);
    std::vector<std::string> log = LogLines();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0], Indented("MaxHandle = 12"));
}

// A report of an operation that gave up makes the run a failure, whatever
// exit follows; a report at the start of the long wait does not (the
// operation may still succeed), nor does one that shows nothing.
TEST_F(FileErrors, GivenUpReportMakesTheRunAFailure) {
    struct Case {
        int session;
        uint16_t code;
        int wait;
        int recorded;
    } cases[] = {
        {1, 5, 0, platform::kExitFatal}, {1, 39, 0, platform::kExitFatal}, {1, 32, 1, 0},
        {1, 2, 0, 0},          {0, 5, 0, 0},           {0, 39, 0, 0},
    };
    for (const Case& c : cases) {
        // Session, code and wait in one number: session 1, code 32 with the wait is traced as
        // 1321.
        SCOPED_TRACE(c.session * 1000 + c.code * 10 + c.wait);
        // The recorded status outlasts a report, so without this reset a fatal case would make the
        // later cases with 0 fail.
        platform::ResetExitState();
        Online(9);
        // Has to follow Online, which sets the session kind to 1.
        Call.SessionKind = static_cast<uint8_t>(c.session);
        Files.LastFileError = {c.code, 1, 2, 4};
        ReportFileError("T:\\F", "Writing", c.wait);
        EXPECT_EQ(platform::PendingExitStatus(), c.recorded);
    }
    // An exit asked for with its own status keeps it.
    CatchProgramEnd ending;
    Online(9);
    Files.LastFileError = {platform::kDosAccessDenied, 1, 2, 4};
    ReportFileError("T:\\F", "Writing", 0);
    // An exit with 0 does not wipe out the failure that the report recorded before it.
    EXPECT_THROW(platform::StandardExit(0), ProgramEnded);
    EXPECT_EQ(platform::PendingExitStatus(), platform::kExitFatal);
    platform::ResetExitState();
    ReportFileError("T:\\F", "Writing", 0);
    try {
        platform::StandardExit(20);
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, 20);
    }
}

// The long wait that runs out gives the operation up after its error line
// was shown: the run is a failure from there on.
TEST_F(FileErrors, RetryWindowThatRunsOutMakesTheRunAFailure) {
    Online(1);
    // With no seconds to retry, the window has run out by the next failure.
    SystemConfig.FileRetrySeconds = 0;
    Files.LastFileError = {platform::kDosLockViolation, 10, 2, 2};
    // The argument counts the failures so far and the result is the new count. Going from 7 to 8
    // is the eighth failure, which reports with the wait and so records no failure yet; the next
    // call gives up with -1.
    EXPECT_EQ(RetryFileOperation(7, "T:\\USERS", "Locking"), 8);
    EXPECT_EQ(platform::PendingExitStatus(), 0);
    EXPECT_EQ(RetryFileOperation(8, "T:\\USERS", "Locking"), -1);
    EXPECT_EQ(platform::PendingExitStatus(), platform::kExitFatal);
}
