// Signals from outside during the main job: a reader of standard output that
// goes away, a file-size limit inside a backup, a stop request (SIGTERM,
// SIGINT, SIGHUP) while the copy waits for a record another node holds, and
// the transcript after a lock wait that ends well.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <regex>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;

namespace {

constexpr unsigned kFlagSetBytes = 8;  // the boards have 60 conferences

std::string Nodesim() { return ToolPath("nodesim"); }

// Every file of folder `actual` is byte for byte the file of the same name in
// `expected`, and both hold the same names.
void ExpectSameFolder(const std::string& expected, const std::string& actual) {
    ASSERT_EQ(ListDir(expected), ListDir(actual));
    for (const std::string& name : ListDir(expected))
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(expected + "/" + name), ReadFileOrEmpty(actual + "/" + name)),
                  "")
            << name;
}

// The transcript of a copy 3 onto 7 of a board of `users` users with /O.
std::string CopyTranscript(int users) {
    return "Copying conference 3 user data to conference 7\nThere are a total of " + std::to_string(users) +
           " users.  Processing each record (" + std::to_string(users) + ")\nReturning to Board...\n";
}

// ---- standard output that fails ------------------------------------------

// `transfix 3 7 | head -1`: head reads the first line and goes away while
// the backups and the copy still write their transcript. The job is done as
// in a run whose output is read to the end, and its status is the job's.
TEST(FailingOutputTest, ReaderThatGoesAwayLeavesTheJobWhole) {
    const std::vector<std::string> board = {"--users", "40000"};
    TempDir normal, piped;
    ASSERT_TRUE(MakeBoard(normal.Path(), board));
    ASSERT_TRUE(MakeBoard(piped.Path(), board));
    RunResult reference = RunTransfix(normal.Path(), {"3", "7"});
    ASSERT_EQ(reference.status, 0) << reference.out;

    RunOptions options;
    options.args = {"-c", "\"$0\" 3 7 | head -1 >../first-line; exit ${PIPESTATUS[0]}", TransfixPath()};
    options.cwd = piped.File("board");
    ASSERT_EQ(mkdir(options.cwd.c_str(), 0755), 0);
    // The board lives one level down so that head's line stays out of it.
    for (const std::string& name : ListDir(piped.Path())) {
        if (name == "board") continue;
        ASSERT_EQ(rename(piped.File(name).c_str(), (options.cwd + "/" + name).c_str()), 0) << name;
    }
    options.timeoutSeconds = 60;
    RunResult run = e2e::Run("/bin/bash", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileOrEmpty(piped.File("first-line")), Lines(reference.out).at(0) + "\n");
    ExpectSameFolder(normal.Path(), options.cwd);
}

// A file-size limit inside the USERS backup, with SIGXFSZ left as the run
// found it (its default ends the process): the limit is the short write it
// is, with its message and status 1, and no file under a backup name is a
// part of its original.
TEST(FileSizeLimitTest, LimitInsideABackupIsAShortWrite) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3000"}));  // USERS 1,200,000 bytes
    UserFiles before;
    ASSERT_TRUE(ReadUserFiles(board.Path(), &before));
    RunOptions options;
    options.args = {"--fsize=800000", TransfixPath(), "3", "7"};
    options.cwd = board.Path();
    RunResult run = e2e::Run("/usr/bin/prlimit", options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(HasLineEnding(run.out, "Error writing output file.")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "Error encountered backing up files!!!")) << run.out;
    const std::map<std::string, std::string> sources = {
        {"CNAMES.0@@", "CNAMES.@@@"}, {"USERS.0NF", "USERS.INF"}, {"CNAMES.0", "CNAMES"}, {"USERS.0", "USERS"}};
    for (const std::string& name : ListDir(board.Path())) {
        if (!IsBackupName(name)) continue;
        ASSERT_EQ(sources.count(name), 1u) << name;
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(board.File(sources.at(name))), ReadFileOrEmpty(board.File(name))),
                  "")
            << "the backup " << name << " is not whole";
    }
    EXPECT_FALSE(FileExists(board.File("USERS.0")));
    UserFiles after;
    ASSERT_TRUE(ReadUserFiles(board.Path(), &after));
    EXPECT_EQ(FirstDifference(before.users, after.users), "");
    EXPECT_EQ(FirstDifference(before.inf, after.inf), "");
}

// ---- a lock held by another node -------------------------------------------

