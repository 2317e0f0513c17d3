// The prompt text file: record tidying, the version and length checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/config.h"
#include "console/local_screen.h"
#include "console/output.h"
#include "host/caller_log.h"
#include "host/door.h"
#include "host/door_user.h"
#include "host/prompts.h"
#include "system/files.h"
#include "host/node.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "platform/clock.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/host_files_support.h"
#include "tests/unit/test_support.h"

namespace {

// A raw 80-byte record: colour code, then the text padded with blanks.
void RawRecord(char* buffer81, char colour, const char* text) {
    // The buffer needs 81 bytes: 80 for the record as it lies in the file, and one more that the
    // file does not supply.
    memset(buffer81, ' ', 80);
    buffer81[80] = 'Z';  // tidying must terminate at 80
    buffer81[0] = colour;
    // The cap of 79 keeps the text inside the record behind the colour byte. The text's own NUL is
    // not copied, so the blanks from the memset remain as padding.
    memcpy(buffer81 + 1, text, strnlen(text, 79));
}

class PromptsTest : public ::testing::Test {
protected:
    // The tests write straight into these globals. A PromptTextDir or OpText left behind would
    // change the paths and prompt texts of the tests that follow.
    void TearDown() override {
        SystemConfig = {};
        Call.OpText[0] = 0;
    }
};

TEST_F(PromptsTest, ColourCodesBecomeAttributes) {
    // The index is the digit in the record: '3' gives 0x0E, for example. '0' and '9' lie outside
    // the range that has an attribute, and both give 0.
    const uint8_t expected[10] = {0, 0x0C, 0x0A, 0x0E, 0x09, 0x0D, 0x0B, 0x0F, 0x03, 0};
    for (int code = 0; code < 10; code++) {
        char buffer[81];
        RawRecord(buffer, static_cast<char>('0' + code), "x");
        // 100 stands for an ordinary prompt number. 17 and 19 would not do here, since their
        // colour does not come from the record.
        TidyPromptRecord(100, buffer);
        EXPECT_EQ(static_cast<uint8_t>(buffer[0]), expected[code]) << code;
    }
}

// Records tidied as prompt `number`: the colour code byte and the text.
struct TidyCase {
    int number;
    char colour;
    const char* raw;
    uint8_t lead;   // 0: the colour byte is not checked
    const char* text;
};

void ExpectTidied(const TidyCase& c) {
    char buffer[81];
    RawRecord(buffer, c.colour, c.raw);
    TidyPromptRecord(c.number, buffer);
    if (c.lead != 0) {
        EXPECT_EQ(static_cast<uint8_t>(buffer[0]), c.lead) << c.number << " " << c.raw;
    }
    // The comparison runs to the terminator that tidying wrote, so it checks the trimmed length as
    // well as the characters.
    EXPECT_STREQ(buffer + 1, c.text) << c.number << " " << c.raw;
}

TEST_F(PromptsTest, TildesBecomeBlanksAndTrailingBlanksGo) {
    // The second case fixes the order of the steps. Padding blanks must be trimmed while the
    // tildes are still tildes; done the other way round, "End~~" would become "End" and lose the
    // two blanks it asked for.
    const TidyCase cases[] = {{100, '3', "Hello~there", 0x0E, "Hello there"}, {100, '1', "End~~", 0, "End  "}};
    for (const TidyCase& c : cases) ExpectTidied(c);
}

TEST_F(PromptsTest, FullRecordIsCutAt79Characters) {
    char buffer[81];
    // With 79 letters no blank is left to trim, so the terminator has to land on index 80, over
    // the 'Z'. Otherwise strlen would count past the record.
    RawRecord(buffer, '1', std::string(79, 'A').c_str());
    TidyPromptRecord(100, buffer);
    EXPECT_EQ(strlen(buffer + 1), 79u);
}

TEST_F(PromptsTest, Prompts17And19AreFixed) {
    // Colour is fixed along with the text: code '1' would normally give 0x0C and '0' would give 0,
    // yet both prompts come out as 0x0E.
    const TidyCase cases[] = {{17, '1', "whatever the file holds", 0x0E, "Local Download Path"},
                              {19, '0', "", 0x0E, "Local Upload Path or Filename"}};
    for (const TidyCase& c : cases) ExpectTidied(c);
}

TEST_F(PromptsTest, VersionAndLengthChecks) {
    uint8_t record[80];
    memset(record, ' ', sizeof record);
    memcpy(record + 1, "VELDARA 14.5 TEXT", 17);
    // 49280 is 616 records of 80 bytes, the least length accepted. The result is 0 for a usable
    // file, 1 for the wrong version and 2 for a file that is too short; a longer file, as with
    // 60000 below, is fine.
    EXPECT_EQ(CheckPromptFile(record, 49280), 0);
    EXPECT_EQ(CheckPromptFile(record, 49279), 2);
    memcpy(record + 1, "VELDARA 14.4 TEXT", 17);
    EXPECT_EQ(CheckPromptFile(record, 49280), 1);
    // The version at the very end of the text is seen; in the colour byte it is not.
    memset(record, ' ', sizeof record);
    // Bytes 76 to 79 are the last four of the record, so a search that stops one position early
    // would miss them.
    memcpy(record + 76, "14.5", 4);
    EXPECT_EQ(CheckPromptFile(record, 60000), 0);
    memset(record, ' ', sizeof record);
    // Here the '1' sits in the colour byte and the text starts with "4.5", which is no match.
    memcpy(record, "14.5", 4);
    EXPECT_EQ(CheckPromptFile(record, 60000), 1);
}

TEST_F(PromptsTest, PathIsDirectoryVldtextAndLanguage) {
    char path[80];
    // The directory carries its own trailing backslash; the expected paths show that none is added
    // between it and the name.
    strcpy(SystemConfig.PromptTextDir, "C:\\BBS\\GEN\\");
    PromptFilePath(path, "");
    EXPECT_STREQ(path, "C:\\BBS\\GEN\\VLDTEXT");
    PromptFilePath(path, ".FRE");
    EXPECT_STREQ(path, "C:\\BBS\\GEN\\VLDTEXT.FRE");
}

TEST_F(PromptsTest, ReadWithoutAFileGivesAnEmptyPrompt) {
    ASSERT_EQ(Door.PromptHandle, 0);
    char buffer[81];
    // The fill makes sure that the zeros checked below were written by ReadPrompt.
    memset(buffer, 'x', sizeof buffer);
    ReadPrompt(196, buffer);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_STREQ(buffer + 1, "");
}

// A prompt file of `records` records; record 0 holds the version text.
std::string PromptFile(const char* version = "VELDARA 14.5 PROMPTS", int records = 616) {
    std::string bytes(static_cast<size_t>(records) * 80, ' ');
    for (int i = 0; i < records; i++) bytes[static_cast<size_t>(i) * 80] = '0';
    // As many bytes are replaced as are put in, so the file keeps its exact length, which the
    // length check depends on.
    bytes.replace(1, strlen(version), version);
    return bytes;
}
void SetRecord(std::string& file, int n, char colour, const std::string& text) {
    size_t at = static_cast<size_t>(n) * 80;
    // The whole record is blanked first, so that nothing of a longer earlier text stays behind a
    // shorter one.
    file.replace(at, 80, std::string(80, ' '));
    file[at] = colour;
    // The text may have at most 79 characters; a longer one would run into the colour byte of the
    // next record.
    file.replace(at + 1, text.size(), text);
}

class PromptFileTest : public PromptsTest {
protected:
    void SetUp() override {
        // The fake clock: the tone and the pause of a start-up failure take
        // no real time.
        platform::UseFakeClock(true);
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        Console.ConsoleActive = 1;
        Call.SessionKind = 0;
        ClearWholeScreen();
        SetCursor(0, 0);
    }
    // Files are closed here, while folder_ still exists, since members are destroyed only after
    // TearDown. The base version must be called by hand because this one overrides it.
    void TearDown() override {
        ClosePromptFile();
        CloseCallerLog();
        platform::UseScriptedKeyboard(false);
        platform::UseFakeClock(false);
        Console.ConsoleActive = 0;
        Call.GraphicsMode = 0;
        Call.Language[0] = 0;
        PromptsTest::TearDown();
    }
    // Opens and expects the program to end; returns the screen's first row.
    std::string OpenEnding(const char* language) {
        // The hook must be in place before the call, so that the program's end arrives as an
        // exception that can be caught here.
        CatchProgramEnd hook;
        try {
            OpenPromptFile(language);
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.status, platform::kExitFatal);
            EXPECT_EQ(ScreenText(1, 1), "Exiting to DOS!");
            return ScreenText(0, 0);
        }
        // Reached only if OpenPromptFile returned. ADD_FAILURE is used because the fatal
        // assertions cannot stand in a function that returns a value.
        ADD_FAILURE() << "the program went on";
        return "";
    }
    TempFolder folder_;
};

