// The main job under stress: another node rewriting records while the copy
// runs, records locked by another node for a while or for good, a board of
// more than 32,767 users, a disk that fills during the backups, conferences
// the files have no place for and damaged USERS.INF headers. The second node
// is the nodesim tool; the files are checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;

namespace {

constexpr unsigned kConferences = 60;       // the boards' conference count
constexpr unsigned kFlagSetBytes = 8;       // max(5, ceil(60 / 8))
constexpr unsigned kSource = 3, kDestination = 7;

std::string Nodesim() { return ToolPath("nodesim"); }

std::string ScreenText(const std::string& text) {
    std::string joined;
    for (const std::string& l : ScreenLines(text)) joined += l + "\n";
    return joined;
}

std::vector<std::string> BackupsIn(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : ListDir(dir))
        if (IsBackupName(name)) found.push_back(name);
    return found;
}

class ReliabilityTest : public ::testing::Test {
protected:
    void MakeSample(std::vector<std::string> options) {
        options.insert(options.end(), {"--conferences", std::to_string(kConferences)});
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), options, &log)) << log;
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &original_));
        geometry_ = GeometryOf(original_.inf);
    }

    // The files as they must be after records first..last were copied
    // (3 onto 7) and the rest left alone.
    UserFiles CopiedUpTo(size_t last, unsigned source = kSource, unsigned destination = kDestination) {
        UserFiles expected = original_;
        for (size_t n = 1; n <= last; ++n)
            CopyFlags(expected, geometry_, kFlagSetBytes, n, source, destination);
        return expected;
    }

    void ExpectFiles(const UserFiles& expected, const std::string& what) {
        ExpectUserFilesIn(board_.Path(), expected, what);
    }

    RunResult RunCopy(const std::vector<std::string>& args) { return RunCopyIn(board_.Path(), args); }

    TempDir board_;
    TempDir scratch_;   // output of background programs, stop files
    UserFiles original_;
    InfGeometry geometry_;
};

// ---- lost updates -------------------------------------------------------

struct NodeTally {
    uint32_t count = 0;
    uint32_t users = 0;    // last counter values nodesim wrote
    uint32_t staticValue = 0;
    uint32_t stale = 0;
};

std::map<size_t, NodeTally> ParseTallies(const std::string& out, uint64_t* stale) {
    std::map<size_t, NodeTally> tallies;
    *stale = 0;
    for (const std::string& line : Lines(out)) {
        NodeLine t;
        if (ParseNodeLine(line, &t)) {
            tallies[t.record] = {static_cast<uint32_t>(t.count), static_cast<uint32_t>(t.users),
                                 static_cast<uint32_t>(t.statics), static_cast<uint32_t>(t.stale)};
            *stale += t.stale;
        }
    }
    return tallies;
}

struct LostUpdateCase {
    const char* name;
    std::vector<std::string> board;   // mkboard options besides the users
    unsigned source, destination;
};
void PrintTo(const LostUpdateCase& c, std::ostream* os) { *os << c.name; }

class LostUpdateTest : public ReliabilityTest, public ::testing::WithParamInterface<LostUpdateCase> {};

