// The copy marker: its text, what a run that finds one does (finish the same
// copy, torn records included; refuse another), the order in which the
// marker and the copy's writes reach the disk, and the failures on the way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conference/conference_mover.h"
#include "mover/backups.h"
#include "mover/marker.h"
#include "mover/program.h"
#include "platform/exit.h"
#include "platform/files_sys.h"
#include "system/file_errors.h"
#include "tests/unit/user_files_fixture.h"

namespace {

using userfiles::BoardLayout;
using userfiles::ReadBytes;
using userfiles::WriteBytes;

CopyMarker Marker(uint16_t source, uint16_t destination, bool tpa, bool backups, int set) {
    CopyMarker m;
    m.source = source;
    m.destination = destination;
    m.tpa = tpa;
    m.backups = backups;
    m.backupSet = set;
    m.started = {2026, 12, 26, 1, 52, 23, 0};
    return m;
}

std::string Encoded(const CopyMarker& m) {
    char text[512];
    const std::size_t n = EncodeCopyMarker(m, text, sizeof text);
    return std::string(text, n);
}

bool Decoded(const std::string& text, CopyMarker* m) { return DecodeCopyMarker(text.data(), text.size(), m); }

TEST(CopyMarkerText, IsReadBackAsItWasWritten) {
    const CopyMarker cases[] = {
        Marker(3, 7, false, true, 0),
        Marker(3, 7, true, false, -1),
        Marker(65535, 0, true, true, 9),
        Marker(45, 2, false, false, -1),
    };
    for (const CopyMarker& c : cases) {
        CopyMarker back;
        ASSERT_TRUE(Decoded(Encoded(c), &back)) << Encoded(c);
        EXPECT_EQ(Encoded(back), Encoded(c));
        EXPECT_EQ(back.source, c.source);
        EXPECT_EQ(back.destination, c.destination);
        EXPECT_EQ(back.tpa, c.tpa);
        EXPECT_EQ(back.backups, c.backups);
        EXPECT_EQ(back.backupSet, c.backupSet);
        EXPECT_EQ(back.started.second, 23);
    }
    EXPECT_EQ(Encoded(Marker(3, 7, true, false, -1)),
              "TRANSFIX copy under way\r\noperation copy 3 7\r\nsource 3\r\ndestination 7\r\nswitches /O /TPA\r\n"
              "backup none\r\nstarted 2026-12-26 01:52:23\r\n");
    // Lines that end in LF alone (edited on Linux) read the same.
    std::string lf = Encoded(Marker(3, 7, false, true, 2));
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
    CopyMarker back;
    ASSERT_TRUE(Decoded(lf, &back));
    EXPECT_EQ(back.backupSet, 2);
}

TEST(CopyMarkerText, TextThatIsNotAWholeMarkerIsNone) {
    const std::string good = Encoded(Marker(3, 7, true, true, 4));
    const char withNul[] =
        "TRANSFIX copy under way\r\nsource 3\0\r\ndestination 7\r\nswitches\r\nbackup 0\r\nstarted 2026-12-26 "
        "01:52:23\r\n";
    CopyMarker m;
    // Cut anywhere, it is none (a marker is on the disk whole or not at all).
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(Decoded(good.substr(0, n), &m)) << n;
    const std::string bad[] = {
        "",
        "transfix copy under way\r\nsource 3\r\ndestination 7\r\nswitches\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 65536\r\ndestination 7\r\nswitches\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 3\r\ndestination -7\r\nswitches\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches /TPA /O\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches /X\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches\r\nbackup 10\r\nstarted 2026-12-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches\r\nbackup 0\r\nstarted 2026-13-26 01:52:23\r\n",
        "TRANSFIX copy under way\r\ndestination 7\r\nsource 3\r\nswitches\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n",
        good + "more\r\n",
        std::string(withNul, sizeof withNul - 1),
    };
    for (const std::string& b : bad) EXPECT_FALSE(Decoded(b, &m)) << b;
}

// The operation a marker names: a move, swap or clear of
// transfix-conferences is read back as such; a marker of before the line
// existed is a copy; a line that disagrees with the numbers, names no known
// operation or comes elsewhere makes the text none.
TEST(CopyMarkerText, NamesItsOperation) {
    const struct {
        MarkerOperation operation;
        uint16_t a, b;
        const char* line;
    } cases[] = {
        {MarkerOperation::Copy, 3, 7, "operation copy 3 7"},
        {MarkerOperation::Move, 2, 5, "operation move 2 5"},
        {MarkerOperation::Move, 5, 2, "operation move 5 2"},
        {MarkerOperation::Swap, 0, 59, "operation swap 0 59"},
        {MarkerOperation::Clear, 45, 45, "operation clear 45 45"},
    };
    for (const auto& c : cases) {
        CopyMarker m = Marker(c.a, c.b, true, true, 1);
        m.operation = c.operation;
        const std::string text = Encoded(m);
        EXPECT_EQ(text.substr(0, text.find("\r\nsource")), std::string("TRANSFIX copy under way\r\n") + c.line);
        CopyMarker back;
        ASSERT_TRUE(Decoded(text, &back)) << text;
        EXPECT_EQ(back.operation, c.operation) << c.line;
        EXPECT_EQ(back.source, c.a);
        EXPECT_EQ(back.destination, c.b);
        // Cut anywhere, it is none: never a copy of the same numbers.
        for (std::size_t n = 0; n < text.size(); ++n) EXPECT_FALSE(Decoded(text.substr(0, n), &back)) << n;
    }
    const std::string old =
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches /TPA\r\nbackup 0\r\n"
        "started 2026-12-26 01:52:23\r\n";
    CopyMarker m;
    m.operation = MarkerOperation::Swap;
    ASSERT_TRUE(Decoded(old, &m));
    EXPECT_EQ(m.operation, MarkerOperation::Copy);
    const std::string rest = "source 2\r\ndestination 5\r\nswitches /TPA\r\nbackup 0\r\nstarted 2026-12-26 01:52:23\r\n";
    for (const char* line : {"operation move 2 6", "operation move 5 2", "operation shift 2 5", "operation move 2",
                             "operation move 2 5 ", "operation  move 2 5", "operation"}) {
        EXPECT_FALSE(Decoded(std::string("TRANSFIX copy under way\r\n") + line + "\r\n" + rest, &m)) << line;
    }
    EXPECT_FALSE(Decoded("TRANSFIX copy under way\r\n" + rest + "operation move 2 5\r\n", &m));
}

TEST(CopyMarkerRules, SameCopyAndWhatARestoreUndoes) {
    const CopyMarker tpa = Marker(3, 7, true, true, 2);
    EXPECT_TRUE(SameCopy(tpa, Marker(3, 7, true, false, -1)));   // "/O" is not the copy's
    EXPECT_FALSE(SameCopy(tpa, Marker(3, 7, false, true, 2)));
    EXPECT_FALSE(SameCopy(tpa, Marker(3, 8, true, true, 2)));
    EXPECT_FALSE(SameCopy(tpa, Marker(4, 7, true, true, 2)));
    for (MarkerOperation other : {MarkerOperation::Move, MarkerOperation::Swap, MarkerOperation::Clear}) {
        CopyMarker renumbering = tpa;
        renumbering.operation = other;
        EXPECT_FALSE(SameCopy(tpa, renumbering));
        EXPECT_FALSE(SameCopy(renumbering, renumbering));   // never finished by running it again
    }
    // A restore of conferences low to high (all six items when `all`).
    const auto scope = [](uint16_t low, uint16_t high, bool all, bool tpa, int set) {
        RestoreScope r;
        r.low = low;
        r.high = high;
        r.allItems = all;
        r.tpa = tpa;
        r.set = set;
        return r;
    };
    const struct {
        CopyMarker marker;
        RestoreScope restore;
        bool undoes;
    } cases[] = {
        {tpa, scope(7, 7, false, true, 2), true},
        {tpa, scope(7, 7, false, false, 2), false},   // the slices stay copied
        {tpa, scope(7, 7, false, true, 1), false},    // another set than the one made before the copy
        {tpa, scope(3, 3, false, true, 2), false},    // the source
        {Marker(3, 7, false, true, 2), scope(7, 7, false, false, 2), true},
        {Marker(3, 7, false, true, 2), scope(7, 7, false, true, 2), true},
        {Marker(3, 7, false, false, -1), scope(7, 7, false, false, 5), true},   // no set was made: an earlier one
        // A range undoes the copy when it holds the destination.
        {tpa, scope(0, 65535, true, true, 2), true},
        {tpa, scope(7, 9, true, true, 2), true},
        {tpa, scope(5, 7, false, true, 2), true},
        {tpa, scope(8, 20, true, true, 2), false},
        {tpa, scope(0, 6, true, true, 2), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestoreUndoes(c.marker, c.restore), c.undoes)
            << c.restore.low << "-" << c.restore.high << " set " << c.restore.set;

    // A move, swap or clear: every item and slice of min..max of its two
    // numbers, the name files but for a clear, from the set it made.
    const auto renumbering = [](MarkerOperation operation, uint16_t a, uint16_t b, int set) {
        CopyMarker m = Marker(a, b, false, true, set);
        m.operation = operation;
        return m;
    };
    const auto undo = [&scope](uint16_t low, uint16_t high, bool all, bool tpa, bool names, int set) {
        RestoreScope r = scope(low, high, all, tpa, set);
        r.names = names;
        return r;
    };
    const CopyMarker move = renumbering(MarkerOperation::Move, 50, 2, 3);
    const struct {
        CopyMarker marker;
        RestoreScope restore;
        bool undoes;
    } renumberings[] = {
        {move, undo(2, 50, true, true, true, 3), true},
        {move, undo(0, 59, true, true, true, 3), true},
        {move, undo(3, 50, true, true, true, 3), false},    // conference 2 stays moved
        {move, undo(2, 49, true, true, true, 3), false},
        {move, undo(2, 50, false, true, true, 3), false},   // flags A, B and the pointers stay
        {move, undo(2, 50, true, false, true, 3), false},   // the slices stay
        {move, undo(2, 50, true, true, false, 3), false},   // the name files stay
        {move, undo(2, 50, true, true, true, 2), false},    // another set
        {renumbering(MarkerOperation::Move, 2, 50, -1), undo(2, 50, true, true, true, 0), false},   // no set made
        {renumbering(MarkerOperation::Swap, 7, 3, 0), undo(3, 7, true, true, true, 0), true},
        {renumbering(MarkerOperation::Swap, 7, 3, 0), undo(3, 7, true, true, false, 0), false},
        {renumbering(MarkerOperation::Clear, 45, 45, 1), undo(45, 45, true, true, false, 1), true},
        {renumbering(MarkerOperation::Clear, 45, 45, 1), undo(45, 45, false, true, false, 1), false},
    };
    for (const auto& c : renumberings)
        EXPECT_EQ(RestoreUndoes(c.marker, c.restore), c.undoes)
            << OperationWord(c.marker.operation) << " " << c.restore.low << "-" << c.restore.high << " set "
            << c.restore.set;
}



class CopyMarkerTest : public userfiles::UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        ConsoleOn();
        BoardLayout s;
        s.users = 3;
        s.apps = {{10, 4}, {6, 2}};
        MakeBoard(s);
        Job.TpaEnabled = 1;
        Job.BackupEnabled = 0;
    }
    void TearDown() override {
        Job.TpaEnabled = 0;
        Job.BackupEnabled = 1;
        UserFilesTest::TearDown();
    }

