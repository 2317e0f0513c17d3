// The line editor and the More prompt on the scripted keyboard: the option
// bits and editing keys against the answer and what the screen shows, the
// allowed-key table, word wrap, the More answers and the text codes that ask
// for the More prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/line_input.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/session.h"
#include "console/text_codes.h"
#include "console/words.h"
#include "serial/port.h"
#include "host/door.h"
#include "host/port_hooks.h"
#include "platform/clock.h"
#include "platform/serial_line.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/fakes/scripted_line.h"
#include "tests/unit/test_support.h"

namespace {

// Runs the line editor, the More prompt, the help display and the word parser against scripted
// keys, a fake clock and a fake prompt file, then checks the answer, the screen, the Console flags
// and the prompt numbers shown. The code under test keeps its state in globals such as Console and
// Call, so the fixtures set a known state before a test and put it back afterwards. Keys have to
// be queued, or a tick hook set, before the call that reads them, because that call does not
// return until it has its answer or a time-out. Extended keys are written as 1000 plus the
// keyboard scan code.
constexpr int kHome = 1000 + 0x47;
constexpr int kLeft = 1000 + 0x4B;
constexpr int kRight = 1000 + 0x4D;
constexpr int kEnd = 1000 + 0x4F;
constexpr int kIns = 1000 + 0x52;
constexpr int kDelKey = 1000 + 0x53;
constexpr int kCtrlLeft = 1000 + 0x73;
constexpr int kCtrlRight = 1000 + 0x74;
constexpr int kCtrlEnd = 1000 + 0x75;
constexpr int kF1 = 1000 + 0x3B;

// Filled by the fake hooks below. Tests compare the whole vector, order included, so a loop that
// checks it per case has to clear it first.
std::vector<int> shownPrompts;
std::vector<int> endCalls;
void FakeEndCall(int reason) { endCalls.push_back(reason); }

// The prompt file of these tests: prompt n reads "Prompt n", the time
// warning has its "( )".
void FakeReadPrompt(int number, char* buffer81) {
    // The text starts at index 1 and byte 0 is only set to zero, so readers of this buffer use
    // text + 1. One byte plus the 80 given to snprintf makes the 81 of the buffer.
    buffer81[0] = 0;
    // The blank between the brackets is where the minutes digit goes: with MinutesWarning at '3'
    // the screen is expected to read "(3) minutes left".
    if (number == 76) std::strcpy(buffer81 + 1, "( ) minutes left");
    else std::snprintf(buffer81 + 1, 80, "Prompt %d", number);
}

void FakeShowPrompt(int number, int options) {
    shownPrompts.push_back(number);
    char text[81];
    FakeReadPrompt(number, text);
    // Only the two line-break bits are honoured here, 0x40 for a new line before the text and 0x20
    // for one after it. Other bits in options have no effect on the fake.
    if (options & 0x40) NewLine();
    PrintText(text + 1);
    if (options & 0x20) NewLine();
}

// The common ground of the tests: a blank local screen with the cursor at 0,0, a local caller with
// ANSI, a page length of 23 and More questions allowed. A test that needs something else changes
// the global itself and relies on TearDown to reset it.
class LineInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The timed tests wait for up to 5000 ticks, which is about 275 seconds at 18.2 ticks a
        // second, so the time has to come from the fake clock.
        platform::UseFakeClock(true);
        platform::ResetScreen();
        ResetLocalScreen();
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        ClearTypeahead();
        ResetKeyTurns();
        SessionHooks hooks = {};
        hooks.readPrompt = &FakeReadPrompt;
        hooks.showPrompt = &FakeShowPrompt;
        hooks.endCall = &FakeEndCall;
        SetSessionHooks(hooks);
        shownPrompts.clear();
        endCalls.clear();
        Console.ConsoleActive = 1;
        Call.SessionKind = kSessionLocal;
        Call.AnsiMode = 1;
        Console.MorePromptAllowed = 1;
        Console.PageLength = 23;
        Console.WrapCarry[0] = '\0';
    }
    void TearDown() override {
        // Replaces the recording hooks, so that later tests in the same process do not write to
        // shownPrompts and endCalls.
        InstallSessionHooks();
        ClearTypeahead();
        ResetKeyTurns();
        platform::UseScriptedKeyboard(false);
        // EnterAtTick stays installed until it is removed here; left in place, it could put an
        // Enter into a later test when the clock reached the old keyAtTick.
        platform::SetFakeTickHook(nullptr);
        platform::UseFakeClock(false);
        Console.ConsoleActive = 0;
        Call.SessionKind = 0;
        Call.AnsiMode = 0;
        Console.OutputAborted = 0;
        Console.NonStop = 0;
        Console.AutoMore = 0;
        Console.PagingOn = 0;
        Console.MinutesWarning = 0;
        Console.WrapCarry[0] = '\0';
        SystemConfig.AllowHighAscii = 0;
        ResetLocalScreen();
        platform::ResetScreen();
    }
    // Adds to the queue without clearing it and without an Enter. Callers clear old keys
    // themselves and script '\r' separately where the input needs one.
    static void Keys(const std::vector<int>& keys) {
        for (int k : keys) platform::ScriptKey(k);
    }
};