// Another node rewrites every record in turns, holding the two record locks
// for half a millisecond between its read and its write, while the copy runs.
// Every change the node made must be in the files, and the copied flags must
// be right for every record.
//
// The node moves through the records far slower than the copy, in the same
// direction, so the copy keeps catching up with the record the node holds.
// A copy that reads without the lock would read that record while the node
// is between its read and its write, wait for the lock, and write the old
// counters back over the node's change: that increment would be missing. Each
// such wait (about a quarter second) lets the node get ahead again, so this
// happens several times in one run.
TEST_P(LostUpdateTest, NoChangeOfAnotherNodeIsLostDuringTheCopy) {
    const LostUpdateCase& c = GetParam();
    std::vector<std::string> boardOptions = {"--users", "2000"};
    boardOptions.insert(boardOptions.end(), c.board.begin(), c.board.end());
    MakeSample(boardOptions);
    const std::string stop = scratch_.File("stop"), log = scratch_.File("changes.log");
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(),
                           {board_.Path(), "hammer", "--seconds", "60", "--stop-file", stop, "--hold-us", "500",
                            "--log", log},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("running", 10)) << node.Err();

    const int64_t started = MonotonicNanos();
    RunResult run = RunCopy({std::to_string(c.source), std::to_string(c.destination), "/O"});
    const int64_t ended = MonotonicNanos();
    ASSERT_TRUE(WriteFile(stop, ""));
    ASSERT_EQ(node.Wait(20), 0) << node.Err();

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Contains(ScreenText(run.out), "There are a total of 2000 users.")) << run.out;

    // The node was at work while the copy ran.
    size_t changesDuring = 0;
    std::set<size_t> recordsDuring;
    for (const std::string& line : Lines(ReadFileOrEmpty(log))) {
        unsigned long n = 0, users = 0, st = 0;
        long long when = 0;
        if (std::sscanf(line.c_str(), "%lu %lu %lu %lld", &n, &users, &st, &when) != 4) continue;
        if (when < started || when > ended) continue;
        ++changesDuring;
        recordsDuring.insert(n);
    }
    EXPECT_GT(changesDuring, 0u) << "no record was changed while the copy ran";

    uint64_t stale = 0;
    const std::map<size_t, NodeTally> tallies = ParseTallies(node.Out(), &stale);
    ASSERT_FALSE(tallies.empty()) << node.Out();
    // The node never found a record holding other counters than it wrote.
    EXPECT_EQ(stale, 0u);

    UserFiles actual;
    ASSERT_TRUE(ReadUserFiles(board_.Path(), &actual));
    UserFiles expected = CopiedUpTo(original_.Count(), c.source, c.destination);
    size_t wrongRecords = 0;
    uint64_t lostIncrements = 0;
    std::string firstWrong;
    for (size_t n = 1; n <= original_.Count(); ++n) {
        auto it = tallies.find(n);
        if (it != tallies.end()) {
            const size_t u = (n - 1) * kUsersRecordSize + kUsersCounter;
            const size_t s = geometry_.RecordAt(n) + kStaticCounter;
            const uint32_t users = Le32(original_.users, u) + it->second.count;
            const uint32_t st = Le32(original_.inf, s) + it->second.count;
            EXPECT_EQ(users, it->second.users) << "record " << n;
            EXPECT_EQ(st, it->second.staticValue) << "record " << n;
            PutLe32(expected.users, u, users);
            PutLe32(expected.inf, s, st);
            lostIncrements += users - Le32(actual.users, u);
        }
        const std::string wantUsers = UsersRecord(expected, n), wantInf = InfRecord(expected, geometry_, n);
        if (wantUsers != UsersRecord(actual, n) || wantInf != InfRecord(actual, geometry_, n)) {
            if (wrongRecords++ == 0) {
                firstWrong = "record " + std::to_string(n) + "\n USERS: " +
                             FirstDifference(wantUsers, UsersRecord(actual, n)) + "\n USERS.INF: " +
                             FirstDifference(wantInf, InfRecord(actual, geometry_, n));
            }
        }
    }
    EXPECT_EQ(wrongRecords, 0u) << lostIncrements << " increments lost; first: " << firstWrong
                                << "\n(" << changesDuring << " changes to " << recordsDuring.size()
                                << " records while the copy ran)";
    ExpectFiles(expected, "after the copy beside another node");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, LostUpdateTest,
    ::testing::Values(LostUpdateCase{"ThreeOntoSeven", {}, 3, 7},
                      // Two add-on applications move every USERS.INF record
                      // by 68 bytes; 45 and 50 live in the USERS.INF flag sets.
                      LostUpdateCase{"ApplicationsAndHighConferences", {"--apps", "2"}, 45, 50}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a record locked by another node ------------------------------------

// A record held for about three seconds is waited for (past the quick
// retries, with the busy prompt) and then copied like the rest.
TEST_F(ReliabilityTest, RecordHeldForAWhileIsWaitedForAndCopied) {
    MakeSample({"--users", "200", "--retry-seconds", "6"});
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(), {board_.Path(), "hold", "120", "--seconds", "3"}, scratch_.File("node.out"),
                           scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    RunResult run = RunCopy({"3", "7", "/O"});
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    EXPECT_TRUE(HasLine(node.Out(), "released"));

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Contains(ScreenText(run.out), "Error encountered")) << run.out;
    ExpectFiles(CopiedUpTo(original_.Count()), "after waiting for record 120");
}

