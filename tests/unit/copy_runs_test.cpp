// The copy in runs: where runs begin and end, a run that another node holds
// a record of, and a run whose read or write fails, which leaves every
// record wholly old or wholly new and goes on record by record.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <cerrno>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "conference/conference_mover.h"
#include "mover/copy.h"
#include "mover/job.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/clock.h"
#include "platform/clock_sys.h"
#include "platform/exit.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/other_node.h"
#include "tests/unit/user_files_fixture.h"
#include "userdb/user_database.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

// The write locks taken on our USERS descriptor, as (first byte, length).
int ourUsers = -1;
int ourInf = -1;
std::vector<std::pair<off_t, off_t>> usersLocks;
int LockRecorder(int fd, int cmd, struct flock* lock) {
    if (fd == ourUsers && lock->l_type == F_WRLCK && (cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW))
        usersLocks.emplace_back(lock->l_start, lock->l_len);
    return ::fcntl(fd, cmd, lock);
}

class CopyRunsTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        ConsoleOn();
        usersLocks.clear();
    }
    void TearDown() override {
        platform::ResetSysCalls();
        platform::SetFakeTickHook(nullptr);
        UserFilesTest::TearDown();
    }

    // USERS as it is after records 1 to n were copied (3 onto 7: the
    // USERS bytes 193, 198 and 203, bit 3 onto bit 7).
    std::string CopiedUpTo(int n) const {
        std::string expected = users_;
        for (int r = 0; r < n; ++r)
            for (size_t at : {193u, 198u, 203u}) {
                const size_t i = r * 400 + at;
                const bool on = (users_[i] >> 3) & 1;
                expected[i] = static_cast<char>(on ? expected[i] | 0x80 : expected[i] & 0x7F);
            }
        return expected;
    }

    // The copy 3 onto `destination` (7 in USERS, 50 in USERS.INF) with the
    // table's calls as `prepare` sets them, the USERS locks recorded;
    // noRunMemory: the run buffers cannot be had.
    void Copy(void (*prepare)() = nullptr, bool noRunMemory = false, uint16_t destination = 7) {
        ConferenceMover userFiles;
        if (noRunMemory) platform::FailNextAllocations(1);
        runLength_ = userFiles.PrepareRuns();
        platform::FailNextAllocations(0);
        ourInf = platform::HandleDescriptor(platform::kFirstFileHandle);
        ourUsers = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
        platform::Sys.fcntl_lock = &LockRecorder;
        if (prepare != nullptr) prepare();
        ShowCopyHeader(userFiles, 3, destination);
        CopyAllUsers(userFiles, 3, destination);
        platform::ResetSysCalls();
    }

    // USERS.INF as the copy 3 onto 50 leaves it when nothing fails; the
    // board's files are put back as they were.
    std::string InfCopiedOnto50() {
        const std::string inf = userfiles::ReadBytes(File("USERS.INF"));
        Copy(nullptr, false, 50);
        const std::string copied = userfiles::ReadBytes(File("USERS.INF"));
        EXPECT_TRUE(userfiles::WriteBytes(File("USERS.INF"), inf));
        return copied;
    }

    // Record n's flags C, D and E of conference 50 made the opposite of
    // conference 3's, so that the copy onto 50 changes that record.
    static void MakeRecordDifferOn50(int32_t n) {
        UserDatabase db;
        db.ReadRecord(n);
        db.SetFlagC(50, 1 - db.GetFlagC(3));
        db.SetFlagD(50, 1 - db.GetFlagD(3));
        db.SetFlagE(50, 1 - db.GetFlagE(3));
        db.WriteRecord();
    }

    // The USERS locks of records first to last taken as runs of runLength_.
    std::vector<std::pair<off_t, off_t>> RunLocks(int first, int last) const {
        std::vector<std::pair<off_t, off_t>> locks;
        for (int n = first; n <= last; n += runLength_) {
            const int end = std::min(last, n + runLength_ - 1);
            locks.emplace_back((n - 1) * 400, (end - n + 1) * 400);
        }
        return locks;
    }

    // The records a run holds on boards like `layout` (measured on a board of
    // one user).
    int32_t RunLengthFor(BoardLayout layout) {
        layout.users = 1;
        MakeBoard(layout);
        ConferenceMover probe;
        return probe.PrepareRuns();
    }

    // The screen with its rows joined: a message after the counter goes on
    // in the next row.
    static std::string Joined() {
        std::string text = Screen();
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    }

    int32_t runLength_ = 0;
};

