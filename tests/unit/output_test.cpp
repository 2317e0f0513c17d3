// Console output: what reaches the caller through the serial port, paging,
// the output-aborted state, colours and the cursor fall-backs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/config.h"
#include "host/node.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "serial/port.h"
#include "tests/fakes/scripted_keyboard.h"

namespace {

// Grows across calls until a test clears it, so a test with several steps either clears it between
// them or expects the joined text. SetUp empties it together with the call counter.
std::string sent;
int sendCalls = 0;

// Counts calls as well as bytes, which lets a test tell one send of a whole string from many small
// ones. The length decides what is taken, not a terminating zero.
void CaptureSend(const char* text, uint16_t length) {
    sent.append(text, length);
    ++sendCalls;
}

class OutputTest : public ::testing::Test {
protected:
    // Sets up a remote call (SessionKind 2) on an active console, the state in which output goes
    // to the hook. AnsiMode is not set here; it is 0 because TearDown puts it back after each
    // test.
    void SetUp() override {
        sent.clear();
        sendCalls = 0;
        SetSerialSendHook(&CaptureSend);
        Console.ConsoleActive = 1;
        Console.PageLength = 23;
        Console.MorePromptAllowed = 1;
        Call.SessionKind = 2;
        Call.GraphicsMode = 1;
        // No key may come from a real terminal while NewLine checks the call.
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
    }
    // Console and Call are globals that outlive the fixture, so a flag left set, such as
    // OutputAborted, would silence the next test.
    void TearDown() override {
        platform::UseScriptedKeyboard(false);
        SetSerialSendHook(nullptr);
        Console.CarrierLost = 0;
        Console.ConsoleActive = 0;
        Console.OutputAborted = 0;
        Console.NonStop = 0;
        Console.PagingOn = 0;
        Console.PageLineCount = 0;
        Call.SessionKind = 0;
        Call.AnsiMode = 0;
        Call.GraphicsMode = 0;
        Console.InactivityCheckOn = 0;
    }
};

// An empty result means the builder returned false, that is, no change is needed. The buffer
// starts with readable text, so a builder that returned true without writing would show up as
// "unchanged" in the failure message.
std::string Colour(uint8_t from, uint8_t to) {
    char buffer[20] = "unchanged";
    if (!BuildColourChange(buffer, from, to)) return "";
    return buffer;
}

}  // namespace

TEST(ColourSequence, Examples) {
    // The low digit is the foreground with 8 as its bright bit, the high digit the background with
    // 8 as blink. From 7 to 0E only the foreground changes: bright (1) and yellow (33).
    EXPECT_EQ(Colour(0x07, 0x0E), "\x1b[1;33m");
    // Brightness is taken away only by a reset, and the reset already gives 07, so no colour
    // follows it.
    EXPECT_EQ(Colour(0x0E, 0x07), "\x1b[0m");
    EXPECT_EQ(Colour(0x07, 0x1F), "\x1b[0;44;1;37m");
    EXPECT_EQ(Colour(0x0E, 0x0C), "\x1b[31m");
    // 9E is blink (5), blue background (44) and bright yellow (1;33), all after a reset.
    EXPECT_EQ(Colour(0x07, 0x9E), "\x1b[0;5;44;1;33m");
    for (uint8_t from : {0x00, 0x07, 0x1F, 0x9E, 0x4C}) EXPECT_EQ(Colour(from, 0x70), "\x1b[7m");
    EXPECT_EQ(Colour(0x70, 0x70), "");
    EXPECT_EQ(Colour(0x1E, 0x1E), "");
    // From attribute 0 everything is built after a reset.
    EXPECT_EQ(Colour(0x00, 0x07), "\x1b[0m");
    EXPECT_EQ(Colour(0x00, 0x02), "\x1b[0;32m");
    // Same background, dim to dim: only the foreground.
    EXPECT_EQ(Colour(0x17, 0x12), "\x1b[32m");
}

TEST_F(OutputTest, PrintTextSendsWholeStringOnceAndEmptyNothing) {
    PrintText("");
    EXPECT_EQ(sendCalls, 0);
    PrintText("Hello caller");
    EXPECT_EQ(sent, "Hello caller");
    EXPECT_EQ(sendCalls, 1);
}

TEST_F(OutputTest, NothingReachesThePortInALocalCallOrAfterCarrierLoss) {
    Call.SessionKind = 1;
    PrintLine("local");
    PrintText("text");
    Beep();
    ClearScreen();
    Call.SessionKind = 2;
    Console.CarrierLost = 1;
    PrintText("gone");
    Beep();
    EXPECT_EQ(sent, "");
    Console.CarrierLost = 0;
    Console.ConsoleActive = 0;
    PrintText("inactive");
    ClearScreen();
    SetColour(0x1F);
    EXPECT_EQ(sent, "");
}

