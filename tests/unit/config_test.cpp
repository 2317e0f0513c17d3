// VELDARA.DAT: every line by its position and kind, the additions and the
// two ways the reading ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config.h"
#include "host/door.h"
#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/host_files_support.h"
#include "tests/unit/test_support.h"

namespace {

// A configuration whose every line holds its own line number, so that each
// field shows which line it was read from; line 1 carries the version.
std::vector<std::string> NumberedLines(int count = 198) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; i++) lines.push_back(std::to_string(i));
    lines[0] = "VELDARA 14.5 CONFIGURATION";
    return lines;
}

// Each test builds the lines, writes them as VELDARA.DAT in a temporary folder, points
// Door.ConfigFilePath at it and runs ReadSystemConfig. The result lands in the global
// SystemConfig, which the tests share, so it is cleared before and after each one.
class ConfigTest : public ::testing::Test {
protected:
    // The fake clock: the tone and the pause of a start-up failure take no
    // real time.
    void SetUp() override {
        SystemConfig = {};
        platform::UseFakeClock(true);
    }
    void TearDown() override {
        platform::UseFakeClock(false);
        SystemConfig = {};
        // The pointer leads into path_, which goes away with the fixture, so it must not outlive
        // the test.
        Door.ConfigFilePath = nullptr;
    }
    void Read(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        ReadText(text);
    }
    void ReadText(const std::string& text) {
        WriteFileBytes(folder_.File("VELDARA.DAT"), text);
        // Door keeps a bare pointer to the characters, so the path lives in a member and the
        // pointer is taken again after each assignment, which may move the text.
        path_ = folder_.File("VELDARA.DAT");
        Door.ConfigFilePath = path_.c_str();
        ReadSystemConfig();
    }
    // Reads and expects the program to end; returns the exit status.
    int ReadEnding(const std::vector<std::string>& lines) {
        // The hook must be alive while Read runs: it turns the end of the program into the
        // ProgramEnded exception caught below.
        CatchProgramEnd hook;
        try {
            Read(lines);
        } catch (const ProgramEnded& ended) {
            return ended.status;
        }
        // Reached only when the reading returned normally, so a test that expects an exit status
        // fails here instead of passing silently.
        return -1;
    }
    TempFolder folder_;
    std::string path_;
};

TEST_F(ConfigTest, EveryNamedFieldComesFromItsLine) {
    Read(NumberedLines());
    const SystemConfigRecord& c = SystemConfig;
    EXPECT_STREQ(c.Version, "VELDARA 14.5 CONFIGURATION");
    EXPECT_STREQ(c.SysopName, "2");
    EXPECT_STREQ(c.PromptTextDir, "27");
    EXPECT_STREQ(c.UsersPath, "29");
    EXPECT_STREQ(c.CallerLogPath, "30");
    EXPECT_STREQ(c.CnamesPath, "31");
    EXPECT_STREQ(c.ComPort, "52");
    EXPECT_EQ(c.YesAutoNoLetter, 'N');
    EXPECT_EQ(c.KeyboardTimeout, 89);
    EXPECT_EQ(c.NodeNumber, 91);
    EXPECT_EQ(c.FileRetrySeconds, 92);
    EXPECT_STREQ(c.BoardName, "94");
    EXPECT_STREQ(c.ExtensionWithoutDots, "96");
    EXPECT_EQ(c.HighestConference, 108);
    EXPECT_EQ(c.ConferenceCount, 109);
    EXPECT_EQ(c.DefaultColourNumber, 110);
    EXPECT_EQ(c.DefaultColourBright, 111);
    EXPECT_STREQ(c.EventTime, "113");
    EXPECT_EQ(c.PrinterPort, 119);
    EXPECT_EQ(c.HangupDelay, 156);
    EXPECT_EQ(c.ComIrq, 158);
    EXPECT_EQ(c.ComBase, 0x159);
    EXPECT_STREQ(c.UsersInfPath, "180");
    EXPECT_STREQ(c.SysopStart, "189");
    EXPECT_STREQ(c.SysopEnd, "190");
    EXPECT_EQ(c.NumberOrEight, 198);
}

// A file edited on another system: every line still has its own value.
TEST_F(ConfigTest, LinesEndedByLfOrCrAlone) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
        SCOPED_TRACE(end[0] == '\n' ? "LF" : end[1] == '\0' ? "CR" : "CR LF");
        // Without this, values left by the previous line ending could satisfy the checks of the
        // next one.
        SystemConfig = {};
        std::string text;
        for (const std::string& line : NumberedLines()) text += line + end;
        ReadText(text);
        const SystemConfigRecord& c = SystemConfig;
        EXPECT_STREQ(c.Version, "VELDARA 14.5 CONFIGURATION");
        EXPECT_STREQ(c.UsersPath, "29");
        EXPECT_STREQ(c.CallerLogPath, "30");
        EXPECT_STREQ(c.CnamesPath, "31");
        EXPECT_EQ(c.HighestConference, 108);
        EXPECT_STREQ(c.UsersInfPath, "180");
        EXPECT_EQ(c.NumberOrEight, 198);
    }
}

