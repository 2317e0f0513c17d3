// Board files that disagree or are not what they claim to be are refused
// before anything changes: a USERS.SYS whose conference count does not match
// USERS.INF's flag area, a USERS.INF header whose record size does not fit
// the file, a USERS.INF with fewer records than USERS, and user files that are
// a FIFO or one file under two names, and any other board file that is a
// FIFO or a folder. Each run leaves both user files as they were and makes no backup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;

namespace {

const char* const kBackupNames[] = {"CNAMES.0@@", "USERS.0NF", "CNAMES.0", "USERS.0"};

class BoardFilesTest : public ::testing::Test {
protected:
    // A board of 60 conferences: USERS.INF records of 165 bytes (static 60,
    // flag area 25, 20 message pointers) after a header of 16.
    void Make(int users, const std::vector<std::string>& more = {}) {
        std::vector<std::string> options = {"--users", std::to_string(users), "--conferences", "60"};
        options.insert(options.end(), more.begin(), more.end());
        std::string log;
        ASSERT_TRUE(MakeBoard(dir_.Path(), options, &log)) << log;
        Remember();
    }
    void Remember() {
        users_ = ReadFileOrEmpty(dir_.File("USERS"));
        inf_ = ReadFileOrEmpty(dir_.File("USERS.INF"));
    }
    RunResult RunIn(const std::vector<std::string>& args, int timeoutSeconds = 20) {
        RunOptions options;
        options.args = args;
        options.cwd = dir_.Path();
        options.timeoutSeconds = timeoutSeconds;
        RunResult run = e2e::Run(TransfixPath(), options);
        EXPECT_EQ(run.error, "");
        EXPECT_FALSE(run.timedOut);
        return run;
    }
    // A refused run: its status and transcript, both user files byte for
    // byte as they were, and no backup.
    void ExpectRefused(const RunResult& run, int status, const std::string& transcript) {
        EXPECT_EQ(run.status, status) << run.out << run.err;
        EXPECT_EQ(run.out, transcript) << FirstDifference(transcript, run.out);
        EXPECT_EQ(FirstDifference(users_, ReadFileOrEmpty(dir_.File("USERS"))), "");
        EXPECT_EQ(FirstDifference(inf_, ReadFileOrEmpty(dir_.File("USERS.INF"))), "");
        for (const char* name : kBackupNames) EXPECT_FALSE(FileExists(dir_.File(name))) << name;
    }
    // USERS after a copy of source onto destination, both below 40.
    std::string CopiedBelowForty(uint32_t source, uint32_t destination) const {
        std::string expected = users_;
        for (size_t r = 0; r < users_.size() / 400; ++r)
            for (size_t set : {193u, 198u, 203u}) {
                const bool on = (users_[r * 400 + set + source / 8] >> (source % 8)) & 1;
                char& d = expected[r * 400 + set + destination / 8];
                d = static_cast<char>(on ? d | (1 << (destination % 8)) : d & ~(1 << (destination % 8)));
            }
        return expected;
    }
    void SetUsersSysConferences(uint16_t n) {
        std::string sys = ReadFileOrEmpty(dir_.File("USERS.SYS"));
        ASSERT_GE(sys.size(), 40u);
        sys[8] = static_cast<char>(n & 0xFF);
        sys[9] = static_cast<char>(n >> 8);
        ASSERT_TRUE(WriteFile(dir_.File("USERS.SYS"), sys));
    }

