// The add-on application slices of the record in memory: where each
// application's data lies, copies and clears of a conference's slices, and
// the refusal of a directory or a conference that the TPA part does not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/user_files_fixture.h"
#include "userdb/tpa.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

using Bytes = std::vector<uint8_t>;

class TpaTest : public UserFilesTest {
protected:
    // Three applications and 5 conferences: the first keeps 10 bytes per
    // user and 2 per conference (bytes 0-9, slices 10-19), the second 4 per
    // user only (20-23), the third 3 per user and 1 per conference (24-26,
    // slices 27-31).
    void MakeThreeApps(int users = 1) {
        BoardLayout s;
        s.flagSetBytes = 5;
        s.conferenceCount = 5;
        s.ext = 0;
        s.apps = {{10, 2}, {4, 0}, {3, 1}};
        s.users = users;
        MakeBoard(s);
    }
    static Bytes Tpa(const UserDatabase& db) {
        return Bytes(db.TpaBytes(), db.TpaBytes() + db.TpaDataSize());
    }
    // Patches the 16-bit field at `at` of directory entry `entry` in USERS.INF.
    void PatchEntry(int entry, int at, uint16_t value) {
        PutLe16(reinterpret_cast<uint8_t*>(inf_.data()) + 16 + 34 * entry + at, value);
        ASSERT_TRUE(userfiles::WriteBytes(File("USERS.INF"), inf_));
    }
};

TEST_F(TpaTest, SelectTpaPlacesEachApplication) {
    MakeThreeApps();
    UserDatabase db;
    db.ReadRecord(1);
    const uint8_t* tpa = db.TpaBytes();
    ASSERT_EQ(db.TpaDataSize(), 32);
    EXPECT_EQ(db.TpaCount(), 3);

    ASSERT_EQ(db.SelectTpa(1), 0);
    EXPECT_EQ(db.CurrentTpaData(), tpa + 20);
    EXPECT_EQ(db.CurrentTpaConfData(), nullptr);
    EXPECT_EQ(db.TpaConfSize(), 0);

    ASSERT_EQ(db.SelectTpa(0), 0);
    EXPECT_EQ(db.CurrentTpaData(), tpa);
    EXPECT_EQ(db.CurrentTpaConfData(), tpa + 10);
    EXPECT_EQ(db.TpaConfSize(), 2);

    ASSERT_EQ(db.SelectTpa(2), 0);
    EXPECT_EQ(db.CurrentTpaData(), tpa + 24);
    EXPECT_EQ(db.CurrentTpaConfData(), tpa + 27);

    EXPECT_EQ(db.SelectTpa(3), -1);   // there are three
    EXPECT_EQ(db.CurrentTpaConfData(), nullptr);
    EXPECT_EQ(db.MaxTpaConfSize(), 2);
}

TEST_F(TpaTest, CopyTpaConferenceMovesOneSliceAndCopiesOntoItselfUnchanged) {
    MakeThreeApps();
    UserDatabase db;
    db.ReadRecord(1);
    const Bytes before = Tpa(db);
    ASSERT_NE(before[12], before[16]);

    ASSERT_EQ(db.SelectTpa(0), 0);
    ASSERT_EQ(db.CopyTpaConference(1, 3), 0);
    Bytes expected = before;
    expected[16] = before[12];
    expected[17] = before[13];
    EXPECT_EQ(Tpa(db), expected);

    ASSERT_EQ(db.CopyTpaConference(2, 2), 0);
    EXPECT_EQ(Tpa(db), expected);

    // Conference 5 is beyond the five slices; an application without
    // per-conference data has no slice to copy.
    EXPECT_EQ(db.CopyTpaConference(5, 0), -1);
    EXPECT_EQ(db.CopyTpaConference(0, 5), -1);
    ASSERT_EQ(db.SelectTpa(1), 0);
    EXPECT_EQ(db.CopyTpaConference(0, 1), -1);
    EXPECT_EQ(Tpa(db), expected);
}

TEST_F(TpaTest, MoveAndClearWorkOnEveryApplicationWithSlices) {
    MakeThreeApps();
    UserDatabase db;
    db.ReadRecord(1);
    const Bytes before = Tpa(db);

    ASSERT_EQ(db.MoveTpaConference(1, 3), 0);
    Bytes expected = before;
    expected[16] = before[12];
    expected[17] = before[13];
    expected[30] = before[28];
    EXPECT_EQ(Tpa(db), expected);

    ASSERT_EQ(db.ClearTpaConference(0), 0);
    expected[10] = expected[11] = 0;
    expected[27] = 0;
    EXPECT_EQ(Tpa(db), expected);
    EXPECT_EQ(db.ClearTpaConference(5), -1);
    EXPECT_EQ(Tpa(db), expected);

    // Written back with the record, nothing else of it changes.
    db.WriteRecord();
    std::string inf = inf_;
    const size_t tpaStart = layout_.HeaderSize() + layout_.staticSize + layout_.FlagArea();
    for (size_t i = 0; i < expected.size(); ++i) inf[tpaStart + i] = static_cast<char>(expected[i]);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf);
}