    std::string MarkerFile() const { return File(kCopyMarkerName); }
    bool MarkerThere() const { return std::filesystem::exists(MarkerFile()); }

    // The program's copy with /O (and /TPA from Job.TpaEnabled); the status it
    // ended with, or -1 when it returned.
    int Copy(uint16_t source, uint16_t destination) {
        return EndStatus([&] {
            ConferenceMover userFiles;
            CopyWithMarker(userFiles, source, destination, 0);
            throw ProgramEnded{-1};
        });
    }

    // The user files after an undisturbed copy of 3 onto 7 with /TPA, and the
    // board put back as it was.
    void TakeExpected() {
        ASSERT_EQ(Copy(3, 7), -1);
        ASSERT_FALSE(MarkerThere());
        expectedUsers_ = ReadBytes(File("USERS"));
        expectedInf_ = ReadBytes(File("USERS.INF"));
        ASSERT_NE(expectedInf_, inf_);
        ASSERT_TRUE(WriteBytes(File("USERS"), users_));
        ASSERT_TRUE(WriteBytes(File("USERS.INF"), inf_));
        ClearWholeScreen();
        SetCursor(0, 0);
    }

    std::string expectedUsers_;
    std::string expectedInf_;
};

// A run killed in the middle of its write left record 1 whole and record 2
// torn: half of the bytes the copy changes in its USERS.INF record are new,
// the rest and its USERS record old; record 3 is untouched. The same copy
// again puts every record right and removes the marker.
TEST_F(CopyMarkerTest, SameCopyAgainPutsTornRecordsRightAndRemovesTheMarker) {
    TakeExpected();
    const std::size_t header = layout_.HeaderSize(), size = layout_.RecordSize();
    std::string inf = inf_, users = users_;
    inf.replace(header, size, expectedInf_.substr(header, size));
    users.replace(0, 400, expectedUsers_.substr(0, 400));
    std::vector<std::size_t> changed;
    for (std::size_t at = header + size; at < header + 2 * size; ++at)
        if (inf_[at] != expectedInf_[at]) changed.push_back(at);
    ASSERT_GE(changed.size(), 4u);   // both applications' slices
    for (std::size_t i = 0; i < changed.size() / 2; ++i) inf[changed[i]] = expectedInf_[changed[i]];
    ASSERT_TRUE(WriteBytes(File("USERS.INF"), inf));
    ASSERT_TRUE(WriteBytes(File("USERS"), users));
    ASSERT_EQ(PutCopyMarker(Marker(3, 7, true, false, -1)), 0);

    ASSERT_EQ(Copy(3, 7), -1);
    EXPECT_EQ(ReadBytes(File("USERS.INF")), expectedInf_);
    EXPECT_EQ(ReadBytes(File("USERS")), expectedUsers_);
    EXPECT_FALSE(MarkerThere());
    const std::string screen = Screen();
    EXPECT_EQ(screen.substr(0, screen.find("\n\nCopying")),
              "\n"
              "The last copy did not finish: TRANSFIX 3 7 /O /TPA\n"
              "It started 2026-12-26 01:52:23 (TRANSFIX.CPY).\n"
              "To finish it, run the same copy again. To undo it:\n"
              "transfix-restoreflags with a backup set made before it.\n"
              "This run finishes it.")
        << screen;
}

