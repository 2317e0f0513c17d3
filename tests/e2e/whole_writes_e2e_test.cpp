// Writes that can fail part-way and runs that meet: a file-size limit inside
// a user record, a symbolic link under a backup name, a second run while one
// is at work, temporary copies left by killed runs, and a limit inside a
// backup. Files are compared byte for byte.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;

namespace {

constexpr unsigned kConferences = 60;
constexpr unsigned kFlagSetBytes = 8;   // max(5, ceil(60 / 8))

// Each backup's source file.
std::string SourceOf(const std::string& backup) {
    if (backup.rfind("USERS.", 0) == 0) return backup.size() == 9 ? "USERS.INF" : "USERS";
    return backup.size() == 10 ? "CNAMES.@@@" : "CNAMES";
}

class WholeWritesTest : public ::testing::Test {
protected:
    void MakeSample(std::vector<std::string> options) {
        options.insert(options.end(), {"--conferences", std::to_string(kConferences)});
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), options, &log)) << log;
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &original_));
        geometry_ = GeometryOf(original_.inf);
        for (const char* name : {"CNAMES.@@@", "USERS.INF", "CNAMES", "USERS"})
            sources_[name] = ReadFileOrEmpty(board_.File(name));
        entries_ = ListDir(board_.Path());
    }

    RunResult RunCopy(const std::vector<std::string>& args) { return RunCopyIn(board_.Path(), args); }

    void ExpectUserFiles(const UserFiles& expected, const std::string& what) {
        ExpectUserFilesIn(board_.Path(), expected, what);
    }

    // Every file under a backup name is a whole copy of its source as it
    // was before the copy; returns the backup names.
    std::vector<std::string> ExpectWholeBackups(const std::string& what) {
        std::vector<std::string> backups;
        for (const std::string& name : ListDir(board_.Path())) {
            if (!IsBackupName(name)) continue;
            backups.push_back(name);
            EXPECT_EQ(FirstDifference(sources_.at(SourceOf(name)), ReadFileOrEmpty(board_.File(name))), "")
                << what << ": " << name;
        }
        return backups;
    }

    // The folder holds the board's own files and these backups, nothing else
    // (besides the caller log that each run writes).
    void ExpectFolder(std::vector<std::string> backups, const std::string& what) {
        std::vector<std::string> expected = entries_;
        expected.insert(expected.end(), backups.begin(), backups.end());
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> actual = ListDir(board_.Path());
        actual.erase(std::remove(actual.begin(), actual.end(), "CALLERS"), actual.end());
        EXPECT_EQ(actual, expected) << what;
    }

    TempDir board_;
    TempDir scratch_;
    UserFiles original_;
    InfGeometry geometry_;
    std::map<std::string, std::string> sources_;
    std::vector<std::string> entries_;
};

// ---- a file-size limit inside a user record -----------------------------

struct RecordLimitCase {
    const char* name;
    size_t limitInRecord;     // the limit falls this many bytes into record 2001 of the file
    unsigned source, destination;   // that holds the destination (USERS below 40, else USERS.INF)
};
void PrintTo(const RecordLimitCase& c, std::ostream* os) { *os << c.name; }

class RecordLimitTest : public WholeWritesTest, public ::testing::WithParamInterface<RecordLimitCase> {};