TEST_F(OutputTest, OutputAbortedSilencesAndStopsTheLineCount) {
    SetPagingMode(kPagingAsWordsAsk);
    // Set after SetPagingMode, because choosing that mode puts the count back to 0.
    Console.PageLineCount = 4;
    Console.OutputAborted = 1;
    PrintText("x");
    ClearScreen();
    SetColour(0x1F);
    EXPECT_EQ(sent, "");
    // NewLine in a local call: without a port a remote call has no carrier.
    Call.SessionKind = 1;
    NewLine();
    PrintLine("y");
    EXPECT_EQ(Console.PageLineCount, 4);
    Call.SessionKind = 2;
    ResumeOutput();
    PrintText("z");
    EXPECT_EQ(sent, "z");
}

TEST_F(OutputTest, TwentyFourthNewLineBringsThePagePrompt) {
    Call.SessionKind = 1;
    SetPagingMode(kPagingAsWordsAsk);
    ASSERT_EQ(Console.PagingOn, 1);
    // The count may reach PageLength, 23, without a prompt; the next line feed asks first.
    for (int i = 0; i < 23; ++i) NewLine();
    EXPECT_EQ(Console.PageLineCount, 23);  // no prompt yet
    // Queued only now, so that none of the 23 calls above can take the key.
    platform::ScriptKey('\r');  // the More prompt's answer
    NewLine();
    EXPECT_FALSE(platform::KeyWaiting()) << "the More prompt took the Enter";
    EXPECT_EQ(Console.PageLineCount, 0);  // the prompt started a new page
    // Without paging nothing is counted.
    SetPagingMode(kPagingNonStop);
    for (int i = 0; i < 30; ++i) NewLine();
    EXPECT_EQ(Console.PageLineCount, 0);
}

TEST_F(OutputTest, PagingModes) {
    Console.PageLineCount = 9;
    // NonStop overrules the mode: paging stays off although the mode asks for it, and the
    // inactivity check is switched off as well.
    Console.NonStop = 1;
    Console.InactivityCheckOn = 1;
    SetPagingMode(kPagingAsWordsAsk);
    EXPECT_EQ(Console.PagingOn, 0);
    EXPECT_EQ(Console.InactivityCheckOn, 0);
    Console.NonStop = 0;
    SetPagingMode(kPagingAsWordsAsk);
    EXPECT_EQ(Console.PagingOn, 1);
    EXPECT_EQ(Console.PageLineCount, 0);
    Console.InactivityCheckOn = 1;
    SetPagingMode(kPagingNonStop);
    EXPECT_EQ(Console.PagingOn, 0);
    EXPECT_EQ(Console.InactivityCheckOn, 0);
    Console.PageLineCount = 3;
    Console.InactivityTicks = 1092;
    SetPagingMode(kPagingAndWatch);
    EXPECT_EQ(Console.PagingOn, 1);
    EXPECT_EQ(Console.PageLineCount, 0);
    EXPECT_EQ(Console.InactivityCheckOn, 1);
    // The watching mode needs a time limit: with zero ticks the inactivity check stays off.
    Console.InactivityTicks = 0;
    SetPagingMode(kPagingAndWatch);
    EXPECT_EQ(Console.InactivityCheckOn, 0);
    Console.PagingOn = 1;
    Console.PageLineCount = 7;
    SetPagingMode(3);  // no such mode: nothing changes
    EXPECT_EQ(Console.PagingOn, 1);
    EXPECT_EQ(Console.PageLineCount, 7);
}

TEST_F(OutputTest, ClearScreenFormFeedWithoutAnsi) {
    Console.PageLineCount = 12;
    ClearScreen();
    EXPECT_EQ(sent, "\x0c");
    EXPECT_EQ(Console.PageLineCount, 0);
    sent.clear();
    Call.AnsiMode = 1;
    ClearScreen();
    EXPECT_EQ(sent, "\x1b[2J\x1b[H");
}