// The undo command names the board's real folder (the one that holds
// VELDARA.DAT), not a placeholder.
TEST_F(CopyMarkerTest, AnotherCopyIsRefusedAndChangesNothing) {
    const std::string marker = Encoded(Marker(3, 7, true, true, 0));
    ASSERT_TRUE(WriteBytes(MarkerFile(), marker));
    const std::string config = File("VELDARA.DAT");
    Door.ConfigFilePath = config.c_str();
    const struct {
        uint16_t source, destination;
        bool tpa;
    } others[] = {{3, 8, true}, {4, 7, true}, {3, 7, false}};
    for (const auto& o : others) {
        ClearWholeScreen();
        SetCursor(0, 0);
        Job.TpaEnabled = o.tpa ? 1 : 0;
        EXPECT_EQ(Copy(o.source, o.destination), platform::kExitUnfinishedCopy);
        EXPECT_EQ(ReadBytes(File("USERS")), users_);
        EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
        EXPECT_EQ(ReadBytes(MarkerFile()), marker);
        EXPECT_EQ(Screen(),
                  "\n"
                  "The last copy did not finish: TRANSFIX 3 7 /TPA\n"
                  "It started 2026-12-26 01:52:23 (TRANSFIX.CPY).\n"
                  "To finish it, run the same copy again. To undo it:\n"
                  "transfix-restoreflags '" + File("").substr(0, File("").size() - 1) + "' --backup 0 --conf 7 --tpa\n"
                  "Another copy is refused until it is finished or undone.");
    }
    Door.ConfigFilePath = nullptr;
}

