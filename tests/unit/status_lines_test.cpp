// The call status lines (mode 3) compared cell by cell, the other modes'
// texts, and screen blanking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/status_lines.h"
#include "host/config.h"
#include "host/door.h"
#include "host/door_user.h"
#include "host/node.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "system/files.h"
#include "system/memory.h"
#include "tests/fakes/fake_clock.h"

namespace {

// The two status rows, counted from 0, are the last two of the 25-row screen, so these tests need
// no window above them to find the cells.
constexpr int kTop = 23;
constexpr int kBottom = 24;

// Each cell takes two bytes in video memory, the character first and its attribute after it. Row
// 23 therefore starts at byte 23 * 80 * 2 = 3680, and only the even offsets are read here.
std::string RowText(int row) {
    std::string text;
    for (int c = 0; c < 80; ++c) text += static_cast<char>(platform::VideoMemory[(row * 80 + c) * 2]);
    return text;
}

// The attribute is the odd byte of the cell: column 62 of row 24 is read from (24 * 80 + 62) * 2 +
// 1 = 3965.
uint8_t AttributeAt(int column, int row) { return platform::VideoMemory[(row * 80 + column) * 2 + 1]; }

// An expected row: 80 blanks in 70h with texts placed at columns.
struct ExpectedRow {
    std::string text = std::string(80, ' ');
    uint8_t attributes[80];
    ExpectedRow() { std::memset(attributes, 0x70, sizeof attributes); }
    // Overwrites both text and attributes, so a later Put wins over an earlier one at the same
    // columns. The piece must end within the 80 columns: past them the text would grow and the
    // attribute writes would leave the array.
    void Put(int column, const std::string& piece, uint8_t attribute = 0x70) {
        text.replace(static_cast<size_t>(column), piece.size(), piece);
        for (size_t i = 0; i < piece.size(); ++i) attributes[column + i] = attribute;
    }
};

// Compares every cell of `row`; the free-memory figure at 65..68 comes from
// the system and is checked for its form only: three places and a K.
void ExpectRow(int row, const ExpectedRow& expected) {
    std::string actual = RowText(row);
    for (int c = 0; c < 80; ++c) {
        // These columns are compared by form only, but their attributes are still compared exactly
        // below the branches. That is why the expected rows place a dummy "   K" here: it supplies
        // the 07h, not the digits.
        if (c >= 65 && c <= 67) {
            char ch = actual[static_cast<size_t>(c)];
            EXPECT_TRUE(ch == ' ' || (ch >= '0' && ch <= '9')) << "row " << row << " column " << c;
        } else if (c == 68) {
            EXPECT_EQ(actual[68], 'K') << "row " << row;
        } else {
            EXPECT_EQ(actual[static_cast<size_t>(c)], expected.text[static_cast<size_t>(c)])
                << "row " << row << " column " << c << "\n  actual:   [" << actual << "]\n  expected: ["
                << expected.text << "]";
        }
        EXPECT_EQ(AttributeAt(c, row), expected.attributes[c]) << "row " << row << " column " << c;
    }
}

// Prepares one fixed call with the status lines still off and undrawn. A test changes the fields
// it is about and then draws, either through StatusLinesOn or by setting the mode itself and
// calling DrawStatusLines.
class StatusLinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseFakeClock(true);
        // With the clock held at 14:05 the time at the right of the bottom row can be compared
        // exactly.
        platform::FakeSetDateTime({1994, 1, 2, 14, 5, 0, 0});
        InitVideo();
        // The display kind has to be set before ChooseStatusColours, which picks the attributes
        // from it. A test that wants the colour set must change the field and call that function
        // again.
        Console.ColourDisplay = 0;
        ChooseStatusColours();
        // Attribute 0 marks a cell nobody has drawn, since the status lines use 70h, 07h and other
        // non-zero values. The tests that expect no drawing rely on this.
        std::memset(platform::VideoMemory, 0, sizeof platform::VideoMemory);
        Console.StatusTopRow = kTop;
        Console.StatusBottomRow = kBottom;
        Console.StatusMode = kStatusOff;
        Call.SessionKind = 1;
        Call.EffectiveSpeed = 9600;
        Call.AnsiMode = 1;
        Call.UserRecordNumber = 2;
        Call.NodeSecurityLevel = 20;
        Call.CurrentSecurityLevel = 20;
        std::strcpy(Call.CallerName, "MARY ANN JONES");
        std::strcpy(Call.DoorUserRecord.City, "Springfield");
        std::strcpy(Call.LastDateOnText, "01-01-94");
        Call.DoorUserRecord.TimesOn = 5;
        Call.DoorUserRecord.FilesUploaded = 1;
        Call.DoorUserRecord.FilesDownloaded = 12;
        std::strcpy(Call.ProgramTitle, "CONFERENCE MOVE");
        std::strcpy(Call.LogonTime, "13:45:00");
        Files.LastHandle = 7;
        // The timers count 1092 ticks to the minute (18.2 a second), so 30 * 1092 = 32760 ticks
        // lie ahead. Timer 5 gives the bottom row's minutes; timer 6 starts in the past and gives
        // the top row's.
        StartTimer(5, 30 * 1092);   // 30 minutes left
        StartTimer(6, -20 * 1092);  // on line for 20 minutes
    }
    void TearDown() override {
        // Brings the display back if a test ended while it was blanked, so that the next test does
        // not write to a hidden screen.
        ShowScreen(0);
        Console.StatusMode = kStatusOff;
        Console.StatusTopRow = Console.StatusBottomRow = 0;
        Call.SessionKind = 0;
        Call.UserRecordNumber = 0;
        Call.ProgramTitle[0] = '\0';
        SystemConfig = {};
        platform::UseFakeClock(false);
    }

    // Mode 3 for the caller of the set-up, with the speed text given, and
    // the minute figures or not.
    void ExpectCallerLines(const std::string& speed, bool minutes) {
        // Draws first and builds the expected rows afterwards; the mode 3 text comes from the
        // fields as they are at this call, so a test must have changed them before.
        StatusLinesOn();
        ExpectedRow top, bottom;
        top.Put(2, speed + " MARY ANN JONES - Springfield");
        top.Put(49, "CONFERENCE MOVE");
        // The node's level stands in the brackets and the caller's current level after the equals
        // sign. The leading A goes with AnsiMode when GraphicsMode is not set; with GraphicsMode
        // it is a G.
        bottom.Put(0, "A (01-01-94)  Sec(20)=20  Times On=5  Up:Dn=1:12");
        RightFigures(top, bottom, minutes);
        ExpectRow(kTop, top);
        ExpectRow(kBottom, bottom);
    }

    // The right-hand figures every mode 3 drawing has.
    void RightFigures(ExpectedRow& top, ExpectedRow& bottom, bool caller) {
        // The top row's time is the logon time without its seconds, the bottom row's is the clock.
        // Column 62 of the bottom row holds Files.LastHandle, 7 from the set-up.
        top.Put(74, "13:45");
        top.Put(65, "   K", 0x07);
        bottom.Put(62, "7 ", 0x07);
        bottom.Put(65, "   K", 0x07);
        bottom.Put(74, "14:05");
        // The minutes on line go above the minutes left, each right-aligned in columns 69 to 72.
        // Without a caller those cells stay blank in 70h, and ExpectRow checks that too.
        if (caller) {
            top.Put(69, "  20");
            bottom.Put(69, "  30");
        }
    }
};