// The first byte counts the bytes that follow. Among those, a 0 opens a range and is followed by
// its low and high ends, so 3, 0, '0', '9' is one range of ten digits. The 0 itself is part of the
// count.
const uint8_t kDigits[] = {3, 0, '0', '9'};
const uint8_t kLetters[] = {3, 0, 'A', 'Z'};
// Six counted bytes make two ranges. The second lies wholly inside the first, so this set also
// exercises overlapping ranges.
const uint8_t kAnyText[] = {6, 0, ' ', '~', 0, 'a', 'z'};

// One run of the editor. The row includes the "? " that stands before the input, so plain text
// starts at column 2; with field display the bracket takes column 2 and the text starts at column
// 3.
struct EditCase {
    const char* what;
    uint16_t options;
    int maxlen;
    const uint8_t* charSet;
    const char* preset;   // the default text
    std::vector<int> keys;  // Enter is added
    const char* answer;
    const char* row;      // screen row 0 afterwards
    // Counted from 0. Plain "abc" ends at 2 + 3 = 5, while one character typed at the start of a
    // field leaves the cursor at 3 + 1 = 4.
    int column;           // cursor column when Enter came
    bool ansi = true;
};

TEST_F(LineInputTest, KeysAgainstAnswerAndEcho) {
    const uint16_t F = kEditField | kEditDefaultEdited;
    // In the insert case the cursor starts on the 'a' of "ac", Right moves it to the 'c', and 'b'
    // pushes the 'c' along: "abc", column 3 + 2 = 5. In the Ctrl-A case End stands at offset 8 of
    // "ab cd ef", the three Ctrl-A go to 6, 3 and 0, and X overwrites the 'a'. The upper-case case
    // shows that only the answer is raised to capitals; the echo stays as typed, "aB" on screen
    // for "AB".
    const EditCase cases[] = {
        {"typed text", 0, 8, kAnyText, "", {'a', 'b', 'c'}, "abc", "? abc", 5},
        {"BS at the start does nothing, DEL acts as BS", 0, 8, kAnyText, "", {8, 'a', 'b', 127, 'c'}, "ac", "? ac", 4},
        {"refused keys are ignored", 0, 8, kDigits, "", {'a', '1', 'x', '2', kF1}, "12", "? 12", 4},
        {"no room past maxlen", 0, 3, kDigits, "", {'1', '2', '3', '4', '5'}, "123", "? 123", 5},
        {"upper-case: lower case accepted where the capital is", kEditUpperCase, 8, kLetters, "", {'a', 'B', '1'}, "AB", "? aB", 4},
        {"space and ; not first", kEditSpaces, 8, kDigits, "", {' ', '1', ' ', '2', ';', '3'}, "1 2;3", "? 1 2;3", 7},
        {"password echo", kEditPassword, 8, kAnyText, "", {'p', 'w', '1'}, "pw1", "? ...", 5},
        {"trailing spaces are stripped", 0, 8, kAnyText, "", {'a', ' ', ' '}, "a", "? a", 5},
        {"without field display the default is dropped", 0, 8, kAnyText, "old", {'n'}, "n", "? n", 3},
        {"without ANSI the field bit gives no editing keys", kEditField, 8, kAnyText, "", {'a', 'b', kLeft, 'c'}, "abc", "? abc", 5, false},
        {"field: typing clears the default", kEditField, 8, kAnyText, "hello", {'x'}, "x", "? (x       )", 4},
        {"field: 1000h keeps the default, typing overwrites", F, 8, kAnyText, "ab", {'x'}, "xb", "? (xb      )", 4},
        {"field: End then type", F, 8, kAnyText, "ab", {kEnd, 'c'}, "abc", "? (abc     )", 6},
        {"field: insert mode", F, 8, kAnyText, "ac", {kRight, kIns, 'b'}, "abc", "? (abc     )", 5},
        {"field: Ctrl-V is Ins, toggled twice overwrites", F, 8, kAnyText, "ac", {kRight, 22, 22, 'b'}, "ab", "? (ab      )", 5},
        {"field: Del under the cursor", F, 8, kAnyText, "abc", {kDelKey}, "bc", "? (bc      )", 3},
        {"field: DEL key is Ctrl-G", F, 8, kAnyText, "abc", {127}, "bc", "? (bc      )", 3},
        {"field: BS inside the text", F, 8, kAnyText, "abc", {kEnd, kLeft, 8}, "ac", "? (ac      )", 4},
        {"field: BS at the end of the text", F, 8, kAnyText, "abc", {kEnd, 8}, "ab", "? (ab      )", 5},
        {"field: Ctrl-Right then Ctrl-End", F, 10, kAnyText, "abc def", {kCtrlRight, kCtrlEnd}, "abc", "? (abc       )", 7},
        {"field: Ctrl-F then Ctrl-K", F, 10, kAnyText, "abc def", {6, 11}, "abc", "? (abc       )", 7},
        {"field: Ctrl-Left from the end", F, 10, kAnyText, "abc def", {kEnd, kCtrlLeft, 'X'}, "abc Xef", "? (abc Xef   )", 8},
        {"field: Ctrl-A twice goes to the start", F, 10, kAnyText, "ab cd ef", {kEnd, 1, 1, 1, 'X'}, "Xb cd ef", "? (Xb cd ef  )", 4},
        {"field: Home", F, 8, kAnyText, "abc", {kEnd, kHome, 'z'}, "zbc", "? (zbc     )", 4},
        {"field: Ctrl-W is Home, Ctrl-P is End", F, 8, kAnyText, "abc", {16, 23, 'z', 16, 'd'}, "zbcd", "? (zbcd    )", 7},
        {"field: Left and Right (Ctrl-S, Ctrl-D)", F, 8, kAnyText, "abc", {4, 4, 19, 'X'}, "aXc", "? (aXc     )", 5},
        {"field: TAB to the next multiple of 8", F, 20, kAnyText, "", {9, 'x'}, "        x", "? (        x           )", 12},
        {"field: password echo in the tail", F | kEditPassword, 8, kAnyText, "ab d", {kDelKey}, "b d", "? (. .     )", 3},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The checks below read row 0 and the cursor column, so each case needs a blank screen and
        // the cursor back at the start.
        ClearWholeScreen();
        SetCursor(0, 0);
        Call.AnsiMode = c.ansi ? 1 : 0;
        platform::ClearScriptedKeys();
        Keys(c.keys);
        platform::ScriptKey('\r');
        char buffer[40] = {};
        std::strcpy(buffer, c.preset);
        ASSERT_EQ(LineEdit(buffer, c.maxlen, c.options, 0, c.charSet), kEditDone);
        // Refused keys must be consumed as well: in the maxlen 3 case the '4' and '5' may not stay
        // queued for the next input.
        EXPECT_FALSE(platform::KeyWaiting()) << "Enter ends the input";
        EXPECT_STREQ(buffer, c.answer);
        // Trailing blanks do not show up in this text. In the trailing-spaces case the row reads
        // "? a", and only the cursor column of 5 tells that both spaces were echoed.
        EXPECT_EQ(ScreenText(0, 0), c.row);
        EXPECT_EQ(GetCursorColumn(), c.column);
    }
}

