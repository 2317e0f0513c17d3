// UserDatabase over small boards: sizes, record positions, the conference
// accessors, every error code a small broken board reaches, and the header
// checks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"

#include "conference/conference_mover.h"
#include "host/door_state.h"
#include "tests/unit/user_files_fixture.h"
#include "userdb/flags.h"
#include "userdb/user_database.h"

namespace {

using userfiles::App;
using userfiles::BoardLayout;
using userfiles::UserFilesTest;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own, and each
// test still makes its board with MakeBoard before it opens a UserDatabase.
class UserDatabaseTest : public UserFilesTest {};

// Changes the record in memory in both files (conference 50's flag A is in
// USERS.INF, conference 3.s flag C in USERS), so that a write has something to do.
void ChangeBothRecords(UserDatabase& db) {
    // Flipping the bit, rather than setting it to a fixed value, makes a change whatever the
    // board's fill bytes hold. A record equal to what was read is not written, so a fixed value
    // could leave a write test with no write to fail.
    db.SetFlagA(50, 1 - db.GetFlagA(50));
    db.SetFlagC(3, 1 - db.GetFlagC(3));
}

TEST_F(UserDatabaseTest, SizesComeFromTheHeader) {
    BoardLayout s;
    s.apps = {{10, 2}, {4, 0}};
    s.conferenceCount = 100;
    s.users = 2;
    s.usersExtra = 200;   // 1000 bytes: two users, the tail is ignored
    MakeBoard(s);
    UserDatabase db;
    EXPECT_EQ(db.UserCount(), 2);
    EXPECT_EQ(db.InfHeaderSize(), 84);
    EXPECT_EQ(db.FlagAreaSize(), 50);
    EXPECT_EQ(db.MsgPointerSize(), 240);
    EXPECT_EQ(db.TpaDataSize(), 10 + 200 + 4);
    EXPECT_EQ(db.InfRecordSize(), 30u + 50 + 240 + 214);
}

TEST_F(UserDatabaseTest, NoApplicationsAndNoPointersAllocateNothingForThem) {
    BoardLayout s;
    s.flagSetBytes = 5;
    s.conferenceCount = 40;
    s.ext = 0;
    MakeBoard(s);
    const int before = TrackedNearCount();
    UserDatabase db;
    EXPECT_EQ(TrackedNearCount() - before, 2);   // static record and flag area
    EXPECT_EQ(db.InfHeaderSize(), 16);
    EXPECT_EQ(db.PointerBytes(), nullptr);
    EXPECT_EQ(db.TpaBytes(), nullptr);
    db.ReadRecord(2);
    EXPECT_EQ(0, std::memcmp(db.StaticRecordBytes(), inf_.data() + 16 + s.RecordSize(), 30));
}

TEST_F(UserDatabaseTest, RecordThreeIsReadFromItsPositions) {
    // Two applications (InfHeaderSize 84) and a record of 500 bytes.
    BoardLayout s;
    s.flagSetBytes = 13;
    s.conferenceCount = 10;
    s.ext = 60;
    s.staticSize = 30;
    s.apps = {{100, 5}, {30, 0}};   // 100 + 50 + 30 = 180; 30 + 50 + 240 + 180 = 500
    s.users = 4;
    MakeBoard(s);
    ASSERT_EQ(s.RecordSize(), 500u);
    UserDatabase db;
    db.ReadRecord(3);
    const char* inf = inf_.data() + 1084;
    EXPECT_EQ(0, std::memcmp(db.StaticRecordBytes(), inf, 30));
    EXPECT_EQ(0, std::memcmp(db.FlagAreaBytes(), inf + 30, 50));
    EXPECT_EQ(0, std::memcmp(db.PointerBytes(), inf + 80, 240));
    EXPECT_EQ(0, std::memcmp(db.TpaBytes(), inf + 320, 180));
    EXPECT_EQ(0, std::memcmp(db.UsersRecordBytes(), users_.data() + 800, 400));
    EXPECT_EQ(db.CurrentUserNumber(), 3);
}

TEST_F(UserDatabaseTest, WriteRecordWritesBackOnlyThatRecord) {
    BoardLayout s;
    s.apps = {{8, 1}};
    MakeBoard(s);
    {
        UserDatabase db;
        db.ReadRecord(2);
        db.SetFlagC(3, 1);
        db.SetFlagA(50, 0);
        db.WriteRecord();
        db.ReadRecord(1);   // unchanged, written back as read
        db.WriteRecord();
    }
    std::string users = userfiles::ReadBytes(File("USERS"));
    std::string inf = userfiles::ReadBytes(File("USERS.INF"));
    ASSERT_EQ(users.size(), users_.size());
    ASSERT_EQ(inf.size(), inf_.size());
    users_[400 + 193] = static_cast<char>(users_[400 + 193] | 0x08);
    const size_t flagA50 = s.HeaderSize() + s.RecordSize() + s.staticSize + 50 / 8;
    inf_[flagA50] = static_cast<char>(inf_[flagA50] & ~(1 << (50 % 8)));
    EXPECT_EQ(users, users_);
    EXPECT_EQ(inf, inf_);
}

TEST_F(UserDatabaseTest, SetFlagSetsOnlyForOneAndReadsTheBitBack) {
    MakeBoard(BoardLayout{});
    UserDatabase db;
    db.ReadRecord(1);
    uint8_t* users = db.UsersRecordBytes();
    users[193] = 0x00;
    EXPECT_EQ(db.SetFlagC(3, 1), 1);
    EXPECT_EQ(users[193], 0x08);
    EXPECT_EQ(db.SetFlagC(3, 2), 0);
    EXPECT_EQ(users[193], 0x00);
    EXPECT_EQ(db.SetFlagC(3, 1), 1);
    EXPECT_EQ(db.SetFlagC(3, -1), 0);
    EXPECT_EQ(users[193], 0x00);
    // Conference 45: bit 5 of the first byte of USERS.INF set D (offset 34 for B 13).
    const uint8_t* flags = db.FlagAreaBytes();
    EXPECT_EQ(db.SetFlagD(45, 1), 1);
    EXPECT_EQ((flags[34] >> 5) & 1, 1);
    EXPECT_EQ(db.GetFlagD(45), 1);
    EXPECT_EQ(db.SetFlagD(45, 2), 0);
    EXPECT_EQ((flags[34] >> 5) & 1, 0);
    EXPECT_EQ(db.SetFlagE(40, 1), 1);
    EXPECT_EQ(flags[42] & 1, 1);
    EXPECT_EQ(db.SetFlagA(9, 1), 1);
    EXPECT_EQ((flags[1] >> 1) & 1, 1);
}

// Every flag setter at its byte and bit, on both sides of conference 40:
// value 1 sets exactly that bit, 2 and -1 clear it, nothing else of either
// record changes, and the result is the bit read back.
TEST_F(UserDatabaseTest, FlagSettersReachTheirByteAndBitOnly) {
    MakeBoard(BoardLayout{});   // 13-byte sets: A at 0, B at 13, C at 26, D at 34, E at 42
    UserDatabase db;
    db.ReadRecord(1);
    using Setter = int (UserDatabase::*)(uint16_t, int);
    using Getter = int (UserDatabase::*)(uint16_t);
    const struct {
        const char* name;
        Setter set;
        Getter get;
        uint16_t conf;
        bool inUsers;      // the byte is in the USERS record, else in USERS.INF's flag area
        size_t byte;
        int bit;
    } cases[] = {
        {"A 0", &UserDatabase::SetFlagA, &UserDatabase::GetFlagA, 0, false, 0, 0},
        {"A 9", &UserDatabase::SetFlagA, &UserDatabase::GetFlagA, 9, false, 1, 1},
        {"A 99", &UserDatabase::SetFlagA, &UserDatabase::GetFlagA, 99, false, 12, 3},
        {"B 0", &UserDatabase::SetFlagB, &UserDatabase::GetFlagB, 0, false, 13, 0},
        {"B 45", &UserDatabase::SetFlagB, &UserDatabase::GetFlagB, 45, false, 13 + 5, 5},
        {"B 99", &UserDatabase::SetFlagB, &UserDatabase::GetFlagB, 99, false, 13 + 12, 3},
        {"C 3", &UserDatabase::SetFlagC, &UserDatabase::GetFlagC, 3, true, 193, 3},
        {"C 39", &UserDatabase::SetFlagC, &UserDatabase::GetFlagC, 39, true, 193 + 4, 7},
        {"C 40", &UserDatabase::SetFlagC, &UserDatabase::GetFlagC, 40, false, 26, 0},
        {"D 2", &UserDatabase::SetFlagD, &UserDatabase::GetFlagD, 2, true, 198, 2},
        {"D 45", &UserDatabase::SetFlagD, &UserDatabase::GetFlagD, 45, false, 34, 5},
        {"E 17", &UserDatabase::SetFlagE, &UserDatabase::GetFlagE, 17, true, 203 + 2, 1},
        {"E 99", &UserDatabase::SetFlagE, &UserDatabase::GetFlagE, 99, false, 42 + 7, 3},
    };
    const uint16_t area = db.FlagAreaSize();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int value : {1, 2, 1, -1, 0}) {
            const std::string users(reinterpret_cast<const char*>(db.UsersRecordBytes()), 400);
            const std::string flags(reinterpret_cast<const char*>(db.FlagAreaBytes()), area);
            std::string expectUsers = users, expectFlags = flags;
            std::string& changed = c.inUsers ? expectUsers : expectFlags;
            const char mask = static_cast<char>(1 << c.bit);
            changed[c.byte] = static_cast<char>(value == 1 ? changed[c.byte] | mask : changed[c.byte] & ~mask);
            EXPECT_EQ((db.*c.set)(c.conf, value), value == 1 ? 1 : 0) << value;
            EXPECT_EQ((db.*c.get)(c.conf), value == 1 ? 1 : 0) << value;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.UsersRecordBytes()), 400), expectUsers) << value;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.FlagAreaBytes()), area), expectFlags) << value;
        }
    }
}

