// The command words and the exit status end to end: conference words that
// are not whole numbers are refused before anything is touched, a run short
// of file handles never ends with 0, and VELDARA.DAT with LF or CR line ends
// gives the same run as one with CR LF.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

const char kUsageTranscript[] =
    "Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n"
    "\n"
    "       /O .....  Override backup (no file backups)\n"
    "       /TPA ...  Move TPA conference data\n"
    "\n"
    "\n"
    "Returning to Board...\n";

std::string RangeTranscript(const std::string& source, const std::string& destination) {
    return "Out Of Range Error...\nYou want to move conference " + source + " to conference " + destination +
           "\n\nThere are only 59 conferences.\n\n\nReturning to Board...\n";
}

// The files of a board that a refused run must leave as they were.
const char* const kBoardFiles[] = {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@", "USERS.SYS", "VELDARA.DAT"};

// Runs transfix in `cwd` with at most `limit` open descriptors (0, 1 and 2
// among them). Output goes to a file in `scratch`; nothing else is
// inherited, so the limit means the same in every run.
RunResult RunWithOpenFileLimit(const std::vector<std::string>& args, const std::string& cwd, rlim_t limit,
                               const std::string& scratch) {
    return RunLimited(TransfixPath(), args, cwd, CleanEnvironment(), {RLIMIT_NOFILE, limit}, scratch);
}

// The sanitizers' runtime needs descriptors of its own (it checks memory
// through a pipe, and fails the run when it cannot make one), so under them
// a descriptor limit no longer means what it means for the program itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

class WordsAndStatusTest : public ::testing::Test {
protected:
    void Make(const std::vector<std::string>& options = {"--users", "5", "--conferences", "60"}) {
        for (const std::string& name : ListDir(board_.Path())) RemoveFile(board_.File(name));
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), options, &log)) << log;
        before_.clear();
        for (const char* name : kBoardFiles) before_.push_back(ReadFileOrEmpty(board_.File(name)));
        namesBefore_ = ListDir(board_.Path());
    }
    // Every board file as it was, and no file beyond the caller log made.
    void ExpectNothingChanged() {
        for (std::size_t i = 0; i < std::size(kBoardFiles); ++i)
            EXPECT_EQ(FirstDifference(before_[i], ReadFileOrEmpty(board_.File(kBoardFiles[i]))), "")
                << kBoardFiles[i];
        std::vector<std::string> names = ListDir(board_.Path());
        std::erase(names, std::string("CALLERS"));
        EXPECT_EQ(names, namesBefore_);
    }
    static void ExpectTranscript(const RunResult& run, const std::string& expected) {
        EXPECT_EQ(run.out, expected) << FirstDifference(expected, run.out) << "\nstderr: " << run.err;
    }

    TempDir board_;
    TempDir scratch_;
    std::vector<std::string> before_;
    std::vector<std::string> namesBefore_;
};

}  // namespace

// A word that is not a whole number 0..65535 where a conference number
// belongs, and a switch in its place, end with the usage block and status 1;
// no backup is made and no user file changes.
TEST_F(WordsAndStatusTest, WordsThatAreNotWholeNumbersAreRefusedBeforeAnyChange) {
    Make();
    const char* const bad[] = {"abc", "65536", "65537", "99999999999", "-2147483649", "3x", ""};
    struct Case {
        std::vector<std::string> args;
        std::string doorWords;  // VLDDOOR, used when args is empty
    };
    std::vector<Case> cases;
    for (const std::string word : bad) {
        cases.push_back({{word, "7"}, ""});
        cases.push_back({{"3", word}, ""});
        if (!word.empty()) {
            cases.push_back({{}, word + " 7"});
            cases.push_back({{}, "3 " + word});
        }
    }
    for (const Case& c : std::vector<Case>{{{"/O", "3", "7"}, ""},
                                           {{"3", "/O"}, ""},
                                           {{"-3", "7"}, ""},
                                           {{}, "/O 3 7"},
                                           {{}, "3 /O"},
                                           {{}, "3;;7"}})
        cases.push_back(c);
    for (const Case& c : cases) {
        std::string name = c.args.empty() ? "VLDDOOR=" + c.doorWords : "";
        for (const std::string& a : c.args) name += "[" + a + "]";
        SCOPED_TRACE(name);
        Environment env;
        if (c.args.empty()) env.push_back({"VLDDOOR", c.doorWords});
        RunResult run = RunTransfix(board_.Path(), c.args, env);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.status, 1);
        ExpectTranscript(run, kUsageTranscript);
        ExpectNothingChanged();
    }
}

