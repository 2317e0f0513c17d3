// The per-user copy: what changes in which file, the header and counter on
// the local screen, the refusal of conferences without a place, and the
// record locks held across each read and write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <cstring>
#include <string>
#include <vector>

#include "conference/conference_mover.h"
#include "host/door_state.h"
#include "mover/copy.h"
#include "platform/files_sys.h"
#include "serial/port.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/other_node.h"
#include "tests/unit/user_files_fixture.h"
#include "userdb/user_database.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

class CopyTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        ConsoleOn();
    }
    // Offset in USERS.INF of record r (from 0) plus `at`.
    size_t InfAt(int r, size_t at) const { return layout_.HeaderSize() + r * layout_.RecordSize() + at; }

    // The mask after the shift keeps one bit, so the sign of a char with bit 7 set does not
    // matter.
    static bool Bit(const std::string& bytes, size_t offset, int bit) { return (bytes[offset] >> bit) & 1; }
    // Sets or clears one bit and leaves the other seven: 0x08 with bit 7 put on becomes 0x88.
    static void PutBit(std::string& bytes, size_t offset, int bit, bool on) {
        if (on)
            bytes[offset] = static_cast<char>(bytes[offset] | (1 << bit));
        else
            bytes[offset] = static_cast<char>(bytes[offset] & ~(1 << bit));
    }

    void RunCopy(uint16_t source, uint16_t destination) {
        ConferenceMover userFiles;
        CheckConferencePlace(userFiles, source, destination);
        ShowCopyHeader(userFiles, source, destination);
        CopyAllUsers(userFiles, source, destination);
    }
};

TEST_F(CopyTest, ThreeOntoSevenCopiesFlagsCDEOnly) {
    BoardLayout s;
    s.users = 3;
    MakeBoard(s);
    RunCopy(3, 7);
    std::string expected = users_;
    for (int r = 0; r < 3; ++r)
        for (size_t set : {193u, 198u, 203u}) PutBit(expected, r * 400 + set, 7, Bit(users_, r * 400 + set, 3));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), expected);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
    EXPECT_NE(expected, users_);   // the pattern gives the two conferences different bits
    EXPECT_EQ(Screen(),
              "\n"
              "Copying conference 3 user data to conference 7\n"
              "There are a total of 3 users.  Processing each record (3)");
}

// Flag sets C, D and E: their byte in a USERS record and their offset in
// the flag area of a USERS.INF record (B 13).
struct SetPlace {
    size_t users;
    size_t flagArea;
};
constexpr SetPlace kSetsCDE[] = {{193, 26}, {198, 34}, {203, 42}};

TEST_F(CopyTest, FortyFiveOntoTwoTakesTheBitsFromUsersInf) {
    BoardLayout s;   // B 13: sets C, D, E at flag-area offsets 26, 34, 42
    s.users = 4;
    MakeBoard(s);
    RunCopy(45, 2);
    std::string expected = users_;
    const size_t flags = s.staticSize;
    for (int r = 0; r < 4; ++r)
        for (const SetPlace& set : kSetsCDE)
            PutBit(expected, r * 400 + set.users, 2, Bit(inf_, InfAt(r, flags + set.flagArea), 5));
    const std::string users = userfiles::ReadBytes(File("USERS"));
    EXPECT_EQ(users, expected);
    // Only bytes 193, 198 and 203 of a record may differ.
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i] != users_[i]) {
            EXPECT_TRUE(i % 400 == 193 || i % 400 == 198 || i % 400 == 203) << i;
        }
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
}

TEST_F(CopyTest, TwoOntoFortyFiveWritesTheExtendedSets) {
    BoardLayout s;
    s.users = 2;
    MakeBoard(s);
    RunCopy(2, 45);
    std::string expected = inf_;
    const size_t flags = s.staticSize;
    for (int r = 0; r < 2; ++r)
        for (const SetPlace& set : kSetsCDE)
            PutBit(expected, InfAt(r, flags + set.flagArea), 5, Bit(users_, r * 400 + set.users, 2));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), expected);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_);
}

TEST_F(CopyTest, SameConferenceAndNoUsers) {
    BoardLayout s;
    s.users = 3;
    MakeBoard(s);
    RunCopy(4, 4);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);

    s.users = 0;
    s.usersExtra = 399;
    MakeBoard(s);
    ClearWholeScreen();
    SetCursor(0, 0);
    RunCopy(3, 7);
    EXPECT_EQ(ScreenText(0, 2),
              "\nCopying conference 3 user data to conference 7\n"
              "There are a total of 0 users.  Processing each record");
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_);
}