TEST_F(OutputTest, SetColourSendsOnlyChangesAndOnlyInGraphicsMode) {
    // Gives the colour change a known starting point. Outside graphics mode the attribute stays 07
    // too, so the next change is built from the colour the caller really has.
    SetAttribute(0x07);
    Call.GraphicsMode = 0;
    SetColour(0x1F);
    EXPECT_EQ(sent, "");
    EXPECT_EQ(GetAttribute(), 0x07);
    Call.GraphicsMode = 1;
    SetColour(0x0E);
    SetColour(0x0E);
    EXPECT_EQ(sent, "\x1b[1;33m");
    EXPECT_EQ(sendCalls, 1);
    EXPECT_EQ(GetAttribute(), 0x0E);
    sent.clear();
    Console.DefaultColour = 0x07;
    SetDefaultColour();
    EXPECT_EQ(sent, "\x1b[0m");
    SetColour(0x70);
    EXPECT_EQ(sent, "\x1b[0m\x1b[7m");
}

TEST_F(OutputTest, CursorMovesWithAndWithoutAnsi) {
    struct Case {
        void (*operation)(int);
        int n;
        bool ansi;
        const char* expected;
    };
    const Case cases[] = {
        {&BackspaceErase, 3, true, "\x1b[3D\x1b[K"},
        {&BackspaceErase, 3, false, "\b \b\b \b\b \b"},
        {&CursorLeft, 2, true, "\x1b[2D"},
        {&CursorLeft, 2, false, "\b\b"},
        {&CursorRight, 4, true, "\x1b[4C"},
        {&CursorRight, 4, false, "\x1b[4C"},
        {&BackspaceErase, 0, false, ""},
    };
    // Without ANSI an erase is backspace, space, backspace for each column, so 3 columns give
    // three such groups. CursorRight sends the same escape sequence in both modes.
    for (const Case& c : cases) {
        sent.clear();
        Call.AnsiMode = c.ansi ? 1 : 0;
        c.operation(c.n);
        EXPECT_EQ(sent, c.expected) << c.n << (c.ansi ? " ansi" : " plain");
    }
    // Long erases reach the caller whole.
    sent.clear();
    Call.AnsiMode = 0;
    // 100 columns at three bytes each make 300 bytes.
    BackspaceErase(100);
    EXPECT_EQ(sent.size(), 300u);
}

TEST_F(OutputTest, ClearToEndOfLine) {
    Call.AnsiMode = 1;
    ClearToEndOfLine();
    EXPECT_EQ(sent, "\x1b[K");
    Call.AnsiMode = 0;
    sent.clear();
    // Column 79 is the last one and is never blanked, since printing there could wrap the line. At
    // 79 nothing is left to send; at 75 four spaces go out and four backspaces bring the cursor
    // back.
    SetCursor(79, 3);
    ClearToEndOfLine();
    EXPECT_EQ(sent, "");
    SetCursor(75, 3);
    ClearToEndOfLine();
    EXPECT_EQ(sent, "    \b\b\b\b");
}

TEST_F(OutputTest, BellReachesTheCallerTwice) {
    SetCursor(0, 0);
    // The text goes out whole with its own bell in place, and a second bell follows after it.
    PrintText("a\ab");
    EXPECT_EQ(sent, "a\ab\a");
}

TEST_F(OutputTest, BeepAndDetectAnsi) {
    Beep();
    EXPECT_EQ(sent, "\a");
    sent.clear();
    Call.GraphicsMode = 0;
    // Nothing answers here, so AnsiMode stays 0. Each probe is followed by one erase per byte,
    // three for the first and four for the second, to remove whatever a plain terminal printed.
    DetectAnsi();
    EXPECT_EQ(Call.AnsiMode, 0);
    EXPECT_EQ(sent, "\x1b F\b \b\b \b\b \b\x1b[6n\b \b\b \b\b \b\b \b");
    sent.clear();
    Call.GraphicsMode = 1;
    // The character is two bytes in UTF-8 but one column wide, so cursor reports asked for before
    // and after it would show how the terminal treats it.
    DetectAnsi();
    EXPECT_EQ(Call.AnsiMode, 1);
    // ANSI known: only the character-set probe, wiped as two columns when
    // the terminal does not answer it.
    EXPECT_EQ(sent, "\x1b[6n\xc3\xa9\x1b[6n\b \b\b \b");
    sent.clear();
    Call.AnsiMode = 0;
    Call.GraphicsMode = 0;
    // A local call gets ANSI without any probe.
    Call.SessionKind = 1;
    DetectAnsi();
    EXPECT_EQ(Call.AnsiMode, 1);
    EXPECT_EQ(sent, "");
}

TEST_F(OutputTest, PrinterOutOfPaperFailsAtOnce) {
    setenv("VLDLPT1", "/nonexistent/transfix/lp", 1);
    SystemConfig.PrinterPort = 1;
    EXPECT_EQ(PrinterWrite("line\r\n", 6), -1);
    unsetenv("VLDLPT1");
}