// A shared file system that never answers the first record lock, with
// SIGTERM meanwhile: the run ends at once with 128 + 15, the marker stays,
// no record is touched (locks come before reads), and the next run finishes
// the copy. The sharing markers and the run marker, far above every record,
// are locked for real.
int OnFuse(int, struct statfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_type = 0x65735546;
    return 0;
}
pid_t gRun = 0;   // the run's process; the lock call may be made in another
int HangAtTheFirstRecordLock(int fd, int cmd, struct flock* lock) {
    if (lock->l_start >= (1LL << 40) || lock->l_type == F_UNLCK) return ::fcntl(fd, cmd, lock);
    ::kill(gRun, SIGTERM);
    while (::kill(gRun, 0) == 0) ::usleep(10 * 1000);   // hangs for as long as the run is there
    _exit(0);
}

TEST_F(CopyMarkerTest, AStopWhileALockIsNotAnsweredKeepsTheMarkerForTheNextRun) {
    TakeExpected();
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            ::dup2(STDERR_FILENO, STDOUT_FILENO);   // the stop line, in order with the failure line
            platform::InstallSignalHandlers();
            platform::ReportFailuresOnStandardError("transfix");
            platform::Sys.fstatfs = &OnFuse;
            platform::Sys.fcntl_lock = &HangAtTheFirstRecordLock;
            gRun = ::getpid();
            Copy(3, 7);
            std::abort();   // the copy never comes back from the lock
        },
        ::testing::ExitedWithCode(128 + SIGTERM),
        "Stopped by signal 15 \\(SIGTERM\\)\\.\ntransfix: stopped by SIGTERM\n$");
    EXPECT_TRUE(MarkerThere());
    EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
    EXPECT_EQ(ReadBytes(File("USERS")), users_);
    ASSERT_EQ(Copy(3, 7), -1);
    EXPECT_NE(Screen().find("This run finishes it."), std::string::npos) << Screen();
    EXPECT_EQ(ReadBytes(File("USERS.INF")), expectedInf_);
    EXPECT_EQ(ReadBytes(File("USERS")), expectedUsers_);
    EXPECT_FALSE(MarkerThere());
}