TEST_F(TpaTest, MoveWithoutPerConferenceDataChangesNothing) {
    BoardLayout s;
    s.flagSetBytes = 5;
    s.conferenceCount = 5;
    s.ext = 0;
    s.apps = {{6, 0}, {3, 0}};
    MakeBoard(s);
    UserDatabase db;
    db.ReadRecord(1);
    const Bytes before = Tpa(db);
    EXPECT_EQ(db.MoveTpaConference(0, 4), 0);
    EXPECT_EQ(db.ClearTpaConference(2), 0);
    EXPECT_EQ(Tpa(db), before);
    EXPECT_EQ(db.MaxTpaConfSize(), 0);
}

// The part is laid out for 5 conferences (17 per-user bytes and 3 bytes
// per conference fill its 32): any other conference count, or a directory
// that fills it for no count, would place the slices elsewhere.
TEST_F(TpaTest, DirectoryThatIsNotTheTpaPartIsRefusedWhereUsed) {
    struct Case {
        const char* what;
        uint16_t conferences;         // SystemConfig.ConferenceCount at open
        int entry, at;                // a directory field to patch (-1: none)
        uint16_t value;
        int placed;                   // applications that SelectTpa still places
        const char* reason;
    };
    const char* const kForFive = "laid out for 5 conferences, VELDARA.DAT's highest conference ";
    const Case cases[] = {
        // Six conferences need 35 bytes; the record holds 32.
        {"one conference more", 6, -1, 0, 0, 2, kForFive},
        // Four need 29: they fit, but every slice after the first
        // application's would be read three bytes early.
        {"one conference fewer", 4, -1, 0, 0, 3, kForFive},
        // A highest conference of 65535 gives a count of 0.
        {"a count of 0", 0, -1, 0, 0, 3, kForFive},
        // 0x3333 x 5 + 10 wraps to 9 in 16 bits, which would put the second
        // application inside the buffer.
        {"a slice size that wraps 16 bits", 5, 0, 19, 0x3333, 0, "TPA directory needs"},
        {"a per-user size beyond the part", 5, 2, 17, 0xFFFF, 2, "TPA directory needs"},
        // 2 bytes per conference: 15 bytes for the slices fit no count.
        {"slices that fill the part for no count", 5, 2, 19, 0, 3,
         "TPA directory needs 27 bytes per record, the record holds 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeThreeApps();
        if (c.entry >= 0) PatchEntry(c.entry, c.at, c.value);
        SystemConfig.ConferenceCount = c.conferences;
        // The user files still open: without the TPA operations the part is
        // carried as it is.
        UserDatabase db;
        db.ReadRecord(1);
        const Bytes before = Tpa(db);
        char reason[120];
        EXPECT_FALSE(db.TpaPlacesConferences(reason, sizeof reason));
        EXPECT_NE(std::string(reason).find(c.reason), std::string::npos) << reason;
        int placed = 0;
        for (uint16_t i = 0; i < 3; ++i) placed += db.SelectTpa(i) == 0 ? 1 : 0;
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(db.MoveTpaConference(1, 3), -1);
        EXPECT_EQ(db.ClearTpaConference(0), -1);
        EXPECT_EQ(Tpa(db), before);
        db.WriteRecord();
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_);
    }
}

TEST_F(TpaTest, CopyTpaBetweenTakesTheSourceObjectsSlices) {
    MakeThreeApps();
    // The source: the same layout with other bytes.
    std::string other = inf_;
    for (size_t i = layout_.HeaderSize(); i < other.size(); ++i) other[i] = static_cast<char>(other[i] ^ 0x5A);
    ASSERT_TRUE(userfiles::WriteBytes(File("OTHER.INF"), other));
    UserDatabase destination;
    userfiles::SetField(SystemConfig.UsersInfPath, sizeof SystemConfig.UsersInfPath, File("OTHER.INF"));
    UserDatabase source;
    destination.ReadRecord(1);
    source.ReadRecord(1);
    const Bytes mine = Tpa(destination), theirs = Tpa(source);

    ASSERT_EQ(UserDatabase::CopyTpaBetween(destination, source, 1, 3), 0);
    Bytes expected = mine;
    expected[16] = theirs[12];
    expected[17] = theirs[13];
    expected[30] = theirs[28];
    EXPECT_EQ(Tpa(destination), expected);
    EXPECT_EQ(Tpa(source), theirs);

    // An area too small for the slice asked for is refused.
    ASSERT_EQ(destination.SelectTpa(0), 0);
    EXPECT_EQ(destination.CopyTpaConferenceFrom(theirs.data(), 8, 4, 0), -1);
    EXPECT_EQ(destination.CopyTpaConferenceFrom(theirs.data(), 10, 4, 0), 0);
    EXPECT_EQ(Tpa(destination)[10], theirs[8]);
}

}  // namespace