// A run of a job that changes nothing of USERS.INF (below 40, no /TPA)
// still gives each record whole: the items taken, flags A and B (which only
// USERS.INF holds) among them, are that record's own, never those of the
// record read before; and USERS.INF is not written.
TEST_F(CopyRunsTest, ItemsTakenInARunWithoutUsersInfChangesAreTheRecordsOwn) {
    BoardLayout s;
    s.users = 6;
    MakeBoard(s);
    ConferenceMover userFiles;
    ASSERT_GE(userFiles.PrepareRuns(), 5);
    userFiles.LeaveInfOutOfRuns(true);
    userFiles.ReadRecord(1);   // what the record buffers held before the run
    ASSERT_TRUE(userFiles.LockRun(2, 6));
    ASSERT_TRUE(userFiles.ReadRun());
    for (int32_t n = 2; n <= 6; ++n) {
        SCOPED_TRACE(n);
        userFiles.TakeRunRecord(n);
        // Record n of USERS.INF: its static record, then sets A and B.
        const size_t setA = s.HeaderSize() + (n - 1) * s.RecordSize() + s.staticSize;
        const size_t setB = setA + s.flagSetBytes;
        for (uint16_t conf = 0; conf < 40; ++conf) {
            TakeItems(userFiles, conf);
            EXPECT_EQ(userFiles.SavedItems.flagA, (inf_[setA + conf / 8] >> (conf % 8)) & 1) << conf;
            EXPECT_EQ(userFiles.SavedItems.flagB, (inf_[setB + conf / 8] >> (conf % 8)) & 1) << conf;
        }
        PutFlagItems(userFiles, 7);
        userFiles.PutRunRecord();
    }
    ASSERT_TRUE(userFiles.WriteRun());
    userFiles.UnlockRun();
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
}

TEST_F(CopyRunsTest, RunsCoverTheBoardInOrderAndTheLastIsCutShort) {
    BoardLayout s;
    const int32_t r = RunLengthFor(s);
    ASSERT_EQ(r, RunRecords);   // records of this board are small enough for full runs
    for (int users : {0, 1, r - 1, r, r + 1, 2 * r + 3}) {
        SCOPED_TRACE(std::to_string(users) + " users");
        s.users = users;
        s.usersExtra = users == 0 ? 399 : 0;   // a USERS too short for one record is 0 users
        MakeBoard(s);
        usersLocks.clear();
        ClearWholeScreen();
        SetCursor(0, 0);
        Copy();
        EXPECT_EQ(usersLocks, RunLocks(1, users));
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(users));
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
        const std::string counter = users == 0 ? "record" : "record (" + std::to_string(users) + ")";
        EXPECT_EQ(ScreenText(2, 2), "There are a total of " + std::to_string(users) +
                                        " users.  Processing each " + counter);
    }
}

