// The local screen: escape sequences, wrapping and scrolling of the text
// window, direct writes, redirect, cursor shapes, the transcript of what the
// window showed, and the delays on the fake clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/local_screen.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/fake_clock.h"
#include "tests/unit/test_support.h"

namespace {

// Kept at namespace scope because the sink is a plain function that can capture nothing; SetUp
// empties it so that no test sees text from an earlier one.
std::string transcript;

// Appends by length, so the text handed over needs no terminating NUL.
void CollectTranscript(const char* text, int length) { transcript.append(text, static_cast<size_t>(length)); }

class LocalScreen : public ::testing::Test {
protected:
    // The settings outlive a test, so each one starts from the same state: fake clock, reset
    // screen, empty transcript, cursor at the top left and grey on black (0x07).
    void SetUp() override {
        platform::UseFakeClock(true);
        platform::ResetScreen();
        ResetLocalScreen();
        transcript.clear();
        platform::SetTranscriptSink(&CollectTranscript);
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
    }
    // The sink is taken off first, so nothing the resets do can reach the transcript.
    void TearDown() override {
        platform::SetTranscriptSink(nullptr);
        platform::ResetScreen();
        ResetLocalScreen();
        platform::UseFakeClock(false);
    }
};

// A cell is two bytes, the character and then its attribute, with 80 cells to a row. Column 8 of
// row 3 is cell 248, so its character is byte 496 and its attribute byte 497. Columns and rows
// count from 0.
uint8_t CharAt(int column, int row) { return platform::VideoMemory[(row * 80 + column) * 2]; }
uint8_t AttrAt(int column, int row) { return platform::VideoMemory[(row * 80 + column) * 2 + 1]; }
// Blanks at the end of the row are not part of the result, so an empty row compares equal to "".
std::string Row(int row) { return ScreenText(row, row); }

// --- escape sequences -----------------------------------------------------

struct CursorCase {
    const char* text;
    int startColumn, startRow;
    int column, row;   // cursor afterwards
    // Empty means that the start row must be blank. Other text is expected from the start column
    // on, with the loop putting that many spaces before it.
    const char* shown;  // text of the start row afterwards
};

TEST_F(LocalScreen, CursorSequences) {
    // Positions in H and f count from 1, row first, and a 0 counts as 1; the cursor functions
    // count from 0. So 5;200 asks for row 4, column 199, and the column is held at 79. Numbers are
    // kept modulo 256: 300 becomes 44, and 44 rows up from row 10 stops at row 0. When a sequence
    // is invalid its ESC is dropped and what remains is shown as text, with or without the "["
    // depending on where the scan gave up.
    const CursorCase cases[] = {
        {"\x1b[H", 10, 5, 0, 0, ""},
        {"\x1b[0H", 10, 5, 0, 0, ""},
        {"\x1b[0;0H", 10, 5, 0, 0, ""},
        {"\x1b[5;200H", 0, 0, 79, 4, ""},
        {"\x1b[99;1H", 0, 0, 0, 24, ""},
        {"\x1b[;5H", 10, 5, 4, 0, ""},
        {"\x1b[7;0f", 10, 5, 0, 6, ""},
        {"\x1b[3;12f", 0, 0, 11, 2, ""},
        {"\x1b[3;H", 0, 0, 4, 0, "[3;H"},    // column number missing: invalid
        {"\x1b[3;4x", 0, 0, 4, 0, "3;4x"},    // x is skipped, the NUL ends the scan
        {"\x1b[257;2H", 0, 0, 1, 0, ""},     // 257 is taken as 1
        {"\x1b[300A", 0, 10, 0, 0, ""},      // 300 is taken as 44
        {"\x1b[A", 3, 10, 3, 9, ""},
        {"\x1b[0A", 3, 10, 3, 10, ""},       // a zero is a zero
        {"\x1b[5B", 3, 22, 3, 24, ""},
        {"\x1b[100C", 3, 2, 79, 2, ""},
        {"\x1b[3D", 2, 2, 0, 2, ""},
        {"\x1b[5;3A", 0, 7, 5, 7, "[5;3A"},  // a separator A does not take
        {"\x1b[5<A", 0, 7, 4, 7, "[5<A"},    // a parameter byte before the final
        {"\x1b[2Z", 0, 0, 2, 0, "2Z"},       // no handler: shown after "["
        {"\x1b[J", 0, 0, 2, 0, "[J"},
        {"\x1b[1J", 0, 0, 3, 0, "[1J"},
        {"\x1b[?25h", 4, 1, 4, 1, ""},
        {"\x1b[0p\x1b[4l", 4, 1, 4, 1, ""},
        {"\x1bXab", 0, 0, 2, 0, "ab"},      // ESC and X dropped
        {"ab\x1b\rZ", 0, 0, 1, 0, "Zb"},    // ESC dropped, CR handled
        {"AB\x1b", 0, 0, 2, 0, "AB"},
        {"AB\x1b[", 0, 0, 2, 0, "AB"},
        {"AB\x1b[12", 0, 0, 4, 0, "AB12"},
        {"AB\x1b[12;", 0, 0, 5, 0, "AB12;"},
    };
    for (const CursorCase& c : cases) {
        ClearWholeScreen();
        SetCursor(c.startColumn, c.startRow);
        LocalWrite(c.text);
        // The message starts at the second byte to keep a leading ESC out of the output; a case
        // that begins with AB loses its A there.
        EXPECT_EQ(GetCursorColumn(), c.column) << c.text + 1;
        EXPECT_EQ(GetCursorRow(), c.row) << c.text + 1;
        std::string shown = *c.shown ? std::string(c.startColumn, ' ') + c.shown : "";
        EXPECT_EQ(Row(c.startRow), shown) << c.text + 1;
    }
}

TEST_F(LocalScreen, RowsAreLimitedToTheWindow) {
    // With 23 rows the last one is row 22, and both the absolute and the relative move must stop
    // there, not at the screen's row 24.
    SetWindowRows(23);
    LocalWrite("\x1b[99;1H");
    EXPECT_EQ(GetCursorRow(), 22);
    LocalWrite("\x1b[1;1H\x1b[40B");
    EXPECT_EQ(GetCursorRow(), 22);
}

TEST_F(LocalScreen, SaveAndRestoreCursor) {
    // The position saved is column 8, row 3. The x is written elsewhere in between, so the star
    // lands on row 3 only if u really goes back; writing it moves the cursor on to column 9.
    LocalWrite("\x1b[4;9H\x1b[s\x1b[20;2Hx\x1b[u*");
    EXPECT_EQ(CharAt(8, 3), '*');
    EXPECT_EQ(CharAt(1, 19), 'x');
    EXPECT_EQ(GetCursorColumn(), 9);
    EXPECT_EQ(GetCursorRow(), 3);
}

struct ColourCase {
    // The low four bits are the foreground, with 8 for bright; the high four are the background,
    // with 8 for blinking.
    uint8_t before;
    const char* text;
    uint8_t after;
    const char* shown;
};

TEST_F(LocalScreen, SgrTable) {
    // The sequence numbers colours with red as 1 and blue as 4, the attribute the other way round,
    // so 31 gives 4 and 34 gives 1. For 1;31 on 0x07 that is 8 + 4 = 0x0C; for 5;44 it is 0x80 +
    // 0x10 + 7 = 0x97. Reverse (7) swaps the two colours but leaves bright in place, so 0x0F
    // becomes 0x78. In the last case the 1 has no effect, because the sequence does not end in m.
    const ColourCase cases[] = {
        {0x07, "\x1b[1;31m", 0x0C, ""},
        {0x1F, "\x1b[m", 0x07, ""},
        {0x1F, "\x1b[0m", 0x07, ""},
        {0x1F, "\x1b[1;m", 0x07, ""},        // a place without digits resets
        {0x07, "\x1b[5;44m", 0x97, ""},
        {0x0F, "\x1b[7m", 0x78, ""},
        {0x9F, "\x1b[8m", 0x88, ""},
        {0x0F, "\x1b[4m", 0x09, ""},
        {0x07, "\x1b[32;47m", 0x72, ""},
        {0x07, "\x1b[36m", 0x03, ""},
        {0x07, "\x1b[33;45m", 0x56, ""},
        {0x07, "\x1b[290m", 0x01, ""},       // 290 is 34: blue
        {0x07, "\x1b[1;2;3;6;9;10;39;48m", 0x0F, ""},  // ignored numbers
        {0x07, "\x1b[1;99m", 0x0F, ""},      // past the table: ignored
        {0x07, "\x1b[1:31m", 0x0F, "[1:31m"},  // invalid, the change before stays
        {0x07, "\x1b[1;31x", 0x07, "1;31x"},
    };
    for (const ColourCase& c : cases) {
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(c.before);
        LocalWrite(c.text);
        EXPECT_EQ(GetAttribute(), c.after) << c.text + 1;
        EXPECT_EQ(Row(0), c.shown) << c.text + 1;
    }
}

TEST_F(LocalScreen, TextTakesTheCurrentAttribute) {
    // Bright 8, yellow 6 and a blue background 0x10 add up to 0x1E; the cells already written keep
    // their own attribute.
    LocalWrite("a\x1b[1;33;44mb\x1b[0mc");
    EXPECT_EQ(AttrAt(0, 0), 0x07);
    EXPECT_EQ(AttrAt(1, 0), 0x1E);
    EXPECT_EQ(AttrAt(2, 0), 0x07);
}

TEST_F(LocalScreen, ClearWindowAndEraseLine) {
    // Rows 0 to 22 are the window; row 23 lies outside it and has to survive the clear.
    SetWindowRows(23);
    WriteAt(0, 23, "status", 0x70);
    // This leaves the attribute at 0x1F, which the clear then gives to the blank cells as well.
    LocalWrite("one\r\ntwo\x1b[1;44m");
    LocalWrite("\x1b[2J");
    EXPECT_EQ(ScreenText(0, 22), "");
    EXPECT_EQ(AttrAt(5, 10), 0x1F);
    EXPECT_EQ(AttrAt(79, 22), 0x1F);
    EXPECT_EQ(Row(23), "status");
    EXPECT_EQ(GetCursorColumn(), 0);
    EXPECT_EQ(GetCursorRow(), 0);

    SetAttribute(0x07);
    // Eight letters put the cursor in column 8 and 4D takes it back to 4. K erases from there to
    // column 79 and leaves the cursor where it is.
    LocalWrite("abcdefgh\x1b[4D\x1b[3;9K");  // parameters of K are not examined
    EXPECT_EQ(Row(0), "abcd");
    EXPECT_EQ(AttrAt(4, 0), 0x07);
    // The clear before left 0x1F in this cell, so 0x07 here shows that K writes the attribute as
    // well as the blank.
    EXPECT_EQ(AttrAt(79, 0), 0x07);
    EXPECT_EQ(GetCursorColumn(), 4);
}

// --- control characters, wrap and scroll ----------------------------------

TEST_F(LocalScreen, EightyOneCharactersWrap) {
    std::string text(80, 'x');
    text += 'y';
    LocalWrite(text.c_str());
    EXPECT_EQ(Row(0), std::string(80, 'x'));
    EXPECT_EQ(Row(1), "y");
    EXPECT_EQ(GetCursorColumn(), 1);
    EXPECT_EQ(GetCursorRow(), 1);
}

TEST_F(LocalScreen, WrapOnTheLastWindowRowScrollsFirst) {
    SetWindowRows(23);
    WriteAt(0, 23, "status line", 0x1F);
    LocalWrite("top row\r\nsecond row");
    // Row 22 is the last window row, so the wrap has no row to move to: the window goes up by one,
    // "top row" is lost and the x row ends on row 21.
    SetCursor(0, 22);
    SetAttribute(0x4E);
    std::string text(80, 'x');
    text += 'y';
    LocalWrite(text.c_str());
    EXPECT_EQ(Row(0), "second row");
    EXPECT_EQ(Row(21), std::string(80, 'x'));
    EXPECT_EQ(Row(22), "y");
    // Only the cell that was written has the current attribute; the rest of the row keeps what the
    // scroll gave it.
    EXPECT_EQ(AttrAt(0, 22), 0x4E);
    EXPECT_EQ(AttrAt(1, 22), 0x07);  // the new line is grey on black
    EXPECT_EQ(Row(23), "status line");
    EXPECT_EQ(GetCursorRow(), 22);
}

TEST_F(LocalScreen, LineFeedKeepsTheColumn) {
    // The first line feed comes without a carriage return, so "def" starts in column 3 on the next
    // row.
    LocalWrite("abc\ndef\r\nx");
    EXPECT_EQ(Row(0), "abc");
    EXPECT_EQ(Row(1), "   def");
    EXPECT_EQ(Row(2), "x");
}

TEST_F(LocalScreen, Tabs) {
    // A tab goes to the next multiple of 8 and always moves: 8 goes to 16. From 72 on the next
    // stop would be 80, which is column 0 of the row below.
    const struct {
        int column, row, toColumn, toRow;
    } cases[] = {{0, 0, 8, 0}, {8, 3, 16, 3}, {15, 3, 16, 3}, {71, 2, 72, 2}, {72, 2, 0, 3}, {79, 5, 0, 6}};
    for (const auto& c : cases) {
        SetCursor(c.column, c.row);
        LocalWrite("\t");
        EXPECT_EQ(GetCursorColumn(), c.toColumn) << c.column;
        EXPECT_EQ(GetCursorRow(), c.toRow) << c.column;
    }
    SetWindowRows(5);
    SetCursor(0, 0);
    // Column 80 of row 5 is the last cell of the window, so the tab wraps and scrolls like text.
    LocalWrite("first\x1b[5;80H\t");
    EXPECT_EQ(GetCursorRow(), 4);
    EXPECT_EQ(Row(0), "");  // scrolled away
}

TEST_F(LocalScreen, ControlBytes) {
    // Two backspaces after "abc" lead back to column 1, where X replaces the b.
    LocalWrite("abc\b\bX\x1a\x07\r\n\f\x01\x0b\x19\x1c\x1f");
    EXPECT_EQ(Row(0), "aXc");  // backspace erases nothing; Ctrl-Z and BEL store nothing
    EXPECT_EQ(Row(1), "\f\x01\x0b\x19\x1c\x1f");  // form feed and the rest shown as characters
    EXPECT_EQ(GetCursorColumn(), 6);
    // A backspace in column 0 stays there and does not go up to the row before.
    LocalWrite("\r\b\b");
    EXPECT_EQ(GetCursorColumn(), 0);
}

TEST_F(LocalScreen, HardwareCursorFollowsLocalWrite) {
    LocalWrite("\x1b[6;11Hhi");
    // The -1 values show that the call really fills in both numbers.
    int column = -1, row = -1;
    platform::GetHardwareCursor(&column, &row);
    EXPECT_EQ(column, 12);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(GetHardwareCursorRow(), 5);
    // A direct write changes cells only; both the hardware cursor and the console's own position
    // stay.
    WriteAt(0, 0, "no move", 0x07);
    EXPECT_EQ(GetHardwareCursorRow(), 5);
    EXPECT_EQ(GetCursorColumn(), 12);
}

// --- direct writes --------------------------------------------------------

TEST_F(LocalScreen, WriteAtStoresBytesWithoutInterpretation) {
    // Two bytes fit on row 2 and the other five go on at column 0 of row 3. The c in column 4
    // still has 0x1F, so the sequence was stored and not obeyed.
    WriteAt(78, 2, "ab\x1b[1mc", 0x1F);
    EXPECT_EQ(Row(2).substr(78), "ab");
    EXPECT_EQ(CharAt(0, 3), 0x1B);
    EXPECT_EQ(Row(3), "\x1b[1mc");
    EXPECT_EQ(AttrAt(4, 3), 0x1F);
    WriteAt(78, 24, "beyond the end", 0x70);  // stops at the last cell
    EXPECT_EQ(Row(24).substr(78), "be");
    WriteAt(5, 5, "", 0x70);
    EXPECT_EQ(AttrAt(5, 5), 0x07);
}

TEST_F(LocalScreen, FillRegionIsInclusive) {
    // The corners are given as column and row, first the top left, then the bottom right, and both
    // belong to the region.
    FillRegion(2, 1, 4, 3, 0x30);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 6; ++column) {
            bool inside = column >= 2 && column <= 4 && row >= 1 && row <= 3;
            EXPECT_EQ(AttrAt(column, row), inside ? 0x30 : 0x07) << column << "," << row;
        }
    }
    FillRegion(70, 20, 200, 200, 0x40);  // clipped to the screen
    EXPECT_EQ(AttrAt(79, 24), 0x40);
}

