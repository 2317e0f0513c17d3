// USERS.SYS: header and record decoding, sections, names and security level.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/door.h"
#include "host/door_user.h"
#include "host/node.h"
#include "platform/clock.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "platform/memory.h"
#include "console/local_screen.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/unit/test_support.h"
#include "system/memory.h"
#include "system/values.h"
#include "tests/unit/host_files_support.h"

namespace {

// Low byte first, as in the file: 33769 is 0x83E9 and is stored as E9 83.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// The same order over four bytes: 123456 is 0x0001E240 and is stored as 40 E2 01 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies no terminator, so the text ends only where the buffer already holds a zero. The text has
// to fit between `at` and the end of the vector, which is not checked.
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) { memcpy(&b[at], text, strlen(text)); }

// One user whose fields all hold different values, so that a field read from the wrong offset
// shows up. Bytes that are not set stay zero and terminate the texts. The last field starts at 214
// and ends the record at 218 bytes.
std::vector<uint8_t> SampleRecord() {
    std::vector<uint8_t> r(kDoorUserRecordSize, 0);
    PutText(r, 0, "MARY ANN JONES");
    PutText(r, 26, "Springfield");
    PutText(r, 51, "SECRET");
    PutText(r, 64, "555-1234");
    PutText(r, 78, "555-9876");
    Put16(r, 92, 33769);
    PutText(r, 94, "12:34");
    Put16(r, 105, 20);
    Put16(r, 107, 77);
    r[109] = 23;
    Put16(r, 110, 5);
    Put16(r, 112, 6);
    Put32(r, 114, 123456);
    PutText(r, 118, "first comment");
    PutText(r, 149, "second comment");
    Put16(r, 180, 999);
    Put16(r, 182, 34000);
    Put16(r, 184, 10);
    Put32(r, 188, 7000000);
    Put32(r, 192, 8000000);
    Put32(r, 210, 42);
    // All bits set, to show that this field is decoded as a signed number: the test expects -1.
    Put32(r, 214, 0xFFFFFFFF);
    return r;
}

// Decoding and SetCallerFromDoorUser work on the global Call, Door and SystemConfig, so TearDown
// clears what these tests touch. Otherwise a name or security level would leak into the next test.
class DoorUserTest : public ::testing::Test {
protected:
    void TearDown() override {
        SystemConfig = {};
        Call.DoorUserRecord = {};
        Door.DoorUserHeader = {};
        Call.UserRecordNumber = 0;
        Call.CallerName[0] = Call.CallerFirstName[0] = 0;
        Call.CurrentSecurityLevel = 0;
        platform::UseFakeClock(false);
    }
};

TEST_F(DoorUserTest, RecordIsDecodedFieldByField) {
    std::vector<uint8_t> bytes = SampleRecord();
    DoorUserRecordData r = {};
    DecodeDoorUserRecord(bytes.data(), &r);
    EXPECT_STREQ(r.FullName, "MARY ANN JONES");
    EXPECT_STREQ(r.City, "Springfield");
    EXPECT_STREQ(r.Password, "SECRET");
    EXPECT_STREQ(r.DataPhone, "555-1234");
    EXPECT_STREQ(r.HomePhone, "555-9876");
    EXPECT_EQ(r.LastDateOn, 33769);
    EXPECT_STREQ(r.LastTimeOn, "12:34");
    EXPECT_EQ(r.SecurityLevel, 20);
    EXPECT_EQ(r.TimesOn, 77);
    EXPECT_EQ(r.PageLength, 23);
    EXPECT_EQ(r.FilesUploaded, 5);
    EXPECT_EQ(r.FilesDownloaded, 6);
    EXPECT_EQ(r.BytesToday, 123456);
    EXPECT_STREQ(r.Comment1, "first comment");
    EXPECT_STREQ(r.Comment2, "second comment");
    EXPECT_EQ(r.TotalMinutes, 999);
    EXPECT_EQ(r.ExpiryDate, 34000);
    EXPECT_EQ(r.ExpiredSecurityLevel, 10);
    EXPECT_EQ(r.BytesDownloaded, 7000000);
    EXPECT_EQ(r.BytesUploaded, 8000000);
    EXPECT_EQ(r.MessagesRead, 42);
    EXPECT_EQ(r.MessagesLeft, -1);
    // The raw copy has to match all 218 bytes, including those between the decoded fields.
    EXPECT_EQ(memcmp(r.raw, bytes.data(), kDoorUserRecordSize), 0);
}