    TempDir dir_;
    std::string users_, inf_;
};

const char kUsersSysMissing[] =
    "Please leave a (C)omment to the sysop that the door has problems with the\n"
    "USERS.SYS file.\n";

TEST_F(BoardFilesTest, UsersSysOfFortyEightConferencesOnABoardOfSixty) {
    // USERS.SYS left from before the board grew: flag sets of 6 bytes
    // instead of 8. From conference 40 on the copy would write into other
    // conferences' flags; below 40 only USERS is touched.
    for (const char* destination : {"45", "40"}) {
        SCOPED_TRACE(destination);
        for (const std::string& name : ListDir(dir_.Path())) RemoveFile(dir_.File(name));
        Make(5);
        SetUsersSysConferences(48);
        ExpectRefused(RunIn({"3", destination}), 26,
                      "USERS.INF has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15\n"
                      "Conferences from 40 on cannot be copied until the two files agree.\n"
                      "\nReturning to Board...\n");
    }
    ExpectRefused(RunIn({"45", "3", "/O"}), 26,
                  "USERS.INF has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15\n"
                  "Conferences from 40 on cannot be copied until the two files agree.\n"
                  "\nReturning to Board...\n");

    RunResult run = RunIn({"3", "39", "/O"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(FirstDifference(CopiedBelowForty(3, 39), ReadFileOrEmpty(dir_.File("USERS"))), "");
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.INF")), inf_);
}

TEST_F(BoardFilesTest, WithoutUsersSysOnlyConferencesBelowFortyAreCopied) {
    Make(5);
    ASSERT_TRUE(RemoveFile(dir_.File("USERS.SYS")));
    // The message names the path it looked at.
    const std::string missing =
        std::string(kUsersSysMissing) + Wrapped("(looked for " + dir_.File("USERS.SYS") + ")") + "\n";
    ExpectRefused(RunIn({"45", "7"}), 26,
                  missing +
                      "\nUSERS.INF has a flag area of 25 bytes; without USERS.SYS it should be 10\n"
                      "Conferences from 40 on cannot be copied until the two files agree.\n"
                      "\nReturning to Board...\n");

    RunResult run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(missing + "\nNOTE: TRANSFIX source dest /O"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.0")), users_);
    EXPECT_EQ(FirstDifference(CopiedBelowForty(3, 7), ReadFileOrEmpty(dir_.File("USERS"))), "");
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.INF")), inf_);
}

TEST_F(BoardFilesTest, HeaderRecordSizeThatDoesNotFitTheFile) {
    // The header says 166, the records are 165 bytes long. With 166 users
    // the file is exactly 16 + 165 records of 166: only the count gives it
    // away.
    const struct {
        int users;
        const char* line;
    } cases[] = {
        {5, "Error encountered: USERS.INF Bad length: 841, not 16 + n x 166\n"},
        {166, "Error encountered: USERS.INF Too few records: 165, USERS has 166\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.users);
        for (const std::string& name : ListDir(dir_.Path())) RemoveFile(dir_.File(name));
        Make(c.users);
        ASSERT_EQ(static_cast<uint8_t>(inf_[12]), 165);
        inf_[12] = static_cast<char>(166);
        ASSERT_TRUE(WriteFile(dir_.File("USERS.INF"), inf_));
        ExpectRefused(RunIn({"3", "45"}), 26, std::string(c.line) + "\nReturning to Board...\n");
    }
}

TEST_F(BoardFilesTest, ShortUsersInfIsRefusedWithAndWithoutBackups) {
    Make(5, {"--inf-short", "2"});
    for (const char* override : {"", "/O"}) {
        SCOPED_TRACE(override);
        std::vector<std::string> args = {"3", "7"};
        if (override[0] != '\0') args.push_back(override);
        ExpectRefused(RunIn(args), 26,
                      "Error encountered: USERS.INF Too few records: 3, USERS has 5\n"
                      "\nReturning to Board...\n");
    }
}

TEST_F(BoardFilesTest, UsersInfThatIsAFifoEndsAtOnce) {
    Make(3);
    ASSERT_TRUE(RemoveFile(dir_.File("USERS.INF")));
    ASSERT_EQ(::mkfifo(dir_.File("USERS.INF").c_str(), 0600), 0);
    inf_.clear();   // nothing may be written into it either: it stays empty
    RunResult run = RunIn({"3", "7"}, 10);
    EXPECT_EQ(run.status, 27) << run.out;
    EXPECT_EQ(run.out, "Error encountered: USERS.INF Not a regular file\n\nReturning to Board...\n");
    EXPECT_EQ(FirstDifference(users_, ReadFileOrEmpty(dir_.File("USERS"))), "");
    for (const char* name : kBackupNames) EXPECT_FALSE(FileExists(dir_.File(name))) << name;
}

// A FIFO under the name of any board file the run opens: the open itself
// does not wait for a writer, the run ends at once with 27 and the file's
// name, and the board is not left held (a run after it, with the file back,
// does its work). CNAMES.@@@ and CNAMES are met by the backups, after the
// board was taken.
TEST_F(BoardFilesTest, EveryBoardFileThatIsAFifoEndsTheRunAtOnce) {
    for (const char* name : {"VELDARA.DAT", "VLDTEXT", "VELDARA.SYS", "USERS.SYS", "CNAMES.@@@", "CNAMES"}) {
        SCOPED_TRACE(name);
        for (const std::string& entry : ListDir(dir_.Path())) RemoveFile(dir_.File(entry));
        Make(3, {"--caller", "local"});
        const std::string path = dir_.File(name);
        const std::string original = ReadFileOrEmpty(path);
        ASSERT_TRUE(RemoveFile(path));
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

        TempDir scratch;
        reliability::Background run;
        ASSERT_TRUE(run.Start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" 3 7", dir_.Path(), TransfixPath()},
                              scratch.File("out"), scratch.File("err")));
        // Without the mend the run waits in open() for ever; 10 s is far
        // beyond the moment it takes.
        EXPECT_EQ(run.Wait(10), 27) << run.Out();
        const std::string out = run.Out();
        EXPECT_TRUE(reliability::HasLine(out, std::string("Error encountered: ") + name + " Not a regular file"))
            << out;
        EXPECT_NE(out.find("\nReturning to Board...\n"), std::string::npos) << out;
        EXPECT_EQ(FirstDifference(users_, ReadFileOrEmpty(dir_.File("USERS"))), "");
        EXPECT_EQ(FirstDifference(inf_, ReadFileOrEmpty(dir_.File("USERS.INF"))), "");

        ASSERT_TRUE(RemoveFile(path));
        ASSERT_TRUE(WriteFile(path, original));
        RunResult again = RunIn({"3", "7", "/O"});
        EXPECT_EQ(again.status, 0) << again.out;
        EXPECT_EQ(FirstDifference(CopiedBelowForty(3, 7), ReadFileOrEmpty(dir_.File("USERS"))), "");
    }
}

// A folder under the name of a board file is not a regular file either:
// the run ends with 27 and the file's name, whichever file it is and
// whether the run opens it to read or to write, and the user files stay as
// they were.
TEST_F(BoardFilesTest, EveryBoardFileThatIsAFolderEndsTheRunWithTwentySeven) {
    for (const char* name :
         {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@", "USERS.SYS", "VLDTEXT", "VELDARA.DAT"}) {
        SCOPED_TRACE(name);
        for (const std::string& entry : ListDir(dir_.Path())) RemoveFile(dir_.File(entry));
        Make(3, {"--caller", "local"});
        const std::string path = dir_.File(name);
        const std::string original = ReadFileOrEmpty(path);
        ASSERT_TRUE(RemoveFile(path));
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        if (std::string(name) == "USERS") users_.clear();
        if (std::string(name) == "USERS.INF") inf_.clear();

        RunResult run = RunIn({"3", "7"});
        EXPECT_EQ(run.status, 27) << run.out << run.err;
        EXPECT_TRUE(reliability::HasLine(run.out, std::string("Error encountered: ") + name + " Not a regular file"))
            << run.out;
        EXPECT_EQ(FirstDifference(users_, ReadFileOrEmpty(dir_.File("USERS"))), "");
        EXPECT_EQ(FirstDifference(inf_, ReadFileOrEmpty(dir_.File("USERS.INF"))), "");

        ASSERT_EQ(::rmdir(path.c_str()), 0);
        ASSERT_TRUE(WriteFile(path, original));
    }
}

TEST_F(BoardFilesTest, UsersAndUsersInfThatAreOneFile) {
    const struct {
        const char* what;
        int (*make)(const char* target, const char* path);
    } cases[] = {
        {"hard link", [](const char* t, const char* p) { return ::link(t, p); }},
        {"symlink", [](const char* t, const char* p) { return ::symlink(t, p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : ListDir(dir_.Path())) RemoveFile(dir_.File(name));
        Make(3);
        ASSERT_TRUE(RemoveFile(dir_.File("USERS.INF")));
        ASSERT_EQ(c.make(dir_.File("USERS").c_str(), dir_.File("USERS.INF").c_str()), 0);
        inf_ = users_;
        ExpectRefused(RunIn({"3", "45"}), 27,
                      "Error encountered: USERS and USERS.INF are one file\n\nReturning to Board...\n");
    }
}

}  // namespace