TEST_F(LocalScreen, SaveAndRestoreScreen) {
    LocalWrite("keep me");
    // 25 rows of 80 cells at two bytes each.
    std::vector<uint8_t> saved(4000);
    SaveScreen(saved.data());
    ClearWholeScreen();
    LocalWrite("\x1b[3;1Hother");
    RestoreScreen(saved.data());
    EXPECT_EQ(Row(0), "keep me");
    EXPECT_EQ(Row(2), "");
}

TEST_F(LocalScreen, RedirectAndEndRedirect) {
    // With 20 rows, the window and the two rows below it are rows 0 to 21.
    SetWindowRows(20);
    LocalWrite("before");
    WriteAt(0, 23, "row 23", 0x07);
    std::vector<uint8_t> buffer(4000);
    // The buffer takes over what the screen showed, and writing goes on in it at the same cursor
    // position.
    RedirectScreen(buffer.data());
    EXPECT_EQ(Console.VideoBuffer, buffer.data());
    EXPECT_EQ(AttrAt(0, 0), 0x00);   // window and two rows below blanked
    EXPECT_EQ(AttrAt(79, 21), 0x00);
    EXPECT_EQ(Row(0), "");
    EXPECT_EQ(Row(23), "row 23");    // below that: untouched
    LocalWrite(" after\r\nnext");
    EXPECT_EQ(Row(0), "");           // nothing reaches the real screen
    EXPECT_EQ(GetHardwareCursorRow(), 0);
    // "before" fills columns 0 to 5 and the blank column 6, so the a is in column 7, byte 14.
    EXPECT_EQ(buffer[7 * 2], 'a');
    // Brings the buffer's contents back to the real screen and moves the hardware cursor to where
    // the writing has got to.
    EndRedirect(buffer.data());
    EXPECT_EQ(Console.VideoBuffer, platform::VideoMemory);
    EXPECT_EQ(Row(0), "before after");
    EXPECT_EQ(Row(1), "next");
    EXPECT_EQ(GetHardwareCursorRow(), 1);
    LocalWrite("!");
    EXPECT_EQ(Row(1), "next!");
}