TEST_F(StatusLinesTest, NoCallerShowsOnlyTheSpeedAndTheFigures) {
    // Record number -1 suppresses the name, the program title and the whole left part of the
    // bottom row, although the set-up has filled those fields. Record number 0, used in the next
    // test, still shows them.
    Call.UserRecordNumber = -1;
    Call.SessionKind = 0;
    StatusLinesOn();
    EXPECT_EQ(Console.StatusMode, kStatusCall);
    ExpectedRow top, bottom;
    top.Put(2, "(9600)");
    RightFigures(top, bottom, false);
    ExpectRow(kTop, top);
    ExpectRow(kBottom, bottom);
}

// A run from the shell without a node file: no time limit and no logon,
// so no minute figures (the timers behind them were never started).
TEST_F(StatusLinesTest, RunWithoutACallerShowsNoMinutes) {
    Call.SessionKind = 0;
    Call.UserRecordNumber = 0;
    // 1320 minutes are 22 hours, so a drawing that did not leave the figures out would show a
    // large wrong number here.
    StartTimer(5, -1320 * 1092);  // as a timer never started reads late in the day
    ExpectCallerLines("(9600)", false);
}

TEST_F(StatusLinesTest, LocalCaller) { ExpectCallerLines("(Local)", true); }

TEST_F(StatusLinesTest, RemoteCallerWithPrinterPageBellAndFlagLetter) {
    Call.SessionKind = 2;
    Call.ErrorCorrecting = 1;
    Call.GraphicsMode = 1;
    Call.PrinterOn = 1;
    Call.PageBell = 1;
    // The letter gets column 73, the single cell between the minutes and the logon time, in F0h:
    // 70h with the blink bit set.
    Console.SysopFlagLetter = 'X';
    Files.LastHandle = 12;
    StatusLinesOn();
    ExpectedRow top, bottom;
    top.Put(2, "(9600E) MARY ANN JONES - Springfield");
    top.Put(49, "CONFERENCE MOVE");
    bottom.Put(0, "G (01-01-94)  Sec(20)=20  Times On=5  Up:Dn=1:12 (PA)");
    RightFigures(top, bottom, true);
    top.Put(73, "X", 0xF0);
    // Has to follow RightFigures, which has just put "7 " in the same two cells.
    bottom.Put(62, "12", 0x07);
    ExpectRow(kTop, top);
    ExpectRow(kBottom, bottom);
}