TEST_F(CopyMarkerTest, WhatIsUnderTheNameWithoutAMarkerIsToldOfAndRemovedOrRefused) {
    // Text that is no marker was left before its copy began: it goes, and
    // the copy is done.
    ASSERT_TRUE(WriteBytes(MarkerFile(), "TRANSFIX copy under way\r\nsource 3\r\ndest"));
    ASSERT_EQ(Copy(3, 7), -1);
    EXPECT_FALSE(MarkerThere());
    EXPECT_NE(ReadBytes(File("USERS.INF")), inf_);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("TRANSFIX.CPY holds no copy: it was left by a run stopped\n"
                          "before its copy began, and is removed.\n"),
              std::string::npos)
        << screen;
    ASSERT_TRUE(WriteBytes(File("USERS.INF"), inf_));
    ASSERT_TRUE(WriteBytes(File("USERS"), users_));

    // A marker that cannot be opened is kept, and nothing is done.
    ClearWholeScreen();
    SetCursor(0, 0);
    ASSERT_TRUE(WriteBytes(MarkerFile(), "TRANSFIX copy under way\r\n"));
    platform::Sys.open = [](const char* path, int flags, mode_t mode) {
        if (std::strstr(path, "TRANSFIX.CPY") == nullptr) return ::open(path, flags, mode);
        errno = EACCES;
        return -1;
    };
    EXPECT_EQ(Copy(3, 7), platform::kExitUnfinishedCopy);
    platform::ResetSysCalls();
    EXPECT_TRUE(MarkerThere());
    EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
    EXPECT_EQ(ReadBytes(File("USERS")), users_);
    EXPECT_NE(Screen().find(MarkerFile() + " is there but cannot be read (Permission denied)."), std::string::npos)
        << Screen();
    ASSERT_TRUE(std::filesystem::remove(MarkerFile()));

    // A folder under the marker's name is not a regular file: it is kept,
    // and nothing is done.
    ClearWholeScreen();
    SetCursor(0, 0);
    ASSERT_TRUE(std::filesystem::create_directory(MarkerFile()));
    EXPECT_EQ(Copy(3, 7), platform::kExitWrongFile);
    EXPECT_TRUE(std::filesystem::is_directory(MarkerFile()));
    EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
    EXPECT_EQ(ReadBytes(File("USERS")), users_);
    EXPECT_NE(Screen().find("TRANSFIX.CPY Not a regular file"), std::string::npos) << Screen();
}

// ---- the order of the writes on the disk -------------------------------------

std::map<int, std::string> labels;   // descriptor -> what it is open on
std::vector<std::string> events;
int failFsyncOf = -1;                // the descriptor whose fsync fails
std::string markerPath;
std::string markerAtFirstWrite;      // under the marker's name at the first record write

