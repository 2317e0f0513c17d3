// Text codes, colour codes and the small text helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/keyboard.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "console/text_codes.h"
#include "host/config.h"
#include "host/door_user.h"
#include "host/node.h"
#include "host/prompts.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "serial/port.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/host_files_support.h"
#include "tests/unit/test_support.h"

namespace {

// Holds the bytes handed to the serial send hook. Print empties it before printing and returns a
// copy, so an expectation sees the output of one call only, not of the calls before it.
std::string Sent;
void CaptureSend(const char* text, uint16_t length) { Sent.append(text, length); }

// Runs the text code functions against the global Call, Console and SystemConfig records, with
// serial output captured in Sent. A test that sets a field which TearDown leaves alone, such as
// OpText or PageLineCount, puts it back itself at its end.
class TextCodesTest : public ::testing::Test {
protected:
    // The send hook goes in before SetAttribute, so whatever the colour change sends lands in
    // Sent. Attribute 0x07 is the starting colour that the colour tests count on.
    void SetUp() override {
        Sent.clear();
        SetSerialSendHook(&CaptureSend);
        Call.SessionKind = 2;
        Console.ConsoleActive = 1;
        BoundedCopyName(Call.CallerName, "JOHN SMITH");
        BoundedCopyName(Call.CallerFirstName, "John");
        SetAttribute(0x07);
    }
    void TearDown() override {
        SetSerialSendHook(nullptr);
        Call.SessionKind = 0;
        Console.ConsoleActive = 0;
        Call.GraphicsMode = 0;
        Call.CallerName[0] = 0;
        Call.CallerFirstName[0] = 0;
        SystemConfig = {};
        Call.DoorUserRecord = {};
        Console.DateSeparator = '-';
        platform::UseFakeClock(false);
    }
    // The field must hold at least 26 bytes: up to 25 characters and the zero at index 25. strncpy
    // writes no terminator when the text has 25 characters or more, hence the explicit one.
    static void BoundedCopyName(char* field, const char* text) {
        strncpy(field, text, 25);
        field[25] = 0;
    }
    // PrintWithCodes gets a writable copy, because FindCode cuts a text in place by writing a zero
    // over the opening at sign. The comparison afterwards checks that each cut was undone. Texts
    // are limited to 255 characters; a longer one would be shortened in the copy and fail that
    // comparison.
    static std::string Print(const char* text) {
        char buffer[256];
        strncpy(buffer, text, sizeof buffer - 1);
        buffer[sizeof buffer - 1] = 0;
        Sent.clear();
        PrintWithCodes(buffer);
        EXPECT_STREQ(buffer, text) << "the text is restored after printing";
        return Sent;
    }
};

// The at sign is at index 6, after "Hello ". It becomes the terminator, so the buffer then reads
// as the text before the code, while `after` points past the closing at sign to the rest.
TEST_F(TextCodesTest, FindCodeCutsTheTextAtTheCode) {
    char text[] = "Hello @USER@, bye";
    FoundCode code = FindCode(text);
    EXPECT_EQ(code.code, TextCode::USER);
    EXPECT_EQ(static_cast<int>(code.code), 65);
    EXPECT_EQ(code.at, text + 6);
    EXPECT_STREQ(text, "Hello ");
    EXPECT_STREQ(code.after, ", bye");
}

// The names stand in the order of their code numbers, which start at 1: BPS at index 3 is code 4,
// USER at index 64 is code 65. A name moved in this list fails its number check.
TEST_F(TextCodesTest, EveryCodeNameIsFoundWithItsNumber) {
    const char* names[] = {
        "AUTOMORE", "BEEP", "BOARDNAME", "BPS", "BYTELIMIT", "BYTERATIO", "BYTESLEFT", "CITY",
        "CLREOL", "CLS", "CONFNAME", "CONFNUM", "CURMSGNUM", "DATAPHONE", "DAYBYTES", "DLBYTES",
        "DLFILES", "EVENT", "EXPDATE", "EXPDAYS", "FILERATIO", "FIRSTU", "FIRST", "FREESPACE",
        "HOMEPHONE", "HIGHMSGNUM", "INCONF", "KBLEFT", "KBLIMIT", "LASTCALLERNODE",
        "LASTCALLERSYSTEM", "LASTDATEON", "LASTTIMEON", "LMR", "LOWMSGNUM", "MINLEFT", "MORE",
        "MSGLEFT", "MSGREAD", "NODE", "NUMBLT", "NUMCALLS", "NUMDIR", "NUMTIMESON", "OFFHOURS",
        "OPTEXT", "PAUSE", "POFF", "PON", "PROLTR", "PRODESC", "QOFF", "QON", "SECURITY",
        "SYSDATE", "SYSOPIN", "SYSOPOUT", "SYSTIME", "TIMELIMIT", "TIMELEFT", "TIMEUSED",
        "TOTALTIME", "UPBYTES", "UPFILES", "USER", "WAIT", "WHO"};
    ASSERT_EQ(sizeof names / sizeof names[0], 67u);
    for (int i = 0; i < 67; i++) {
        std::string text = std::string("x@") + names[i] + "@y";
        char buffer[40];
        strcpy(buffer, text.c_str());
        FoundCode code = FindCode(buffer);
        EXPECT_EQ(static_cast<int>(code.code), i + 1) << names[i];
        EXPECT_STREQ(code.after, "y") << names[i];
    }
}

// The list that the enum and the search table are built from holds the
// names above in the order of their numbers, and each of them is found as
// the code of its own enum value.
TEST_F(TextCodesTest, TheCodeListMatchesTheNumbersAndTheSearch) {
// This macro turns each list entry into its name as a string, and VALUE_OF below turns the same
// entry into its enum value. Both arrays come from one list, so equal indexes belong to the same
// code.
#define NAME_OF(name) #name,
    const char* listed[] = {TRANSFIX_TEXT_CODES(NAME_OF)};
#undef NAME_OF
#define VALUE_OF(name) TextCode::name,
    const TextCode values[] = {TRANSFIX_TEXT_CODES(VALUE_OF)};
#undef VALUE_OF
    ASSERT_EQ(sizeof listed / sizeof listed[0], 67u);
    // Colour codes carry digits instead of a name, so Colour is outside the list and takes the
    // number after the 67 names.
    EXPECT_EQ(static_cast<int>(TextCode::Colour), 68);
    for (int i = 0; i < 67; i++) {
        EXPECT_EQ(static_cast<int>(values[i]), i + 1) << listed[i];
        std::string text = std::string("@") + listed[i] + "@";
        char buffer[40];
        strcpy(buffer, text.c_str());
        FoundCode code = FindCode(buffer);
        EXPECT_EQ(code.code, values[i]) << listed[i];
        EXPECT_EQ(code.after, buffer + text.size()) << listed[i];
        // One letter short or one letter more is no code.
        std::string shorter = std::string("@") + std::string(listed[i]).substr(0, strlen(listed[i]) - 1) + "@";
        std::string longer = std::string("@") + listed[i] + "S@";
        for (const std::string& other : {shorter, longer}) {
            strcpy(buffer, other.c_str());
            // The check is against this code's own value and not against None, because a shortened
            // name can be another code: FIRSTU without its last letter is FIRST.
            EXPECT_NE(FindCode(buffer).code, values[i]) << other;
        }
    }
}

// Each text must pass both ways: FindCode reports None and leaves the buffer uncut, and printing
// sends every character, at signs included.
TEST_F(TextCodesTest, TextsThatAreNoCodesStayAsTheyAre) {
    const char* texts[] = {
        "@user@",            // lower case
        "@USERS@",           // other letters before the closing at sign
        "mail john@BBS.COM", // e-mail-like
        "@USER",             // no closing at sign
        "@GOLD@ @JUMP@ @RUN@ @VIEW@",  // letters without codes
        "@Y@ @Z@ @@",
        "@X1f text",         // lower-case hex digit
        "@X1",               // one digit only
        "@",
    };
    for (const char* text : texts) {
        char buffer[64];
        strcpy(buffer, text);
        EXPECT_EQ(FindCode(buffer).code, TextCode::None) << text;
        EXPECT_STREQ(buffer, text);
        EXPECT_EQ(Print(text), text);
    }
}

// After an at sign that opens no code, the search goes on at the next one. In "@@USER@@" the first
// sign is plain text, the second opens the code, the third closes it, and the last is text again.
TEST_F(TextCodesTest, AFailedAtSignDoesNotHideALaterCode) {
    EXPECT_EQ(Print("a@b @USER@!"), "a@b JOHN SMITH!");
    EXPECT_EQ(Print("@@USER@@"), "@JOHN SMITH@");
}

// The expected values fit one rule for characters above '9', their character code minus 55, as for
// A to F. So ':' is 58 - 55 = 3 and '@' is 64 - 55 = 9, which makes "@X:@" 0x39. A colour code is
// four characters long and has no closing at sign, so the '@' here is a digit.
TEST_F(TextCodesTest, ColourDigitsIncludeColonToAt) {
    struct Case {
        const char* text;
        int attribute;
    } cases[] = {{"@X1F", 0x1F}, {"@X00", 0x00}, {"@XFF", 0xFF}, {"@X0A", 0x0A},
                 {"@X:@", 0x39}, {"@X9;", 0x94}};
    for (const Case& c : cases) {
        char buffer[16];
        strcpy(buffer, c.text);
        FoundCode code = FindCode(buffer);
        EXPECT_EQ(code.code, TextCode::Colour) << c.text;
        EXPECT_EQ(code.attribute, c.attribute) << c.text;
        EXPECT_EQ(code.after, buffer + 4);
    }
}

TEST_F(TextCodesTest, HelloUserPrintsTheCallerName) {
    EXPECT_EQ(Print("Hello @USER@"), "Hello JOHN SMITH");
}

// Byte and call counts are printed with thousands separators, the speed without. NODE depends on
// MultiNode: with it at 0 the code prints nothing, although NodeNumber is still 3.
TEST_F(TextCodesTest, ValueCodes) {
    Call.EffectiveSpeed = 14400;
    Call.CurrentSecurityLevel = 20;
    Call.DoorUserRecord.BytesDownloaded = 1234567;
    Call.DoorUserRecord.TimesOn = 1000;
    strcpy(Call.DoorUserRecord.City, "Springfield");
    strcpy(SystemConfig.BoardName, "The Board");
    strcpy(SystemConfig.SysopStart, "08:00");
    SystemConfig.MultiNode = 1;
    SystemConfig.NodeNumber = 3;
    strcpy(Call.OpText, "C:\\X");
    EXPECT_EQ(Print("@BPS@/@SECURITY@/@DLBYTES@/@NUMTIMESON@"), "14400/20/1,234,567/1,000");
    EXPECT_EQ(Print("@CITY@ @BOARDNAME@ @SYSOPIN@ @NODE@ @OPTEXT@"),
              "Springfield The Board 08:00 3 C:\\X");
    EXPECT_EQ(Print("@FIRST@ @FIRSTU@"), "John JOHN");
    SystemConfig.MultiNode = 0;
    EXPECT_EQ(Print("[@NODE@]"), "[]");
    Call.OpText[0] = 0;
}

// The codes that change the output's state or send control characters.
TEST_F(TextCodesTest, StateAndControlCodes) {
    // After the text and what it sends come the four Console fields expected afterwards, from a
    // start of 0, 0, 1 and 5. PON also zeroes the line count, and POFF does not bring it back, so
    // "@PON@@POFF@" ends with 0. CLREOL after "a" starts in column 1 and sends 78 blanks and 78
    // backspaces: it stops short of the last of the 80 columns and returns to where it began.
    struct Case {
        const char* text;
        std::string sent;
        int autoMore, pagingOn, moreAllowed, lineCount;
    } cases[] = {
        {"a@AUTOMORE@b", "ab", 1, 0, 1, 5},
        {"a@QOFF@b", "ab", 0, 0, 0, 5},
        {"@QOFF@@QON@", "", 0, 0, 1, 5},
        {"a@PON@b", "ab", 0, 1, 1, 0},
        {"@PON@@POFF@", "", 0, 0, 1, 0},
        {"a@BEEP@b", "a\ab", 0, 0, 1, 5},
        {"a@CLS@b", "a\x0c" "b", 0, 0, 1, 0},
        {"a@CLREOL@", "a" + std::string(78, ' ') + std::string(78, '\b'), 0, 0, 1, 5},
    };
    Console.InactivityTicks = 0;
    Call.AnsiMode = 0;  // the plain forms of CLS and CLREOL
    Call.PageBell = 0;
    for (const Case& c : cases) {
        // The codes leave these fields changed, so each case sets them again. The cursor goes home
        // too, because the number of blanks CLREOL sends depends on the column.
        Console.AutoMore = 0;
        Console.PagingOn = 0;
        Console.MorePromptAllowed = 1;
        Console.PageLineCount = 5;
        ClearWholeScreen();
        SetCursor(0, 0);
        EXPECT_EQ(Print(c.text), c.sent) << c.text;
        EXPECT_EQ(Console.AutoMore, c.autoMore) << c.text;
        EXPECT_EQ(Console.PagingOn, c.pagingOn) << c.text;
        EXPECT_EQ(Console.MorePromptAllowed, c.moreAllowed) << c.text;
        EXPECT_EQ(Console.PageLineCount, c.lineCount) << c.text;
    }
    Console.AutoMore = 0;
    Console.PagingOn = 0;
    Console.MorePromptAllowed = 0;
    Console.PageLineCount = 0;
}

// These codes are recognised, so their names and at signs are removed, but here they have nothing
// to print. An unknown name would stay in the text.
TEST_F(TextCodesTest, SilentCodesVanish) {
    EXPECT_EQ(Print("a@CONFNAME@b@WHO@c@LMR@d"), "abcd");
}

// The value is the expiry date minus the logon day: 34500 - 33000 = 1500. A date already past, or
// 0, prints nothing rather than a negative number.
TEST_F(TextCodesTest, ExpiryDays) {
    Call.LogonDay = 33000;
    Call.DoorUserRecord.ExpiryDate = 34500;
    EXPECT_EQ(Print("@EXPDAYS@"), "1,500");
    Call.DoorUserRecord.ExpiryDate = 32999;
    EXPECT_EQ(Print("[@EXPDAYS@]"), "[]");
    Call.DoorUserRecord.ExpiryDate = 0;
    EXPECT_EQ(Print("[@EXPDAYS@]"), "[]");
    Call.LogonDay = 0;
}

// Logon at 23:50 is minute 1430 and the clock shows minute 10. The difference, -1420, gains a day
// of 1440 minutes and gives 20, which is added to the stored 100 for TOTALTIME. The second case
// stays within one day: 60 - 30 = 30.
TEST_F(TextCodesTest, TimeUsedCountsOverMidnight) {
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({1992, 6, 15, 0, 10, 0, 0});
    Call.LogonMinutes = 23 * 60 + 50;
    Call.DoorUserRecord.TotalMinutes = 100;
    EXPECT_EQ(Print("@TIMEUSED@ @TOTALTIME@"), "20 120");
    platform::FakeSetDateTime({1992, 6, 15, 1, 0, 0, 0});
    Call.LogonMinutes = 30;
    EXPECT_EQ(Print("@TIMEUSED@"), "30");
    Call.LogonMinutes = 0;
}

// The expected bytes are built for a change from 0x07, the attribute set in SetUp, to 0x1F. With
// another starting colour the two strings could differ.
TEST_F(TextCodesTest, ColourCodeSetsTheColourWithGraphics) {
    Call.GraphicsMode = 1;
    std::string out = Print("@X1Fword");
    char expected[20];
    ASSERT_EQ(BuildColourChange(expected, 0x07, 0x1F), 1);
    EXPECT_EQ(out, std::string(expected) + "word");
    EXPECT_EQ(GetAttribute(), 0x1F);
}

TEST_F(TextCodesTest, ColourCodeWithoutGraphicsPrintsOnlyTheText) {
    EXPECT_EQ(Print("@X1Fword"), "word");
    EXPECT_EQ(GetAttribute(), 0x07);
}

// X00 puts the current colour, 0x0E, into CodeColourMemory. XFF takes it from there, so the 0x1F
// set in between does not last.
TEST_F(TextCodesTest, X00RemembersAndXffRestores) {
    Call.GraphicsMode = 1;
    SetAttribute(0x0E);
    Print("@X00a@X1Fb@XFFc");
    EXPECT_EQ(Console.CodeColourMemory, 0x0E);
    EXPECT_EQ(GetAttribute(), 0x0E);
}

// Only the first match is replaced in a call. When the result would not fit, as with 5 - 3 + 20 =
// 22 characters in a buffer of 20, the function returns 0 and leaves the text as it was.
TEST_F(TextCodesTest, ReplaceInText) {
    char buffer[20] = "one @X@ two @X@";
    EXPECT_EQ(ReplaceInText(buffer, "@X@", "3", 20), 1);
    EXPECT_STREQ(buffer, "one 3 two @X@");
    EXPECT_EQ(ReplaceInText(buffer, "@Q@", "3", 20), 0);
    // 13 - 3 + 9 = 19 characters fit a buffer of 20; 20 do not.
    EXPECT_EQ(ReplaceInText(buffer, "@X@", "123456789", 20), 1);
    EXPECT_STREQ(buffer, "one 3 two 123456789");
    char tight[20] = "ab@X@";
    EXPECT_EQ(ReplaceInText(tight, "@X@", "12345678901234567890", 20), 0);
    EXPECT_STREQ(tight, "ab@X@");
}

// The nullptr ends the argument list, so a list with nothing before it gives an empty string. The
// numbers are the lowest 16-bit and 32-bit values, whose positive counterparts do not fit the same
// type.
TEST_F(TextCodesTest, ConcatStringsAndNumbers) {
    char buffer[40];
    EXPECT_STREQ(ConcatStrings(buffer, "C:\\BBS\\", "VLDTEXT", ".FRE", nullptr), "C:\\BBS\\VLDTEXT.FRE");
    EXPECT_STREQ(ConcatStrings(buffer, nullptr), "");
    EXPECT_STREQ(IntToText(-32768, buffer), "-32768");
    EXPECT_STREQ(LongToText(-2147483647 - 1, buffer), "-2147483648");
}

// A name may have up to eight characters and an extension up to three. Only the part after the
// last backslash or colon is judged: an overlong directory passes, while a path ending in either
// character has no name and fails.
TEST_F(TextCodesTest, IsValidDosName) {
    struct Case {
        const char* path;
        int valid;
    } cases[] = {
        {"NEWS", 1},          {"NEWS20G", 1},         {"NEWS20GX", 1},  {"NEWS20GXY", 0},
        {"NEWS.FRE", 1},      {"NEWS20G.FRE", 1},     {"NEWSLETTE.TXT", 0}, {"NEWS.FREN", 0},
        {"C:\\BBS\\NEWS", 1}, {"C:\\BBS\\", 0},       {"C:NEWS", 1},    {"C:", 0},
        {"", 0},              {"\\LONG.DIRECTORY\\A", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidDosName(c.path), c.valid) << c.path;
}

TEST_F(TextCodesTest, TodayAndNowText) {
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({1992, 6, 5, 9, 7, 0, 0});
    char buffer[10];
    EXPECT_STREQ(TodayText(buffer), "06-05-92");
    Console.DateSeparator = '/';
    EXPECT_STREQ(TodayText(buffer), "06/05/92");
    EXPECT_STREQ(NowText(buffer), "09:07");
}

// Shows files on the local screen, where ScreenText can read the result from video memory. The
// scripted keyboard answers at once when it has no keys, so a prompt cannot wait for a real one.
// Each test gets its own fixture object and with it a new folder_, so files made by one test do
// not affect the choice in another.
class DisplayFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        Console.ConsoleActive = 1;
        Call.SessionKind = 0;
        ClearWholeScreen();
        SetCursor(0, 0);
    }
    void TearDown() override {
        platform::UseScriptedKeyboard(false);
        Console.ConsoleActive = 0;
        Call.GraphicsMode = 0;
        Call.CurrentSecurityLevel = 0;
        Call.Language[0] = 0;
        Call.UserRecordNumber = 0;
    }
    void Make(const char* name, const std::string& text = "x\r\n") { WriteFileBytes(folder_.File(name), text); }
    // FindDisplayFile writes the chosen name over the one passed in, so it works on a copy. An
    // empty result means that no file was found. The default flags, 7, allow all three kinds of
    // variant.
    std::string Find(const char* name, int flags = 7) {
        char buffer[66];
        strcpy(buffer, name);
        FindDisplayFile(buffer, flags);
        return buffer;
    }
    TempFolder folder_;
};