// Another node holds one record in the middle of the copy's second run of
// 256 records for two seconds. The copy cannot lock that run at once, so it
// goes through it record by record: while the node holds record 300, the
// first run and records 257 to 299 are copied and nothing from 300 on is
// touched. Then it waits for the record as for any held lock, and goes on
// to the end of the board.
TEST_F(ReliabilityTest, RecordHeldInTheMiddleOfARunIsWaitedForAndTheRunCompletes) {
    MakeSample({"--users", "1000", "--retry-seconds", "6"});
    const std::string during = CopiedUpTo(299).users;
    ASSERT_NE(during, CopiedUpTo(256).users);   // the records taken one by one change the file
    ASSERT_NE(during, CopiedUpTo(300).users);
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(), {board_.Path(), "hold", "300", "--seconds", "2"}, scratch_.File("node.out"),
                           scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    bool seen = false;           // USERS was as `during` while the node held record 300
    bool stillHeld = false;
    std::thread watcher([&] {
        for (int i = 0; i < 5000 && !seen; ++i) {
            if (ReadFileOrEmpty(board_.File("USERS")) == during) {
                seen = true;
                stillHeld = !Contains(node.Out(), "released");
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });
    RunResult run = RunCopy({"3", "7", "/O"});
    watcher.join();
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    EXPECT_TRUE(HasLine(node.Out(), "released"));

    EXPECT_TRUE(seen);
    EXPECT_TRUE(stillHeld);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_FALSE(Contains(ScreenText(run.out), "Error encountered")) << run.out;
    EXPECT_TRUE(HasLineEnding(run.out, "Processing each record (1000)")) << run.out;
    ExpectFiles(CopiedUpTo(original_.Count()), "after waiting for record 300");
}

struct NeverReleasedCase {
    const char* which;     // the lock(s) nodesim holds
    int status;            // the user-file error
    const char* errorLine;
};
void PrintTo(const NeverReleasedCase& c, std::ostream* os) { *os << c.which; }


class NeverReleasedTest : public ReliabilityTest, public ::testing::WithParamInterface<NeverReleasedCase> {};

// A lock that is never released ends the copy at that record after the retry
// window (FileRetrySeconds 1): the records before it are copied, the record
// itself and the rest are untouched.
TEST_P(NeverReleasedTest, EndsAtTheRecordWithTheRecordsBeforeItCopied) {
    const NeverReleasedCase& c = GetParam();
    MakeSample({"--users", "200", "--retry-seconds", "1"});
    const std::string stop = scratch_.File("stop");
    Background node;
    ASSERT_TRUE(node.Start(Nodesim(),
                           {board_.Path(), "hold", "120", "--seconds", "0", "--stop-file", stop, "--which", c.which},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    RunResult run = RunCopy({"3", "7", "/O"});
    ASSERT_TRUE(WriteFile(stop, ""));
    EXPECT_EQ(node.Wait(20), 0) << node.Err();

    EXPECT_EQ(run.status, c.status) << run.out;
    // The numbered line goes on with the file's path and the reason; then
    // how far the copy got.
    const std::string screen = "\n" + ScreenText(run.out);
    EXPECT_TRUE(Contains(screen, std::string("\n") + c.errorLine + " (")) << run.out;
    EXPECT_TRUE(Contains(screen, "\nUsers 1-119 copied, 120-200 not: the copy is not finished.\n")) << run.out;
    ExpectFiles(CopiedUpTo(119), "after giving up on record 120");
}

INSTANTIATE_TEST_SUITE_P(Locks, NeverReleasedTest,
                         ::testing::Values(NeverReleasedCase{"both", 18, "Error encountered: USERS.INF Locking record"},
                                           NeverReleasedCase{"users", 24, "Error encountered: USERS Locking record"}),
                         [](const auto& info) { return std::string(info.param.which); });

// ---- more than 32,767 users ---------------------------------------------

TEST_F(ReliabilityTest, BoardOfFortyThousandUsersIsCopiedInFull) {
    MakeSample({"--users", "40000"});
    // Records just past the 16-bit boundary and the last one get flags that
    // must visibly change: 1, 0, 1 at the source, 0, 1, 0 at the destination.
    for (size_t n : {size_t{32767}, size_t{32768}, size_t{40000}}) {
        for (int set = 0; set < 3; ++set) {
            SetFlag(original_, geometry_, kFlagSetBytes, n, set, kSource, set != 1);
            SetFlag(original_, geometry_, kFlagSetBytes, n, set, kDestination, set == 1);
        }
    }
    ASSERT_TRUE(WriteFile(board_.File("USERS"), original_.users));
    ASSERT_TRUE(WriteFile(board_.File("USERS.INF"), original_.inf));

    RunResult run = RunCopy({"3", "7", "/O"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(Contains(ScreenText(run.out), "There are a total of 40000 users.")) << run.out;

    UserFiles actual;
    ASSERT_TRUE(ReadUserFiles(board_.Path(), &actual));
    for (size_t n : {size_t{32767}, size_t{32768}, size_t{40000}}) {
        for (int set = 0; set < 3; ++set)
            EXPECT_EQ(FlagOf(actual, geometry_, kFlagSetBytes, n, set, kDestination), set != 1)
                << "record " << n << " set " << "CDE"[set];
    }
    ExpectFiles(CopiedUpTo(40000), "after copying 40000 users");
}

// ---- a disk that fills during the backups -------------------------------

struct DiskFullCase {
    const char* name;
    rlim_t limit;                      // largest file the run may write
    const char* cutFile;               // the backup that falls short
    std::vector<std::string> kept;     // backups made in full before it
};
void PrintTo(const DiskFullCase& c, std::ostream* os) { *os << c.name; }


class DiskFullTest : public ReliabilityTest, public ::testing::WithParamInterface<DiskFullCase> {};

// A backup write that falls short fails the backups: the partial backup is
// removed, the run ends with status 1 before any record is copied, the
// earlier backups are whole and the user files are untouched.
TEST_P(DiskFullTest, ShortBackupWriteEndsTheRunBeforeTheCopy) {
    const DiskFullCase& c = GetParam();
    MakeSample({"--users", "3000"});   // USERS 1,200,000 bytes, USERS.INF under 500,000
    RunResult run = RunWithFileSizeLimit(TransfixPath(), {"3", "7"}, board_.Path(), CleanEnvironment(), c.limit,
                                         scratch_.Path());
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(HasLineEnding(run.out, "Error writing output file.")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "Error encountered backing up files!!!")) << run.out;
    EXPECT_FALSE(Contains(ScreenText(run.out), "Copying conference")) << run.out;

    EXPECT_FALSE(FileExists(board_.File(c.cutFile))) << "the partial backup " << c.cutFile << " is left";
    std::vector<std::string> kept = c.kept;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(BackupsIn(board_.Path()), kept);
    const std::map<std::string, std::string> sources = {
        {"CNAMES.0@@", "CNAMES.@@@"}, {"USERS.0NF", "USERS.INF"}, {"CNAMES.0", "CNAMES"}};
    for (const std::string& backup : c.kept)
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(board_.File(sources.at(backup))),
                                  ReadFileOrEmpty(board_.File(backup))),
                  "")
            << backup;
    ExpectFiles(original_, "after the failed backup");
}

INSTANTIATE_TEST_SUITE_P(
    Backups, DiskFullTest,
    ::testing::Values(DiskFullCase{"Users", 800000, "USERS.0", {"CNAMES.0@@", "USERS.0NF", "CNAMES.0"}},
                      DiskFullCase{"UsersInf", 100000, "USERS.0NF", {"CNAMES.0@@"}},
                      // Two whole chunks of CNAMES.@@@ fit; the third write
                      // gets no byte at all.
                      DiskFullCase{"AtAChunkBoundary", 32768, "CNAMES.0@@", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- refusals before any change -----------------------------------------

// Sets line `number` (from 1) of the board's VELDARA.DAT to `value`.
void PatchConfigLine(const std::string& path, size_t number, const std::string& value) {
    std::string text = ReadFileOrEmpty(path);
    size_t start = 0;
    for (size_t line = 1; line < number; ++line) start = text.find('\n', start) + 1;
    size_t end = text.find_first_of("\r\n", start);
    text.replace(start, end - start, value);
    ASSERT_TRUE(WriteFile(path, text));
}

// Everything a refused run may leave: the user files as they were and no
// backup; the message names what was refused.
void ExpectRefused(const RunResult& run, const std::string& dir, const UserFiles& before,
                   const std::string& named) {
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_TRUE(Contains(ScreenText(run.out), named)) << "the message does not name " << named << ":\n" << run.out;
    EXPECT_FALSE(Contains(ScreenText(run.out), "Copying conference")) << run.out;
    EXPECT_EQ(BackupsIn(dir), std::vector<std::string>{});
    UserFiles after;
    ASSERT_TRUE(ReadUserFiles(dir, &after));
    EXPECT_EQ(FirstDifference(before.users, after.users), "") << "USERS";
    EXPECT_EQ(FirstDifference(before.inf, after.inf), "") << "USERS.INF";
}

struct NoPlaceCase {
    const char* name;
    std::vector<std::string> board;   // mkboard options
    const char* highest;              // HighestConference written into VELDARA.DAT, or null
    std::string source, destination;
    std::string refused;              // the conference the message names
};
void PrintTo(const NoPlaceCase& c, std::ostream* os) { *os << c.name; }


class NoPlaceTest : public ::testing::TestWithParam<NoPlaceCase> {};

// Conference numbers inside HighestConference that USERS.INF has no room
// for are refused before the backups and the copy.
TEST_P(NoPlaceTest, ConferenceWithoutPlaceIsRefusedBeforeAnyChange) {
    const NoPlaceCase& c = GetParam();
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), c.board, &log)) << log;
    if (c.highest != nullptr) PatchConfigLine(board.File("VELDARA.DAT"), 108, c.highest);
    UserFiles before;
    ASSERT_TRUE(ReadUserFiles(board.Path(), &before));
    RunOptions options;
    options.args = {c.source, c.destination};
    options.cwd = board.Path();
    RunResult run = e2e::Run(TransfixPath(), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_FALSE(Contains(ScreenText(run.out), "Out Of Range Error")) << run.out;
    ExpectRefused(run, board.Path(), before, "Conference " + c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Conferences, NoPlaceTest,
    ::testing::Values(
        // 40 conferences: flag sets of 5 bytes, nothing of C, D, E in USERS.INF.
        NoPlaceCase{"DestinationPastFortyWithFiveByteSets", {"--conferences", "40"}, "59", "3", "45", "45"},
        NoPlaceCase{"SourcePastFortyWithFiveByteSets", {"--conferences", "40"}, "59", "45", "3", "45"},
        // 60 conferences: sets of 8 bytes hold conferences 0 to 63.
        NoPlaceCase{"PastTheBitsOfTheSets", {"--conferences", "60"}, "70", "3", "64", "64"},
        // Message pointers for 40 to 44 only: a source of 50 has no pointer.
        NoPlaceCase{"SourceWithoutMessagePointer", {"--conferences", "60", "--ext-conferences", "5"}, nullptr,
                    "50", "3", "50"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedHeaderCase {
    const char* name;
    size_t offset;    // in the USERS.INF header
    int width;        // 2 or 4 bytes
    uint32_t value;
};
void PrintTo(const DamagedHeaderCase& c, std::ostream* os) { *os << c.name; }


class DamagedHeaderTest : public ::testing::TestWithParam<DamagedHeaderCase> {};

// A USERS.INF header whose sizes do not fit together is refused with a
// message naming the file, before the backups and the copy.
TEST_P(DamagedHeaderTest, IsRefusedBeforeAnyChange) {
    const DamagedHeaderCase& c = GetParam();
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "50", "--conferences", "60"}, &log)) << log;
    UserFiles before;
    ASSERT_TRUE(ReadUserFiles(board.Path(), &before));
    if (c.width == 2) {
        PutLe16(before.inf, c.offset, c.value);
    } else {
        PutLe32(before.inf, c.offset, c.value);
    }
    ASSERT_TRUE(WriteFile(board.File("USERS.INF"), before.inf));
    RunOptions options;
    options.args = {"3", "7"};
    options.cwd = board.Path();
    RunResult run = e2e::Run(TransfixPath(), options);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    ExpectRefused(run, board.Path(), before, "Error encountered: USERS.INF");
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedHeaderTest,
    ::testing::Values(DamagedHeaderCase{"RecordSizeBelowItsParts", 12, 4, 40},
                      DamagedHeaderCase{"SixtyThousandApplications", 10, 2, 60000},
                      DamagedHeaderCase{"StaticRecordShorterThanTheName", 4, 2, 10},
                      DamagedHeaderCase{"MessagePointersBeyondTheConferenceArea", 2, 2, 65535},
                      DamagedHeaderCase{"ConferenceAreaTooSmallForTheFlagSets", 6, 4, 12}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- the second node itself ---------------------------------------------

// nodesim alone: its changes are exactly the counters it reports, in the
// records it was given, and nothing else of the files moves.
TEST_F(ReliabilityTest, NodesimChangesOnlyItsCountersInItsRecords) {
    MakeSample({"--users", "50", "--apps", "1"});
    RunOptions options;
    options.args = {board_.Path(), "hammer", "--seconds", "0.3", "--first", "10", "--last", "20", "--start", "15"};
    RunResult run = e2e::Run(Nodesim(), options);
    ASSERT_EQ(run.status, 0) << run.err;
    uint64_t stale = 0;
    const std::map<size_t, NodeTally> tallies = ParseTallies(run.out, &stale);
    EXPECT_EQ(stale, 0u);
    ASSERT_EQ(tallies.size(), 11u) << run.out;   // a tight loop visits all 11 in 0.3 s
    EXPECT_EQ(tallies.begin()->first, 10u);
    EXPECT_EQ(tallies.rbegin()->first, 20u);
    uint64_t changes = 0;
    UserFiles expected = original_;
    for (const auto& [n, t] : tallies) {
        changes += t.count;
        const size_t u = (n - 1) * kUsersRecordSize + kUsersCounter, s = geometry_.RecordAt(n) + kStaticCounter;
        EXPECT_EQ(t.users, Le32(original_.users, u) + t.count) << "record " << n;
        EXPECT_EQ(t.staticValue, Le32(original_.inf, s) + t.count) << "record " << n;
        PutLe32(expected.users, u, t.users);
        PutLe32(expected.inf, s, t.staticValue);
    }
    EXPECT_TRUE(HasLine(run.out, "total records 11 changed 11 changes " + std::to_string(changes) + " stale 0"))
        << run.out;
    ExpectFiles(expected, "after nodesim alone");
}

TEST(NodesimUsageTest, RefusesWhatItCannotDo) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "5"}));
    const struct {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{board.Path()}, 2},
        {{board.Path(), "sleep"}, 2},
        {{board.Path(), "hold"}, 2},
        {{board.Path(), "hold", "6"}, 1},                       // past the last record
        {{board.Path(), "hammer", "--last", "9"}, 1},
        {{board.Path(), "hammer", "--hold-us", "x"}, 2},
        {{board.Path() + "/missing", "hold", "1"}, 1},
        {{"--help"}, 0},
    };
    for (const auto& c : cases) {
        RunOptions options;
        options.args = c.args;
        RunResult run = e2e::Run(Nodesim(), options);
        EXPECT_EQ(run.status, c.status) << c.args.back() << "\n" << run.err;
    }
}

}  // namespace