TEST_F(LocalScreen, TallWindowIsKeptOnTheScreen) {
    // Without this limit, 60 rows and the two extra ones would run past the 25 rows of the screen
    // and of the 4000-byte buffers.
    SetWindowRows(60);
    EXPECT_EQ(GetWindowRows(), 25);
    LocalWrite("\x1b[99;1Hlast\r\nscrolled");
    EXPECT_EQ(Row(23), "last");
    EXPECT_EQ(Row(24), "scrolled");
    std::vector<uint8_t> buffer(4000);
    RedirectScreen(buffer.data());  // window plus two rows stays inside the screen
    EndRedirect(buffer.data());
    EXPECT_EQ(Row(24), "scrolled");
}

// --- cursor shapes --------------------------------------------------------

TEST_F(LocalScreen, CursorShapes) {
    InitVideo();
    // The console and the platform each report the kind, and the two must agree after every
    // change.
    for (int kind : {0, 2, 3, 1}) {
        SetCursorShape(kind);
        EXPECT_EQ(GetCursorShape(), kind);
        EXPECT_EQ(platform::CursorKind(), kind);
    }
    SetBiosCursorShape(0x0405);
    EXPECT_EQ(GetCursorShape(), 1);
    SetBiosCursorShape(0x0007);
    EXPECT_EQ(GetCursorShape(), 2);
    SetCursorShape(9);  // no such kind: unchanged
    EXPECT_EQ(GetCursorShape(), 2);
}

