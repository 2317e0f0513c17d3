// The command line: both ways of giving the conference numbers, /O, the
// range check, and the message blocks with their exit status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/local_screen.h"
#include "console/output.h"
#include "host/config.h"
#include "host/door.h"
#include "mover/program.h"
#include "platform/exit.h"
#include "platform/terminal.h"
#include "tests/unit/reset_state.h"
#include "tests/unit/test_support.h"

namespace {

// The text window's rows 0..22 as lines, trailing blanks dropped, trailing
// empty rows dropped.
std::string WindowText() {
    // Empty rows are held back in pendingBlank and only join the result when a later row has text.
    // Leading and inner blank rows therefore survive as bare newlines, while those after the last
    // text row are lost. A screen with text on rows 2 and 4 gives two newlines, the first text, an
    // empty line, then the second text.
    std::string all;
    std::string pendingBlank;
    for (int r = 0; r < 23; ++r) {
        std::string row;
        // Each cell takes two bytes, character first and attribute second, hence the factor 2: row
        // 1, column 0 is byte 160. The attribute is skipped, so colours cannot be checked with
        // this helper.
        for (int c = 0; c < 80; ++c) row += static_cast<char>(platform::VideoMemory[(r * 80 + c) * 2]);
        while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
        if (row.empty()) {
            pendingBlank += "\n";
            continue;
        }
        all += pendingBlank + row + "\n";
        pendingBlank.clear();
    }
    return all;
}

// The outcome of one parse. When the program ends instead of returning, backups stays at -1, which
// cannot be confused with the 0 or 1 of a finished parse.
struct Parsed {
    bool ended = false;
    int status = 0;
    uint16_t source = 0, destination = 0;
    int backups = -1;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        SystemConfig.HighestConference = 9;
        SystemConfig.ConferenceCount = 10;
        InitVideo();
        SetWindowRows(23);
        ClearWholeScreen();
        SetCursor(0, 0);
        SetAttribute(0x07);
        Console.ConsoleActive = 1;
        // As DoorStart leaves it: paging, which the door words turn on,
        // has a page length to count to.
        Console.PageLength = 23;
    }
    void TearDown() override {
        ResetProcessState();
        Job.BackupEnabled = 1;
        Job.TpaEnabled = 0;
    }

    // The words come in by value because argv needs writable characters. The pointers lead into
    // this copy, so args must not be changed between filling argv and the end of the parse.
    Parsed Parse(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // A closing null pointer, as main receives it. It is not counted: the argument count comes
        // from args.size().
        argv.push_back(nullptr);
        Parsed p;
        // Several cases run within one test, and a switch taken by one of them would otherwise
        // still be in force for the next. SetUp is too early for this, as it runs once per test.
        Job.BackupEnabled = 1;
        Job.TpaEnabled = 0;
        // Each parse is a run of its own: paging off as the program starts
        // its work, so that no More prompt comes from the lines of earlier
        // runs.
        SetPagingMode(kPagingNonStop);
        try {
            // If the parse throws, this assignment does not take place and only ended and status
            // carry information.
            p.backups = ParseCommandLine(static_cast<int>(args.size()), argv.data(), &p.source, &p.destination);
        } catch (const ProgramEnded& end) {
            p.ended = true;
            p.status = end.status;
        }
        return p;
    }

    // Turns the end of the program into a ProgramEnded exception that the tests can catch. As a
    // member it is in place for the whole of each test, SetUp and TearDown included.
    CatchProgramEnd catcher_;
};