TEST_F(StatusLinesTest, FlagsAreAddedOnlyWhileTheLineStaysBelow61) {
    struct Case {
        uint16_t level;
        const char* expected;
    };
    const Case cases[] = {
        // 56 characters: with " (P)" 60, which fits.
        {123, "A (01-01-94)  Sec(123)=12345  Times On=65535  Up:Dn=1:12 (P)"},
        // 57 characters: " (P)" would make 61.
        {1234, "A (01-01-94)  Sec(1234)=12345  Times On=65535  Up:Dn=1:12"},
    };
    Call.PrinterOn = 1;
    Call.CurrentSecurityLevel = 12345;
    Call.DoorUserRecord.TimesOn = 65535;
    // The rows are not cleared between the cases. The second text is three characters shorter than
    // the first, so the drawing itself must blank what is left of " (P)".
    for (const Case& c : cases) {
        Call.NodeSecurityLevel = c.level;
        StatusLinesOn();
        std::string expected = c.expected;
        // Padding to 61 makes the comparison cover columns 0 to 60, and so catches a flag that was
        // added or left over; the figures further right are not looked at.
        expected.resize(61, ' ');
        EXPECT_EQ(RowText(kBottom).substr(0, 61), expected);
    }
}

TEST_F(StatusLinesTest, MultiNodeShowsTheNodeNumber) {
    SystemConfig.MultiNode = 1;
    SystemConfig.NodeNumber = 3;
    Console.ColourDisplay = 1;
    ChooseStatusColours();
    StatusLinesOn();
    // With several nodes the number takes column 0 and the speed text follows at column 1, not at
    // column 2 as on a single node.
    EXPECT_EQ(RowText(kTop).substr(0, 40), "3(Local) MARY ANN JONES - Springfield   ");
    // On a colour display the node number is yellow on red and the handle figure yellow on blue,
    // while the rest of the line keeps 70h.
    EXPECT_EQ(AttributeAt(0, kTop), 0x4E);
    EXPECT_EQ(AttributeAt(1, kTop), 0x70);
    EXPECT_EQ(AttributeAt(62, kBottom), 0x1E);
}