// Lists the codes with a nonzero entry in ascending order, whatever the order in the set, which is
// why the mixed set gives "567abcx". Codes 8, 13 and 127 are left out because the test checks
// their entries separately, by value.
std::string Allowed() {
    std::string keys;
    for (int k = 1; k < 256; ++k)
        if (Console.AllowedKeys[k] != 0 && k != 8 && k != 13 && k != 127) keys += static_cast<char>(k);
    return keys;
}

TEST_F(LineInputTest, AllowedKeyTable) {
    const uint8_t more[] = {4, 'G', 'N', 'S', 'Y'};
    const uint8_t none[] = {0};
    // Seven counted bytes: the single 'x', the range a to c and the range 5 to 7.
    const uint8_t mixed[] = {7, 'x', 0, 'a', 'c', 0, '5', '7'};
    const uint8_t cutShort[] = {3, 'q', 0, 'a'};  // the range has no hi within the count
    const uint8_t counted[] = {1, 'q', 'r'};       // only the counted byte is taken
    // The options add keys to those of the set. kEditSpaces brings the space and ';', the help
    // flag brings '?' and H, and kEditUpperCase brings the small letter for each capital,
    // including the H that came from help: an empty set with help and upper case gives "?Hh".
    struct Case {
        const uint8_t* charSet;
        uint16_t options;
        int help;
        const char* keys;
    } cases[] = {
        {more, 0, 0, "GNSY"},
        {none, 0, 0, ""},
        {kDigits, 0, 0, "0123456789"},
        {mixed, 0, 0, "567abcx"},
        {cutShort, 0, 0, "q"},
        {counted, 0, 0, "q"},
        {more, kEditUpperCase | kEditSpaces, 1, " ;?GHNSYghnsy"},
        {none, kEditUpperCase, 1, "?Hh"},
    };
    // ANSI is on while none of the cases has kEditField, so the expected lists also show that ANSI
    // alone brings no editing keys.
    Call.AnsiMode = 1;
    for (const Case& c : cases) {
        BuildAllowedKeys(c.options, c.help, c.charSet);
        EXPECT_EQ(Allowed(), c.keys);
        EXPECT_EQ(Console.AllowedKeys[8], 8);
        EXPECT_EQ(Console.AllowedKeys[127], 8) << "DEL acts as BS";
        EXPECT_EQ(Console.AllowedKeys[13], 13);
    }
    // The editing keys come with field display for an ANSI caller only.
    BuildAllowedKeys(kEditField, 0, none);
    // These are Ctrl-A, D, F, G, Tab, K, P, S, V and W. Ctrl-H is not in the list because Allowed
    // skips code 8.
    EXPECT_EQ(Allowed(), std::string("\x01\x04\x06\x07\x09\x0b\x10\x13\x16\x17"));
    // With the editing keys on, DEL maps to Ctrl-G, which deletes under the cursor, and no longer
    // to backspace.
    EXPECT_EQ(Console.AllowedKeys[127], 7);
    Call.AnsiMode = 0;
    BuildAllowedKeys(kEditField, 0, none);
    EXPECT_EQ(Allowed(), "");
    // 128..255 with the option and the board's leave.
    BuildAllowedKeys(kEditHighAscii, 0, none);
    // The option alone is not enough: SystemConfig.AllowHighAscii is still 0 here, as TearDown
    // leaves it.
    EXPECT_EQ(Console.AllowedKeys[0x82], 0);
    SystemConfig.AllowHighAscii = 1;
    BuildAllowedKeys(kEditHighAscii, 0, none);
    EXPECT_EQ(Console.AllowedKeys[0x82], 0x82);
    EXPECT_EQ(Console.AllowedKeys[0xFF], 0xFF);
    // The option opens codes from 128 up only; with an empty set the plain character just below
    // DEL stays refused.
    EXPECT_EQ(Console.AllowedKeys[0x7E], 0);
}