// --- delays ---------------------------------------------------------------

TEST_F(LocalScreen, DelayToneAndIdleRunOnTheFakeClock) {
    // At about 18.2 ticks a second, one second crosses 18 or 19 tick edges depending on where it
    // starts, so the count below needs a known time.
    platform::FakeSetDateTime({2024, 5, 6, 12, 0, 0, 0});
    uint32_t start = platform::BiosTicks();
    Delay(100);  // one second: 18 ticks
    EXPECT_EQ(platform::BiosTicks() - start, 18u);
    Delay(0);
    EXPECT_EQ(platform::BiosTicks() - start, 18u);
    // The length is in hundredths of a second: 1.00 from the delay and 0.30 from the tone make
    // second 1, hundredth 30.
    Tone(1000, 30);
    EXPECT_EQ(platform::Now().second, 1);
    EXPECT_EQ(platform::Now().hundredths, 30);
    uint32_t before = platform::BiosTicks();
    Idle();
    EXPECT_EQ(platform::BiosTicks(), before + 1);
}

// --- transcript -----------------------------------------------------------

TEST_F(LocalScreen, TranscriptOfScrolledRowsAndTheRest) {
    SetWindowRows(3);
    // Three rows fill the window, and the line feed after c pushes a out. A row goes to the
    // transcript when it leaves the window; the others wait for FinishScreen.
    LocalWrite("a\r\nb\r\nc\r\nd");
    EXPECT_EQ(transcript, "a\n");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "a\nb\nc\nd\n");
    platform::FinishScreen();
    // This scrolls b out of the window, yet adds nothing, because the transcript is already
    // finished.
    LocalWrite("\r\nlater");
    EXPECT_EQ(transcript, "a\nb\nc\nd\n");  // once only
}

