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
#include "host/door.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/unit/test_support.h"

namespace {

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

std::vector<int> shownPrompts;

// The prompt file of these tests: prompt n reads "Prompt n", the time
// warning has its "( )".
void FakeReadPrompt(int number, char* buffer81) {
    buffer81[0] = 0;
    if (number == 76) std::strcpy(buffer81 + 1, "( ) minutes left");
    else std::snprintf(buffer81 + 1, 80, "Prompt %d", number);
}

void FakeShowPrompt(int number, int options) {
    shownPrompts.push_back(number);
    char text[81];
    FakeReadPrompt(number, text);
    if (options & 0x40) NewLine();
    PrintText(text + 1);
    if (options & 0x20) NewLine();
}

class LineInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseFakeClock(true);
        platform::ResetScreen();
        ResetLocalScreen();
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        SessionHooks hooks = {};
        hooks.readPrompt = &FakeReadPrompt;
        hooks.showPrompt = &FakeShowPrompt;
        SetSessionHooks(hooks);
        shownPrompts.clear();
        ConsoleActive = 1;
        SessionKind = kSessionLocal;
        AnsiMode = 1;
        GraphicsMode = 0;
        OutputAborted = 0;
        NonStop = 0;
        AutoMore = 0;
        MorePromptAllowed = 1;
        PagingOn = 0;
        PageLineCount = 0;
        PageLength = 23;
        InactivityTicks = 0;
        InactivityCheckOn = 0;
        TimeLimitCheckOn = 0;
        MinutesWarning = 0;
        WrapCarry[0] = '\0';
        SystemConfig.AllowHighAscii = 0;
    }
    void TearDown() override {
        InstallSessionHooks();
        platform::UseScriptedKeyboard(false);
        platform::SetFakeTickHook(nullptr);
        platform::UseFakeClock(false);
        ConsoleActive = 0;
        SessionKind = 0;
        AnsiMode = 0;
        OutputAborted = 0;
        NonStop = 0;
        AutoMore = 0;
        PagingOn = 0;
        MinutesWarning = 0;
        WrapCarry[0] = '\0';
        SystemConfig.AllowHighAscii = 0;
        ResetLocalScreen();
        platform::ResetScreen();
    }
    static void Keys(const std::vector<int>& keys) {
        for (int k : keys) platform::ScriptKey(k);
    }
};

const uint8_t kDigits[] = {3, 0, '0', '9'};
const uint8_t kLetters[] = {3, 0, 'A', 'Z'};
const uint8_t kAnyText[] = {6, 0, ' ', '~', 0, 'a', 'z'};

struct EditCase {
    const char* what;
    uint16_t options;
    int maxlen;
    const uint8_t* spec;
    const char* preset;   // the default text
    std::vector<int> keys;  // Enter is added
    const char* answer;
    const char* row;      // screen row 0 afterwards
    int column;           // cursor column when Enter came
    bool ansi = true;
};

TEST_F(LineInputTest, KeysAgainstAnswerAndEcho) {
    const uint16_t F = kEditField | kEditDefaultEdited;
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
        ClearWholeScreen();
        SetCursor(0, 0);
        AnsiMode = c.ansi ? 1 : 0;
        platform::ClearScriptedKeys();
        Keys(c.keys);
        platform::ScriptKey('\r');
        char buffer[40] = {};
        std::strcpy(buffer, c.preset);
        ASSERT_EQ(LineEdit(buffer, c.maxlen, c.options, 0, c.spec), kEditDone);
        EXPECT_FALSE(platform::KeyWaiting()) << "Enter ends the input";
        EXPECT_STREQ(buffer, c.answer);
        EXPECT_EQ(ScreenText(0, 0), c.row);
        EXPECT_EQ(GetCursorColumn(), c.column);
    }
}

}  // namespace