class HeldLockTest : public ::testing::Test {
protected:
    // A board of 200 users with a local caller (the sysop), so that the long
    // wait for a lock writes its line to the caller log.
    void MakeSample(const std::string& retrySeconds) {
        ASSERT_TRUE(MakeBoard(board_.Path(), {"--users", "200", "--retry-seconds", retrySeconds, "--caller",
                                              "local"}));
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &original_));
        geometry_ = GeometryOf(original_.inf);
    }

    // Waits until the copy is in the long wait for a lock: its caller-log
    // line is written after the eighth failed attempt.
    bool WaitForLongWait(int seconds) {
        const int64_t deadline = MonotonicNanos() + int64_t{seconds} * 1000000000;
        while (MonotonicNanos() < deadline) {
            if (ReadFileOrEmpty(board_.File("CALLERS")).find("Error Locking File") != std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    }

    void ExpectCopiedUpTo(size_t last) {
        UserFiles expected = original_;
        for (size_t n = 1; n <= last; ++n) CopyFlags(expected, geometry_, kFlagSetBytes, n, 3, 7);
        UserFiles actual;
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &actual));
        EXPECT_EQ(FirstDifference(expected.users, actual.users), "") << "USERS";
        EXPECT_EQ(FirstDifference(expected.inf, actual.inf), "") << "USERS.INF";
    }

    TempDir board_;
    TempDir scratch_;
    UserFiles original_;
    InfGeometry geometry_;
};

class StopDuringLockWaitTest : public HeldLockTest, public ::testing::WithParamInterface<int> {};

// Another node holds record 120 for good and FileRetrySeconds is 255: a stop
// request during the wait ends the run at once (the run is given 30 seconds,
// far below the retry window), through the normal exit with its message and
// status 128 + N. Records 1 to 119 are copied, 120 and the rest untouched.
TEST_P(StopDuringLockWaitTest, EndsTheRunWithTheRecordsBeforeCopied) {
    const int signalNumber = GetParam();
    MakeSample("255");
    const std::string stop = scratch_.File("stop");
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(), {board_.Path(), "hold", "120", "--seconds", "0", "--stop-file", stop},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();

    Background copy;
    // The shell goes into the board's folder and becomes transfix (exec), so
    // the signal reaches transfix itself.
    ASSERT_TRUE(copy.Start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" 3 7 /O", board_.Path(), TransfixPath()},
                           scratch_.File("copy.out"), scratch_.File("copy.err")));
    ASSERT_TRUE(WaitForLongWait(20)) << copy.Out();
    ASSERT_EQ(copy.Signal(signalNumber), 0);
    const int status = copy.Wait(30);
    ASSERT_TRUE(WriteFile(stop, ""));
    EXPECT_EQ(node.Wait(20), 0) << node.Err();

    EXPECT_EQ(status, 128 + signalNumber) << copy.Out();
    const char* name = signalNumber == SIGTERM ? "SIGTERM" : signalNumber == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_TRUE(HasLine(copy.Out(), "Stopped by signal " + std::to_string(signalNumber) + " (" + name + ").")) << copy.Out();
    ExpectCopiedUpTo(119);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopDuringLockWaitTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "HangUp");
                         });

class LockWaitTranscriptTest : public HeldLockTest, public ::testing::WithParamInterface<bool> {};

// Record 120 is held for about three seconds, past the quick retries: the
// prompt and the report of the long wait are taken away again when the lock
// is granted, so the transcript is the one of a run without a wait.
TEST_P(LockWaitTranscriptTest, LeavesNothingOfThePrompt) {
    const bool caller = GetParam();
    if (caller) {
        MakeSample("6");
    } else {
        ASSERT_TRUE(MakeBoard(board_.Path(), {"--users", "200", "--retry-seconds", "6"}));
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &original_));
        geometry_ = GeometryOf(original_.inf);
    }
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(), {board_.Path(), "hold", "120", "--seconds", "3"}, scratch_.File("node.out"),
                           scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    RunOptions options;
    options.args = {"3", "7", "/O"};
    options.cwd = board_.Path();
    options.timeoutSeconds = 60;
    RunResult run = e2e::Run(TransfixPath(), options);
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    EXPECT_TRUE(HasLine(node.Out(), "released"));

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, CopyTranscript(200));
    if (caller) {
        // The wait was long enough to be reported.
        EXPECT_NE(ReadFileOrEmpty(board_.File("CALLERS")).find("Error Locking File"), std::string::npos);
    }
    ExpectCopiedUpTo(200);
}

INSTANTIATE_TEST_SUITE_P(Callers, LockWaitTranscriptTest, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "LocalSysop" : "NoCaller"); });

}  // namespace