// Collects what goes out to the caller. It is a global because the send hook is a plain function
// pointer and can carry no state of its own.
std::string sentToCaller;
void CaptureSend(const char* text, uint16_t length) { sentToCaller.append(text, length); }

TEST_F(CopyTest, ProgressOverwritesItselfOnTheLocalScreenOnly) {
    platform::UseFakeClock(true);
    Job.SavedCursor = {10, 4};
    sentToCaller.clear();
    SetSerialSendHook(&CaptureSend);
    Call.SessionKind = 2;
    ShowProgress(123);
    EXPECT_EQ(ScreenText(4, 4), "          (123)");
    platform::FakeAdvanceTicks(1);
    ShowProgress(4);
    EXPECT_EQ(ScreenText(4, 4), "          (4)");
    PrintText("x");   // the caller does get what is printed
    Call.SessionKind = 0;
    SetSerialSendHook(nullptr);
    EXPECT_EQ(sentToCaller, "x");
    platform::UseFakeClock(false);
}

// Within one clock tick of the last drawing the counter is not drawn again,
// except for the record the copy pauses after; from the next tick on it is.
TEST_F(CopyTest, ProgressIsDrawnOncePerTickAndAlwaysForTheLastRecord) {
    platform::UseFakeClock(true);
    Job.SavedCursor = {0, 3};
    Job.ProgressLast = 9;
    const struct {
        uint32_t advance;   // ticks before the call
        int32_t n;
        const char* shown;
    } steps[] = {
        {0, 1, "(1)"},   // nothing drawn yet
        {0, 2, "(1)"},   {0, 3, "(1)"},   // the same tick
        {1, 4, "(4)"},   {0, 5, "(4)"},
        {3, 6, "(6)"},   {1, 7, "(7)"},   {0, 8, "(7)"},
        {0, 9, "(9)"},   // the last, in the same tick
    };
    for (const auto& step : steps) {
        platform::FakeAdvanceTicks(step.advance);
        ShowProgress(step.n);
        EXPECT_EQ(ScreenText(3, 3), step.shown) << step.n;
    }
    platform::UseFakeClock(false);
}

// The counter stands at the end of the header's line wherever that line
// was written: on the window's last row the new line after it scrolls the
// window, and the line is then one row up; once it has scrolled out of the
// window no counter is drawn.
TEST_F(CopyTest, TheCounterFollowsTheHeaderLineWhenTheWindowScrolls) {
    const int last = Console.Screen.windowRows - 1;
    BoardLayout s;
    s.users = 2;
    MakeBoard(s);
    const struct {
        int startRow;
        int linesAfter;    // what is printed after the header
        int counterRow;    // -1: nowhere
    } cases[] = {// the header is a new line, "Copying ...", then this line
                 {3, 0, 5},
                 {last - 3, 0, last - 1},  // the line one row above the last: no scroll
                 {last - 2, 0, last - 1},  // the line on the last row
                 {last, 0, last - 1},
                 {last, 3, last - 4},
                 {last, 40, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startRow);
        SCOPED_TRACE(c.linesAfter);
        ClearWholeScreen();
        SetCursor(0, c.startRow);
        {
            ConferenceMover userFiles;
            ShowCopyHeader(userFiles, 3, 7);
        }
        for (int i = 0; i < c.linesAfter; ++i) PrintLine("after");
        ShowProgress(17);
        const std::string screen = ScreenText(0, last);
        if (c.counterRow < 0) {
            EXPECT_EQ(screen.find("(17)"), std::string::npos) << screen;
        } else {
            EXPECT_EQ(ScreenText(c.counterRow, c.counterRow),
                      "There are a total of 2 users.  Processing each record (17)") << screen;
        }
    }
}

// --- conferences without a place ------------------------------------------

TEST_F(CopyTest, ConferencesWithoutAPlaceAreRefusedBeforeAnyChange) {
    const struct {
        const char* what;
        uint16_t flagSetBytes, ext, source, destination;
        const char* line;
    } cases[] = {
        {"destination 45 with sets of 5 bytes", 5, 10, 3, 45,
         "Conference 45 has no place in USERS.INF: no flag sets from conference 40 on"},
        {"source 45 with sets of 5 bytes", 5, 10, 45, 3,
         "Conference 45 has no place in USERS.INF: no flag sets from conference 40 on"},
        {"beyond the flag sets", 13, 70, 3, 104,
         "Conference 104 has no place in USERS.INF: flag sets end at conference 103"},
        {"source without a message pointer", 13, 3, 45, 2,
         "Conference 45 has no place in USERS.INF: message pointers end at conference 42"},
        {"source without any message pointer", 13, 0, 40, 2,
         "Conference 40 has no place in USERS.INF: no message pointers from 40 on"},
    };
    for (const auto& c : cases) {
        BoardLayout s;
        s.flagSetBytes = c.flagSetBytes;
        s.ext = c.ext;
        s.conferenceCount = 200;
        MakeBoard(s);
        ClearWholeScreen();
        SetCursor(0, 0);
        EXPECT_EQ(EndStatus([&] { RunCopy(c.source, c.destination); }), platform::kExitNoPlace) << c.what;
        EXPECT_EQ(ScreenText(0, 1), std::string("\n") + c.line) << c.what;
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_) << c.what;
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_) << c.what;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
    // A destination from 40 needs no message pointer of its own.
    BoardLayout s;
    s.ext = 3;
    MakeBoard(s);
    RunCopy(2, 45);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_);
}