TEST_F(DoorUserTest, TextFieldsWithoutTerminatorAreCutInsideTheirWidth) {
    // No zero byte anywhere, so each terminator has to come from the decoder itself. The name has
    // 26 bytes up to the next field at offset 26, which leaves 25 characters; the password runs
    // from 51 to 63 and leaves 12.
    std::vector<uint8_t> bytes(kDoorUserRecordSize, 'A');
    DoorUserRecordData r = {};
    DecodeDoorUserRecord(bytes.data(), &r);
    EXPECT_EQ(strlen(r.FullName), 25u);
    EXPECT_EQ(strlen(r.Password), 12u);
    EXPECT_EQ(strlen(r.LastTimeOn), 5u);
    EXPECT_EQ(strlen(r.Comment2), 30u);
}

TEST_F(DoorUserTest, HeaderIsDecoded) {
    std::vector<uint8_t> h(kDoorUserHeaderSize, 0);
    Put16(h, 0, 1450);
    Put16(h, 6, 400);
    Put16(h, 8, 41);
    PutText(h, 14, "QWKNET");
    // The two sizes sit at odd offsets, directly behind the name area, so they are placed byte by
    // byte and not through a struct.
    Put16(h, 31, 100);
    Put16(h, 33, 8);
    DoorUserHeaderRecord header = {};
    DecodeDoorUserHeader(h.data(), &header);
    EXPECT_EQ(header.Version, 1450);
    EXPECT_EQ(header.RecordSize, 400);
    EXPECT_EQ(header.ConferenceCount, 41);
    EXPECT_STREQ(header.TpaName, "QWKNET");
    EXPECT_EQ(header.TpaStaticSize, 100);
    EXPECT_EQ(header.TpaConfSize, 8);
}

// One bit for each conference, rounded up to whole bytes, but at least 5 bytes: 41 conferences
// need (41 + 7) / 8 = 6. The case 65535 guards the width of the sum, because 65535 + 7 in 16 bits
// would wrap to 6 and not give 8192.
TEST_F(DoorUserTest, FlagSetBytes) {
    EXPECT_EQ(FlagSetBytesFor(0), 5);
    EXPECT_EQ(FlagSetBytesFor(40), 5);
    EXPECT_EQ(FlagSetBytesFor(41), 6);
    EXPECT_EQ(FlagSetBytesFor(48), 6);
    EXPECT_EQ(FlagSetBytesFor(65535), 8192);
}

// The word ends at the first blank. A hyphen does not end it but starts a new capital, and an
// empty name gives an empty word.
TEST_F(DoorUserTest, FirstWordIsCapitalised) {
    char first[26];
    FirstWord(first, "MARY ANN JONES");
    EXPECT_STREQ(first, "Mary");
    FirstWord(first, "JEAN-LUC PICARD");
    EXPECT_STREQ(first, "Jean-Luc");
    FirstWord(first, "SYSOP");
    EXPECT_STREQ(first, "Sysop");
    FirstWord(first, "");
    EXPECT_STREQ(first, "");
}

TEST_F(DoorUserTest, SysopNameRule) {
    std::vector<uint8_t> bytes = SampleRecord();
    DecodeDoorUserRecord(bytes.data(), &Call.DoorUserRecord);
    strcpy(SystemConfig.SysopName, "John Q Sysop");
    // The configured name applies only when both conditions hold: user record 1 and
    // SysopUsesRealName off. Then the first name is the first word of SysopName and the full name
    // becomes the fixed word SYSOP.
    Call.UserRecordNumber = 1;
    SystemConfig.SysopUsesRealName = 0;
    SetCallerFromDoorUser();
    EXPECT_STREQ(Call.CallerFirstName, "John");
    EXPECT_STREQ(Call.CallerName, "SYSOP");

    // Still record 1, but with the real name switched on both names come from the user record.
    SystemConfig.SysopUsesRealName = 1;
    SetCallerFromDoorUser();
    EXPECT_STREQ(Call.CallerFirstName, "Mary");
    EXPECT_STREQ(Call.CallerName, "MARY ANN JONES");

    // The switch is off again, but record 2 is an ordinary user, so the record's own names are
    // kept.
    SystemConfig.SysopUsesRealName = 0;
    Call.UserRecordNumber = 2;
    SetCallerFromDoorUser();
    EXPECT_STREQ(Call.CallerFirstName, "Mary");
    EXPECT_STREQ(Call.CallerName, "MARY ANN JONES");
    // Day number 33769 from the record, written as month, day and year.
    EXPECT_STREQ(Call.LastDateOnText, "06-15-92");
}