// Security level outweighs language, and language outweighs graphics: NEWS20 is preferred even to
// NEWSG.FRE, which matches on two counts.
TEST_F(DisplayFileTest, VariantsInOrderOfPreference) {
    Call.CurrentSecurityLevel = 20;
    Call.GraphicsMode = 1;
    strcpy(Call.Language, ".FRE");
    EXPECT_EQ(Find("NEWS"), "");
    // Each file made is preferred to all made before it.
    const char* order[] = {"NEWS", "NEWSG", "NEWS.FRE", "NEWSG.FRE", "NEWS20",
                           "NEWS20G", "NEWS20.FRE", "NEWS20G.FRE"};
    for (const char* name : order) {
        Make(name);
        EXPECT_EQ(Find("NEWS"), name);
    }
}

// The flags are bits: 1 allows the graphics variant, 2 the security level and 4 the language. So 5
// leaves out NEWS20, and 4 skips NEWSG even with graphics on. Flags of 0 leave the plain name,
// with trailing blanks removed.
TEST_F(DisplayFileTest, VariantsNeedTheirFlagsAndValues) {
    Call.CurrentSecurityLevel = 20;
    Call.GraphicsMode = 0;
    strcpy(Call.Language, "FRE");  // not an extension: no language variant
    for (const char* name : {"NEWS", "NEWSG", "NEWS.FRE", "NEWS20"}) Make(name);
    EXPECT_EQ(Find("NEWS"), "NEWS20");
    EXPECT_EQ(Find("NEWS", 5), "NEWS");
    Call.GraphicsMode = 1;
    EXPECT_EQ(Find("NEWS", 5), "NEWSG");
    strcpy(Call.Language, ".FRE");
    EXPECT_EQ(Find("NEWS", 4), "NEWS.FRE");
    EXPECT_EQ(Find("NEWS   ", 0), "NEWS");
    EXPECT_EQ(Find("   ", 7), "");
}