TEST_F(ConfigTest, EveryNamedBooleanComesFromItsLine) {
    const int booleans[] = {4, 57, 71, 78, 80, 81, 90, 112, 116, 167, 168, 175};
    for (int line : booleans) {
        std::vector<std::string> lines = NumberedLines();
        // One line at a time becomes true. The other boolean lines keep their own numbers, such as
        // 57 or 112, which count as false.
        lines[line - 1] = "-1";
        SystemConfig = {};
        Read(lines);
        const SystemConfigRecord& c = SystemConfig;
        // The sum catches a line that sets a second field as well; the check after it shows that
        // the one set is the right one.
        int set = c.SysopUsesRealName + c.DisableCtsRts + c.AllowHighAscii + c.OutOfFileHandles +
                  c.AllowSnowCheck + c.SubscriptionMode + c.MultiNode + c.EventActive + c.NodeFileFlag +
                  c.AllowDosShell + c.CommitCallerLog + c.ShareIrq;
        EXPECT_EQ(set, 1) << "line " << line;
        int expected = line == 4 ? c.SysopUsesRealName : line == 57 ? c.DisableCtsRts
                     : line == 71 ? c.AllowHighAscii : line == 78 ? c.OutOfFileHandles
                     : line == 80 ? c.AllowSnowCheck : line == 81 ? c.SubscriptionMode
                     : line == 90 ? c.MultiNode : line == 112 ? c.EventActive
                     : line == 116 ? c.NodeFileFlag : line == 167 ? c.AllowDosShell
                     : line == 168 ? c.CommitCallerLog : c.ShareIrq;
        EXPECT_EQ(expected, 1) << "line " << line;
    }
}

TEST_F(ConfigTest, BooleanForms) {
    // The cases fit a number cut to 16 bits and compared with -1: 65535 is 0xFFFF and 131071 is
    // 0x1FFFF, whose low 16 bits are 0xFFFF too. A plain 1 is therefore false, and "-1x" counts
    // because the number ends at the x.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"-1", 1}, {"  -1", 1}, {"-1   ", 1}, {"65535", 1}, {"1", 0},
                 {"0", 0},  {"Y", 0},    {"", 0},      {"-1x", 1},   {"131071", 1}};
    for (const Case& c : cases) {
        std::vector<std::string> lines = NumberedLines();
        lines[90 - 1] = c.text;
        SystemConfig = {};
        Read(lines);
        EXPECT_EQ(SystemConfig.MultiNode, c.value) << "'" << c.text << "'";
    }
}

TEST_F(ConfigTest, ComPortOverridesIrqAndBaseOnlyForExactCom1AndCom2) {
    struct Case {
        const char* port;
        const char* stored;
        int irq;
        int base;
    } cases[] = {
        {"COM1", "COM1", 4, 0x3F8}, {"COM2", "COM2", 3, 0x2F8},  {"com1", "com1", 7, 0x3E8},
        {"COM3", "COM3", 7, 0x3E8}, {"COM1X", "COM1", 4, 0x3F8}, {"NONE", "NONE", 7, 0x3E8},
        {"COM1  ", "COM1", 4, 0x3F8},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = NumberedLines();
        lines[52 - 1] = c.port;
        // 7 and 3E8 belong to neither COM1 nor COM2, so the result shows whether the override took
        // place.
        lines[158 - 1] = "7";
        lines[159 - 1] = "3E8";
        Read(lines);
        EXPECT_STREQ(SystemConfig.ComPort, c.stored) << c.port;
        EXPECT_EQ(SystemConfig.ComIrq, c.irq) << c.port;
        EXPECT_EQ(SystemConfig.ComBase, c.base) << c.port;
    }
}