void Note(const std::string& event) {
    if (events.empty() || events.back() != event) events.push_back(event);
}
int RecordingOpen(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0) {
        labels.erase(fd);
        if (flags & O_DIRECTORY) labels[fd] = "folder";
        if (std::string(path).find(kCopyMarkerName) != std::string::npos) labels[fd] = "marker";
    }
    return fd;
}
ssize_t RecordingWrite(int fd, const void* buffer, size_t count) {
    if (labels.count(fd) != 0 && labels[fd] != "marker") {
        if (markerAtFirstWrite.empty())
            markerAtFirstWrite = std::filesystem::exists(markerPath) ? ReadBytes(markerPath) : "(none)";
        Note("write " + labels[fd]);
    }
    return ::write(fd, buffer, count);
}
int RecordingFsync(int fd) {
    if (labels.count(fd) != 0) Note("fsync " + labels[fd]);
    if (fd == failFsyncOf || (failFsyncOf == -2 && labels[fd] == "marker")) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int RecordingUnlink(const char* path) {
    if (std::string(path).find(kCopyMarkerName) != std::string::npos) Note("unlink marker");
    return ::unlink(path);
}
int RecordingClose(int fd) {
    labels.erase(fd);
    return ::close(fd);
}

class CopyMarkerDiskTest : public CopyMarkerTest {
protected:
    // The copy 3 onto 7 with the calls recorded; failFsync: the descriptor
    // whose commit fails ("users", "marker" or none).
    int RecordedCopy(const std::string& failFsync = "") {
        labels.clear();
        events.clear();
        markerPath = MarkerFile();
        markerAtFirstWrite.clear();
        failFsyncOf = failFsync == "marker" ? -2 : -1;
        return EndStatus([&] {
            ConferenceMover userFiles;
            labels[platform::HandleDescriptor(userFiles.UsersInfHandle())] = "inf";
            labels[platform::HandleDescriptor(userFiles.UsersHandle())] = "users";
            if (failFsync == "users") failFsyncOf = platform::HandleDescriptor(userFiles.UsersHandle());
            platform::Sys.open = &RecordingOpen;
            platform::Sys.write = &RecordingWrite;
            platform::Sys.fsync = &RecordingFsync;
            platform::Sys.unlink = &RecordingUnlink;
            platform::Sys.close = &RecordingClose;
            CopyWithMarker(userFiles, 3, 7, 0);
            platform::ResetSysCalls();
            throw ProgramEnded{-1};
        });
    }
    void TearDown() override {
        platform::ResetSysCalls();
        CopyMarkerTest::TearDown();
    }
};

// The marker and its name are on the disk before the first record is
// written; the records are on the disk before the marker goes, and its
// going is put on the disk too.
TEST_F(CopyMarkerDiskTest, MarkerBeforeTheRecordsAndTheRecordsBeforeItGoes) {
    ASSERT_EQ(RecordedCopy(), -1);
    platform::ResetSysCalls();
    const std::vector<std::string> expected = {"fsync marker", "fsync folder", "write inf",     "write users",
                                               "fsync inf",    "fsync users",  "unlink marker", "fsync folder"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(markerAtFirstWrite,
              "TRANSFIX copy under way\r\noperation copy 3 7\r\nsource 3\r\ndestination 7\r\nswitches /O /TPA\r\n"
              "backup none\r\nstarted 2024-05-06 12:00:00\r\n");
    EXPECT_FALSE(MarkerThere());
    // A clean copy says nothing of it.
    EXPECT_EQ(Screen().find(kCopyMarkerName), std::string::npos) << Screen();
}

TEST_F(CopyMarkerDiskTest, CommitThatFailsKeepsTheMarker) {
    // The records cannot be put on the disk: the copy is not known to be
    // finished, so the marker stays and the status says so.
    EXPECT_EQ(RecordedCopy("users"), platform::kExitUnfinishedCopy);
    platform::ResetSysCalls();
    EXPECT_TRUE(MarkerThere());
    EXPECT_NE(Screen().find("The copy's writes could not be put on the disk."), std::string::npos) << Screen();

    // The marker itself cannot be put on the disk: the copy does not begin
    // and no marker is left.
    std::filesystem::remove(MarkerFile());
    ASSERT_TRUE(WriteBytes(File("USERS.INF"), inf_));
    ASSERT_TRUE(WriteBytes(File("USERS"), users_));
    ClearWholeScreen();
    SetCursor(0, 0);
    EXPECT_EQ(RecordedCopy("marker"), 1);
    platform::ResetSysCalls();
    EXPECT_FALSE(MarkerThere());
    EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
    EXPECT_EQ(ReadBytes(File("USERS")), users_);
    std::string screen = Screen();
    std::erase(screen, '\n');
    EXPECT_NE(screen.find("Can't write " + MarkerFile() + " (Input/output error): the copy is not started."),
              std::string::npos)
        << screen;
}

}  // namespace