TEST_F(CopyRunsTest, LargeRecordsMakeShorterRunsAndNoRunsAtAll) {
    // Records of about 50,000 and 60,000 bytes: five and four of them fit
    // in the run buffers.
    const struct {
        uint16_t staticSize;
        int32_t runLength;
    } cases[] = {{50000, static_cast<int32_t>(kRunBufferBytes / (2 * (50000 + 50 + 240 + 400)))},
                 {60000, static_cast<int32_t>(kRunBufferBytes / (2 * (60000 + 50 + 240 + 400)))}};
    for (const auto& c : cases) {
        BoardLayout s;
        s.staticSize = c.staticSize;
        s.users = 9;
        MakeBoard(s);
        usersLocks.clear();
        Copy();
        EXPECT_EQ(runLength_, c.runLength) << c.staticSize;
        EXPECT_EQ(usersLocks, RunLocks(1, 9)) << c.staticSize;
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(9));
    }
    // Runs off: a run length below 2, or no memory for the run buffers.
    // Every record goes on its own.
    for (const bool noMemory : {false, true}) {
        SCOPED_TRACE(noMemory ? "no memory" : "run length 1");
        BoardLayout s;
        s.users = 3;
        MakeBoard(s);
        usersLocks.clear();
        RunRecords = noMemory ? 256 : 1;
        Copy(nullptr, noMemory);
        RunRecords = 256;
        EXPECT_EQ(runLength_, 0);
        EXPECT_EQ(usersLocks, (std::vector<std::pair<off_t, off_t>>{{0, 400}, {400, 400}, {800, 400}}));
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(3));
    }
}

// Another node holds one USERS.INF record of the second run for a while: that
// run goes record by record, waiting for the held one under the retry
// policy; the runs before and after are runs.

TEST_F(CopyRunsTest, HeldRecordTakesItsRunRecordByRecordOnly) {
    BoardLayout s;
    const int32_t r = RunLengthFor(s);
    s.users = 2 * r + 10;
    MakeBoard(s);
    SystemConfig.FileRetrySeconds = 10;
    const int held = r + 5;
    OtherNode node(File("USERS.INF"));
    ASSERT_TRUE(node.Lock(s.HeaderSize() + (held - 1) * s.RecordSize(), s.RecordSize()));
    node.CloseAtTick(platform::BiosTicks() + 40);
    Copy();
    EXPECT_FALSE(node.IsOpen());   // the copy waited until the node let go
    std::vector<std::pair<off_t, off_t>> expected = RunLocks(1, r);
    for (int n = r + 1; n <= 2 * r; ++n) expected.emplace_back((n - 1) * 400, 400);
    for (const auto& run : RunLocks(2 * r + 1, s.users)) expected.push_back(run);
    EXPECT_EQ(usersLocks, expected);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(s.users));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
}

// ---- failures inside a run ----------------------------------------------

// A file-size limit in one file: a write that reaches `limit` stops there
// (the bytes before it go out), as the kernel does under RLIMIT_FSIZE.
int limitFd = -1;
bool limitInInf = false;
off_t limit = 0;
ssize_t WriteUpToLimit(int fd, const void* buffer, size_t count) {
    if (fd != limitFd) return ::write(fd, buffer, count);
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= limit) {
        errno = EFBIG;
        return -1;
    }
    const size_t n = at + static_cast<off_t>(count) > limit ? static_cast<size_t>(limit - at) : count;
    return ::write(fd, buffer, n);
}

struct LimitCase {
    const char* name;
    bool inInf;      // the limit is in USERS.INF, else in USERS
    size_t offset;   // bytes into the record
    int status;      // the failed part's code
};

class RunLimitTest : public CopyRunsTest, public ::testing::WithParamInterface<LimitCase> {};