TEST_F(LocalScreen, TranscriptOfClearedRows) {
    // The clear sends the rows it removes: the blank row between x and y is kept, the two spaces
    // after y are not.
    LocalWrite("x\r\n\r\ny  \x1b[2Jz");
    EXPECT_EQ(transcript, "x\n\ny\n");
    LocalWrite("\r\n\r\n");
    ClearWholeScreen();
    EXPECT_EQ(transcript, "x\n\ny\nz\n");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "x\n\ny\nz\n");
}

TEST_F(LocalScreen, TranscriptShowsACounterOnceWithItsLastValue) {
    LocalWrite("Copying\r\nProcessing each record ");
    int column = GetCursorColumn(), row = GetCursorRow();
    // Each number overwrites the one before on the same row, and a row is taken only when it
    // leaves the window or at the end, so just 120 is left to record.
    for (int n = 1; n <= 120; ++n) {
        SetCursor(column, row);
        LocalWrite(("(" + std::to_string(n) + ")   ").c_str());
    }
    LocalWrite("\r\n");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "Copying\nProcessing each record (120)\n");
}

TEST_F(LocalScreen, TranscriptDropsBlankRowsAtStartAndEnd) {
    ClearWholeScreen();
    LocalWrite("\r\n\r\n\r\nhello\r\n\r\nworld\r\n\r\n\r\n");
    // "world" is on row 5 and this on row 12, so the six blank rows between them now lie inside
    // the text and are kept.
    WriteAt(0, 12, "fatal message", 0x0C);
    platform::FinishScreen();
    EXPECT_EQ(transcript, "hello\n\nworld\n\n\n\n\n\n\nfatal message\n");
}