TEST_F(PromptFileTest, OpensTheLanguageFileAndReplacesTheFirst) {
    std::string plain = PromptFile();
    // Record 5 differs between the two files, so its text tells which one is being read.
    SetRecord(plain, 5, '2', "plain");
    std::string french = PromptFile();
    SetRecord(french, 5, '2', "francais");
    WriteFileBytes(folder_.File("VLDTEXT"), plain);
    WriteFileBytes(folder_.File("VLDTEXT.FRE"), french);
    char buffer[81];
    EXPECT_EQ(OpenPromptFile(""), 0);
    ReadPrompt(5, buffer);
    EXPECT_STREQ(buffer + 1, "plain");
    // No close comes between the two opens. The language is cut to four characters, so ".FREN"
    // finds VLDTEXT.FRE.
    EXPECT_EQ(OpenPromptFile(".FREN"), 0);
    EXPECT_STREQ(Call.Language, ".FRE");
    ReadPrompt(5, buffer);
    EXPECT_EQ(buffer[0], 0x0A);
    EXPECT_STREQ(buffer + 1, "francais");
}

TEST_F(PromptFileTest, StartUpFailures) {
    // The message names the Linux path that was looked at, too.
    EXPECT_EQ(OpenEnding(""), "VLDTEXT is unavailable! (" + platform::ShownPath("VLDTEXT") + ")");
    WriteFileBytes(folder_.File("VLDTEXT"), PromptFile("VELDARA 14.4"));
    EXPECT_EQ(OpenEnding(""), "VLDTEXT is the wrong version!   Run PROMPTUP to convert it.");
    // The version is right this time, and 615 records make 49200 bytes, 80 too few, so only the
    // length can fail.
    WriteFileBytes(folder_.File("VLDTEXT"), PromptFile("VELDARA 14.5", 615));
    EXPECT_EQ(OpenEnding(""), "VLDTEXT needs to be upgraded!  Run PROMPTUP.");
    // A file that was opened and then refused must not leave its handle behind.
    EXPECT_EQ(Door.PromptHandle, 0);
}

