// The caller log: line building, the path and the open/align/write cycle.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/caller_log.h"
#include "host/config.h"
#include "host/door.h"
#include "host/node.h"
#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/host_files_support.h"
#include "tests/unit/test_support.h"

namespace {

// The expected form of a log line: 62 characters of text and padding, then CR LF. The length is
// passed explicitly because the 64 bytes have no closing NUL.
std::string Line(const char* text, int indent) {
    uint8_t line[64];
    BuildCallerLogLine(text, indent, line);
    return std::string(reinterpret_cast<char*>(line), 64);
}

class CallerLogTest : public ::testing::Test {
protected:
    // The log handle and the configuration are globals that outlive a test, so both are put back
    // here. Closing must also work when no log was opened, as in the tests that only build lines
    // or paths.
    void TearDown() override {
        CloseCallerLog();
        SystemConfig = {};
    }
};

class CallerLogFileTest : public CallerLogTest {
protected:
    void SetUp() override {
        // The fake clock: the tone and the pause of a start-up failure take
        // no real time.
        platform::UseFakeClock(true);
        // A bare name, so the log lands in the temporary folder, where the tests look for it
        // through folder_.
        snprintf(SystemConfig.CallerLogPath, sizeof SystemConfig.CallerLogPath, "CALLER");
    }
    void TearDown() override {
        platform::UseFakeClock(false);
        CallerLogTest::TearDown();
    }
    // As a member it is destroyed after TearDown, by which time the log is closed.
    TempFolder folder_;
};

TEST_F(CallerLogFileTest, OpenCreatesTheLogAndWritesWholeLines) {
    OpenCallerLog();
    ASSERT_GT(Door.CallerLogHandle, 0);
    WriteCallerLog("first", 0);
    WriteCallerLog("second", 1);
    CloseCallerLog();
    EXPECT_EQ(Door.CallerLogHandle, 0);
    EXPECT_EQ(ReadFileBytes(folder_.File("CALLER")), Line("first", 0) + Line("second", 1));
}

// A text longer than a line goes on in lines indented by 8 blanks, broken
// at a blank (cut only where a piece has none), so that nothing of it is
// lost and a reader tells the rest from a line of its own.
TEST_F(CallerLogFileTest, WholeTextGoesOnInIndentedLines) {
    // With indent 1, six blanks leave 56 of the 62 columns for text, so these 57 characters are
    // one too many and the last word moves to a second line.
    const std::string lock = "(33:10:2:2) Error Locking File USERS.INF (Lock violation)";   // 57
    const std::string path = "transfix-restoreflags /srv/bbs/boards/the-main-board --backup 0 --conf 7 --tpa";
    // With no blank to break at, the text is cut at full width: 62 characters, then 54 behind the
    // 8 blanks, then the last 14.
    const std::string unbroken(130, 'x');
    const struct {
        std::string text;
        int indent;
        std::string lines;
    } cases[] = {
        {"short", 0, Line("short", 0)},
        {"", 0, Line("", 0)},
        {std::string(62, 'a'), 0, Line(std::string(62, 'a').c_str(), 0)},
        {lock, 1, Line("(33:10:2:2) Error Locking File USERS.INF (Lock", 1) + Line("  violation)", 1)},
        {path, 0,
         Line("transfix-restoreflags /srv/bbs/boards/the-main-board --backup", 0) + Line("  0 --conf 7 --tpa", 1)},
        {unbroken, 0,
         Line(unbroken.substr(0, 62).c_str(), 0) + Line(("  " + unbroken.substr(62, 54)).c_str(), 1) +
             Line(("  " + unbroken.substr(116)).c_str(), 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Opening keeps the lines of an existing log, so the file of the previous case has to go
        // first.
        std::remove(folder_.File("CALLER").c_str());
        OpenCallerLog();
        WriteCallerLogWhole(c.text.c_str(), c.indent);
        CloseCallerLog();
        EXPECT_EQ(ReadFileBytes(folder_.File("CALLER")), c.lines);
    }
}

TEST_F(CallerLogFileTest, PartialLastLineIsOverwritten) {
    std::string old(1000, 'o');  // 15 whole lines and 40 bytes
    WriteFileBytes(folder_.File("CALLER"), old);
    // The open steps back from 1000 to 960, the last multiple of 64. The new line replaces the 40
    // stray bytes and ends at 1024, which keeps every line at a multiple of 64.
    OpenCallerLog();
    WriteCallerLog("next", 0);
    CloseCallerLog();
    std::string now = ReadFileBytes(folder_.File("CALLER"));
    ASSERT_EQ(now.size(), 1024u);
    EXPECT_EQ(now.substr(0, 960), old.substr(0, 960));
    EXPECT_EQ(now.substr(960), Line("next", 0));
}

TEST_F(CallerLogFileTest, CommittedLinesGoThroughADuplicate) {
    SystemConfig.CommitCallerLog = 1;
    OpenCallerLog();
    WriteCallerLog("one", 0);
    // The second line shows that the log handle is still usable, and still at the right position,
    // after the first line was committed.
    WriteCallerLog("two", 0);
    // The line is on disk before the log is closed.
    EXPECT_EQ(ReadFileBytes(folder_.File("CALLER")), Line("one", 0) + Line("two", 0));
    CloseCallerLog();
}

TEST_F(CallerLogFileTest, NodeNumberIsAppendedOnAMultiNodeBoard) {
    // Both fields must be set before the open, which is when the file name is formed.
    SystemConfig.MultiNode = 1;
    SystemConfig.NodeNumber = 3;
    OpenCallerLog();
    WriteCallerLog("node three", 0);
    CloseCallerLog();
    EXPECT_EQ(ReadFileBytes(folder_.File("CALLER3")), Line("node three", 0));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("CALLER")));
}

TEST_F(CallerLogFileTest, WritesBeforeOpenAndAfterCloseAreDropped) {
    // Without an open log the text is dropped, not kept for later: the file ends up with the
    // middle line alone.
    WriteCallerLog("too early", 0);
    OpenCallerLog();
    WriteCallerLog("kept", 0);
    CloseCallerLog();
    WriteCallerLog("too late", 0);
    EXPECT_EQ(ReadFileBytes(folder_.File("CALLER")), Line("kept", 0));
}

TEST_F(CallerLogFileTest, LogThatCannotBeCreatedEndsTheProgram) {
    snprintf(SystemConfig.CallerLogPath, sizeof SystemConfig.CallerLogPath, "NODIR\\CALLER");
    // While this hook is in place the end of the program arrives as a ProgramEnded exception, so
    // the test can check the status and go on.
    CatchProgramEnd hook;
    int status = -1;
    try {
        OpenCallerLog();
    } catch (const ProgramEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, platform::kExitFatal);
    EXPECT_EQ(Door.CallerLogHandle, 0);
}

TEST_F(CallerLogTest, PlainAndIndentedLinesOfSeventyCharacters) {
    std::string seventy;
    for (int i = 0; i < 70; i++) seventy += static_cast<char>('A' + i % 26);
    // BuildCallerLogLine cuts what does not fit, 8 characters here and 14 with the indent.
    // Carrying the rest over to further lines is left to WriteCallerLogWhole.
    EXPECT_EQ(Line(seventy.c_str(), 0), seventy.substr(0, 62) + "\r\n");
    EXPECT_EQ(Line(seventy.c_str(), 1), "      " + seventy.substr(0, 56) + "\r\n");
}

TEST_F(CallerLogTest, ShortAndEmptyTextsArePadded) {
    EXPECT_EQ(Line("", 0), std::string(62, ' ') + "\r\n");
    EXPECT_EQ(Line("", 1), std::string(62, ' ') + "\r\n");
    // Six blanks, 12 characters and 44 blanks make up the 62 columns.
    EXPECT_EQ(Line("FLOW TIMEOUT", 1), "      FLOW TIMEOUT" + std::string(44, ' ') + "\r\n");
}

TEST_F(CallerLogTest, PathGetsTheNodeNumberOnAMultiNodeBoard) {
    char path[80];
    strcpy(SystemConfig.CallerLogPath, "C:\\BBS\\CALLER");
    SystemConfig.NodeNumber = 3;
    // The node number is already 3 here, so the first check shows that it is ignored while
    // MultiNode is 0.
    SystemConfig.MultiNode = 0;
    CallerLogFilePath(path);
    EXPECT_STREQ(path, "C:\\BBS\\CALLER");
    SystemConfig.MultiNode = 1;
    CallerLogFilePath(path);
    EXPECT_STREQ(path, "C:\\BBS\\CALLER3");
}

}  // namespace