TEST_F(LocalScreen, TranscriptLeavesOutTheStatusRows) {
    SetWindowRows(23);
    WriteAt(0, 23, "status one", 0x70);
    WriteAt(0, 24, "status two", 0x70);
    LocalWrite("text\x1b[2J");
    // The bytes are characters of the PC set and come out as UTF-8: 0xC9 as U+2554, and even the
    // control code 0x01 as U+263A.
    LocalWrite("more \xC9\xCD\xBB\x01");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "text\nmore \u2554\u2550\u2557\u263a\n");
}

TEST_F(LocalScreen, TranscriptDuringRedirectFollowsTheWindow) {
    SetWindowRows(2);
    LocalWrite("one");
    std::vector<uint8_t> buffer(4000);
    RedirectScreen(buffer.data());
    // The second line feed scrolls "one" out of the two-row window while it exists only in the
    // buffer, so the transcript must read from there and not from the blanked screen.
    LocalWrite("\r\ntwo\r\nthree");
    EXPECT_EQ(transcript, "one\n");
    EndRedirect(buffer.data());
    platform::FinishScreen();
    EXPECT_EQ(transcript, "one\ntwo\nthree\n");
}

// A run that ends with the screen still blanked (the node file said the
// local display is off): the transcript has every row, scrolled or still in
// the window, and a message written at a fixed position.
TEST_F(LocalScreen, TranscriptOfARunThatEndsBlanked) {
    SetWindowRows(3);
    BlankScreen(0);
    LocalWrite("a\r\nb\r\nc\r\nd");
    // Overwrites the d, which is why the transcript ends in "fatal" without it.
    WriteAt(0, 2, "fatal", 0x0F);
    EXPECT_EQ(transcript, "a\n");
    platform::FinishScreen();
    EXPECT_EQ(transcript, "a\nb\nc\nfatal\n");
    // The three window rows and the two below them still have attribute 0, black on black, so none
    // of the text above became visible.
    for (int cell = 0; cell < 5 * 80; ++cell) EXPECT_EQ(platform::VideoMemory[cell * 2 + 1], 0) << cell;
}

}  // namespace