TEST_F(DoorUserTest, SubscriptionExpiry) {
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({1992, 6, 15, 12, 0, 0, 0});
    uint16_t today = TodayDate();
    // Dates are day numbers, so the cases below can use today - 1 for yesterday. The fixed number
    // also ties the fake clock to the date format of the file.
    ASSERT_EQ(today, 33769);
    struct Case {
        uint8_t mode;
        uint16_t expiry;
        uint16_t level;
    } cases[] = {
        {1, static_cast<uint16_t>(today - 1), 10},  // passed: expired level
        {1, today, 20},                              // today: not yet
        {1, 0, 20},                                  // no expiry date
        {0, static_cast<uint16_t>(today - 1), 20},  // subscriptions off
    };
    // The level drops from 20 to 10 only if subscriptions are on, the expiry date is not 0 and
    // that date lies before today. On the expiry day itself the caller still has the full level.
    for (const Case& c : cases) {
        Call.DoorUserRecord.SecurityLevel = 20;
        Call.DoorUserRecord.ExpiredSecurityLevel = 10;
        Call.DoorUserRecord.ExpiryDate = c.expiry;
        SystemConfig.SubscriptionMode = c.mode;
        SetCallerFromDoorUser();
        EXPECT_EQ(Call.CurrentSecurityLevel, c.level) << "mode " << int(c.mode) << " expiry " << c.expiry;
    }
}

// A USERS.SYS image: header, record (padded to recordSize), N pointers,
// `flagSets` sets of Door.FlagSetBytes and the application data.
struct DoorFile {
    // The oldest version the reader accepts; 1449 is refused in a test below.
    uint16_t version = 1450;
    // The size written in the header. Bytes() pads the record up to it, so a larger value produces
    // a gap before the pointers.
    uint16_t recordSize = 218;
    uint16_t conferences = 40;
    std::string tpaName;
    std::string tpaUser;
    std::string tpaConf;
    int flagSets = 8;
    std::string Bytes() const {
        std::vector<uint8_t> h(kDoorUserHeaderSize, 0);
        Put16(h, 0, version);
        Put16(h, 6, recordSize);
        Put16(h, 8, conferences);
        PutText(h, 14, tpaName.c_str());
        Put16(h, 31, static_cast<uint16_t>(tpaUser.size()));
        Put16(h, 33, static_cast<uint16_t>(tpaConf.size()));
        std::vector<uint8_t> r = SampleRecord();
        // The record never shrinks below its 218 bytes. With 400 it gets 182 bytes of 0xCC, so a
        // reader that failed to skip them would load wrong pointers instead of plausible zeros.
        r.resize(recordSize < 218 ? 218 : recordSize, 0xCC);
        std::string out(h.begin(), h.end());
        out.append(r.begin(), r.end());
        // Pointer i holds 1000 + i, so a loaded value tells which place in the file it came from.
        for (uint32_t i = 0; i < conferences; i++) {
            std::vector<uint8_t> p(4);
            Put32(p, 0, 1000 + i);
            out.append(p.begin(), p.end());
        }
        uint16_t setBytes = FlagSetBytesFor(conferences);
        // Every set is filled with one letter by its position, 'a' for the first, 'b' for the
        // second. A test can then see which set landed where in memory.
        for (int s = 0; s < flagSets; s++) out.append(setBytes, static_cast<char>('a' + s));
        out += tpaUser + tpaConf;
        return out;
    }
};

class DoorUserFileTest : public DoorUserTest {
protected:
    void SetUp() override {
        platform::UseScriptedKeyboard(true);
        platform::ClearScriptedKeys();
        // A session without a caller and with the console active, so that the messages can be read
        // back from the screen.
        Call.SessionKind = 0;
        Console.ConsoleActive = 1;
        ClearWholeScreen();
        SetCursor(0, 0);
        // With an empty board folder the path is just USERS.SYS, relative to the current folder.
        Door.BoardDir[0] = 0;
        platform::UseFakeClock(true);
        platform::FakeSetDateTime({1992, 6, 15, 12, 0, 0, 0});
    }
    void TearDown() override {
        platform::UseScriptedKeyboard(false);
        Console.ConsoleActive = 0;
        // The globals are cleared along with FreeAllTracked, so that none of them keeps an address
        // from this test.
        Door.MessagePointers = nullptr;
        Door.FlagSetsA = Door.FlagSetsB = Door.TpaUserData = Door.TpaConferenceData = nullptr;
        FreeAllTracked();
        // Switches simulated failures off even when a test stopped early, before its own reset.
        platform::FailNextAllocations(0);
        // The override replaces the base version, so the shared records are cleared only through
        // this call.
        DoorUserTest::TearDown();
    }
    // Writes the image and reads it back with the given flags. In these tests 0x10 asks for the
    // message pointers, 0x20 for the flag sets and 0x40 for the application data, so 0x74 loads
    // all of them, and 4 alone loads only the record and the names.
    int Read(const DoorFile& file, int flags) {
        WriteFileBytes(folder_.File("USERS.SYS"), file.Bytes());
        return ReadDoorUserFile(flags);
    }
    TempFolder folder_;
};