// A backups value of 1 means that backups stay on, and /O in either case of letter makes it 0.
// Leading zeros do not select octal: "007" is 7, and "09", which octal would reject, is 9.
TEST_F(ProgramTest, ArgumentsGiveTheNumbersAndTheOverride) {
    struct Case {
        std::vector<std::string> args;
        uint16_t source, destination;
        int backups;
    };
    const Case cases[] = {
        {{"TRANSFIX", "3", "7"}, 3, 7, 1},
        {{"TRANSFIX", "3", "7", "/o"}, 3, 7, 0},
        {{"TRANSFIX", "3", "7", "/TPA"}, 3, 7, 1},
        {{"TRANSFIX", "3", "7", "/TPA", "/O"}, 3, 7, 0},
        // Other words after the numbers are ignored.
        {{"TRANSFIX", "3", "7", "x", "/O"}, 3, 7, 0},
        {{"TRANSFIX", "4", "4"}, 4, 4, 1},
        {{"TRANSFIX", "0", "9"}, 0, 9, 1},
        {{"TRANSFIX", "007", "09"}, 7, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        Parsed p = Parse(c.args);
        // Stops at the first parse that ends the program, since the numbers compared below would
        // then be only the defaults of Parsed.
        ASSERT_FALSE(p.ended) << p.status;
        EXPECT_EQ(p.source, c.source);
        EXPECT_EQ(p.destination, c.destination);
        EXPECT_EQ(p.backups, c.backups);
    }
}

// Blanks and semicolons both separate door words, a leading NS word is passed over, and one minus
// sign before a number is dropped. So "3;7;/o" gives 3, 7 and no backups, and "-0 -9" gives 0 and
// 9.
TEST_F(ProgramTest, DoorWordsGiveTheNumbersWithTheirAbsoluteValue) {
    struct Case {
        const char* words;
        uint16_t source, destination;
        int backups;
    };
    const Case cases[] = {
        {"3 7", 3, 7, 1},
        {"-3 7", 3, 7, 1},
        {"3 7 /O", 3, 7, 0},
        {"3;7;/o", 3, 7, 0},
        {"NS 3 7", 3, 7, 1},
        {"3 7 /TPA", 3, 7, 1},
        {"-0 -9", 0, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        Door.DoorWordsText = c.words;
        // With the program name alone there are no arguments, which makes the parse turn to
        // DoorWordsText.
        Parsed p = Parse({"TRANSFIX"});
        ASSERT_FALSE(p.ended) << p.status;
        EXPECT_EQ(p.source, c.source);
        EXPECT_EQ(p.destination, c.destination);
        EXPECT_EQ(p.backups, c.backups);
    }
    // The variable itself is left as it was.
    EXPECT_STREQ(Door.DoorWordsText, "-0 -9");
}

TEST_F(ProgramTest, TpaWordIsTakenWhereSlashOIs) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
        int tpa, backups;
    };
    const Case cases[] = {
        {{"TRANSFIX", "3", "7", "/TPA"}, nullptr, 1, 1},
        {{"TRANSFIX", "3", "7", "/tpa", "/o"}, nullptr, 1, 0},
        {{"TRANSFIX", "3", "7", "/o", "/Tpa"}, nullptr, 1, 0},
        {{"TRANSFIX", "3", "7", "TPA"}, nullptr, 0, 1},
        {{"TRANSFIX", "3", "7"}, nullptr, 0, 1},
        {{"TRANSFIX"}, "3 7 /tpa", 1, 1},
        {{"TRANSFIX"}, "3;7;/O;/TPA", 1, 0},
        {{"TRANSFIX"}, "3 7 NS", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words ? c.words : c.args.back());
        Door.DoorWordsText = c.words;
        Parsed p = Parse(c.args);
        ASSERT_FALSE(p.ended) << p.status;
        EXPECT_EQ(Job.TpaEnabled, c.tpa);
        EXPECT_EQ(p.backups, c.backups);
    }
}

// A word after the numbers that starts like a switch but is none is
// refused with a line naming it as typed and the usage block, status 1,
// from the command line and from the door's words alike; a plain word is
// still ignored (above).
TEST_F(ProgramTest, SwitchLikeWordsThatAreNoSwitchAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
        const char* named;
    };
    const Case cases[] = {
        {{"TRANSFIX", "3", "7", "/TAP"}, nullptr, "/TAP"},
        {{"TRANSFIX", "3", "7", "--tpa"}, nullptr, "--tpa"},
        {{"TRANSFIX", "3", "7", "--dry-run"}, nullptr, "--dry-run"},
        {{"TRANSFIX", "3", "7", "/O", "/TPAX"}, nullptr, "/TPAX"},
        {{"TRANSFIX", "3", "7", "-"}, nullptr, "-"},
        {{"TRANSFIX"}, "3 7 /T", "/T"},
        {{"TRANSFIX"}, "3 7 /O -o", "-O"},   // the door's words come upper-cased
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Door.DoorWordsText = c.words;
        ClearWholeScreen();
        SetCursor(0, 0);
        Parsed p = Parse(c.args);
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.status, platform::kExitFailed);
        const std::string screen = ScreenText(1, 1) + "\n" + ScreenText(4, 4);
        EXPECT_EQ(screen, std::string("Unknown switch ") + c.named +
                              ": the switches are /O and /TPA.\nUsage: TRANSFIX start_conf stop_conf [/O] [/TPA]");
    }
}