// The write of record 2001 stops at the limit. What went out of it is put
// back, so that user 2001 is wholly as before in both files (the copy
// writes only the file that holds the destination); the users before are
// copied, the rest untouched. The message and the status are those of the
// failed write.
TEST_P(RecordLimitTest, UserIsWhollyOldInBothFiles) {
    const RecordLimitCase& c = GetParam();
    constexpr size_t kRecord = 2001;
    MakeSample({"--users", "2003"});
    // Record 2001 changes visibly in the file that holds the destination:
    // flags 1, 0, 1 at the source, 0, 1, 0 at the destination.
    for (int set = 0; set < 3; ++set) {
        SetFlag(original_, geometry_, kFlagSetBytes, kRecord, set, c.source, set != 1);
        SetFlag(original_, geometry_, kFlagSetBytes, kRecord, set, c.destination, set == 1);
    }
    ASSERT_TRUE(WriteFile(board_.File("USERS"), original_.users));
    ASSERT_TRUE(WriteFile(board_.File("USERS.INF"), original_.inf));
    const bool inInf = c.destination >= 40;
    // The file that is not written is larger than the limit: a write to it
    // would fail too.
    const rlim_t limit = inInf ? geometry_.RecordAt(kRecord) + c.limitInRecord
                               : (kRecord - 1) * kUsersRecordSize + c.limitInRecord;
    ASSERT_LT(inInf ? limit : original_.inf.size(), inInf ? original_.users.size() : limit);
    RunResult run = RunWithFileSizeLimit(TransfixPath(),
                                         {std::to_string(c.source), std::to_string(c.destination), "/O"},
                                         board_.Path(), CleanEnvironment(), limit, scratch_.Path());
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, inInf ? 13 : 23) << run.out;
    EXPECT_TRUE(HasLineEnding(run.out, inInf ? "(2000)   Error encountered: USERS.INF Write Conf"
                                             : "(2000)   Error encountered: USERS USERS Write record"))
        << run.out;

    UserFiles expected = original_;
    for (size_t n = 1; n < kRecord; ++n) CopyFlags(expected, geometry_, kFlagSetBytes, n, c.source, c.destination);
    ExpectUserFiles(expected, "after the limit inside record 2001");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RecordLimitTest,
    ::testing::Values(
        // Flag sets C, D and E of conferences below 40 are bytes 193, 198
        // and 203 of the USERS record: the limit cuts between them.
        RecordLimitCase{"AfterSetC", 194, 3, 7}, RecordLimitCase{"AfterSetD", 199, 3, 7},
        RecordLimitCase{"AfterSetE", 204, 3, 7},
        // Conference 45 lives in USERS.INF: the limit cuts its record in
        // the flag area (after the 60 bytes of the static record).
        RecordLimitCase{"DestinationInUsersInf", 70, 3, 45}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- backups ------------------------------------------------------------

// A dangling USERS.0 symbolic link to a place outside the board counts as
// taken: the backup goes to USERS.1, and nothing is created outside.
TEST_F(WholeWritesTest, SymbolicLinkUnderABackupNameIsNeverFollowed) {
    MakeSample({"--users", "20"});
    const std::string outside = scratch_.File("x");
    ASSERT_EQ(symlink(outside.c_str(), board_.File("USERS.0").c_str()), 0);
    RunResult run = RunCopy({"3", "7"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(HasLine(run.out, "Backing up USERS to USERS.1")) << run.out;
    EXPECT_FALSE(Contains(run.out, "USERS.0\n")) << run.out;
    EXPECT_FALSE(FileExists(outside));
    struct stat st;
    ASSERT_EQ(lstat(board_.File("USERS.0").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFileOrEmpty(board_.File("USERS.1")), sources_.at("USERS"));
}

// While one run is at work (waiting for a record that another node holds),
// a second run on the board is refused before its backups, changes nothing,
// and the first one finishes as if alone.
TEST_F(WholeWritesTest, SecondRunIsRefusedWhileTheFirstHoldsTheBoard) {
    MakeSample({"--users", "200", "--retry-seconds", "20"});
    Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board_.Path(), "hold", "120", "--seconds", "4"},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    Background first;
    ASSERT_TRUE(first.Start("/bin/sh", {"-c", "cd '" + board_.Path() + "' && exec '" + TransfixPath() + "' 3 7"},
                            scratch_.File("first.out"), scratch_.File("first.err")));
    // USERS is backed up last: once USERS.0 is there, the first run is in
    // the copy, waiting at record 120.
    for (int i = 0; i < 1000 && !FileExists(board_.File("USERS.0")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(FileExists(board_.File("USERS.0")));

    RunResult second = RunCopy({"3", "7"});
    EXPECT_EQ(second.status, 28) << second.out;
    EXPECT_TRUE(HasLine(second.out, "Another TRANSFIX is already working on this board.")) << second.out;
    EXPECT_FALSE(Contains(second.out, "Backing up")) << second.out;
    EXPECT_FALSE(Contains(second.out, "Copying conference")) << second.out;

    EXPECT_EQ(first.Wait(60), 0) << first.Out();
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    UserFiles expected = original_;
    for (size_t n = 1; n <= original_.Count(); ++n) CopyFlags(expected, geometry_, kFlagSetBytes, n, 3, 7);
    ExpectUserFiles(expected, "after the first run");
    std::vector<std::string> backups = ExpectWholeBackups("the first run's backups");
    EXPECT_EQ(backups, (std::vector<std::string>{"CNAMES.0", "CNAMES.0@@", "USERS.0", "USERS.0NF"}));
}

struct LeftoverCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> backups;
};
void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class LeftoverTest : public WholeWritesTest, public ::testing::WithParamInterface<LeftoverCase> {};

// Temporary copies that a killed run left are no backups: the next run
// numbers its backups from 0 and removes them, with /O too.
TEST_P(LeftoverTest, TemporaryCopiesOfAKilledRunAreRemoved) {
    const LeftoverCase& c = GetParam();
    MakeSample({"--users", "20"});
    for (const char* temp : {"USERS.~", "USERS.~NF", "CNAMES.~", "CNAMES.~@@"})
        ASSERT_TRUE(WriteFile(board_.File(temp), "a part of a copy"));
    RunResult run = RunCopy(c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ExpectWholeBackups("after the run"), c.backups);
    ExpectFolder(c.backups, "after the run");
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LeftoverTest,
    ::testing::Values(LeftoverCase{"WithBackups", {"3", "7"}, {"CNAMES.0", "CNAMES.0@@", "USERS.0", "USERS.0NF"}},
                      LeftoverCase{"WithoutBackups", {"3", "7", "/O"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BackupLimitCase {
    const char* name;
    bool ignoreSignal;   // false: the limit kills the run where it stands
};
void PrintTo(const BackupLimitCase& c, std::ostream* os) { *os << c.name; }

class BackupLimitTest : public WholeWritesTest, public ::testing::WithParamInterface<BackupLimitCase> {};

// A file-size limit inside the backup of USERS, whether it kills the run or
// shows as a full disk, leaves no part of a file under a backup name. The
// next run, without the limit, leaves no temporary copy behind and makes
// whole backups under the next numbers.
TEST_P(BackupLimitTest, NoPartialFileUnderABackupName) {
    const BackupLimitCase& c = GetParam();
    MakeSample({"--users", "3000"});   // USERS 1,200,000 bytes, the other three far smaller
    RunResult run = RunWithFileSizeLimit(TransfixPath(), {"3", "7"}, board_.Path(), CleanEnvironment(), 800000,
                                         scratch_.Path(), c.ignoreSignal);
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.status, 0) << run.out;
    if (run.signal == 0) {
        EXPECT_TRUE(HasLine(run.out, "Error encountered backing up files!!!")) << run.out;
    }
    EXPECT_EQ(ExpectWholeBackups("after the limit"),
              (std::vector<std::string>{"CNAMES.0", "CNAMES.0@@", "USERS.0NF"}));
    ExpectUserFiles(original_, "after the limit");

    RunResult next = RunCopy({"3", "7"});
    EXPECT_EQ(next.status, 0) << next.out;
    const std::vector<std::string> all = {"CNAMES.0",  "CNAMES.0@@", "CNAMES.1", "CNAMES.1@@",
                                          "USERS.0",   "USERS.0NF",  "USERS.1NF"};
    EXPECT_EQ(ExpectWholeBackups("after the next run"), all);
    ExpectFolder(all, "after the next run");
}

INSTANTIATE_TEST_SUITE_P(Limits, BackupLimitTest,
                         ::testing::Values(BackupLimitCase{"ShortWrite", true}, BackupLimitCase{"Killed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