TEST_F(PromptFileTest, OpTextOnlyWhenItFits) {
    std::string file = PromptFile();
    // The word stands twice to show that only the first one is filled in.
    SetRecord(file, 326, '1', "File not found: @OPTEXT@ (@OPTEXT@)");
    WriteFileBytes(folder_.File("VLDTEXT"), file);
    OpenPromptFile("");
    char buffer[81];
    strcpy(Call.OpText, "C:\\FILES\\A.ZIP");
    ReadPrompt(326, buffer);
    EXPECT_STREQ(buffer + 1, "File not found: C:\\FILES\\A.ZIP (@OPTEXT@)");
    // 35 - 8 + 52 = 79 characters still fit; 53 do not.
    memset(Call.OpText, 'p', 52);
    Call.OpText[52] = 0;
    ReadPrompt(326, buffer);
    EXPECT_EQ(strlen(buffer + 1), 79u);
    // One character more would give 35 - 8 + 53 = 80. The prompt is then left with the word
    // unfilled; the value is not cut to fit.
    Call.OpText[52] = 'p';
    Call.OpText[53] = 0;
    ReadPrompt(326, buffer);
    EXPECT_STREQ(buffer + 1, "File not found: @OPTEXT@ (@OPTEXT@)");
}

TEST_F(PromptFileTest, ShowPromptWithFileWords) {
    std::string file = PromptFile();
    SetRecord(file, 10, '3', "%BULLETIN");
    // Leading blanks do not hide the file word, and what follows the word is shown after the
    // file's text.
    SetRecord(file, 11, '3', "  %BULLETIN and~more words");
    // The name ends before the '+', so BULLETIN is still found, and "+more" is not shown.
    SetRecord(file, 12, '3', "%BULLETIN+more");
    SetRecord(file, 13, '3', "Plain @USER@");
    WriteFileBytes(folder_.File("VLDTEXT"), file);
    WriteFileBytes(folder_.File("BULLETIN"), "Bulletin text\r\n");
    OpenPromptFile("");
    strcpy(Call.CallerName, "MARY");
    ShowPrompt(10, 0);
    EXPECT_EQ(ScreenText(0, 1), "Bulletin text");
    ClearWholeScreen();
    SetCursor(0, 0);
    ShowPrompt(11, 0);
    EXPECT_EQ(ScreenText(0, 1), "Bulletin text\nand more words");
    ClearWholeScreen();
    SetCursor(0, 0);
    ShowPrompt(12, 0);
    EXPECT_EQ(ScreenText(0, 1), "Bulletin text");
    ClearWholeScreen();
    SetCursor(0, 0);
    // Flag 0x0040 starts a new line first, which is why row 0 is empty and the text stands on row
    // 1.
    ShowPrompt(13, 0x0040);
    EXPECT_EQ(ScreenText(0, 1), "\nPlain MARY");
    // TearDown does not reset the caller's name, so the test does it.
    Call.CallerName[0] = 0;
}