TEST_F(StatusLinesTest, CounterAndDetailModes) {
    Call.DoorUserRecord.MessagesLeft = 1234;
    Call.DoorUserRecord.MessagesRead = 7;
    Call.DoorUserRecord.BytesUploaded = 1234567;
    Call.DoorUserRecord.BytesDownloaded = 89;
    Call.DoorUserRecord.BytesToday = 45000;
    Console.StatusMode = kStatusCounters;
    DrawStatusLines();
    // Numbers are right-aligned with thousands separators: 1,234 fills a field of 7 and 1,234,567
    // a field of 12. The file counts 1 and 12 come from the set-up.
    const std::string counterTop = "  Msgs Left:  1,234  Files U/L:      1  Bytes U/L:   1,234,567";
    const std::string counterBottom =
        std::string() +
        "  Msgs Read:      7  Files D/L:     12  Bytes D/L:" + std::string(10, ' ') + "89  Today:  45,000";
    // Comparing one cell more than the text shows that it ends there.
    EXPECT_EQ(RowText(kTop).substr(0, counterTop.size() + 1), counterTop + " ");
    EXPECT_EQ(RowText(kBottom).substr(0, counterBottom.size() + 1), counterBottom + " ");

    std::strcpy(Call.DoorUserRecord.DataPhone, "555-1234");
    std::strcpy(Call.DoorUserRecord.HomePhone, "555-987654321012");
    std::strcpy(Call.DoorUserRecord.Password, "SECRET");
    std::strcpy(Call.DoorUserRecord.Comment1, "first");
    std::strcpy(Call.DoorUserRecord.Comment2, "second");
    Console.StatusMode = kStatusDetails;
    DrawStatusLines();
    std::string top = RowText(kTop);
    // Each phone number has a field of 13: the short one is padded and the 16 characters of the
    // other are cut to 555-987654321.
    EXPECT_EQ(top.substr(0, 36), "  555-1234      / 555-987654321  E/D");
    // The password is shown as asterisks, not as its text.
    EXPECT_NE(top.find("P/W: ******  "), std::string::npos);
    const std::string details = "  C1: first" + std::string(25, ' ') + " C2: second";
    EXPECT_EQ(RowText(kBottom).substr(0, details.size() + 1), details + " ");

}