TEST_F(CopyTest, FlagAreaThatDoesNotMatchUsersSysRefusesConferencesFromForty) {
    // USERS.INF laid out for 60 conferences (sets of 8 bytes, a flag area of
    // 25); USERS.SYS says 48 (sets of 6: 15) or is missing (sets of 5: 10).
    const struct {
        uint16_t sysConferences, sysVersion, source, destination;
        const char* line;   // empty: the copy goes ahead
    } cases[] = {
        {48, 1450, 3, 45, "has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15"},
        {48, 1450, 45, 3, "has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15"},
        {48, 1450, 40, 40, "has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15"},
        {0, 0, 3, 40, "has a flag area of 25 bytes; without USERS.SYS it should be 10"},
        {48, 1449, 3, 40, "has a flag area of 25 bytes; without USERS.SYS it should be 10"},
        {48, 1450, 3, 39, ""},
        {0, 0, 39, 0, ""},
    };
    const DoorUserHeaderRecord savedHeader = Door.DoorUserHeader;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + " onto " + std::to_string(c.destination));
        BoardLayout s;
        s.flagSetBytes = 8;
        s.conferenceCount = 60;
        s.ext = 20;
        s.users = 3;
        MakeBoard(s);
        Door.DoorUserHeader.ConferenceCount = c.sysConferences;
        Door.DoorUserHeader.Version = c.sysVersion;
        Door.FlagSetBytes = c.sysVersion >= 1450 ? FlagSetBytesFor(c.sysConferences) : 5;
        ClearWholeScreen();
        SetCursor(0, 0);
        if (c.line[0] == '\0') {
            RunCopy(c.source, c.destination);
            std::string expected = users_;
            for (int r = 0; r < 3; ++r)
                for (size_t set : {193u, 198u, 203u})
                    PutBit(expected, r * 400 + set + c.destination / 8, c.destination % 8,
                           Bit(users_, r * 400 + set + c.source / 8, c.source % 8));
            EXPECT_EQ(userfiles::ReadBytes(File("USERS")), expected);
        } else {
            EXPECT_EQ(EndStatus([&] { RunCopy(c.source, c.destination); }), platform::kExitBadHeader);
            std::string screen = Screen();   // a long folder name wraps the first line
            std::erase(screen, '\n');
            EXPECT_EQ(screen, File("USERS.INF") + " " + c.line +
                                  "Conferences from 40 on cannot be copied until the two files agree.");
            EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_);
        }
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
        platform::CloseAllHandles();
        FreeAllTracked();
    }
    Door.DoorUserHeader = savedHeader;
}

// --- locks -------------------------------------------------------------------

// Another node of the board changes the uninterpreted byte 107 of a USERS
// record under that record's lock, as the board would; a change refused
// while we hold the record waits until we are done.
struct NodeChanges {
    OtherNode* node = nullptr;
    int attempts = 0;
    int deferred = 0;
    std::vector<int> pending;   // records whose change had to wait for our lock
};
NodeChanges other;
// Tells the read hook which descriptor is the mover's USERS; reads of other files pass through
// untouched.
int ourUsersFd = -1;

void OtherNodeChanges(int record) {
    ++other.attempts;
    if (!other.node->Lock((record - 1) * 400, 400)) {
        ++other.deferred;
        other.pending.push_back(record);
        return;
    }
    const char mark = static_cast<char>(0xA0 + record);
    EXPECT_TRUE(other.node->Write((record - 1) * 400 + 107, &mark, 1));
    other.node->Unlock((record - 1) * 400, 400);
}