TEST_F(DoorUserFileTest, MissingFileAsksForAComment) {
    EXPECT_EQ(ReadDoorUserFile(4), -1);
    EXPECT_EQ(ScreenText(0, 1),
              "Please leave a (C)omment to the sysop that the door has problems with the\n"
              "USERS.SYS file.");
}

TEST_F(DoorUserFileTest, PlainReadTakesTheRecordAndTheNames) {
    DoorFile file;
    EXPECT_EQ(Read(file, 4), 0);
    EXPECT_EQ(ScreenText(), "");
    EXPECT_STREQ(Door.DoorUserFilePath, "USERS.SYS");
    EXPECT_STREQ(Call.DoorUserRecord.City, "Springfield");
    EXPECT_STREQ(Call.CallerName, "MARY ANN JONES");
    EXPECT_STREQ(Call.CallerFirstName, "Mary");
    EXPECT_EQ(Call.CurrentSecurityLevel, 20);
    // The set size follows from the header, even though this read does not ask for the flag sets.
    EXPECT_EQ(Door.FlagSetBytes, 5);
    // The file does contain pointers and flag sets; they stay null because the flags did not
    // request them.
    EXPECT_EQ(Door.MessagePointers, nullptr);
    EXPECT_EQ(Door.FlagSetsA, nullptr);
    EXPECT_EQ(Door.TpaUserData, nullptr);
}

TEST_F(DoorUserFileTest, FlagSetBytesFromTheHeader) {
    struct Case {
        uint16_t n;
        uint16_t bytes;
    } cases[] = {{40, 5}, {41, 6}, {0, 5}, {100, 13}};
    for (const Case& c : cases) {
        DoorFile file;
        file.conferences = c.n;
        ASSERT_EQ(Read(file, 4), 0);
        EXPECT_EQ(Door.FlagSetBytes, c.bytes) << c.n;
    }
}

TEST_F(DoorUserFileTest, VersionBelow1450IsRefused) {
    DoorFile file;
    file.version = 1449;
    EXPECT_EQ(Read(file, 4), -1);
    EXPECT_EQ(ScreenText(0, 0), "Wrong version users.sys");
}

TEST_F(DoorUserFileTest, ShortFileIsAReadError) {
    // Twenty bytes do not even fill the 40-byte header, so the first read already comes up short.
    WriteFileBytes(folder_.File("USERS.SYS"), std::string(20, '\0'));
    EXPECT_EQ(ReadDoorUserFile(4), -1);
    EXPECT_EQ(ScreenText(0, 0), "Error reading users.sys file");
}

TEST_F(DoorUserFileTest, SectionsAreLoadedInTheirOrder) {
    DoorFile file;
    file.recordSize = 400;  // 182 bytes skipped before the pointers
    file.conferences = 41;
    file.flagSets = 7;
    file.tpaName = "QWKNET";
    file.tpaUser = "USERDATA";
    file.tpaConf = "CONF";
    ASSERT_EQ(Read(file, 0x74), 0);
    ASSERT_NE(Door.MessagePointers, nullptr);
    EXPECT_EQ(Door.MessagePointers[0], 1000);
    // The last of the 41 pointers; it shows that the whole section was read.
    EXPECT_EQ(Door.MessagePointers[40], 1040);
    ASSERT_NE(Door.FlagSetsA, nullptr);
    ASSERT_NE(Door.FlagSetsB, nullptr);
    // Sets in the file: A2, A3, A1, A4, A5, B0, B1.
    EXPECT_EQ(Door.FlagSetsA[2 * 6], 'a');
    // A set is found at its number times 6, the size for 41 conferences. The sets are not stored
    // in numerical order, so the letters follow the order in the file and not the index. Reading
    // byte 5 of set 4 also checks the end of a set.
    EXPECT_EQ(Door.FlagSetsA[3 * 6], 'b');
    EXPECT_EQ(Door.FlagSetsA[1 * 6], 'c');
    EXPECT_EQ(Door.FlagSetsA[4 * 6 + 5], 'd');
    EXPECT_EQ(Door.FlagSetsA[5 * 6], 'e');
    EXPECT_EQ(Door.FlagSetsB[0], 'f');
    EXPECT_EQ(Door.FlagSetsB[6], 'g');
    ASSERT_NE(Door.TpaUserData, nullptr);
    ASSERT_NE(Door.TpaConferenceData, nullptr);
    // The application data carries no terminator, so the length has to be given.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Door.TpaUserData), 8), "USERDATA");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Door.TpaConferenceData), 4), "CONF");
}