TEST_F(ProgramTest, TooFewArgumentsShowTheUsage) {
    const std::string usage =
        "\n\nUsage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n\n"
        "       /O .....  Override backup (no file backups)\n"
        "       /TPA ...  Move TPA conference data\n";
    for (const char* words : {static_cast<const char*>(nullptr), "", "3", "NS 3"}) {
        SCOPED_TRACE(words ? words : "(none)");
        ClearWholeScreen();
        SetCursor(0, 0);
        Door.DoorWordsText = words;
        Parsed p = Parse({"TRANSFIX"});
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.status, platform::kExitFailed);
        EXPECT_EQ(WindowText(), usage);
    }
    ClearWholeScreen();
    SetCursor(0, 0);
    Door.DoorWordsText = "3 7";  // not looked at: the command line has an argument
    Parsed p = Parse({"TRANSFIX", "3"});
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.status, platform::kExitFailed);
    EXPECT_EQ(WindowText(), usage);
}

TEST_F(ProgramTest, NumbersOutOfRangeShowTheRangeBlock) {
    struct Case {
        std::vector<std::string> args;
        const char* words;
        const char* line;
    };
    const Case cases[] = {
        {{"TRANSFIX", "9", "10"}, nullptr, "You want to move conference 9 to conference 10"},
        {{"TRANSFIX", "10", "9"}, nullptr, "You want to move conference 10 to conference 9"},
        // Whole numbers up to 65535 are conference numbers; the block shows
        // them as signed 16-bit values.
        {{"TRANSFIX", "3", "65535"}, nullptr, "You want to move conference 3 to conference -1"},
        {{"TRANSFIX", "32768", "5"}, nullptr, "You want to move conference -32768 to conference 5"},
        {{"TRANSFIX"}, "-32768 5", "You want to move conference -32768 to conference 5"},
        {{"TRANSFIX"}, "-10 -3", "You want to move conference 10 to conference 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ClearWholeScreen();
        SetCursor(0, 0);
        Door.DoorWordsText = c.words;
        Parsed p = Parse(c.args);
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.status, platform::kExitFailed);
        EXPECT_EQ(WindowText(), std::string("\n\nOut Of Range Error...\n") + c.line +
                                    "\n\nThere are only 9 conferences.\n");
    }
    // 9 and 9 are in range.
    Parsed p = Parse({"TRANSFIX", "9", "0"});
    EXPECT_FALSE(p.ended);
}