TEST_F(UserDatabaseTest, MessagePointersInBothFiles) {
    MakeBoard(BoardLayout{});
    UserDatabase db;
    db.ReadRecord(1);
    EXPECT_EQ(db.SetMsgPointer(39, 1000), 1000);
    const uint8_t* users = db.UsersRecordBytes();
    EXPECT_EQ(users[381], 0x00);
    EXPECT_EQ(users[382], 0x00);
    EXPECT_EQ(users[383], 0x7A);
    EXPECT_EQ(users[384], 0x8A);
    EXPECT_EQ(db.GetMsgPointer(39), 1000);
    EXPECT_EQ(db.SetMsgPointer(40, 500), 500);
    EXPECT_EQ(GetLe32(db.PointerBytes()), 500u);
    EXPECT_EQ(db.SetMsgPointer(99, -7), -7);
    EXPECT_EQ(static_cast<int32_t>(GetLe32(db.PointerBytes() + 4 * 59)), -7);
    EXPECT_EQ(db.GetMsgPointer(99), -7);
}

TEST_F(UserDatabaseTest, ConferenceMoverNamesAndClose) {
    MakeBoard(BoardLayout{});
    userfiles::SetField(SystemConfig.CnamesPath, sizeof SystemConfig.CnamesPath, "C:\\BBS\\CNAMES");
    int infHandle = 0;
    {
        ConferenceMover userFiles;
        EXPECT_STREQ(userFiles.TextName, "C:\\BBS\\CNAMES");
        EXPECT_STREQ(userFiles.BinaryName, "C:\\BBS\\CNAMES.@@@");
        EXPECT_EQ(userFiles.HeldIndex, -1);
        EXPECT_EQ(userFiles.DirectHandle, 0);
        infHandle = platform::kFirstFileHandle;
        EXPECT_NE(Files.HandleNames[infHandle][0], '\0');
        EXPECT_NE(Files.HandleNames[infHandle + 1][0], '\0');
    }
    EXPECT_EQ(Files.HandleNames[infHandle][0], '\0');
    EXPECT_EQ(Files.HandleNames[infHandle + 1][0], '\0');
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(UserDatabaseTest, ItemsOperations) {
    MakeBoard(BoardLayout{});
    ConferenceMover userFiles;
    userFiles.ReadRecord(1);
    userFiles.SetFlagA(45, 1);
    userFiles.SetFlagC(45, 1);
    userFiles.SetFlagD(45, 0);
    userFiles.SetFlagE(45, 1);
    userFiles.SetMsgPointer(45, 1234);
    TakeItems(userFiles, 45);
    EXPECT_EQ(userFiles.SavedItems.flagA, 1);
    EXPECT_EQ(userFiles.SavedItems.flagB, userFiles.GetFlagB(45));
    EXPECT_EQ(userFiles.SavedItems.flagC, 1);
    EXPECT_EQ(userFiles.SavedItems.flagD, 0);
    EXPECT_EQ(userFiles.SavedItems.flagE, 1);
    EXPECT_EQ(userFiles.SavedItems.msgPointer, 1234);
    // Only flags C, D and E go to the other conference.
    userFiles.SetFlagA(7, 0);
    userFiles.SetFlagC(7, 0);
    userFiles.SetFlagD(7, 1);
    userFiles.SetFlagE(7, 0);
    userFiles.SetMsgPointer(7, 99);
    PutFlagItems(userFiles, 7);
    EXPECT_EQ(userFiles.GetFlagA(7), 0);
    EXPECT_EQ(userFiles.GetFlagC(7), 1);
    EXPECT_EQ(userFiles.GetFlagD(7), 0);
    EXPECT_EQ(userFiles.GetFlagE(7), 1);
    EXPECT_EQ(userFiles.GetMsgPointer(7), 99);
}

// The six items of one conference, as a record holds them.
ConferenceItems ItemsOf(ConferenceMover& m, uint16_t conf) {
    return {static_cast<int16_t>(m.GetFlagA(conf)), static_cast<int16_t>(m.GetFlagB(conf)),
            static_cast<int16_t>(m.GetFlagC(conf)), static_cast<int16_t>(m.GetFlagD(conf)),
            static_cast<int16_t>(m.GetFlagE(conf)), m.GetMsgPointer(conf)};
}
void SetItems(ConferenceMover& m, uint16_t conf, const ConferenceItems& items) {
    m.SetFlagA(conf, items.flagA);
    m.SetFlagB(conf, items.flagB);
    m.SetFlagC(conf, items.flagC);
    m.SetFlagD(conf, items.flagD);
    m.SetFlagE(conf, items.flagE);
    m.SetMsgPointer(conf, items.msgPointer);
}
std::string Text(const ConferenceItems& i) {
    return std::to_string(i.flagA) + std::to_string(i.flagB) + std::to_string(i.flagC) + std::to_string(i.flagD) +
           std::to_string(i.flagE) + "/" + std::to_string(i.msgPointer);
}

// RotateConferenceItems against a model of the move item by item: every
// conference's five flags and its pointer's stored bytes, as the record held
// them at the conference each one comes from (converted only where the
// pointer changes file), on both sides of 40, at its edges and over the
// whole range; the rest of the USERS record never changes.
TEST_F(UserDatabaseTest, RotateConferenceItemsIsTheMoveItemByItem) {
    const struct {
        uint16_t from, to;
    } cases[] = {{2, 5}, {5, 2}, {0, 99}, {99, 0}, {39, 40}, {40, 39}, {38, 45},
                 {45, 38}, {40, 99}, {60, 41}, {0, 39}, {39, 0}, {7, 7}, {8, 9}};
    struct Item {
        int flag[5];
        uint8_t pointer[4];
    };
    MakeBoard(BoardLayout{});
    ConferenceMover userFiles;
    const auto pointerAt = [&](uint16_t c) {
        return c < 40 ? userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * c
                      : const_cast<uint8_t*>(userFiles.PointerBytes()) + 4 * (c - 40);
    };
    const auto take = [&](uint16_t c) {
        Item item = {{userFiles.GetFlagA(c), userFiles.GetFlagB(c), userFiles.GetFlagC(c), userFiles.GetFlagD(c), userFiles.GetFlagE(c)},
                     {}};
        std::memcpy(item.pointer, pointerAt(c), 4);
        return item;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        userFiles.ReadRecord(2);
        std::vector<Item> before;
        for (uint16_t conf = 0; conf < 100; ++conf) before.push_back(take(conf));
        const std::string users(reinterpret_cast<const char*>(userFiles.UsersRecordBytes()), 400);
        userFiles.RotateConferenceItems(c.from, c.to);
        for (uint16_t conf = 0; conf < 100; ++conf) {
            uint16_t source = conf;
            if (conf == c.to) source = c.from;
            else if (c.from < c.to && conf >= c.from && conf < c.to) source = static_cast<uint16_t>(conf + 1);
            else if (c.from > c.to && conf > c.to && conf <= c.from) source = static_cast<uint16_t>(conf - 1);
            Item want = before[source];
            if (conf < 40 && source >= 40)
                LongToBasicReal(want.pointer, static_cast<int32_t>(GetLe32(before[source].pointer)));
            else if (conf >= 40 && source < 40)
                PutLe32(want.pointer, static_cast<uint32_t>(BasicRealToLong(before[source].pointer)));
            const Item got = take(conf);
            for (int f = 0; f < 5; ++f) EXPECT_EQ(got.flag[f], want.flag[f]) << "conference " << conf << " flag " << f;
            EXPECT_EQ(std::memcmp(got.pointer, want.pointer, 4), 0) << "conference " << conf;
        }
        for (int at = 0; at < 400; ++at)
            if ((at < kUsersFlagSetC || at >= kUsersFlagSetE + 5) && (at < kUsersMsgPointers || at >= kUsersMsgPointers + 160)) {
                EXPECT_EQ(userFiles.UsersRecordBytes()[at], static_cast<uint8_t>(users[at])) << "USERS byte " << at;
            }
    }
}

// A pointer of USERS holding a fraction keeps its 4 bytes through TakeItems
// and PutAllItems to another conference below 40; into USERS.INF it becomes
// its real's whole number, and from there back below 40 that number's real.
TEST_F(UserDatabaseTest, ItemsKeepAStoredRealBelow40) {
    const struct {
        uint8_t bytes[4];
        uint16_t to;
        uint8_t want[4];   // at `to` below 40
        int32_t wantValue;
    } cases[] = {
        {{0x00, 0x00, 0x20, 0x82}, 39, {0x00, 0x00, 0x20, 0x82}, 2},    // 2.5
        {{0x00, 0x00, 0xA0, 0x82}, 0, {0x00, 0x00, 0xA0, 0x82}, -2},    // -2.5
        {{0x00, 0x18, 0x7A, 0x8A}, 45, {}, 1000},                       // 1000.75
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        MakeBoard(BoardLayout{});
        ConferenceMover userFiles;
        userFiles.ReadRecord(2);
        std::memcpy(userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * 3, c.bytes, 4);
        TakeItems(userFiles, 3);
        PutAllItems(userFiles, c.to);
        EXPECT_EQ(userFiles.GetMsgPointer(c.to), c.wantValue);
        if (c.to < kUsersConferences) {
            EXPECT_EQ(std::memcmp(userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * c.to, c.want, 4), 0);
            continue;
        }
        // Back below 40 from USERS.INF: the whole number's real.
        TakeItems(userFiles, c.to);
        PutAllItems(userFiles, 7);
        const uint8_t whole[4] = {0x00, 0x00, 0x7A, 0x8A};
        EXPECT_EQ(std::memcmp(userFiles.UsersRecordBytes() + kUsersMsgPointers + 4 * 7, whole, 4), 0);
    }
}

// Each items operation between conferences on either side of 40, checked
// in the files after its write: what it takes, what it puts, and that the
// other conference and the other records stay as they were.
TEST_F(UserDatabaseTest, ItemsOperationsOnBothSidesOf40) {
    const ConferenceItems sourceItems = {1, 0, 1, 0, 1, 1234};
    const ConferenceItems destinationItems = {0, 1, 0, 1, 0, 99};
    const struct {
        uint16_t source, destination;
    } pairs[] = {{45, 7}, {7, 45}, {3, 39}, {50, 99}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(std::to_string(p.source) + " -> " + std::to_string(p.destination));
        MakeBoard(BoardLayout{});
        {
            ConferenceMover userFiles;
            userFiles.ReadRecord(2);
            SetItems(userFiles, p.source, sourceItems);
            SetItems(userFiles, p.destination, destinationItems);
            userFiles.WriteRecord();
        }
        const std::string otherUsers = userfiles::ReadBytes(File("USERS")).substr(0, 400);
        ConferenceMover userFiles;
        // LoadSourceItems reads the record from the files: a change in
        // memory that was not written is not taken.
        userFiles.ReadRecord(2);
        userFiles.SetFlagA(p.source, 0);
        LoadSourceItems(userFiles, 2, p.source);
        EXPECT_EQ(userFiles.CurrentUserNumber(), 2);
        EXPECT_EQ(Text(userFiles.SavedItems), Text(sourceItems));

        // StoreFlagItems: flags C, D and E only.
        StoreFlagItems(userFiles, p.destination);
        LoadSourceItems(userFiles, 2, p.destination);
        EXPECT_EQ(Text(userFiles.SavedItems), "01101/99");
        EXPECT_EQ(Text(ItemsOf(userFiles, p.source)), Text(sourceItems));

        // StoreAllItems: all six, from the record in memory (TakeItems reads nothing).
        userFiles.ReadRecord(2);
        SetItems(userFiles, p.source, {0, 1, 1, 1, 0, 777});
        TakeItems(userFiles, p.source);
        EXPECT_EQ(Text(userFiles.SavedItems), "01110/777");
        userFiles.ReadRecord(2);
        StoreAllItems(userFiles, p.destination);
        userFiles.ReadRecord(2);
        EXPECT_EQ(Text(ItemsOf(userFiles, p.destination)), "01110/777");
        EXPECT_EQ(Text(ItemsOf(userFiles, p.source)), Text(sourceItems));

        // PutAllItems changes the record in memory only.
        userFiles.SavedItems = destinationItems;
        PutAllItems(userFiles, p.source);
        EXPECT_EQ(Text(ItemsOf(userFiles, p.source)), Text(destinationItems));
        userFiles.ReadRecord(2);
        EXPECT_EQ(Text(ItemsOf(userFiles, p.source)), Text(sourceItems));

        // ClearConferenceItems: all six 0, written.
        ClearConferenceItems(userFiles, p.destination);
        userFiles.ReadRecord(2);
        EXPECT_EQ(Text(ItemsOf(userFiles, p.destination)), "00000/0");
        EXPECT_EQ(Text(ItemsOf(userFiles, p.source)), Text(sourceItems));
        // Record 1 was never written.
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")).substr(0, 400), otherUsers);
    }
}

TEST_F(UserDatabaseTest, ConferencePlace) {
    BoardLayout s;
    s.flagSetBytes = 13;
    s.ext = 3;   // pointers for 40, 41, 42 only
    MakeBoard(s);
    UserDatabase db;
    char reason[100];
    EXPECT_TRUE(db.ConferenceHasPlace(0, true, reason, sizeof reason));
    EXPECT_TRUE(db.ConferenceHasPlace(39, true, reason, sizeof reason));
    EXPECT_TRUE(db.ConferenceHasPlace(42, true, reason, sizeof reason));
    EXPECT_FALSE(db.ConferenceHasPlace(43, true, reason, sizeof reason));
    EXPECT_STREQ(reason, "message pointers end at conference 42");
    EXPECT_TRUE(db.ConferenceHasPlace(43, false, reason, sizeof reason));
    EXPECT_TRUE(db.ConferenceHasPlace(103, false, reason, sizeof reason));
    EXPECT_FALSE(db.ConferenceHasPlace(104, false, reason, sizeof reason));
    EXPECT_STREQ(reason, "flag sets end at conference 103");
    EXPECT_FALSE(db.ConferenceHasPlace(65535, false, reason, sizeof reason));
}

TEST_F(UserDatabaseTest, SmallFlagSetsHoldNoConferenceFromForty) {
    BoardLayout s;
    s.flagSetBytes = 5;
    s.ext = 10;
    MakeBoard(s);
    UserDatabase db;
    char reason[100];
    EXPECT_TRUE(db.ConferenceHasPlace(39, true, reason, sizeof reason));
    EXPECT_FALSE(db.ConferenceHasPlace(40, false, reason, sizeof reason));
    EXPECT_STREQ(reason, "no flag sets from conference 40 on");
}

TEST_F(UserDatabaseTest, LargeBoardCountsEveryRecord) {
    BoardLayout s;
    s.flagSetBytes = 5;
    s.ext = 0;
    s.staticSize = 25;
    s.users = 0;
    MakeBoard(s);
    // 40,000 records; the files are sparse, so nothing much is written.
    ASSERT_EQ(truncate(File("USERS").c_str(), 40000L * 400), 0);
    ASSERT_EQ(truncate(File("USERS.INF").c_str(), 16 + 40000L * s.RecordSize()), 0);
    UserDatabase db;
    EXPECT_EQ(db.UserCount(), 40000);
    db.ReadRecord(40000);
    db.SetFlagC(2, 1);
    db.WriteRecord();
    std::ifstream in(File("USERS"), std::ios::binary);
    in.seekg(39999L * 400 + 193);
    EXPECT_EQ(in.get(), 0x04);
}

// --- errors ----------------------------------------------------------------

TEST_F(UserDatabaseTest, MissingFilesAndShortHeader) {
    MakeBoard(BoardLayout{});
    std::remove(File("USERS.INF").c_str());
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), kReadOpen);
    MakeBoard(BoardLayout{});
    std::remove(File("USERS").c_str());
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), 20);
    MakeBoard(BoardLayout{});
    userfiles::WriteBytes(File("USERS.INF"), inf_.substr(0, 10));
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), 2);
    BoardLayout withApp;
    withApp.apps = {{10, 1}};
    MakeBoard(withApp);
    userfiles::WriteBytes(File("USERS.INF"), inf_.substr(0, 16 + 20));
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), 4);
}