TEST_F(DoorUserFileTest, WriteBackPutsEverySectionInPlace) {
    DoorFile file;
    file.conferences = 41;
    file.flagSets = 7;
    file.tpaName = "QWKNET";
    file.tpaUser = "USERDATA";
    file.tpaConf = "CONF";
    ASSERT_EQ(Read(file, 0x74), 0);
    // Changes one value in three different sections, so the comparison below catches a section
    // written to the wrong place as well as a change that gets lost.
    Door.MessagePointers[1] = 77;
    Door.FlagSetsB[6] = 'Z';
    Door.TpaConferenceData[0] = 'K';
    WriteDoorUserFile();
    // Writing also gives up the sections: the pointers are null afterwards, so a caller has to
    // read the file again before using them.
    EXPECT_EQ(Door.MessagePointers, nullptr);
    EXPECT_EQ(Door.FlagSetsA, nullptr);
    EXPECT_EQ(Door.TpaUserData, nullptr);
    std::string expected = file.Bytes();
    // The write itself sets the last byte of the 40-byte header to 1; the rest of the header stays
    // as it was read.
    expected[39] = 1;
    size_t pointers = 40 + 218;
    // Pointer 1 starts four bytes into the section. Its old value 1001 fills two bytes, so the
    // upper ones have to be cleared around the new 77.
    expected[pointers + 4] = 77;
    expected[pointers + 5] = expected[pointers + 6] = expected[pointers + 7] = 0;
    size_t flags = pointers + 41 * 4;
    // FlagSetsB[6] is the first byte of set B1, the seventh set in the file, so six sets of 6
    // bytes precede it.
    expected[flags + 6 * 6] = 'Z';
    // Seven sets and the 8 bytes of USERDATA come first; the K then replaces the C of CONF.
    expected[flags + 7 * 6 + 8] = 'K';
    EXPECT_EQ(ReadFileBytes(folder_.File("USERS.SYS")), expected);
}

TEST_F(DoorUserFileTest, ApplicationDataAskedForButAbsent) {
    // The default image has no application name and no data, so asking for it with 0x40 is an
    // error and not an empty result.
    DoorFile file;
    EXPECT_EQ(Read(file, 0x44), -1);
    EXPECT_EQ(ScreenText(0, 0), "TPA not present");
}

TEST_F(DoorUserFileTest, NoMemoryForTheSections) {
    struct Case {
        int flags;
        const char* message;
    } cases[] = {{0x14, "Unable to allocate memory for LMRs"},
                 {0x24, "Unable to allocate memory for flags"},
                 {0x44, "Unable to allocate memory for TPA"}};
    for (const Case& c : cases) {
        DoorFile file;
        // The application has to be present, or the 0x44 case would end with "TPA not present"
        // before it reached the allocation.
        file.tpaName = "QWKNET";
        file.tpaUser = "U";
        WriteFileBytes(folder_.File("USERS.SYS"), file.Bytes());
        // BufferedOpen takes its buffer first; the section's allocation fails.
        platform::FailAllocationsAfter(1, 100);
        // Each message has to start on row 0, so whatever the previous case printed is removed.
        ClearWholeScreen();
        SetCursor(0, 0);
        EXPECT_EQ(ReadDoorUserFile(c.flags), -1) << c.flags;
        // Allocation works again before the checks, so neither they nor the next case run into the
        // simulated failure.
        platform::FailNextAllocations(0);
        EXPECT_EQ(ScreenText(0, 0), c.message);
        EXPECT_EQ(Door.FlagSetsA, nullptr);
        EXPECT_EQ(Door.FlagSetsB, nullptr);
    }
}

}  // namespace