// The limit falls into record r + 20, inside the second run: the run's
// write stops there; what went out is put back and the run is taken record
// by record, which copies the records before the limit and ends at it with
// that record's code. Every record is wholly old or wholly new.
TEST_P(RunLimitTest, RunEndsAtTheRecordOfTheLimitAsRecordByRecord) {
    const LimitCase& c = GetParam();
    BoardLayout s;
    const int32_t r = RunLengthFor(s);
    s.users = 3 * r;
    MakeBoard(s);
    const int failing = r + 20;
    // The failing record changes: a limit in USERS meets the copy 3 onto 7,
    // where conference 3 gets flags C, D, E of 1, 0, 1 and conference 7 of
    // 0, 1, 0; one in USERS.INF meets the copy 3 onto 50 (only USERS.INF
    // changes there), where conference 50 gets the opposite of 3's flags.
    for (size_t at : {193u, 198u, 203u}) {
        char& b = users_[(failing - 1) * 400 + at];
        b = static_cast<char>(at == 198 ? (b & ~0x08) | 0x80 : (b | 0x08) & 0x7F);
    }
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS"), users_));
    std::string infCopied;
    if (c.inInf) {
        MakeRecordDifferOn50(failing);
        platform::CloseAllHandles();
        inf_ = userfiles::ReadBytes(File("USERS.INF"));
        infCopied = InfCopiedOnto50();
    }
    limitInInf = c.inInf;
    limit = c.inInf ? s.HeaderSize() + (failing - 1) * s.RecordSize() + c.offset : (failing - 1) * 400 + c.offset;
    const int status = EndStatus([&] {
        Copy([] {
            limitFd = limitInInf ? ourInf : ourUsers;
            platform::Sys.write = &WriteUpToLimit;
        }, false, c.inInf ? 50 : 7);
    });
    platform::ResetSysCalls();
    EXPECT_EQ(status, c.status);
    const char* text = c.status == 12 ? " Write Static Rec" : c.status == 13 ? " Write Conf" : " USERS Write record";
    const std::string name = c.inInf ? File("USERS.INF") : File("USERS");
    EXPECT_NE(Joined().find("(" + std::to_string(failing - 1) + ")   Error encountered: " + name + text),
              std::string::npos)
        << Screen();
    if (c.inInf) {
        // Records before the failing one as copied, the rest as they were.
        const size_t cut = s.HeaderSize() + static_cast<size_t>(failing - 1) * s.RecordSize();
        EXPECT_TRUE(userfiles::ReadBytes(File("USERS.INF")) == infCopied.substr(0, cut) + inf_.substr(cut));
        EXPECT_TRUE(userfiles::ReadBytes(File("USERS")) == users_);
    } else {
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(failing - 1));
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, RunLimitTest,
    ::testing::Values(LimitCase{"UsersBetweenSetsCAndD", false, 194, 23},
                      LimitCase{"UsersAtTheRecordStart", false, 0, 23},
                      LimitCase{"InfInTheStaticRecord", true, 10, 12},
                      LimitCase{"InfInTheFlagArea", true, 40, 13}),
    [](const auto& info) { return std::string(info.param.name); });

// One failing call inside a run, a read or a write: the run leaves its
// records as they were and goes record by record, where the call works; the
// board is copied whole, without a message.
int failOnce = -1;   // descriptor whose next long transfer fails once
ssize_t ReadFailingOnce(int fd, void* buffer, size_t count) {
    if (fd == failOnce && count > 400) {
        failOnce = -1;
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, count);
}
// Half of the run goes out, then the write of the rest fails.
bool failNextWrite = false;
ssize_t WriteFailingOnce(int fd, const void* buffer, size_t count) {
    if (fd == failOnce && failNextWrite) {
        failOnce = -1;
        failNextWrite = false;
        errno = EIO;
        return -1;
    }
    if (fd == failOnce && count > 400) {
        failNextWrite = true;
        return ::write(fd, buffer, count / 2);
    }
    return ::write(fd, buffer, count);
}

TEST_F(CopyRunsTest, FailedRunReadOrWriteGoesOnRecordByRecord) {
    // A read or write fails only in a file that the copy's runs read or
    // write: USERS for the copy onto 7, USERS.INF for the copy onto 50.
    const struct {
        const char* name;
        void (*prepare)();
        uint16_t destination;
    } cases[] = {
        {"USERS read", [] { failOnce = ourUsers; platform::Sys.read = &ReadFailingOnce; }, 7},
        {"USERS.INF read", [] { failOnce = ourInf; platform::Sys.read = &ReadFailingOnce; }, 50},
        {"USERS write", [] { failOnce = ourUsers; platform::Sys.write = &WriteFailingOnce; }, 7},
        {"USERS.INF write", [] { failOnce = ourInf; platform::Sys.write = &WriteFailingOnce; }, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoardLayout s;
        s.users = 7;
        MakeBoard(s);
        const std::string infCopied = c.destination == 50 ? InfCopiedOnto50() : inf_;
        usersLocks.clear();
        ClearWholeScreen();
        SetCursor(0, 0);
        Copy(c.prepare, false, c.destination);
        EXPECT_EQ(failOnce, -1);   // the failure was met
        // The run's try, then each record on its own.
        std::vector<std::pair<off_t, off_t>> expected = {{0, 7 * 400}};
        for (int n = 1; n <= 7; ++n) expected.emplace_back((n - 1) * 400, 400);
        EXPECT_EQ(usersLocks, expected);
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), c.destination == 7 ? CopiedUpTo(7) : users_);
        EXPECT_TRUE(userfiles::ReadBytes(File("USERS.INF")) == infCopied);
        EXPECT_EQ(Screen().find("Error"), std::string::npos) << Screen();
    }
}