TEST_F(ConfigTest, HexAndNarrowIntegers) {
    // The base keeps 16 bits: "123456" loses its upper digits and leaves 0x3456. A 0x prefix is
    // accepted, and an empty line gives 0.
    struct Case {
        const char* hex;
        int value;
    } cases[] = {{"3E8", 0x3E8}, {"0x3E8", 0x3E8}, {"3e8", 0x3E8}, {"123456", 0x3456}, {"", 0}};
    for (const Case& c : cases) {
        std::vector<std::string> lines = NumberedLines();
        lines[159 - 1] = c.hex;
        // Too large for one byte: 300 - 256 leaves 44.
        lines[89 - 1] = "300";
        // Too large for 16 bits: 65537 - 65536 leaves 1.
        lines[91 - 1] = "65537";
        Read(lines);
        EXPECT_EQ(SystemConfig.ComBase, c.value) << c.hex;
        EXPECT_EQ(SystemConfig.KeyboardTimeout, 44);
        EXPECT_EQ(SystemConfig.NodeNumber, 1);
    }
}

TEST_F(ConfigTest, TextIsCutToItsWidthAndLosesTrailingBlanksOnly) {
    std::vector<std::string> lines = NumberedLines();
    lines[2 - 1] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";   // text of 16
    lines[94 - 1] = "The Board   ";
    // The tab at the end stays, since only spaces are trimmed.
    lines[27 - 1] = "C:\\BBS\\GEN\\\t";
    lines[96 - 1] = "..FRE";  // cut to 4 characters first, then the dots go
    lines[113 - 1] = "04:30";
    Read(lines);
    // Fifteen letters remain of the 26, because the sixteenth place is taken by the closing NUL.
    EXPECT_STREQ(SystemConfig.SysopName, "ABCDEFGHIJKLMNO");
    EXPECT_STREQ(SystemConfig.BoardName, "The Board");
    EXPECT_STREQ(SystemConfig.PromptTextDir, "C:\\BBS\\GEN\\\t");
    EXPECT_STREQ(SystemConfig.ExtensionWithoutDots, "FR");
    EXPECT_STREQ(SystemConfig.EventTime, "04:30");
}

TEST_F(ConfigTest, FileThatStopsAtLine100) {
    std::vector<std::string> lines = NumberedLines(100);
    Read(lines);
    EXPECT_EQ(SystemConfig.NodeNumber, 91);
    EXPECT_EQ(SystemConfig.HighestConference, 0);
    // One more than HighestConference, just as the full numbered file gives 109 beside 108.
    EXPECT_EQ(SystemConfig.ConferenceCount, 1);
    EXPECT_EQ(SystemConfig.NumberOrEight, 8);
    EXPECT_STREQ(SystemConfig.UsersInfPath, "");
    EXPECT_EQ(SystemConfig.ComBase, 0);
}

TEST_F(ConfigTest, LineWithoutEndAndCtrlZ) {
    std::string text;
    for (const std::string& line : NumberedLines(108)) text += line + "\r\n";
    text.resize(text.size() - 2);  // line 108 without CR LF
    // The literal is split because a hex escape takes in all hex digits that follow: "\x1A999"
    // would be read as one oversized character.
    text += "\x1A" "999\r\n";
    ReadText(text);
    EXPECT_EQ(SystemConfig.HighestConference, 108);
    EXPECT_EQ(SystemConfig.DefaultColourNumber, 0);
}

TEST_F(ConfigTest, OverlongLineShiftsTheLinesAfterIt) {
    std::vector<std::string> lines = NumberedLines();
    // The later values shift by exactly one line, so the reader takes these 3000 characters in two
    // pieces.
    lines[32 - 1] = std::string(3000, 'x');
    Read(lines);
    // The rest of line 32 is taken as line 33, so every later value comes
    // from the line before it.
    EXPECT_EQ(SystemConfig.NodeNumber, 90);
    EXPECT_EQ(SystemConfig.HighestConference, 107);
    EXPECT_STREQ(SystemConfig.UsersPath, "29");
}

TEST_F(ConfigTest, VersionChecks) {
    std::vector<std::string> lines = NumberedLines();
    lines[0] = "VELDARA 14.4";
    EXPECT_EQ(ReadEnding(lines), platform::kExitFatal);

    // "14.5" from character 52 on is cut away before the check.
    lines[0] = std::string(51, 'v') + "14.5";
    EXPECT_EQ(ReadEnding(lines), platform::kExitFatal);
    lines[0] = std::string(47, 'v') + "14.5";
    SystemConfig = {};
    Read(lines);
    EXPECT_EQ(SystemConfig.NumberOrEight, 198);
}

TEST_F(ConfigTest, MissingFileEndsTheProgram) {
    CatchProgramEnd hook;
    // The file is not created, and ReadSystemConfig is called directly below, because Read would
    // write a VELDARA.DAT and point the path at it.
    path_ = folder_.File("NOSUCH.DAT");
    Door.ConfigFilePath = path_.c_str();
    int status = -1;
    try {
        ReadSystemConfig();
    } catch (const ProgramEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, platform::kExitFatal);
}

}  // namespace