// A name that already has an extension gets no variants, so NEWS20.TXT is passed over although the
// level is 20.
TEST_F(DisplayFileTest, NameWithADotIsUsedAsItIs) {
    Make("NEWS.TXT");
    Make("NEWS20.TXT");
    Call.CurrentSecurityLevel = 20;
    EXPECT_EQ(Find("NEWS.TXT"), "NEWS.TXT");
    EXPECT_EQ(Find("OTHER.TXT"), "");
}

// BULLETIN already fills the eight characters of a DOS name. Adding 20 makes ten, so the search
// falls back to the plain name even though the longer file exists.
TEST_F(DisplayFileTest, VariantsThatAreNoDosNamesAreSkipped) {
    Call.CurrentSecurityLevel = 20;
    Make("BULLETIN");
    Make("BULLETIN20");  // ten characters
    EXPECT_EQ(Find("BULLETIN", 2), "BULLETIN");
}

// A line of '%' and a file name is replaced by that file's text. If there is no such file, as with
// %NOSUCH, the line is shown as written. CallerName is cleared here because this fixture's
// TearDown does not do it.
TEST_F(DisplayFileTest, ShowsTheFileWithCodesAndNestedFiles) {
    strcpy(Call.CallerName, "MARY");
    Make("MAIN", "Hello @USER@\r\n%MENU\r\n%NOSUCH\r\nEnd");
    Make("MENU", "Menu line\r\n");
    EXPECT_EQ(DisplayFile("MAIN", 7), 0);
    EXPECT_EQ(ScreenText(0, 4), "Hello MARY\nMenu line\n%NOSUCH\nEnd");
    Call.CallerName[0] = 0;
}

// Returning at all is the main point here: nesting without a limit would never reach the result
// check.
TEST_F(DisplayFileTest, FileNamingItselfDoesNotRecurseWithoutEnd) {
    Make("LOOP", "%LOOP\r\n");
    EXPECT_EQ(DisplayFile("LOOP", 7), 0);
}

TEST_F(DisplayFileTest, MissingFile) {
    EXPECT_EQ(DisplayFile("NOSUCH", 7), -2);
    EXPECT_EQ(DisplayFile("", 7), -2);
}

}  // namespace