TEST_F(PromptFileTest, ShowPromptCopiesToTheCallerLog) {
    std::string file = PromptFile();
    SetRecord(file, 20, '1', "Logged prompt");
    SetRecord(file, 21, '1', "%BULLETIN rest");
    WriteFileBytes(folder_.File("VLDTEXT"), file);
    strcpy(SystemConfig.CallerLogPath, "CALLER");
    OpenPromptFile("");
    OpenCallerLog();
    // 0x2160 and 0x0300 share the bit 0x0100, and both give a line built with 1; 0x0200 alone
    // gives one built with 0. With both bits set the prompt is still logged once.
    ShowPrompt(20, 0x2160);
    ShowPrompt(20, 0x0200);
    ShowPrompt(21, 0x0300);
    CloseCallerLog();
    uint8_t line[64];
    std::string expected;
    BuildCallerLogLine("Logged prompt", 1, line);
    // A log line is 64 bytes without regard to a terminator, so the length is passed explicitly.
    expected.append(reinterpret_cast<char*>(line), 64);
    BuildCallerLogLine("Logged prompt", 0, line);
    expected.append(reinterpret_cast<char*>(line), 64);
    // The log takes the prompt's own text, file word included, not the contents of BULLETIN.
    BuildCallerLogLine("%BULLETIN rest", 1, line);
    expected.append(reinterpret_cast<char*>(line), 64);
    EXPECT_EQ(ReadFileBytes(folder_.File("CALLER")), expected);
}

// The erase covers the text as shown, one column more (the dot a wait puts
// after its prompt): the tidied text, not the raw record, and the text with
// @OPTEXT@ filled in.
TEST_F(PromptFileTest, ErasePromptPrintsOneSpaceMoreThanTheText) {
    const struct {
        const char* record;
        const char* opText;
        int spaces;
    } cases[] = {
        {"Hello", "", 6},                   // five characters, six spaces
        {"Hello     ", "", 6},              // trailing blanks are not the text
        {"  Hi~~", "", 7},                  // leading blanks and kept spaces are
        {"", "", 1},                        // an empty prompt: one space
        {"Wait @OPTEXT@.", "USERS.INF", 16}, // "Wait USERS.INF." is 15
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        std::string file = PromptFile();
        SetRecord(file, 356, '3', c.record);
        WriteFileBytes(folder_.File("VLDTEXT"), file);
        OpenPromptFile("");
        strcpy(Call.OpText, c.opText);
        ClearWholeScreen();
        SetCursor(0, 2);
        // The row of x's makes the erase visible: each space printed replaces one x, and the x's
        // that remain show where it stopped.
        PrintText(std::string(60, 'x').c_str());
        SetCursor(0, 2);
        ErasePrompt(356);
        EXPECT_EQ(ScreenText(2, 2), std::string(static_cast<size_t>(c.spaces), ' ') + std::string(60 - c.spaces, 'x'));
        // The cursor stays behind the last space and does not return to the start of the row.
        EXPECT_EQ(GetCursorColumn(), c.spaces);
        // The next round writes VLDTEXT anew, so this round's file is closed first.
        ClosePromptFile();
    }
}

}  // namespace