// A run write that fails where its bytes cannot be put back either (every
// write fails from then on) is reported at once, with the run's code.
int runWrites = 0;
ssize_t WritesFailFromTheSecondRun(int fd, const void* buffer, size_t count) {
    if (fd == ourUsers && count > 400 && ++runWrites >= 2) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, buffer, count);
}

TEST_F(CopyRunsTest, RunWhoseBytesCannotBePutBackIsReportedAtOnce) {
    BoardLayout s;
    const int32_t r = RunLengthFor(s);
    s.users = r + 4;
    MakeBoard(s);
    runWrites = 0;
    const int status = EndStatus([&] { Copy([] { platform::Sys.write = &WritesFailFromTheSecondRun; }); });
    platform::ResetSysCalls();
    EXPECT_EQ(status, 23);
    EXPECT_NE(Joined().find("(" + std::to_string(r) + ")   Error encountered: " + File("USERS") + " USERS Write record"),
              std::string::npos)
        << Screen();
    // No record by record after it: the last lock is the second run's.
    ASSERT_FALSE(usersLocks.empty());
    EXPECT_EQ(usersLocks.back(), (std::pair<off_t, off_t>{static_cast<off_t>(r) * 400, 4 * 400}));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(r));   // the failed write changed nothing
}

// A stop request that comes during a run waits until the run is written,
// and is honoured before the next one.
ssize_t ReadThenStop(int fd, void* buffer, size_t count) {
    if (fd == ourUsers && count > 400) std::raise(SIGTERM);
    return ::read(fd, buffer, count);
}

TEST_F(CopyRunsTest, StopDuringARunEndsAfterItsWrite) {
    BoardLayout s;
    const int32_t r = RunLengthFor(s);
    s.users = r + 4;
    MakeBoard(s);
    platform::InstallSignalHandlers();
    const int status = EndStatus([&] { Copy([] { platform::Sys.read = &ReadThenStop; }); });
    platform::ResetSysCalls();
    platform::ClearStopSignal();
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(usersLocks, RunLocks(1, r));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(r));
}

}  // namespace