// Mode 6: the two modem lines.
TEST_F(StatusLinesTest, ModemLines) {
    Call.PortSpeed = 38400;
    Call.CarrierSpeed = 14400;
    struct Case {
        // The figures are, in order, overruns, parity errors, framing errors, input buffer, output
        // buffer, CTS and the name of the chip. A value wider than its field is printed in full
        // and pushes the rest along, as 65535 does in the third case.
        ModemFigures figures;
        uint8_t errorCorrecting;
        const char* top;
        const char* bottom;
    } cases[] = {
        {{1, 2, 3, 40, 500, 1, "16550A FIFO"}, 1,
         "PC-Modem: 38400 Overrun:  1 Parity  :  2  InBuf:   40  OutBuf:  500  CTS:up",
         "Carrier : 14400 Framing:  3 ErrCorr :YES  16550A FIFO"},
        {{0, 0, 0, 0, 0, 0, "16550 FIFO"}, 0,
         "PC-Modem: 38400 Overrun:  0 Parity  :  0  InBuf:    0  OutBuf:    0  CTS:dn",
         "Carrier : 14400 Framing:  0 ErrCorr :NO   16550 FIFO"},
        {{999, 0, 65535, 4095, 2047, 1, "8250 (old)"}, 0,
         "PC-Modem: 38400 Overrun:999 Parity  :  0  InBuf: 4095  OutBuf: 2047  CTS:up",
         "Carrier : 14400 Framing:65535 ErrCorr :NO   8250 (old)"},
        {{0, 0, 0, 0, 0, 1, "8250A/16450"}, 1, nullptr, "Carrier : 14400 Framing:  0 ErrCorr :YES  8250A/16450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bottom);
        Call.ErrorCorrecting = c.errorCorrecting;
        char line[100];
        // The last case has no top text because only its chip name in the second line is of
        // interest.
        if (c.top != nullptr) {
            FormatModemLine1(line, sizeof line, c.figures);
            EXPECT_STREQ(line, c.top);
        }
        FormatModemLine2(line, sizeof line, c.figures);
        EXPECT_STREQ(line, c.bottom);
    }
    // Drawn at column 2 of both rows, black on grey.
    Console.StatusMode = kStatusModem;
    DrawStatusLines();
    char line[100];
    // The expected text is built from a new reading, so this holds only while the figures are the
    // same as when the lines were drawn.
    FormatModemLine1(line, sizeof line, ReadModemFigures());
    EXPECT_EQ(RowText(kTop).substr(0, 2 + std::strlen(line)), std::string("  ") + line);
    FormatModemLine2(line, sizeof line, ReadModemFigures());
    EXPECT_EQ(RowText(kBottom).substr(0, 2 + std::strlen(line)), std::string("  ") + line);
    EXPECT_EQ(AttributeAt(10, kBottom), 0x70);
    Call.ErrorCorrecting = 0;
    Call.PortSpeed = Call.CarrierSpeed = 0;
}

TEST_F(StatusLinesTest, NothingIsDrawnInModeZero) {
    DrawStatusLines();
    // The mode is still off from the set-up, so the cell must keep the 0 it was cleared to.
    EXPECT_EQ(AttributeAt(0, kTop), 0);
}

TEST_F(StatusLinesTest, BlankingTwiceRestoresEverythingWrittenMeanwhile) {
    SetWindowRows(23);
    SetCursor(0, 0);
    LocalWrite("before");
    SetCursorShape(2);
    BlankScreen(0);
    EXPECT_EQ(Call.LocalDisplayOn, 0);
    EXPECT_EQ(RowText(0).substr(0, 6), "      ");
    // If this call saved the screen again, it would replace the saved text with blanks, and
    // "before" would be missing from the last comparison.
    BlankScreen(0);  // already blanked: nothing happens
    LocalWrite(" after");
    EXPECT_EQ(RowText(0).substr(0, 12), "            ");
    ShowScreen(0);
    EXPECT_EQ(Call.LocalDisplayOn, 1);
    // The six characters written while blanked continue at column 6, so the cursor position was
    // kept along with the text.
    EXPECT_EQ(RowText(0).substr(0, 12), "before after");
    EXPECT_EQ(GetCursorShape(), 2);
}

TEST_F(StatusLinesTest, SavedScreenIsReplayedThroughTheConsole) {
    InitAllocTables();
    SetWindowRows(23);
    ClearWholeScreen();
    SetAttribute(0x07);
    Console.ConsoleActive = 1;
    Call.AnsiMode = 0;
    Call.SessionKind = 0;
    Console.PageLength = 21;
    SetCursor(0, 0);
    LocalWrite("hello\r\nworld");
    ASSERT_EQ(PushScreen(), 0);
    // Clearing and homing the cursor first means that the text and the cursor position checked
    // below can come only from the saved screen.
    ClearWholeScreen();
    SetCursor(0, 0);
    PopScreen();
    EXPECT_EQ(RowText(0).substr(0, 6), "hello ");
    EXPECT_EQ(RowText(1).substr(0, 6), "world ");
    EXPECT_EQ(GetCursorColumn(), 5);
    EXPECT_EQ(GetCursorRow(), 1);
    // Nothing left to pop: the screen stays as it is.
    ClearWholeScreen();
    PopScreen();
    EXPECT_EQ(RowText(0), std::string(80, ' '));
    Console.ConsoleActive = 0;
}

TEST_F(StatusLinesTest, ScreenStackHoldsThreeAndSurvivesNoMemory) {
    InitAllocTables();
    EXPECT_EQ(PushScreen(), 0);
    EXPECT_EQ(PushScreen(), 0);
    EXPECT_EQ(PushScreen(), 0);
    EXPECT_EQ(PushScreen(), -1);
    PopScreen();
    PopScreen();
    PopScreen();
    platform::FailNextAllocations(1);
    // A push without memory still reports 0 and takes its place on the stack, so the caller's
    // matching PopScreen stays in step; only a full stack gives -1.
    EXPECT_EQ(PushScreen(), 0);  // nothing saved
    platform::FailNextAllocations(0);
    // Any redraw by the pop below would replace these zero attributes.
    std::memset(platform::VideoMemory, 0, sizeof platform::VideoMemory);
    PopScreen();                 // finds nothing to redraw
    EXPECT_EQ(AttributeAt(0, 0), 0);
    // Shows that the entry without memory was given back and the stack can be used again.
    EXPECT_EQ(PushScreen(), 0);
    PopScreen();
}

}  // namespace