// A conference word that is not a whole number 0..65535 (in the door's
// words after dropping one leading '-'), and a switch where a number
// belongs, end with the usage block and status 1 before anything is done.
TEST_F(ProgramTest, WordsThatAreNotWholeNumbersShowTheUsage) {
    const std::string usage =
        "\n\nUsage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n\n"
        "       /O .....  Override backup (no file backups)\n"
        "       /TPA ...  Move TPA conference data\n";
    const char* const bad[] = {"abc", "65536", "65537", "99999999999", "-2147483649", "3x", "",
                               "+3", " 3", "3 ", "-", "--3", "0x10", "4294967299"};
    struct Case {
        std::vector<std::string> args;
        std::string words;  // VLDDOOR, when args hold the program name only
    };
    std::vector<Case> cases;
    for (const std::string word : bad) {
        cases.push_back({{"TRANSFIX", word, "7"}, ""});
        cases.push_back({{"TRANSFIX", "3", word}, ""});
        // A door word holds no blank and is never empty.
        if (word.empty() || word.find(' ') != std::string::npos) continue;
        cases.push_back({{"TRANSFIX"}, word + " 7"});
        cases.push_back({{"TRANSFIX"}, "3 " + word});
    }
    // A switch where a number belongs, a '-' on the command line, an empty
    // word between two separators.
    for (const Case& c : std::vector<Case>{{{"TRANSFIX", "/O", "3", "7"}, ""},
                                           {{"TRANSFIX", "3", "/O"}, ""},
                                           {{"TRANSFIX", "/TPA", "3", "7"}, ""},
                                           {{"TRANSFIX", "-3", "7"}, ""},
                                           {{"TRANSFIX"}, "/O 3 7"},
                                           {{"TRANSFIX"}, "3 /O"},
                                           {{"TRANSFIX"}, "3;;7"},
                                           {{"TRANSFIX"}, "3 -7x"}})
        cases.push_back(c);
    for (const Case& c : cases) {
        std::string name;
        for (std::size_t i = 1; i < c.args.size(); ++i) name += "[" + c.args[i] + "]";
        SCOPED_TRACE(c.args.size() == 1 ? "VLDDOOR=" + c.words : name);
        ClearWholeScreen();
        SetCursor(0, 0);
        Door.DoorWordsText = c.args.size() == 1 ? c.words.c_str() : nullptr;
        Parsed p = Parse(c.args);
        EXPECT_TRUE(p.ended);
        EXPECT_EQ(p.status, platform::kExitFailed);
        EXPECT_EQ(Job.BackupEnabled, 1);
        EXPECT_EQ(WindowText(), usage);
    }
}

// The match is exact, letter case included. The command line accepts "/o" although this function
// does not, so callers cannot rely on it to fold the case.
TEST_F(ProgramTest, CheckOverrideWordTakesExactlySlashO) {
    for (const char* word : {"/OO", "O", "/", "/o", "-O", ""}) {
        // Set anew for each word, so that one wrong match is reported for its own word and not for
        // those after it.
        Job.BackupEnabled = 1;
        CheckOverrideWord(word);
        EXPECT_EQ(Job.BackupEnabled, 1) << word;
    }
    CheckOverrideWord("/O");
    EXPECT_EQ(Job.BackupEnabled, 0);
}

TEST_F(ProgramTest, BackupErrorBlocks) {
    struct Case {
        MoverErrorKind kind;
        const char* expected;
    } cases[] = {
        {MoverErrorKind::BackupFailed,
         "Error encountered backing up files!!!\n\n"
         "You will not be permitted to continue UNLESS you use the /O\n"
         "option.  Use this switch with caution; This is a beta release!!\n"},
        {MoverErrorKind::NoBackupName,
         "Error encountered creating backup filename!!!\n\n"
         "This utility will use extensions 0 -> 9 for the extension (ten backups).\n"
         "If you wish to continue you will have to delete *any* backup.\n"},
    };
    for (const Case& c : cases) {
        ClearWholeScreen();
        SetCursor(0, 0);
        try {
            MoverError(c.kind, 0, 0);
            FAIL() << "MoverError returned";
        } catch (const ProgramEnded& end) {
            EXPECT_EQ(end.status, platform::kExitFailed);
        }
        EXPECT_EQ(WindowText(), std::string("\n") + c.expected);
        platform::ResetExitState();
    }
}

// MoverError ends through the exit handler, which says that control goes
// back to the board and shuts down; the status stays 1.
TEST_F(ProgramTest, ErrorsEndThroughReturnToBoardWithTheirStatus) {
    platform::RegisterExitHandler(&ReturnToBoard);
    try {
        MoverError(MoverErrorKind::Usage, 0, 0);
        FAIL() << "MoverError returned";
    } catch (const ProgramEnded& end) {
        EXPECT_EQ(end.status, platform::kExitFailed);
    }
    EXPECT_EQ(Door.ShuttingDown, 1);
    std::string text = WindowText();
    EXPECT_NE(text.find("Move TPA conference data\n\n\nReturning to Board...\n"), std::string::npos) << text;
}

}  // namespace