namespace {

// The writes that reach our two user files, as (descriptor, position, bytes).
std::vector<std::string> userFileWrites;
ssize_t WriteRecorder(int fd, const void* buffer, size_t count) {
    if (fd == ourUsers || fd == ourInf)
        userFileWrites.push_back(std::string(fd == ourUsers ? "USERS " : "USERS.INF ") +
                                 std::to_string(::lseek(fd, 0, SEEK_CUR)) + "+" + std::to_string(count));
    return ::write(fd, buffer, count);
}

// The reads of whole runs of USERS.INF.
int infRunReads = 0;
ssize_t InfRunReadCounter(int fd, void* buffer, size_t count) {
    if (fd == ourInf && count > 2000) ++infRunReads;
    return ::read(fd, buffer, count);
}

// The counter shown when each run of USERS is read, that is after the run
// before it.
std::vector<std::string> countersAtRunReads;
ssize_t CounterAtRunRead(int fd, void* buffer, size_t count) {
    if (fd == ourUsers && count > 400) {
        const std::string row = ScreenText(Job.SavedCursor.row, Job.SavedCursor.row);
        const size_t open = row.rfind('(');
        countersAtRunReads.push_back(open == std::string::npos ? "" : row.substr(open));
    }
    return ::read(fd, buffer, count);
}

// The counters the screen showed, in turn: the clock's tick counter moves
// on at every reading, so that no drawing is skipped, and each reading
// notes the counter if it changed since the last one.
std::vector<std::string> countersShown;
uint32_t movingTicks = 0;
uint32_t TicksThatMove() {
    const std::string row = ScreenText(Job.SavedCursor.row, Job.SavedCursor.row);
    const size_t open = row.rfind('(');
    const std::string counter = open == std::string::npos ? "" : row.substr(open);
    if (countersShown.empty() || countersShown.back() != counter) countersShown.push_back(counter);
    return ++movingTicks;
}
uint32_t TicksThatStand() { return 1000; }

// In runs too the counter is called for every record, so that it moves on
// through a run whenever the clock does; within one clock tick only the
// run's last record is drawn.
TEST_F(CopyRunsTest, RunsCallTheCounterForEveryRecord) {
    const int32_t length = RunLengthFor(BoardLayout{});
    ASSERT_GE(length, 2);
    BoardLayout s;
    s.users = 2 * length + 2;   // three runs, the last of two records
    MakeBoard(s);
    platform::DosDateTime (*now)() = [] { return platform::DosDateTime{2000, 1, 1, 0, 0, 0, 0}; };
    platform::SetClockCalls({&TicksThatMove, now, [] {}, [](unsigned) {}});
    countersShown.clear();
    Copy();
    const std::string row = ScreenText(Job.SavedCursor.row, Job.SavedCursor.row);
    std::vector<std::string> expected = {""};
    for (int n = 1; n <= s.users; ++n) expected.push_back("(" + std::to_string(n) + ")");
    countersShown.push_back(row.substr(row.rfind('(')));
    EXPECT_EQ(countersShown, expected);

    // The clock stands: after the first record only each run's last is
    // drawn, seen as each next run is read.
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS"), users_));
    platform::SetClockCalls({&TicksThatStand, now, [] {}, [](unsigned) {}});
    countersAtRunReads.clear();
    Copy([] { platform::Sys.read = &CounterAtRunRead; });
    EXPECT_EQ(countersAtRunReads, (std::vector<std::string>{"", "(" + std::to_string(length) + ")",
                                                            "(" + std::to_string(2 * length) + ")"}));
    EXPECT_NE(Joined().find("(" + std::to_string(s.users) + ")"), std::string::npos) << Joined();
    platform::ResetClockCalls();
}

// A copy writes only what it changes: a file none of whose records change
// is not written, a run goes out from its first changed record to its last,
// and the same copy a second time writes nothing at all.
TEST_F(CopyRunsTest, ACopyWritesOnlyTheRecordsThatChange) {
    BoardLayout s;
    s.users = 7;
    MakeBoard(s);
    // Only records 3 and 5 change: every other record has conference 7's
    // flags C, D and E already as conference 3's.
    users_ = CopiedUpTo(7);
    for (int n : {3, 5}) {
        char& b = users_[(n - 1) * 400 + 198];
        b = static_cast<char>(b ^ 0x80);
    }
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS"), users_));
    userFileWrites.clear();
    infRunReads = 0;
    Copy([] {
        platform::Sys.write = &WriteRecorder;
        platform::Sys.read = &InfRunReadCounter;
    });
    EXPECT_EQ(userFileWrites, std::vector<std::string>{"USERS 800+1200"});   // records 3 to 5, USERS only
    // Below 40 the runs change nothing of USERS.INF; they read it once, so
    // that each record is whole in memory, and write only USERS.
    EXPECT_EQ(infRunReads, 1);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(7));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
    userFileWrites.clear();
    Copy([] { platform::Sys.write = &WriteRecorder; });
    EXPECT_TRUE(userFileWrites.empty()) << userFileWrites.front();
    // The same record by record (no memory for runs).
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS"), users_));
    userFileWrites.clear();
    Copy([] { platform::Sys.write = &WriteRecorder; }, true);
    EXPECT_EQ(userFileWrites, (std::vector<std::string>{"USERS 800+400", "USERS 1600+400"}));
    userFileWrites.clear();
    Copy([] { platform::Sys.write = &WriteRecorder; }, true);
    EXPECT_TRUE(userFileWrites.empty()) << userFileWrites.front();
    // The copy onto 50 reads USERS.INF's runs (and writes only USERS.INF).
    infRunReads = 0;
    userFileWrites.clear();
    Copy([] {
        platform::Sys.write = &WriteRecorder;
        platform::Sys.read = &InfRunReadCounter;
    }, false, 50);
    EXPECT_EQ(infRunReads, 1);
    for (const std::string& w : userFileWrites) EXPECT_EQ(w.rfind("USERS.INF ", 0), 0u) << w;
}

}  // namespace