TEST_F(UserDatabaseTest, UsersInfLengthMustBeTheHeaderAndWholeRecordsForEveryUser) {
    // Records of 370 bytes after a header of 50; USERS has 3 users.
    const struct {
        const char* what;
        int infRecords, infCut, tail;
        const char* text;   // empty: accepted
    } cases[] = {
        {"one record each", 3, 0, 0, ""},
        {"more records than users", 5, 0, 0, ""},
        {"one record short", 2, 0, 0, "Too few records: 2, USERS has 3"},
        {"no record", 0, 0, 0, "Too few records: 0, USERS has 3"},
        {"cut inside the last record", 3, 5, 0, "Bad length: 1155, not 50 + n x 370"},
        {"a tail after the last record", 3, 0, 1, "Bad length: 1161, not 50 + n x 370"},
    };
    ConsoleOn();
    for (const auto& c : cases) {
        BoardLayout s;
        s.apps = {{50, 0}};
        s.users = 3;
        s.infRecords = c.infRecords;
        s.infCut = c.infCut;
        MakeBoard(s);
        inf_ += std::string(static_cast<size_t>(c.tail), 't');
        ASSERT_TRUE(userfiles::WriteBytes(File("USERS.INF"), inf_));
        ClearWholeScreen();
        SetCursor(0, 0);
        const int status = EndStatus([] { UserDatabase db; });
        if (c.text[0] == '\0') {
            EXPECT_EQ(status, -1) << c.what;
        } else {
            EXPECT_EQ(status, platform::kExitBadHeader) << c.what;
            std::string screen = Screen();   // the line wraps at 80 columns
            std::erase(screen, '\n');
            EXPECT_EQ(screen, "Error encountered: " + File("USERS.INF") + " " + c.text) << c.what;
        }
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_) << c.what;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

// Another pair of files, as a backup set is opened: files that may not be
// written (a write-protected set, whose permissions root would not feel;
// here every open for writing is refused) are read by an object opened
// read-only, and its messages name its own files, not the board's.
TEST_F(UserDatabaseTest, OtherFilesAreOpenedAsAskedAndNamedInTheMessages) {
    MakeBoard(BoardLayout{});
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS.0"), users_));
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS.0NF"), inf_));
    const std::string users = File("USERS.0"), inf = File("USERS.0NF");
    platform::Sys.open = [](const char* path, int flags, mode_t mode) -> int {
        if ((flags & O_ACCMODE) != O_RDONLY) {
            errno = EACCES;
            return -1;
        }
        return ::open(path, flags, mode);
    };
    // Reads of the handle `failHandle` gives come back short.
    static int failFd = -1;
    platform::Sys.read = [](int fd, void* buffer, size_t count) -> ssize_t {
        return fd == failFd ? 0 : ::read(fd, buffer, count);
    };
    const struct {
        bool readOnly;
        int failHandle;   // 0 USERS.0NF, 1 USERS.0, -1 none
        int status;       // -1: record 2 is read
        std::string line;   // the screen
    } cases[] = {
        {false, -1, 1, "Error encountered: " + inf + " Read Open (" + inf + ": Permission denied)"},
        {true, -1, -1, ""},
        {true, 0, 7, "Error encountered: " + inf + " Read static record"},
        {true, 1, 21, "Error encountered: " + users + " USERS Read record"},
    };
    ConsoleOn();
    for (const auto& c : cases) {
        ClearWholeScreen();
        SetCursor(0, 0);
        const int status = EndStatus([&] {
            UserDatabase db(UserFileNames{users.c_str(), inf.c_str(), c.readOnly});
            if (c.failHandle >= 0) failFd = platform::HandleDescriptor(platform::kFirstFileHandle + c.failHandle);
            db.ReadRecord(2);
            EXPECT_EQ(0, std::memcmp(db.UsersRecordBytes(), users_.data() + 400, 400));
            EXPECT_EQ(0, std::memcmp(db.StaticRecordBytes(), inf_.data() + layout_.HeaderSize() + layout_.RecordSize(),
                                     layout_.staticSize));
        });
        failFd = -1;
        EXPECT_EQ(status, c.status) << c.line;
        std::string screen = Screen();
        std::erase(screen, '\n');   // the screen's line breaks at column 80
        EXPECT_EQ(screen, c.line);
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

TEST_F(UserDatabaseTest, UserFilesMustBeTwoRegularFiles) {
    const struct {
        const char* what;
        const char* replaced;   // this name becomes ...
        int (*make)(const char* target, const char* path);
        const char* line;       // after the folder
    } cases[] = {
        {"USERS.INF a FIFO", "USERS.INF", [](const char*, const char* p) { return ::mkfifo(p, 0600); },
         "/USERS.INF Not a regular file"},
        {"USERS a FIFO", "USERS", [](const char*, const char* p) { return ::mkfifo(p, 0600); },
         "/USERS Not a regular file"},
        {"USERS.INF a hard link of USERS", "USERS.INF", [](const char* t, const char* p) { return ::link(t, p); },
         "/USERS and %/USERS.INF are one file"},
        {"USERS.INF a symlink to USERS", "USERS.INF", [](const char* t, const char* p) { return ::symlink(t, p); },
         "/USERS and %/USERS.INF are one file"},
    };
    ConsoleOn();
    for (const auto& c : cases) {
        MakeBoard(BoardLayout{});
        const std::string path = File(c.replaced);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(c.make(File("USERS").c_str(), path.c_str()), 0) << c.what;
        ClearWholeScreen();
        SetCursor(0, 0);
        EXPECT_EQ(EndStatus([] { UserDatabase db; }), platform::kExitWrongFile) << c.what;
        std::string expected = "Error encountered: " + dir_ + c.line;
        if (const size_t at = expected.find('%'); at != std::string::npos) expected.replace(at, 1, dir_);
        std::string screen = Screen();
        std::erase(screen, '\n');
        EXPECT_EQ(screen, expected) << c.what;
        if (std::string(c.replaced) != "USERS") {   // reading a FIFO would wait for a writer
            EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_) << c.what;
        }
        platform::CloseAllHandles();
        FreeAllTracked();
        ::unlink(path.c_str());   // the next board's files are written afresh
    }
}

TEST_F(UserDatabaseTest, UserFileThatCannotBeExaminedIsRefused) {
    // The opens make the first two fstat calls (folders are refused); then
    // come the kind checks of USERS.INF and USERS, then the lengths of USERS
    // and USERS.INF.
    static int fstats = 0;
    static int failAt = 0;
    platform::Sys.fstat = [](int fd, struct stat* st) -> int {
        if (++fstats == failAt) {
            errno = EIO;
            return -1;
        }
        return ::fstat(fd, st);
    };
    for (const auto& [at, code] : {std::pair{3, 1}, std::pair{4, 20}, std::pair{5, 20}, std::pair{6, 26}}) {
        MakeBoard(BoardLayout{});
        fstats = 0;
        failAt = at;
        EXPECT_EQ(EndStatus([] { UserDatabase db; }), code) << at;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

TEST_F(UserDatabaseTest, ReadThatEndsEarlyGivesTheCodeOfItsPart) {
    // USERS.INF ends (as another program cuts it) while record 3 is read:
    // on a record boundary 7, inside the flag area 9, the pointers 10, the
    // TPA data 16.
    const struct {
        int cut;   // bytes before the end of record 3
        int code;
    } cases[] = {{370, 7}, {370 - 40, 9}, {370 - 100, 10}, {5, 16}};
    static int infFd = -1;
    static off_t infEnd = 0;
    platform::Sys.read = [](int fd, void* buffer, size_t count) -> ssize_t {
        if (fd == infFd) {
            const off_t at = ::lseek(fd, 0, SEEK_CUR);
            if (at >= infEnd) return 0;
            if (static_cast<off_t>(count) > infEnd - at) count = static_cast<size_t>(infEnd - at);
        }
        return ::read(fd, buffer, count);
    };
    for (const auto& c : cases) {
        BoardLayout s;
        s.apps = {{50, 0}};
        s.users = 3;
        MakeBoard(s);
        infEnd = static_cast<off_t>(inf_.size()) - c.cut;
        EXPECT_EQ(EndStatus([] {
                      UserDatabase db;
                      infFd = platform::HandleDescriptor(platform::kFirstFileHandle);
                      db.ReadRecord(1);
                      db.ReadRecord(2);
                      db.ReadRecord(3);
                  }),
                  c.code)
            << c.cut;
        infFd = -1;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

TEST_F(UserDatabaseTest, EachAllocationFailure) {
    // The blocks are taken in order: directory, static record, flag area,
    // pointers, TPA data.
    const struct {
        int code;
        const char* text;
        const char* size;
    } cases[] = {{3, "TPA Hdr Mem alloc", "34"},
                 {6, "Static Record Mem Alloc", "30"},
                 {8, "Conf Mem Alloc", "50"},
                 {10, "Read Msg ptrs Mem Alloc", "240"},
                 {15, "TPA record Mem Alloc", "110"}};
    ConsoleOn();
    for (int k = 0; k < 5; ++k) {
        BoardLayout s;
        s.apps = {{10, 1}};
        MakeBoard(s);
        ClearWholeScreen();
        SetCursor(0, 0);
        platform::FailAllocationsAfter(k, 1);
        EXPECT_EQ(EndStatus([] { UserDatabase db; }), cases[k].code) << k;
        platform::FailNextAllocations(0);
        const std::vector<std::string> lines = {
            "",
            "Memory requirements taken from core memory",
            "Core memory left: " + std::to_string(platform::NearFreeBytes()),
            "Far core memory left: ",
            std::string("MEMORY REQUIRED: ") + cases[k].size,
            "Error encountered: " + File("USERS.INF") + " " + cases[k].text,
        };
        const std::string screen = Screen();
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = screen.find(line, at);
            ASSERT_NE(found, std::string::npos) << k << ": " << line << "\n" << screen;
            at = found + line.size();
        }
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

TEST_F(UserDatabaseTest, SeekAndWriteFailures) {
    MakeBoard(BoardLayout{});
    // A read that does not follow on from the last transfer seeks; a failing
    // seek is code 5 (USERS.INF) or 19 (USERS).
    static int failSeeksOn = -1;
    platform::Sys.lseek = [](int fd, off_t offset, int whence) -> off_t {
        if (fd == failSeeksOn) {
            errno = EINVAL;
            return -1;
        }
        return ::lseek(fd, offset, whence);
    };
    EXPECT_EQ(EndStatus([] {
                  UserDatabase db;
                  failSeeksOn = platform::HandleDescriptor(platform::kFirstFileHandle);
                  db.ReadRecord(3);
              }),
              5);
    platform::CloseAllHandles();
    EXPECT_EQ(EndStatus([] {
                  UserDatabase db;
                  failSeeksOn = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
                  db.ReadRecord(3);
              }),
              19);
    platform::CloseAllHandles();
    failSeeksOn = -1;
    // A write that falls short: code 12 for the static record, 23 for USERS.
    static int shortWritesOn = -1;
    platform::Sys.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
        if (fd != shortWritesOn) return ::write(fd, buffer, count);
        errno = ENOSPC;   // a full disk shows as a short write
        return -1;
    };
    EXPECT_EQ(EndStatus([] {
                  UserDatabase db;
                  db.ReadRecord(1);
                  ChangeBothRecords(db);
                  shortWritesOn = platform::HandleDescriptor(platform::kFirstFileHandle);
                  db.WriteRecord();
              }),
              12);
    platform::CloseAllHandles();
    EXPECT_EQ(EndStatus([] {
                  UserDatabase db;
                  db.ReadRecord(1);
                  ChangeBothRecords(db);
                  shortWritesOn = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
                  db.WriteRecord();
              }),
              23);
    shortWritesOn = -1;
}

// A record goes only to the file whose part of it changed; a record as it
// was read is not written at all, and not even locked for it.
TEST_F(UserDatabaseTest, WriteRecordWritesOnlyTheFilesWhoseRecordChanged) {
    MakeBoard(BoardLayout{});
    static int infFd = -1;
    static int usersFd = -1;
    static int infWrites = 0;
    static int usersWrites = 0;
    static int locks = 0;
    const struct {
        const char* what;
        bool inf;
        bool users;
    } cases[] = {
        {"nothing changed", false, false},
        {"USERS.INF only", true, false},
        {"USERS only", false, true},
        {"both", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDatabase db;
        db.ReadRecord(2);
        if (c.inf) db.SetFlagA(50, 1 - db.GetFlagA(50));
        if (c.users) db.SetFlagC(3, 1 - db.GetFlagC(3));
        infFd = platform::HandleDescriptor(platform::kFirstFileHandle);
        usersFd = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
        infWrites = usersWrites = locks = 0;
        platform::Sys.write = [](int fd, const void* buffer, size_t count) -> ssize_t {
            if (fd == infFd) ++infWrites;
            if (fd == usersFd) ++usersWrites;
            return ::write(fd, buffer, count);
        };
        platform::Sys.fcntl_lock = [](int fd, int cmd, struct flock* lock) -> int {
            if (lock->l_type != F_UNLCK && lock->l_start < (1LL << 40)) ++locks;
            return ::fcntl(fd, cmd, lock);
        };
        db.WriteRecord();
        platform::ResetSysCalls();
        EXPECT_EQ(infWrites, c.inf ? 1 : 0);
        EXPECT_EQ(usersWrites, c.users ? 1 : 0);
        EXPECT_EQ(locks, c.inf || c.users ? 2 : 0);
    }
}

TEST_F(UserDatabaseTest, LockFailuresAreCodes18And24) {
    MakeBoard(BoardLayout{});
    static int failLocksOn = -1;
    platform::Sys.fcntl_lock = [](int fd, int cmd, struct flock* lock) -> int {
        if (fd == failLocksOn && lock->l_type != F_UNLCK && lock->l_start < (1LL << 40)) {
            errno = ENOLCK;   // a failure that is not retried
            return -1;
        }
        return ::fcntl(fd, cmd, lock);
    };
    for (int which : {0, 1}) {
        EXPECT_EQ(EndStatus([which] {
                      UserDatabase db;
                      failLocksOn = platform::HandleDescriptor(platform::kFirstFileHandle + which);
                      db.LockRecord(2);
                  }),
                  which == 0 ? 18 : 24);
        platform::CloseAllHandles();
        EXPECT_EQ(EndStatus([which] {
                      UserDatabase db;
                      db.ReadRecord(2);
                      ChangeBothRecords(db);
                      failLocksOn = platform::HandleDescriptor(platform::kFirstFileHandle + which);
                      db.WriteRecord();
                  }),
                  which == 0 ? 18 : 24);
        platform::CloseAllHandles();
    }
    failLocksOn = -1;
}

// --- header checks -----------------------------------------------------------

TEST_F(UserDatabaseTest, HeaderThatDoesNotFitIsRefusedBeforeAnything) {
    const struct {
        const char* what;
        void (*change)(std::string& inf);
        uint16_t flagSetBytes;
    } cases[] = {
        {"flag area too small for the sets", [](std::string&) {}, 20},
        {"record smaller than its parts", [](std::string& inf) { inf[12] = 10; inf[13] = 0; }, 13},
        {"flag area beyond 16 bits", [](std::string& inf) { inf[8] = 0x10; }, 13},
        {"absurd application count", [](std::string& inf) { inf[10] = 0x00; inf[11] = 0x40; }, 13},
        {"pointers beyond 16 bits", [](std::string& inf) { inf[2] = 0x00; inf[3] = 0x40; }, 13},
    };
    for (const auto& c : cases) {
        BoardLayout s;
        s.apps = {{4, 1}};
        MakeBoard(s);
        c.change(inf_);
        ASSERT_TRUE(userfiles::WriteBytes(File("USERS.INF"), inf_));
        Door.FlagSetBytes = c.flagSetBytes;
        EXPECT_EQ(EndStatus([] { UserDatabase db; }), platform::kExitBadHeader) << c.what;
        EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf_) << c.what;
        EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users_) << c.what;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

TEST_F(UserDatabaseTest, RecordsBeyondTwoGigabytesAreRefused) {
    BoardLayout s;
    s.users = 0;
    MakeBoard(s);
    // 65536 users of records of 33,020 bytes reach past 2^31.
    std::string inf = inf_;
    PutLe32(reinterpret_cast<uint8_t*>(inf.data()) + 12, 30 + 50 + 240 + 32700);
    ASSERT_TRUE(userfiles::WriteBytes(File("USERS.INF"), inf));
    ASSERT_EQ(truncate(File("USERS").c_str(), 65536L * 400), 0);
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), platform::kExitBadHeader);
}

// --- a write that stops part-way ---------------------------------------------

// Writes to one descriptor go through until `left` bytes have gone, then
// fail with `err` (ENOSPC, EFBIG: a full disk or a file-size limit; EIO). Once
// it has failed, later writes go through again unless `sticky`.
struct WriteFault {
    int fd = -1;
    // Counts down over all writes to fd together, not for each call, so a fault can fall in a
    // later part of a record that is written in several pieces.
    size_t left = 0;
    int err = ENOSPC;
    bool sticky = false;
    bool fired = false;
    int callsAfter = 0;   // writes to fd after the failure
};
// Global, because FaultyWrite takes the place of write and has no argument through which it could
// be passed.
WriteFault fault;

ssize_t FaultyWrite(int fd, const void* buffer, size_t count) {
    if (fd != fault.fd) return ::write(fd, buffer, count);
    if (fault.fired) {
        ++fault.callsAfter;
        if (!fault.sticky) return ::write(fd, buffer, count);
        errno = fault.err;
        return -1;
    }
    if (fault.left == 0) {
        fault.fired = true;
        errno = fault.err;
        return -1;
    }
    // The call that reaches the limit is cut short and succeeds; the next one fails. With left =
    // 40 and a record of 428 bytes, 40 are written and returned, and the attempt to write the rest
    // gets the error.
    const size_t n = count < fault.left ? count : fault.left;
    fault.left -= n;
    return ::write(fd, buffer, n);
}

// Record 2 of a board with one application (records of 428 bytes: static 30,
// flag area 50, pointers 240, TPA data 108) is changed in both files, and one
// write of it stops part-way. Whatever went out is put back: both files are
// byte for byte as before, and the failure is reported with its code.
TEST_F(UserDatabaseTest, WriteThatStopsPartWayLeavesBothRecordsAsTheyWere) {
    const struct {
        const char* what;
        int handle;      // 0 USERS.INF, 1 USERS
        size_t written;  // bytes of the record that reach the file
        int err;
        bool parts;      // no block for the whole record: part by part
        bool held;       // the record locks held around it, as in the copy
        int code;
    } cases[] = {
        {"static record cut short", 0, 10, ENOSPC, false, true, 12},
        {"flag area cut after the changed flag A byte", 0, 40, EFBIG, false, true, 13},
        {"error inside the flag area, part by part", 0, 60, EIO, true, true, 13},
        {"pointers cut, part by part", 0, 100, ENOSPC, true, false, 14},
        {"USERS cut after byte 193", 1, 197, EFBIG, false, true, 23},
        {"USERS write fails outright, without held locks", 1, 0, EIO, false, false, 23},
    };
    ConsoleOn();
    for (const auto& c : cases) {
        BoardLayout s;
        s.apps = {{8, 1}};
        MakeBoard(s);
        ASSERT_EQ(s.RecordSize(), 428u);
        ClearWholeScreen();
        SetCursor(0, 0);
        fault = WriteFault{};
        fault.left = c.written;
        fault.err = c.err;
        if (c.parts) platform::FailAllocationsAfter(5, 1);   // the whole-record block
        const int status = EndStatus([&c] {
            UserDatabase db;
            platform::FailNextAllocations(0);
            if (c.held) db.LockRecord(2);
            db.ReadRecord(2);
            db.SetFlagA(50, 1 - db.GetFlagA(50));   // USERS.INF byte 36
            db.SetFlagC(50, 1 - db.GetFlagC(50));   // USERS.INF byte 57
            db.SetFlagC(3, 1 - db.GetFlagC(3));     // USERS byte 193
            fault.fd = platform::HandleDescriptor(platform::kFirstFileHandle + c.handle);
            platform::Sys.write = &FaultyWrite;
            db.WriteRecord();
        });
        platform::ResetSysCalls();
        EXPECT_EQ(status, c.code) << c.what;
        EXPECT_TRUE(fault.fired) << c.what;
        EXPECT_TRUE(userfiles::ReadBytes(File("USERS.INF")) == inf_) << c.what << ": USERS.INF changed";
        EXPECT_TRUE(userfiles::ReadBytes(File("USERS")) == users_) << c.what << ": USERS changed";
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

// When putting the bytes back fails as well, that is tried once, and the
// write's failure is reported as it would be.
TEST_F(UserDatabaseTest, RestoreThatFailsIsTriedOnceAndTheWriteIsReported) {
    ConsoleOn();
    MakeBoard(BoardLayout{});
    fault = WriteFault{};
    fault.left = 20;
    fault.sticky = true;
    const int status = EndStatus([] {
        UserDatabase db;
        db.LockRecord(1);
        db.ReadRecord(1);
        ChangeBothRecords(db);
        fault.fd = platform::HandleDescriptor(platform::kFirstFileHandle);
        platform::Sys.write = &FaultyWrite;
        db.WriteRecord();
    });
    platform::ResetSysCalls();
    EXPECT_EQ(status, 12);
    EXPECT_EQ(fault.callsAfter, 1);
    EXPECT_NE(Screen().find("Error encountered: " + File("USERS.INF") + " Write Static Rec"), std::string::npos)
        << Screen();
}

}  // namespace
