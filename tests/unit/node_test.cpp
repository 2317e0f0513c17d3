// VELDARA.SYS: decoding the node record and writing the values back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "host/config.h"
#include "host/door.h"
#include "host/door_user.h"
#include "host/node.h"
#include "serial/port.h"
#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/host_files_support.h"

namespace {

// An in-memory node record with fields at fixed byte offsets. As built it has no caller: the name
// at offset 25 starts with a zero byte, and of the switches at 0, 2 and 6 only the first is "-1",
// meaning on.
struct NodeBytes {
    uint8_t b[kNodeRecordSize];
    NodeBytes() {
        memset(b, 0, sizeof b);
        Text(0, "-1");
        Text(2, " 0");
        Text(6, " 0");
        b[8] = ' ';
    }
    // Copies the characters without their terminator and without a bounds check. Callers pad short
    // values themselves, as in "2400 " for a field of five.
    void Text(int at, const char* text) { memcpy(b + at, text, strlen(text)); }
    // Stores the low byte first, whatever the host's byte order: 300 becomes 0x2C, 0x01.
    void Word(int at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t GetWord(int at) const { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
    std::string Field(int at, int width) const { return std::string(reinterpret_cast<const char*>(b + at), width); }
    // A caller on line: terminal letter, port and carrier speed texts.
    void Caller(char terminal, const char* port, const char* carrier) {
        b[11] = static_cast<uint8_t>(terminal);
        Text(13, port);
        Text(18, carrier);
        Word(23, 57);
        Text(25, "JOHN           ");
        Text(56, "10:00");
        Text(80, "    ");
        Word(142, 20);
        // Byte 65 holds 19 while the word at 142 holds 20, so a test can tell which of the two
        // security fields was used.
        b[65] = 19;
        Word(76, 3);
    }
};

// The decoder and the writer work on global state, so this runs before and after each test, and
// again between passes inside a test. It also sets Port.Number to 0, which makes a call count as
// local; a test that needs a port must set it after the reset.
void ResetNodeValues() {
    Call.LocalDisplayOn = Call.PrinterOn = Call.PageBell = Call.ErrorCorrecting = Call.GraphicsMode = 0;
    Call.DataBits = Call.AnsiMode = Call.SessionKind = Call.NodeEventFlag = Call.ScreenBlanked = 0;
    Call.PortSpeed = Call.CarrierSpeed = Call.EffectiveSpeed = 0;
    Call.UserRecordNumber = 0;
    Call.LogonMinutes = Call.LogonDay = Call.NodeSecurityLevel = Call.TimeCreditMinutes = Call.TimeAddedMinutes = 0;
    Call.LogonTime[0] = Call.LogonDate[0] = Call.Language[0] = 0;
    Console.SysopFlagLetter = 0;
    Port.Number = 0;
    Door.MinutesBeforeLimit = Door.MinutesAfterLimit = 0;
    SystemConfig = {};
    Call.DoorUserRecord = {};
    Call.CallerFirstName[0] = 0;
}

class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetNodeValues();
        platform::UseFakeClock(true);
        // Noon on a fixed day makes the logon date predictable, since the record holds a time but
        // no date that the tests set.
        platform::FakeSetDateTime({1992, 6, 15, 12, 0, 0, 0});
    }
    void TearDown() override {
        ResetNodeValues();
        platform::UseFakeClock(false);
    }
};

TEST_F(NodeTest, OtherLengthsAreIgnored) {
    NodeBytes n;
    EXPECT_EQ(ApplyNodeRecord(n.b, 143), -1);
    // The record has "-1" at offset 0, which would turn the display on if any of it had been
    // applied.
    EXPECT_EQ(Call.LocalDisplayOn, 0);
}

TEST_F(NodeTest, NoCallerTakesOnlyTheSwitches) {
    NodeBytes n;
    n.Text(2, "-1");
    n.Text(6, "-1");
    n.b[8] = 'A';
    n.b[140] = 1;
    // A speed and a user number are present, but the name is empty, so the checks below expect
    // both to be ignored.
    n.Text(13, "2400 ");
    n.Word(23, 9);
    SystemConfig.PrinterPort = 1;
    SystemConfig.EventActive = 1;
    EXPECT_EQ(ApplyNodeRecord(n.b, 144), 0);
    EXPECT_EQ(Call.LocalDisplayOn, 1);
    EXPECT_EQ(Call.PrinterOn, 1);
    EXPECT_EQ(Call.PageBell, 1);
    // The letter 'A' is not kept and reads as a blank, while the next test shows 'X' passing
    // through.
    EXPECT_EQ(Console.SysopFlagLetter, ' ');
    EXPECT_EQ(Call.NodeEventFlag, 1);
    EXPECT_EQ(Call.SessionKind, 0);
    EXPECT_EQ(Call.UserRecordNumber, 0);
    EXPECT_EQ(Call.PortSpeed, 0);
}

// The same "-1" and 1 as in the test before, but with SystemConfig zeroed: a switch in the record
// counts only when the configuration supports it.
TEST_F(NodeTest, PrinterNeedsAPrinterPortAndEventNeedsEventActive) {
    NodeBytes n;
    n.Text(2, "-1");
    n.b[8] = 'X';
    n.b[140] = 1;
    ApplyNodeRecord(n.b, 144);
    EXPECT_EQ(Call.PrinterOn, 0);
    EXPECT_EQ(Call.NodeEventFlag, 0);
    EXPECT_EQ(Console.SysopFlagLetter, 'X');
}

TEST_F(NodeTest, NoCallerWhenTheNameIsEmpty) {
    NodeBytes n;
    n.Caller('Y', "9600 ", "9600 ");
    // Everything else describes a complete caller, so this one zero byte decides the result.
    n.b[25] = 0;
    Port.Number = 1;
    EXPECT_EQ(ApplyNodeRecord(n.b, 144), 0);
    EXPECT_EQ(Call.SessionKind, 0);
}

TEST_F(NodeTest, LocalCaller) {
    NodeBytes n;
    n.Caller('Y', "38400", "Local");
    Port.Number = 1;
    EXPECT_EQ(ApplyNodeRecord(n.b, 144), 1);
    EXPECT_EQ(Call.SessionKind, 1);
    EXPECT_EQ(Call.PortSpeed, 38400);
    // The carrier field says "Local" instead of a number, so the carrier and effective speeds are
    // taken from the port speed.
    EXPECT_EQ(Call.CarrierSpeed, 38400);
    EXPECT_EQ(Call.EffectiveSpeed, 38400);
    EXPECT_EQ(Call.UserRecordNumber, 57);
    // Terminal letter 'Y' alone gives graphics, ANSI and 8 data bits; byte 128 is still 0 here.
    EXPECT_EQ(Call.GraphicsMode, 1);
    EXPECT_EQ(Call.AnsiMode, 1);
    EXPECT_EQ(Call.DataBits, 8);
    EXPECT_EQ(Call.NodeSecurityLevel, 20);
    EXPECT_EQ(Call.TimeCreditMinutes, 3);
    EXPECT_STREQ(Call.LogonTime, "10:00:00");
    EXPECT_EQ(Call.LogonMinutes, 600);
    // 10:00 is earlier than the fake noon, so the logon counts as today. The five characters of
    // the time gain ":00" for seconds, and 10 * 60 gives the 600 minutes.
    EXPECT_STREQ(Call.LogonDate, "06-15-92");
    EXPECT_EQ(Call.LogonDay, 33769);
    EXPECT_STREQ(Call.Language, "");
}

// A logon time that ends early (a NUL) reads as fewer digits; written back,
// the field keeps its bytes and reads the same again.
TEST_F(NodeTest, ShortLogonTimeIsWrittenBackAsItWasRead) {
    for (const char* time : {"\0\0\0\0\0", "1\0:30", "09:\0\0"}) {
        ResetNodeValues();
        NodeBytes n;
        n.Caller('Y', "38400", "Local");
        // These strings have NULs inside, so Text would stop at the first one; a fixed five bytes
        // are copied instead.
        memcpy(n.b + 56, time, 5);
        Port.Number = 1;
        // The writer fills the name field from here, and the second read needs a name there to see
        // a caller.
        strcpy(Call.CallerFirstName, "John");
        ASSERT_EQ(ApplyNodeRecord(n.b, 144), 1);
        const uint16_t minutes = Call.LogonMinutes;
        NodeBytes written = n;
        BuildNodeRecord(written.b);
        EXPECT_EQ(written.Field(56, 5), n.Field(56, 5));
        EXPECT_EQ(written.GetWord(52), minutes);
        ASSERT_EQ(ApplyNodeRecord(written.b, 144), 1);
        EXPECT_EQ(Call.LogonMinutes, minutes);
    }
}

TEST_F(NodeTest, NoPortMeansALocalCall) {
    NodeBytes n;
    // The carrier text is a real speed, so only the missing port can make this call local.
    n.Caller('N', "2400 ", "2400 ");
    Port.Number = 0;
    ApplyNodeRecord(n.b, 144);
    EXPECT_EQ(Call.SessionKind, 1);
}

TEST_F(NodeTest, EffectiveSpeedOfRemoteCalls) {
    struct Case {
        const char* carrier;
        const char* errorCorrecting;
        int32_t effective;
    } cases[] = {
        {"14400", "-1", 38400}, {"14400", " 0", 14400}, {"9600 ", "-1", 38400},
        {"2400 ", "-1", 2400},  {"2400 ", " 0", 2400},
    };
    for (const Case& c : cases) {
        // Must come before the port is set, because the reset would put Port.Number back to 0 and
        // turn each case into a local call.
        ResetNodeValues();
        Port.Number = 2;
        NodeBytes n;
        n.Caller('N', "38400", c.carrier);
        n.Text(9, c.errorCorrecting);
        // Terminal letter 'N' gives no graphics, so the ANSI mode expected below comes from this
        // byte.
        n.b[128] = 1;
        EXPECT_EQ(ApplyNodeRecord(n.b, 144), 1);
        EXPECT_EQ(Call.SessionKind, 2);
        EXPECT_EQ(Call.PortSpeed, 38400);
        EXPECT_EQ(Call.EffectiveSpeed, c.effective) << c.carrier << " " << c.errorCorrecting;
        EXPECT_EQ(Call.GraphicsMode, 0);
        EXPECT_EQ(Call.AnsiMode, 1);
    }
}

// The 128-byte form ends before the word at 142 and the flags at 128 and 140, so security comes
// from byte 65 (19, not 20) and both flags stay off. ANSI then depends on the terminal letter
// alone: off for 'N' and '7', on for 'Y'.
TEST_F(NodeTest, ShortFormTakesSecurityFromByte65) {
    NodeBytes n;
    n.Caller('N', "2400 ", "Local");
    n.b[128] = 1;  // beyond the short record: not looked at
    n.b[140] = 1;
    SystemConfig.EventActive = 1;
    ApplyNodeRecord(n.b, 128);
    EXPECT_EQ(Call.NodeSecurityLevel, 19);
    EXPECT_EQ(Call.AnsiMode, 0);
    EXPECT_EQ(Call.NodeEventFlag, 0);
    n.b[11] = '7';
    ApplyNodeRecord(n.b, 128);
    EXPECT_EQ(Call.DataBits, 7);
    EXPECT_EQ(Call.AnsiMode, 0);
    n.b[11] = 'Y';
    ApplyNodeRecord(n.b, 128);
    EXPECT_EQ(Call.AnsiMode, 1);
}

TEST_F(NodeTest, LogonBeforeMidnightIsYesterday) {
    platform::FakeSetDateTime({1992, 6, 15, 0, 10, 0, 0});
    NodeBytes n;
    n.Caller('N', "2400 ", "Local");
    // 23:50 is later than the current 00:10, so the logon must have been the day before: the day
    // number is one less than in LocalCaller, and the date is the 14th.
    n.Text(56, "23:50");
    ApplyNodeRecord(n.b, 144);
    EXPECT_EQ(Call.LogonMinutes, 23 * 60 + 50);
    EXPECT_EQ(Call.LogonDay, 33768);
    EXPECT_STREQ(Call.LogonDate, "06-14-92");
}

TEST_F(NodeTest, WriterWithoutCallerChangesOnlyTheSwitches) {
    NodeBytes before;
    // The pattern runs from 0xA0 to 0xD1, and the values the writer puts in are all below 0x80, so
    // any stray write shows up as a difference.
    for (int i = 0; i < kNodeRecordSize; i++) before.b[i] = static_cast<uint8_t>(0xA0 + i % 50);
    NodeBytes after = before;
    Call.SessionKind = 0;
    Call.ScreenBlanked = 1;
    Call.PrinterOn = 1;
    Call.PageBell = 0;
    Console.SysopFlagLetter = 'N';
    Call.NodeEventFlag = 1;
    BuildNodeRecord(after.b);
    // This switch is the inverse of ScreenBlanked: a blanked screen is written as display off.
    EXPECT_EQ(after.Field(0, 2), " 0");
    EXPECT_EQ(after.Field(2, 2), "-1");
    EXPECT_EQ(after.Field(6, 2), " 0");
    EXPECT_EQ(after.b[8], 'N');
    EXPECT_EQ(after.b[140], 1);
    for (int i = 0; i < kNodeRecordSize; i++) {
        if (i == 0 || i == 1 || i == 2 || i == 3 || i == 6 || i == 7 || i == 8 || i == 140) continue;
        EXPECT_EQ(after.b[i], before.b[i]) << "offset " << i;
    }
}

TEST_F(NodeTest, WriterWithACaller) {
    NodeBytes n;
    memset(n.b, 0xEE, sizeof n.b);
    NodeBytes original = n;
    Call.SessionKind = 2;
    Call.PortSpeed = 38400;
    Call.CarrierSpeed = 14400;
    Call.ErrorCorrecting = 1;
    Call.GraphicsMode = 0;
    Call.DataBits = 7;
    Call.AnsiMode = 1;
    Call.UserRecordNumber = 1;
    Call.LogonMinutes = 600;
    strcpy(Call.LogonTime, "10:00:00");
    // Too large for a byte, so byte 65 is held at 255 while the word at 142 carries the full 300.
    Call.NodeSecurityLevel = 300;
    Call.TimeCreditMinutes = 4;
    Call.TimeAddedMinutes = 5;
    strcpy(Call.Language, ".FR");
    strcpy(Call.CallerFirstName, "Sysopfirstnamelong");
    strcpy(Call.DoorUserRecord.Password, "PW");
    strcpy(Call.DoorUserRecord.FullName, "JOHN Q SYSOP");
    SystemConfig.SysopUsesRealName = 0;
    SystemConfig.MultiNode = 1;
    // 258 is 0x102, and byte 111 keeps just the low byte, 2.
    SystemConfig.NodeNumber = 258;
    SystemConfig.EventActive = 0;
    SystemConfig.NodeFileFlag = 1;
    strcpy(SystemConfig.EventTime, "04:30");
    Port.Number = 2;
    BuildNodeRecord(n.b);
    EXPECT_EQ(n.GetWord(54), 0);
    EXPECT_EQ(n.Field(9, 2), "-1");
    EXPECT_EQ(n.b[11], '7');
    EXPECT_EQ(n.Field(13, 5), "38400");
    EXPECT_EQ(n.Field(18, 5), "14400");
    EXPECT_EQ(n.GetWord(23), 1);
    // Longer names are cut at the field width of 15, with no terminator stored.
    EXPECT_EQ(n.Field(25, 15), "Sysopfirstnamel");
    EXPECT_EQ(n.Field(40, 12), "PW          ");
    EXPECT_EQ(n.GetWord(52), 600);
    EXPECT_EQ(n.Field(56, 5), "10:00");
    EXPECT_EQ(n.b[65], 255);
    EXPECT_EQ(n.GetWord(142), 300);
    EXPECT_EQ(n.GetWord(76), 4);
    EXPECT_EQ(n.GetWord(78), 5);
    // Only the three characters of the language are written; the fourth byte keeps the old 0xEE,
    // without padding or a NUL.
    EXPECT_EQ(n.Field(80, 4), std::string(".FR") + char(0xEE));
    // User record 1 is written as SYSOP when SysopUsesRealName is 0, not under the name in the
    // user record. WriterLocalCallerAndRealName covers the other setting.
    EXPECT_EQ(n.Field(84, 25), "SYSOP" + std::string(20, ' '));
    EXPECT_EQ(n.b[111], 2);
    EXPECT_EQ(n.Field(112, 5), "04:30");
    // Here the digit comes first and the blank second, unlike the " 0" of the switches.
    EXPECT_EQ(n.Field(117, 2), "0 ");
    EXPECT_EQ(n.Field(119, 2), "-1");
    EXPECT_EQ(n.b[125], '2');
    EXPECT_EQ(n.b[128], 1);
    // Bytes the writer does not own keep what was read.
    for (int i : {4, 5, 12, 61, 62, 63, 64, 66, 75, 121, 124, 126, 127, 129, 139, 141})
        EXPECT_EQ(n.b[i], original.b[i]) << "offset " << i;
}

TEST_F(NodeTest, WriterLocalCallerAndRealName) {
    NodeBytes n;
    Call.SessionKind = 1;
    Call.PortSpeed = 2400;
    Call.GraphicsMode = 1;
    Call.NodeSecurityLevel = 100;
    Call.UserRecordNumber = 1;
    SystemConfig.SysopUsesRealName = 1;
    strcpy(Call.DoorUserRecord.FullName, "JOHN Q SYSOP");
    BuildNodeRecord(n.b);
    EXPECT_EQ(n.Field(13, 5), "2400 ");
    // A local call writes the word in place of a speed, which is what the decoder looks for when
    // it reads the record back.
    EXPECT_EQ(n.Field(18, 5), "Local");
    EXPECT_EQ(n.b[11], 'Y');
    EXPECT_EQ(n.b[65], 100);
    EXPECT_EQ(n.b[111], 0);
    EXPECT_EQ(n.Field(84, 25), "JOHN Q SYSOP" + std::string(13, ' '));
}

// Adds a VELDARA.SYS in a temporary folder. ReadNodeFile and WriteNodeFile take no path, so the
// tests rely on them using the file in folder_.
class NodeFileTest : public NodeTest {
protected:
    // A length below the record size makes a short or invalid file; it must not exceed
    // kNodeRecordSize, as the bytes come straight from the array.
    void Write(const NodeBytes& n, int length) {
        WriteFileBytes(folder_.File("VELDARA.SYS"), std::string(reinterpret_cast<const char*>(n.b), length));
    }
    std::string Bytes() { return ReadFileBytes(folder_.File("VELDARA.SYS")); }
    TempFolder folder_;
};

TEST_F(NodeFileTest, NoFileLeavesNoCaller) {
    ReadNodeFile();
    EXPECT_EQ(Call.SessionKind, 0);
    EXPECT_EQ(Call.UserRecordNumber, 0);
    EXPECT_EQ(Call.LocalDisplayOn, 0);
    EXPECT_STREQ(Call.Language, "");
}

TEST_F(NodeFileTest, ReadsBothLengthsAndIgnoresOthers) {
    NodeBytes n;
    n.Caller('Y', "2400 ", "Local");
    Write(n, 144);
    ReadNodeFile();
    EXPECT_EQ(Call.SessionKind, 1);
    EXPECT_EQ(Call.NodeSecurityLevel, 20);
    // Without this reset the values of the first read would still be there and could hide a second
    // read that did nothing.
    ResetNodeValues();
    Write(n, 128);
    ReadNodeFile();
    EXPECT_EQ(Call.SessionKind, 1);
    EXPECT_EQ(Call.NodeSecurityLevel, 19);
    ResetNodeValues();
    Write(n, 100);
    ReadNodeFile();
    EXPECT_EQ(Call.SessionKind, 0);
    EXPECT_EQ(Call.LocalDisplayOn, 0);
}

TEST_F(NodeFileTest, WriteBackWithoutACallerTouchesOnlyTheSwitches) {
    NodeBytes n;
    for (int i = 0; i < kNodeRecordSize; i++) n.b[i] = static_cast<uint8_t>(0x30 + i % 40);
    Write(n, 144);
    Call.SessionKind = 0;
    Call.ScreenBlanked = 0;
    Call.PrinterOn = 0;
    Call.PageBell = 1;
    Console.SysopFlagLetter = 'X';
    Call.NodeEventFlag = 0;
    WriteNodeFile();
    std::string after = Bytes();
    ASSERT_EQ(after.size(), 144u);
    // The expected file is the original with eight bytes replaced, so comparing it whole also
    // checks every byte that must stay.
    std::string expected(reinterpret_cast<const char*>(n.b), 144);
    expected.replace(0, 2, "-1");
    expected.replace(2, 2, " 0");
    expected.replace(6, 2, "-1");
    expected[8] = 'X';
    expected[140] = 0;
    EXPECT_EQ(after, expected);
}

TEST_F(NodeFileTest, WriteBackOfARemoteCallAfterTheDoorLoweredTheLimit) {
    NodeBytes n;
    n.Caller('N', "38400", "14400");
    Write(n, 144);
    Call.SessionKind = 2;
    Call.PortSpeed = 38400;
    Call.CarrierSpeed = 14400;
    Call.DataBits = 8;
    Call.NodeSecurityLevel = 300;
    Door.MinutesBeforeLimit = 30;
    Door.MinutesAfterLimit = 10;
    SetTimeLimit(4 * 60, 0);  // 4 of the 10 minutes are left
    int left = MinutesLeft();
    // A range, because the remaining seconds are turned into whole minutes and 4 may already have
    // become 3.
    EXPECT_GE(left, 3);
    EXPECT_LE(left, 4);
    WriteNodeFile();
    std::string after = Bytes();
    ASSERT_EQ(after.size(), 144u);
    NodeBytes written;
    memcpy(written.b, after.data(), 144);
    // Minutes used in the door are charged to the limit from before it. With 4 of 10 left, 6 were
    // used, so 30 - 6 = 24 is written; with 3 left it is 23.
    EXPECT_EQ(written.GetWord(109), 30 - (10 - left));
    EXPECT_EQ(written.b[65], 255);
    EXPECT_EQ(written.GetWord(142), 300);
    EXPECT_EQ(written.b[11], 'N');
    EXPECT_EQ(written.Field(18, 5), "14400");
}

}  // namespace
