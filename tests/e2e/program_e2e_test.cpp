// The program end to end: start-up failures, the usage and range blocks and
// the exit statuses, on boards made by mkboard.
#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

using namespace e2e;

// The harness itself: capture, status, environment and working folder.
TEST(HarnessTest, CapturesOutputStatusEnvironmentAndFolder) {
    TempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    // The explicit length of 3 keeps the zero byte and the b; built from the bare literal, the
    // string would end after the a.
    ASSERT_TRUE(WriteFile(dir.File("in.txt"), std::string("a\0b", 3)));
    RunOptions options;
    options.args = {"-c", "cat in.txt; printf '[%s][%s]' \"$VLDDOOR\" \"$EXTRA\" >&2; exit 3"};
    options.cwd = dir.Path();
    // EXTRA is given twice and the later value wins, hence [y] below. This list is built before
    // VLDDOOR is set in the test process, so the empty first bracket shows that the child gets
    // options.env and not the parent's own variables.
    options.env = CleanEnvironment({{"EXTRA", "x"}, {"EXTRA", "y"}});
    ::setenv("VLDDOOR", "3 7", 1);
    RunResult run = e2e::Run("/bin/sh", options);
    ::unsetenv("VLDDOOR");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, std::string("a\0b", 3));
    EXPECT_EQ(run.err, "[][y]");
    EXPECT_EQ(FirstDifference(run.out, std::string("a\0b", 3)), "");
    // Offsets count from 0: abc and abd part at their third character, offset 2.
    EXPECT_NE(FirstDifference("abc", "abd").find("offset 2"), std::string::npos);
}

TEST(HarnessTest, FeedsInputAndReportsSignals) {
    RunOptions options;
    // The shell sends the signal to itself after the echo, so the output must survive a run that
    // ends by a signal.
    options.args = {"-c", "read line; echo \"got $line\"; kill -TERM $$"};
    options.input = "hello\n";
    RunResult run = e2e::Run("/bin/sh", options);
    EXPECT_EQ(run.out, "got hello\n");
    // A process ended by a signal has no exit status; -1 stands in for it and the signal number,
    // 15 for SIGTERM, is reported apart.
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.signal, 15);
    // Carriage returns are dropped, and the final newline adds no empty last line.
    EXPECT_EQ(Lines("one\r\ntwo\n"), (std::vector<std::string>{"one", "two"}));
}

namespace {

// A sample board in a temporary folder, with the given mkboard options.
class BoardTest : public ::testing::Test {
protected:
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper;
    // the calling test goes on.
    void MakeSample(const std::vector<std::string>& options = {"--conferences", "10"}) {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), options, &log)) << log;
    }
    // The checks here are EXPECT because ASSERT cannot be used in a function that returns a value.
    // They cover how the run ended, which leaves status and transcript to the caller.
    RunResult RunIn(const std::vector<std::string>& args, const Environment& env = {}) {
        RunResult run = RunTransfix(board_.Path(), args, env);
        EXPECT_EQ(run.error, "");
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        return run;
    }
    static void ExpectTranscript(const RunResult& run, const std::string& expected) {
        EXPECT_EQ(run.out, expected) << FirstDifference(expected, run.out) << "\nstderr: " << run.err;
    }

    // Each test gets a fresh fixture and so a new folder, which holds no board until MakeSample is
    // called.
    TempDir board_;
};

const char kUsageTranscript[] =
    "Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n"
    "\n"
    "       /O .....  Override backup (no file backups)\n"
    "       /TPA ...  Move TPA conference data\n"
    "\n"
    "\n"
    "Returning to Board...\n";

// On the default sample of 10 conferences the program counts 9, so of the pair 9 and 10 it is the
// 10 that is out of range.
const char kRangeTranscript[] =
    "Out Of Range Error...\n"
    "You want to move conference 9 to conference 10\n"
    "\n"
    "There are only 9 conferences.\n"
    "\n"
    "\n"
    "Returning to Board...\n";

}  // namespace

TEST_F(BoardTest, OneArgumentShowsTheUsageAndEndsWith1) {
    MakeSample();
    std::string usersBefore = ReadFileOrEmpty(board_.File("USERS"));
    RunResult run = RunIn({"3"});
    EXPECT_EQ(run.status, 1);
    ExpectTranscript(run, kUsageTranscript);
    // Nothing was changed or backed up.
    EXPECT_EQ(ReadFileOrEmpty(board_.File("USERS")), usersBefore);
    EXPECT_FALSE(FileExists(board_.File("USERS.0")));
}

TEST_F(BoardTest, NoArgumentsAndNoDoorWordsShowTheUsage) {
    MakeSample();
    RunResult run = RunIn({});
    EXPECT_EQ(run.status, 1);
    ExpectTranscript(run, kUsageTranscript);
}

TEST_F(BoardTest, NumbersOutOfRangeEndWith1) {
    MakeSample();
    RunResult run = RunIn({"9", "10"});
    EXPECT_EQ(run.status, 1);
    ExpectTranscript(run, kRangeTranscript);
}