namespace {

// On a shared file system, the calls on our two user files in order: every
// lock is followed at once by the drop of its cached pages, and whatever
// was written under a lock is synced before that lock goes.
std::vector<std::string> sharedTrail;
std::string Which(int fd) { return fd == ourUsers ? "USERS" : fd == ourInf ? "USERS.INF" : ""; }
int SharedLock(int fd, int cmd, struct flock* lock) {
    if (!Which(fd).empty() && lock->l_start < (1LL << 40))
        sharedTrail.push_back((lock->l_type == F_UNLCK ? "unlock " : "lock ") + Which(fd));
    return LockRecorder(fd, cmd, lock);
}
int SharedDrop(int fd, off_t, off_t) {
    if (!Which(fd).empty()) sharedTrail.push_back("drop " + Which(fd));
    return 0;
}
int SharedSync(int fd) {
    if (!Which(fd).empty()) sharedTrail.push_back("sync " + Which(fd));
    return ::fdatasync(fd);
}
ssize_t SharedWrite(int fd, const void* buffer, size_t count) {
    if (!Which(fd).empty()) sharedTrail.push_back("write " + Which(fd));
    return ::write(fd, buffer, count);
}
int FuseFstatfs(int, struct statfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_type = 0x65735546;
    return 0;
}

// The trail's rules: a drop right after each lock, a sync of a file after
// its writes and before its next unlock; and how many writes there were.
int CheckSharedTrail() {
    int writes = 0;
    std::map<std::string, bool> unsynced;
    for (size_t i = 0; i < sharedTrail.size(); ++i) {
        const std::string& step = sharedTrail[i];
        const std::string file = step.substr(step.find(' ') + 1);
        if (step.rfind("lock ", 0) == 0) {
            EXPECT_TRUE(i + 1 < sharedTrail.size() && sharedTrail[i + 1] == "drop " + file) << "after step " << i;
        } else if (step.rfind("write ", 0) == 0) {
            unsynced[file] = true;
            ++writes;
        } else if (step.rfind("sync ", 0) == 0) {
            unsynced[file] = false;
        } else if (step.rfind("unlock ", 0) == 0) {
            EXPECT_FALSE(unsynced[file]) << "step " << i << ": " << file << " unlocked before its sync";
        }
    }
    return writes;
}

TEST_F(CopyRunsTest, OnASharedFileSystemEveryLockDropsTheCacheAndEveryWriteIsSyncedBeforeItsUnlock) {
    for (bool noRunMemory : {false, true}) {
        SCOPED_TRACE(noRunMemory ? "record by record" : "in runs");
        BoardLayout s;
        s.users = 5;
        MakeBoard(s);
        sharedTrail.clear();
        // Set before the files are opened: the layer asks at the open.
        platform::Sys.fstatfs = &FuseFstatfs;
        Copy([] {
            platform::Sys.fcntl_lock = &SharedLock;
            platform::Sys.drop_cached = &SharedDrop;
            platform::Sys.fdatasync = &SharedSync;
            platform::Sys.write = &SharedWrite;
        }, noRunMemory);
        EXPECT_GT(CheckSharedTrail(), 0) << "nothing was written";
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), CopiedUpTo(5));
    }
}

}  // namespace