// Whole numbers up to 65535 are conference numbers: those above the board's
// highest get the range block (shown as signed 16-bit values), and the
// highest itself is copied onto.
TEST_F(WordsAndStatusTest, WholeNumbersAtTheEdgesOfTheRange) {
    Make();
    struct Case {
        std::vector<std::string> args;
        std::string doorWords;
        std::string source, destination;
    } cases[] = {
        {{"0", "60"}, "", "0", "60"},
        {{"65535", "0"}, "", "-1", "0"},
        {{"3", "32768"}, "", "3", "-32768"},
        {{}, "-65535 -60", "-1", "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? c.doorWords : c.args[0] + " " + c.args[1]);
        Environment env;
        if (c.args.empty()) env.push_back({"VLDDOOR", c.doorWords});
        RunResult run = RunTransfix(board_.Path(), c.args, env);
        EXPECT_EQ(run.status, 1);
        ExpectTranscript(run, RangeTranscript(c.source, c.destination));
        ExpectNothingChanged();
    }
    for (const Environment& env : {Environment{}, Environment{{"VLDDOOR", "-0 -59 /O"}}}) {
        Make();
        RunResult run = RunTransfix(board_.Path(), env.empty() ? std::vector<std::string>{"0", "59", "/O"}
                                                               : std::vector<std::string>{},
                                    env);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("Copying conference 0 user data to conference 59\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(ReadFileOrEmpty(board_.File("USERS")), before_[0]);  // 59 lives in USERS.INF
        EXPECT_NE(ReadFileOrEmpty(board_.File("USERS.INF")), before_[1]);
    }
}

// Short of file handles, every run ends with its message and a status that
// is not 0, and changes nothing; with enough of them the job is done. With
// a caller online the file layer reports "Too many open files" and ends the
// run itself.
TEST_F(WordsAndStatusTest, TooFewFileHandlesNeverEndsWithZero) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer runtime needs file descriptors of its own";
    for (bool caller : {false, true}) {
        rlim_t limit = 4;
        for (; limit <= 32; ++limit) {
            SCOPED_TRACE((caller ? "local caller, limit " : "no caller, limit ") + std::to_string(limit));
            std::vector<std::string> options{"--users", "5", "--conferences", "60"};
            if (caller) options.insert(options.end(), {"--caller", "local"});
            Make(options);
            RunResult run = RunWithOpenFileLimit({"3", "7"}, board_.Path(), limit, scratch_.Path());
            ASSERT_EQ(run.error, "");
            EXPECT_FALSE(run.timedOut);
            EXPECT_EQ(run.signal, 0);
            EXPECT_NE(run.out.find("Returning to Board...\n"), std::string::npos) << run.out;
            if (run.status == 0) {
                // The first limit that is enough: the whole job, backups too.
                EXPECT_NE(run.out.find("Processing each record (5)\n"), std::string::npos) << run.out;
                EXPECT_EQ(ReadFileOrEmpty(board_.File("USERS.0")), before_[0]);
                break;
            }
            ExpectNothingChanged();
        }
        EXPECT_GT(limit, 8u) << "the runs short of handles were not tried";
        EXPECT_LE(limit, 32u) << "no limit was enough for the job";
    }
    // The handles run out while USERS is opened.
    Make({"--users", "5", "--conferences", "60", "--caller", "local"});
    RunResult run = RunWithOpenFileLimit({"3", "7"}, board_.Path(), 6, scratch_.Path());
    EXPECT_EQ(run.status, 99);
    ExpectTranscript(run, "(4:1:1:4) Error Opening File USERS (Too many open files)\n\nReturning to Board...\n");
}

// VELDARA.DAT edited on Linux (LF) or an old Mac (CR) gives the very run
// that the CR LF file gives: the same transcript, backups and user files.
TEST_F(WordsAndStatusTest, ConfigWithLfOrCrLineEndsGivesTheSameRun) {
    const std::vector<std::string> options{"--users", "5", "--conferences", "60", "--caller", "local"};
    Make(options);
    RunResult reference = RunTransfix(board_.Path(), {"3", "45"});
    ASSERT_EQ(reference.status, 0) << reference.out;
    std::vector<std::string> names = ListDir(board_.Path());
    std::vector<std::string> after;
    for (const std::string& name : names) after.push_back(name == "CALLERS" ? "" : ReadFileOrEmpty(board_.File(name)));

    for (const char* end : {"\n", "\r"}) {
        SCOPED_TRACE(end[0] == '\n' ? "LF" : "CR");
        Make(options);
        std::string config = ReadFileOrEmpty(board_.File("VELDARA.DAT"));
        std::string converted;
        for (std::size_t i = 0; i < config.size(); ++i) {
            if (config.compare(i, 2, "\r\n") == 0) {
                converted += end;
                ++i;
            } else {
                converted += config[i];
            }
        }
        ASSERT_EQ(converted.find(end[0] == '\n' ? '\r' : '\n'), std::string::npos);
        ASSERT_TRUE(WriteFile(board_.File("VELDARA.DAT"), converted));
        RunResult run = RunTransfix(board_.Path(), {"3", "45"});
        EXPECT_EQ(run.status, 0);
        ExpectTranscript(run, reference.out);
        ASSERT_EQ(ListDir(board_.Path()), names);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == "CALLERS" || names[i] == "VELDARA.DAT") continue;
            EXPECT_EQ(FirstDifference(after[i], ReadFileOrEmpty(board_.File(names[i]))), "") << names[i];
        }
    }
}