TEST_F(LineInputTest, HelpAnswerAndResults) {
    // Help is the result only when the whole answer is one H or '?'; "hh" is an ordinary answer.
    // kLetters together with kEditUpperCase already lets 'h' through, so in the last case it is
    // the help argument that decides between kEditHelp and kEditDone.
    struct Case {
        std::vector<int> keys;
        int help;
        int result;
    } cases[] = {
        {{'h'}, 1, kEditHelp},
        {{'?'}, 1, kEditHelp},
        {{'h', 'h'}, 1, kEditDone},
        {{'h'}, 0, kEditDone},  // without the help flag h is refused
    };
    for (const Case& c : cases) {
        platform::ClearScriptedKeys();
        Keys(c.keys);
        platform::ScriptKey('\r');
        char buffer[8] = {};
        EXPECT_EQ(LineEdit(buffer, 3, kEditUpperCase, c.help, kLetters), c.result);
    }
}

TEST_F(LineInputTest, WordWrapCarriesTheWordToTheNextLine) {
    const uint16_t options = kEditWordWrap | kEditNewLineAfter;
    // The line holds 10 characters. "hello wond" fills it, the 'e' goes over the end, and the word
    // begun so far, "wonde", is carried; the second input starts with it and adds "rful". A line
    // without a space is cut at 10 and carries just the 'k'. In the last case the character that
    // goes over is the space, which is dropped, so nothing is carried.
    struct Case {
        const char* typed;  // one go of typing, then Enter
        const char* first;
        const char* carried;
        const char* second;
    } cases[] = {
        {"hello wonderful", "hello", "wonde", "wonderful"},
        {"abcdefghijkl", "abcdefghij", "k", "kl"},
        {"abcdefghij xy", "abcdefghij", "", "xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ClearWholeScreen();
        SetCursor(0, 0);
        ClearTypeahead();
        ResetKeyTurns();
        platform::ClearScriptedKeys();
        for (const char* p = c.typed; *p; ++p) platform::ScriptKey(*p);
        platform::ScriptKey('\r');
        // The first line ends by itself when a character goes over its end;
        // the keys typed meanwhile wait for the next line.
        char buffer[16] = {};
        // The result is kEditDone although no Enter was read: the '\r' is still queued behind the
        // rest of the word and ends the second input.
        ASSERT_EQ(LineEdit(buffer, 10, options, 0, kAnyText), kEditDone);
        EXPECT_STREQ(buffer, c.first);
        EXPECT_STREQ(Console.WrapCarry, c.carried);
        EXPECT_EQ(ScreenText(0, 0), std::string("? ") + c.first);
        char second[16] = {};
        ASSERT_EQ(LineEdit(second, 10, options, 0, kAnyText), kEditDone);
        EXPECT_STREQ(second, c.second);
        // kEditNewLineAfter has moved the cursor on, so the carried word and the rest of the
        // typing stand on row 1.
        EXPECT_EQ(ScreenText(1, 1), std::string("? ") + c.second);
        // The second input must use up the carry. The loop does not reset it, so a leftover would
        // turn up at the start of the next case.
        EXPECT_STREQ(Console.WrapCarry, "");
        EXPECT_EQ(GetLocalKey(), 0) << "every key was used";
    }
}

TEST_F(LineInputTest, FieldGuideForCallersWithoutAnsi) {
    Call.AnsiMode = 0;
    // The guide is as wide as the input, five places between brackets, with dashes for an empty
    // default. With kEditPassword a default is not revealed: "ab" gives the same dashes as no
    // default.
    struct Case {
        const char* preset;
        uint16_t options;
        const char* guide;
        const char* echo;
    } cases[] = {
        {"", kEditFieldGuide, "(-----)", "x"},
        {"ab", kEditFieldGuide, "(ab   )", "x"},
        {"ab", kEditFieldGuide | kEditPassword, "(-----)", "."},
    };
    for (const Case& c : cases) {
        ClearWholeScreen();
        SetCursor(0, 0);
        platform::ClearScriptedKeys();
        platform::ScriptKey('x');
        platform::ScriptKey('\r');
        char buffer[8];
        std::strcpy(buffer, c.preset);
        InputWithPrompt(buffer, 200, 5, c.options, 0, kAnyText);
        // The guide stands under the field, past "Prompt 200" and its "?".
        EXPECT_EQ(ScreenText(0, 0), std::string(11, ' ') + c.guide);
        EXPECT_EQ(ScreenText(1, 1), std::string("Prompt 200? ") + c.echo);
        // The default appears in the guide only; typing 'x' replaces it instead of adding to it.
        EXPECT_STREQ(buffer, "x");
    }
}

TEST_F(LineInputTest, TimeWarningDueDuringInputAsksAgain) {
    Console.TimeLimitCheckOn = 0;
    StartTimer(kTimerTimeLimit, 3000);
    // Holds the digit as a character, not a number. It must be 0 once the warning has been shown,
    // or the repeated input would show the warning again.
    Console.MinutesWarning = '3';
    char buffer[8] = {};
    // No key: the warning is shown and the input ends to be asked again.
    EXPECT_EQ(LineEdit(buffer, 3, 0, 0, kDigits), kEditAgain);
    EXPECT_EQ(Console.MinutesWarning, 0);
    EXPECT_NE(ScreenText().find("(3) minutes left"), std::string::npos) << ScreenText();
}

// --- the More prompt ------------------------------------------------------

// Prints lines until the page is full: the ninth NewLine asks. (The help
// pages on a page of its own.)
void FillPage() {
    // The last PrintLine blocks in the prompt, so the answer must be on its way before this is
    // called, as queued keys, as bytes on the scripted line or through the tick hook.
    Console.PageLength = 8;
    SetPagingMode(kPagingAsWordsAsk);
    for (int i = 0; i < 9; ++i) PrintLine("line");
}

TEST_F(LineInputTest, MoreAnswers) {
    // Prompt 196 is the More question and 340 to 343 are the help pages; after help the question
    // comes a second time, so 196 ends the list again. The answer is cut at three characters:
    // "Y;NS" becomes "Y;N" and the Y decides, while "NS;" still counts as NS.
    struct Case {
        const char* what;
        std::vector<int> keys;  // Enter is added
        // N and NS differ here: N stops the output and leaves paging on, while NS lets the output
        // run and turns paging off.
        int aborted, nonStop, pagingOn;
        std::vector<int> prompts;
    } cases[] = {
        {"Enter alone", {}, 0, 0, 1, {196}},
        {"G", {'G'}, 0, 0, 1, {196}},
        {"S", {'s'}, 0, 0, 1, {196}},
        {"Y", {'y'}, 0, 0, 1, {196}},
        {"N", {'N'}, 1, 0, 1, {196}},
        {"n in lower case", {'n'}, 1, 0, 1, {196}},
        {"NS", {'n', 's'}, 0, 1, 0, {196}},
        {"NS;Y", {'N', 'S', ';'}, 0, 1, 0, {196}},
        {"Y;NS is cut at three characters, Y;N goes on", {'Y', ';', 'N', 'S'}, 0, 0, 1, {196}},
        {"N S is N", {'N', ' ', 'S'}, 1, 0, 1, {196}},
        {"a space first and other letters are refused", {' ', 'x', 'q', 'n'}, 1, 0, 1, {196}},
        {"H shows the help and asks again", {'h', '\r', 'n'}, 1, 0, 1, {196, 340, 341, 342, 343, 196}},
        {"? shows the help and asks again", {'?', '\r'}, 0, 0, 1, {196, 340, 341, 342, 343, 196}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearWholeScreen();
        SetCursor(0, 0);
        // An earlier N or NS case leaves OutputAborted or NonStop set, so output is resumed before
        // the next page is filled.
        ResumeOutput();
        shownPrompts.clear();
        platform::ClearScriptedKeys();
        Keys(c.keys);
        platform::ScriptKey('\r');
        FillPage();
        EXPECT_FALSE(platform::KeyWaiting());
        EXPECT_EQ(Console.OutputAborted, c.aborted);
        EXPECT_EQ(Console.NonStop, c.nonStop);
        EXPECT_EQ(Console.PagingOn, c.pagingOn);
        // An answered prompt starts a new page, so the line count begins again from zero whatever
        // the answer was.
        EXPECT_EQ(Console.PageLineCount, 0);
        EXPECT_EQ(shownPrompts, c.prompts);
        // The prompt erased itself.
        EXPECT_EQ(ScreenText().find("Prompt 196"), std::string::npos) << ScreenText();
    }
    // After N nothing more is printed until the next input.
    Console.OutputAborted = 0;
    platform::ClearScriptedKeys();
    platform::ScriptKey('n');
    platform::ScriptKey('\r');
    FillPage();
    PrintLine("after");
    EXPECT_EQ(ScreenText().find("after"), std::string::npos);
}

uint32_t keyAtTick = 0;
// Tests for the exact tick, so one Enter is queued and not one for every later tick. It relies on
// the hook being called with that very value.
void EnterAtTick(uint32_t now) {
    if (now == keyAtTick) platform::ScriptKey('\r');
}

TEST_F(LineInputTest, MorePromptWaitsForItsAnswer) {
    // With AutoMore off there is no time-out to fall back on. The wait is far longer than the 182
    // ticks after which an automatic prompt would go on.
    keyAtTick = platform::BiosTicks() + 5000;
    platform::SetFakeTickHook(&EnterAtTick);
    FillPage();
    EXPECT_GE(platform::BiosTicks(), keyAtTick);
    EXPECT_EQ(Console.OutputAborted, 0);
}

TEST_F(LineInputTest, AutoMoreContinuesAfterTenSeconds) {
    const uint32_t start = platform::BiosTicks();
    Console.AutoMore = 1;
    FillPage();
    // Ten seconds at 18.2 ticks a second are 182 ticks; the upper bound of 200 leaves less than
    // one second of slack.
    EXPECT_GE(platform::BiosTicks() - start, 182u);
    EXPECT_LT(platform::BiosTicks() - start, 200u) << "it went on by itself";
    EXPECT_EQ(Console.OutputAborted, 0);
    EXPECT_EQ(shownPrompts, std::vector<int>{196});
    // Once something is typed it waits for Enter.
    shownPrompts.clear();
    Console.AutoMore = 1;
    // The Enter comes long after the 182 ticks, so a wait of at least 1000 proves that the 'Y'
    // typed at the start stopped the automatic answer.
    keyAtTick = platform::BiosTicks() + 1000;
    platform::SetFakeTickHook(&EnterAtTick);
    platform::ScriptKey('Y');
    const uint32_t typed = platform::BiosTicks();
    FillPage();
    EXPECT_GE(platform::BiosTicks() - typed, 1000u);
}

TEST_F(LineInputTest, WithoutMoreQuestionsOnlyEnter) {
    // Without More questions prompt 418 takes the place of 196 and accepts nothing but Enter. The
    // 'n' is ignored, so the output is not stopped.
    Console.MorePromptAllowed = 0;
    Keys({'n', 's', ' '});
    platform::ScriptKey('\r');
    FillPage();
    EXPECT_EQ(Console.OutputAborted, 0);
    EXPECT_EQ(Console.PagingOn, 1);
    EXPECT_EQ(shownPrompts, std::vector<int>{418});
    EXPECT_EQ(ScreenText().find("Prompt 418"), std::string::npos) << "the Enter prompt erased itself";
}

TEST_F(LineInputTest, TextCodesThatAsk) {
    // With "a@MORE@b" the 'a' is printed and the prompt follows on the same row. Erasing that row
    // takes the 'a' away too, so Enter leaves just "b"; after 'n' the "b" is held back as well and
    // the screen stays empty.
    struct Case {
        const char* text;
        std::vector<int> keys;
        const char* shown;
        std::vector<int> prompts;
        // The least time the call must take: 182 ticks is the ten-second wait of @PAUSE@, and 0
        // sets no lower limit.
        uint32_t minTicks;
    } cases[] = {
        // The prompt stands on the line of the text before it and erases
        // the whole line when it is answered.
        {"a@MORE@b", {'n', '\r'}, "", {196}, 0},
        {"a@MORE@b", {'\r'}, "b", {196}, 0},
        {"a@PAUSE@b", {}, "b", {196}, 182},      // goes on by itself
        {"a@WAIT@b", {'n', '\r'}, "b", {418}, 0},  // only Enter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearWholeScreen();
        SetCursor(0, 0);
        ResumeOutput();
        shownPrompts.clear();
        platform::ClearScriptedKeys();
        Keys(c.keys);
        const uint32_t start = platform::BiosTicks();
        char text[20];
        std::strcpy(text, c.text);
        PrintWithCodes(text);
        EXPECT_FALSE(platform::KeyWaiting());
        EXPECT_GE(platform::BiosTicks() - start, c.minTicks);
        EXPECT_EQ(ScreenText(), c.shown);
        EXPECT_EQ(shownPrompts, c.prompts);
        // The automatic answer belongs to the one @PAUSE@; left on, it would make later More
        // prompts go on by themselves.
        EXPECT_EQ(Console.AutoMore, 0);
    }
}

TEST_F(LineInputTest, NsInTheDoorWordsTurnsPagingOff) {
    struct Case {
        const char* words;
        // Serves both as the number of prompts expected and as the value of OutputAborted, since
        // the one prompt that comes up is answered with 'n'.
        int paged;
    } cases[] = {{"3 7 /O NS", 0}, {"ns;3;7", 0}, {"3 7 /O", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        ResumeOutput();
        shownPrompts.clear();
        // A case with NS asks nothing and leaves its 'n' and Enter unread, so they are removed
        // before the next one.
        platform::ClearScriptedKeys();
        platform::ScriptKey('n');
        platform::ScriptKey('\r');
        SetPagingMode(kPagingNonStop);
        char words[20];
        std::strcpy(words, c.words);
        ParseWords(words);
        // Forty lines are more than the page length of 23 set in SetUp, so a prompt must come up
        // unless paging is off.
        for (int i = 0; i < 40; ++i) PrintLine("line");
        EXPECT_EQ(shownPrompts.size(), static_cast<std::size_t>(c.paged));
        EXPECT_EQ(Console.OutputAborted, c.paged) << "the N answer stops the output";
    }
}

TEST_F(LineInputTest, ShowHelpByFlag) {
    struct Case {
        int flag;
        // Tried with both values for flag 1, so that ShowHelp has to restore the earlier setting
        // and cannot pass by always leaving paging on or off.
        uint8_t pagingBefore;
        std::vector<int> prompts;
    } cases[] = {
        {0, 0, {}},
        {1, 0, {340, 341, 342, 343}},
        {1, 1, {340, 341, 342, 343}},
        {2, 0, {}},
    };
    for (const Case& c : cases) {
        shownPrompts.clear();
        Console.PagingOn = c.pagingBefore;
        ShowHelp(c.flag);
        EXPECT_EQ(shownPrompts, c.prompts);
        EXPECT_EQ(Console.PagingOn, c.pagingBefore) << "paging as it was";
    }
}

TEST_F(LineInputTest, EndOfTheCallDuringInputIsEnter) {
    // The keyboard time-out runs out with "ab" typed: the key reader ends the
    // call and gives -1, which the editor takes as Enter.
    Console.InactivityTicks = 1092;
    Keys({'a', 'b'});
    char buffer[8] = {};
    EXPECT_EQ(LineEdit(buffer, 5, 0, 0, kAnyText), kEditDone);
    // What was typed before the time-out is kept as the answer.
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(endCalls, std::vector<int>{2});
    EXPECT_EQ(shownPrompts, std::vector<int>{55});
}

// --- a remote caller on the scripted line ----------------------------------

bool RemoteCaller() { return Call.SessionKind == kSessionRemote; }
// Reads back the flag that CarrierGone sets, so once the port code reports the loss it also sees
// the carrier as lost from then on.
bool CarrierKnownLost() { return Console.CarrierLost != 0; }
// The call itself is ended through the session's hook, which records it.
void CarrierGone() { Console.CarrierLost = 1; }

// Adds an open port on a scripted serial line to the local setup, so that keys can come from the
// caller and from the local keyboard, and the bytes sent to the caller can be checked.
class RemoteLineInputTest : public LineInputTest {
protected:
    void SetUp() override {
        LineInputTest::SetUp();
        // The scripted line and the hooks are in place before OpenPort, so the port is opened on
        // them.
        platform::UseScriptedLine(true);
        PortHooks h;
        h.remoteCaller = &RemoteCaller;
        h.carrierLost = &CarrierKnownLost;
        h.carrierGone = &CarrierGone;
        h.startTimer = &StartTimer;
        h.timeLeft = &TimeLeft;
        h.waitTicks = &WaitTicks;
        h.idle = &Idle;
        SetPortHooks(h);
        SetRemoteCallOnCom1(19200);
        ASSERT_EQ(OpenPort(), 0);
        ASSERT_EQ(Port.Opened, 1);
        // Drops whatever was sent while the port was opened, so a test finds only its own output.
        platform::ScriptTakeSent();
    }
    void TearDown() override {
        // Undoes the dropped carrier of the test that loses it, before the port is closed.
        platform::ScriptSetDcd(true);
        ClosePort(0);
        Port.Number = 0;
        Console.CarrierLost = 0;
        InstallPortHooks();
        platform::UseScriptedLine(false);
        // Comes last, in reverse of SetUp: the port is closed and its hooks are replaced while the
        // fake clock is still running.
        LineInputTest::TearDown();
    }
};

TEST_F(RemoteLineInputTest, KeysFromBothEndsAndTheSameEchoAtBoth) {
    // The caller types n, the sysop presses Enter.
    platform::ScriptFeed("n");
    platform::ScriptKey('\r');
    FillPage();
    EXPECT_EQ(Console.OutputAborted, 1);
    EXPECT_EQ(shownPrompts, std::vector<int>{196});
    // The caller saw the prompt, the echo and the erase of the line; the
    // local screen took the same text (and erased it the same way).
    const std::string sent = platform::ScriptTakeSent();
    // "Prompt 196? n" is 13 characters, so ESC[13D goes back to the start of the prompt and ESC[K
    // clears from there to the end of the row.
    EXPECT_NE(sent.find("Prompt 196? n\x1b[13D\x1b[K"), std::string::npos) << sent;
    EXPECT_EQ(ScreenText().find("Prompt 196"), std::string::npos);
}

TEST_F(RemoteLineInputTest, CarrierLostAtTheMorePromptIsEnter) {
    platform::ScriptFeed("n");
    // The 'n' has already been fed when the carrier drops. It must not count as an answer, or
    // OutputAborted would end up as 1.
    platform::ScriptSetDcd(false);
    FillPage();
    EXPECT_EQ(endCalls, std::vector<int>{2});
    EXPECT_EQ(Console.OutputAborted, 0) << "left as if Enter had been pressed";
}

TEST_F(RemoteLineInputTest, CtrlKWhileOutputIsQueuedAsksAgain) {
    // The caller's line takes nothing: the text stays queued, and the
    // caller's Ctrl-K cancels it before the input starts.
    platform::ScriptSetRoom(0);
    const std::string queued(40, 'x');
    SerialSend(queued.data(), static_cast<uint16_t>(queued.size()));
    // Checks the precondition: with an empty transmit queue the Ctrl-K would have no output to
    // cancel.
    ASSERT_NE(TransmitCount(), 0);
    platform::ScriptFeed("\x0b");
    platform::ScriptKey('\r');  // would end the input were the Ctrl-K missed
    char buffer[8] = {};
    EXPECT_EQ(LineEdit(buffer, 3, 0, 0, kDigits), kEditAgain);
    EXPECT_EQ(GetLocalKey(), '\r') << "the Enter is kept for the next input";
    EXPECT_EQ(Console.OutputAborted, 0) << "the cancel is over once the input asks again";
    // Lifts the block on the line before TearDown closes the port.
    platform::ScriptSetRoom(-1);
}

}  // namespace