TEST_F(BoardTest, DoorWordsTakeThePlaceOfArguments) {
    MakeSample();
    RunResult range = RunIn({}, {{"VLDDOOR", "9 10"}});
    EXPECT_EQ(range.status, 1);
    ExpectTranscript(range, kRangeTranscript);

    RunResult usage = RunIn({}, {{"VLDDOOR", "3"}});
    EXPECT_EQ(usage.status, 1);
    ExpectTranscript(usage, kUsageTranscript);

    // Arguments on the command line win over the words.
    RunResult both = RunIn({"3"}, {{"VLDDOOR", "9 10"}});
    // The two sources would give different transcripts: 9 10 from the words gives the range block,
    // the lone 3 gives the usage. The usage therefore shows which one was read.
    EXPECT_EQ(both.status, 1);
    ExpectTranscript(both, kUsageTranscript);
}

TEST_F(BoardTest, MissingConfigEndsWith99) {
    // The line under the message says where the file was looked for.
    const std::string here = "(looked in " + board_.Path() + "; VLDDAT is not set)";
    // MakeSample is left out on purpose here, so the folder has no configuration file.
    RunResult run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 99);
    // The message contains the temporary folder's path, whose length can vary, so the expected
    // text goes through Wrapped as well.
    ExpectTranscript(run, "Can't find veldara.dat\n" + Wrapped(here) + "\n\nReturning to Board...\n");

    // VLDDAT naming a file that is not there is the same.
    const std::string there = "(looked in " + board_.Path() + " and at " + board_.File("VELDARA.DAT") + ")";
    RunResult named = RunIn({"3", "7"}, {{"VLDDAT", board_.File("VELDARA.DAT")}});
    EXPECT_EQ(named.status, 99);
    ExpectTranscript(named, "Can't find veldara.dat\n" + Wrapped(there) + "\n\nReturning to Board...\n");
}

TEST_F(BoardTest, PromptFileProblemsEndWith99) {
    MakeSample();
    std::string prompts = ReadFileOrEmpty(board_.File("VLDTEXT"));
    // The replace below starts at byte 1 and covers 79 bytes, so a whole first record of 80 must
    // be there.
    ASSERT_GE(prompts.size(), 80u);

    // The three cases share one board and run in turn; the later two write the file anew from the
    // copy in memory.
    ASSERT_TRUE(RemoveFile(board_.File("VLDTEXT")));
    RunResult missing = RunIn({"3", "7"});
    EXPECT_EQ(missing.status, 99);
    ExpectTranscript(missing, Wrapped("VLDTEXT is unavailable! (" + board_.File("VLDTEXT") + ")") +
                                  "\nExiting to DOS!\n\nReturning to Board...\n");

    std::string old = prompts;
    // The text has 20 characters and 59 spaces fill it to 79. Byte 0 and the file's length stay as
    // they were, so only the version text can be the cause.
    old.replace(1, 79, std::string("VELDARA PROMPTS 14.4") + std::string(59, ' '));
    ASSERT_TRUE(WriteFile(board_.File("VLDTEXT"), old));
    RunResult wrong = RunIn({"3", "7"});
    EXPECT_EQ(wrong.status, 99);
    ExpectTranscript(wrong,
                     "VLDTEXT is the wrong version!   Run PROMPTUP to convert it.\nExiting to DOS!\n\n"
                     "Returning to Board...\n");

    // This starts from the unchanged prompts, so the version is right again and only the length is
    // wrong: 49,200 bytes are 615 records of 80, one fewer than the 616 in 49,280.
    ASSERT_TRUE(WriteFile(board_.File("VLDTEXT"), prompts.substr(0, 49280 - 80)));
    RunResult shortFile = RunIn({"3", "7"});
    EXPECT_EQ(shortFile.status, 99);
    ExpectTranscript(shortFile,
                     "VLDTEXT needs to be upgraded!  Run PROMPTUP.\nExiting to DOS!\n\nReturning to Board...\n");
}

// Every run leaves one line of its own in the caller log, after whatever
// else it logged: the copy as given, its users, the backup set it made and
// the status. A run that ends before the command line gave two numbers says
// only its status.
TEST_F(BoardTest, EachRunLogsItsCopyUsersBackupSetAndStatus) {
    MakeSample({"--conferences", "10", "--users", "12"});
    const struct {
        std::vector<std::string> args;
        int status;
        const char* line;
    } runs[] = {
        {{"3", "7"}, 0, "TRANSFIX 3 7: 12 users, backup set 0, status 0"},
        {{"3", "7"}, 0, "TRANSFIX 3 7: 12 users, backup set 1, status 0"},
        {{"4", "2", "/O", "/TPA"}, 0, "TRANSFIX 4 2 /O /TPA: 12 users, status 0"},
        {{"3"}, 1, "TRANSFIX: status 1"},
        {{"9", "10"}, 1, "TRANSFIX: status 1"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.line);
        const size_t before = ReadFileOrEmpty(board_.File("CALLERS")).size();
        RunResult run = RunIn(r.args);
        EXPECT_EQ(run.status, r.status) << run.err;
        const std::string log = ReadFileOrEmpty(board_.File("CALLERS"));
        ASSERT_GE(log.size(), before + 64);
        std::string expected = r.line;
        expected.resize(62, ' ');
        EXPECT_EQ(log.substr(log.size() - 64), expected + "\r\n");
        // One line of the run's own: the others it wrote, if any, are not it.
        EXPECT_EQ(log.substr(before, log.size() - 64 - before).find("TRANSFIX"), std::string::npos);
    }
}