// Our read of USERS records is the moment the other node tries its change
// of each record the read took in.
ssize_t ReadThenOtherNode(int fd, void* buffer, size_t count) {
    const ssize_t n = ::read(fd, buffer, count);
    // Only reads of whole USERS records count.
    if (fd == ourUsersFd && n > 0 && n % 400 == 0) {
        // After the read the file offset gives the last record taken in. At offset 1200, a read of
        // 400 bytes covers record 3 only, one of 1200 bytes records 1 to 3.
        const int end = static_cast<int>(::lseek(fd, 0, SEEK_CUR) / 400);
        for (int record = end - static_cast<int>(n / 400) + 1; record <= end; ++record) OtherNodeChanges(record);
    }
    return n;
}

TEST_F(CopyTest, AnotherNodesChangeBetweenReadAndWriteIsNotLost) {
    BoardLayout s;
    s.users = 5;
    MakeBoard(s);
    OtherNode node(File("USERS"));
    ASSERT_TRUE(node.IsOpen());
    other = {};
    other.node = &node;
    {
        ConferenceMover userFiles;
        ourUsersFd = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
        platform::Sys.read = &ReadThenOtherNode;
        ShowCopyHeader(userFiles, 3, 7);
        CopyAllUsers(userFiles, 3, 7);
        platform::ResetSysCalls();
    }
    // The other node's lock attempts were refused while we held the record;
    // it makes its changes once we are done.
    EXPECT_EQ(other.attempts, 5);
    EXPECT_EQ(other.deferred, 5);
    const std::vector<int> pending = other.pending;
    for (int record : pending) OtherNodeChanges(record);
    EXPECT_EQ(other.deferred, 5);   // none refused once we were done
    node.Close();
    const std::string users = userfiles::ReadBytes(File("USERS"));
    for (int record = 1; record <= 5; ++record) {
        EXPECT_EQ(static_cast<uint8_t>(users[(record - 1) * 400 + 107]), 0xA0 + record) << record;
        EXPECT_EQ(Bit(users, (record - 1) * 400 + 193, 7), Bit(users_, (record - 1) * 400 + 193, 3));
    }
}

TEST_F(CopyTest, LockedRecordIsWaitedForThenWritten) {
    BoardLayout s;
    s.users = 3;
    MakeBoard(s);
    SystemConfig.FileRetrySeconds = 10;
    OtherNode node(File("USERS.INF"));
    ASSERT_TRUE(node.Lock(InfAt(1, 0), s.RecordSize()));
    node.CloseAtTick(platform::BiosTicks() + 60);   // about three seconds
    RunCopy(3, 7);
    EXPECT_FALSE(node.IsOpen());   // the copy waited until the node let go
    std::string expected = users_;
    for (int r = 0; r < 3; ++r)
        for (size_t set : {193u, 198u, 203u}) PutBit(expected, r * 400 + set, 7, Bit(users_, r * 400 + set, 3));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), expected);
}

// The screen's text without its line breaks and blanks, so that a line the
// screen's width broke can be found whole.
std::string Unwrapped(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == ' '; }), text.end());
    return text;
}

TEST_F(CopyTest, LockNeverReleasedEndsWithCode18AfterTheRecordsBefore) {
    BoardLayout s;
    s.users = 3;
    MakeBoard(s);
    SystemConfig.FileRetrySeconds = 1;
    OtherNode node(File("USERS.INF"));
    ASSERT_TRUE(node.Lock(InfAt(1, 0), s.RecordSize()));
    EXPECT_EQ(EndStatus([&] { RunCopy(3, 7); }), kInfLock);
    node.Close();
    EXPECT_NE(Screen().find("Error encountered: " + File("USERS.INF") + " Locking record"), std::string::npos)
        << Screen();
    EXPECT_NE(Unwrapped(Screen()).find("stayedlockedbyanothernode."), std::string::npos) << Screen();
    std::string expected = users_;
    for (size_t set : {193u, 198u, 203u}) PutBit(expected, set, 7, Bit(users_, set, 3));
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), expected);   // record 1 written, 2 and 3 untouched
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
}

// A lock that the file system refuses for a reason of its own (a volume
// that lost a brick, a client cut off) is not told as another node's.
TEST_F(CopyTest, LockRefusedByTheFileSystemIsToldWithItsReason) {
    BoardLayout s;
    s.users = 3;
    MakeBoard(s);
    SystemConfig.FileRetrySeconds = 1;
    platform::Sys.fcntl_lock = [](int, int, struct flock*) {
        errno = EBADFD;
        return -1;
    };
    const int status = EndStatus([&] { RunCopy(3, 7); });
    platform::ResetSysCalls();
    EXPECT_NE(status, 0);
    const std::string screen = Unwrapped(Screen());
    EXPECT_NE(screen.find("couldnotbelocked:Filedescriptorinbadstate."), std::string::npos) << Screen();
    EXPECT_EQ(screen.find("stayedlockedbyanothernode"), std::string::npos) << Screen();
}

}  // namespace
