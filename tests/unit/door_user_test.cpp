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
#include "system/values.h"

namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutText(std::vector<uint8_t>& b, size_t at, const char* text) { memcpy(&b[at], text, strlen(text)); }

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
    Put32(r, 214, 0xFFFFFFFF);
    return r;
}

class DoorUserTest : public ::testing::Test {
protected:
    void TearDown() override {
        SystemConfig = {};
        DoorUserRecord = {};
        DoorUserHeader = {};
        UserRecordNumber = 0;
        CallerName[0] = CallerFirstName[0] = 0;
        CurrentSecurityLevel = 0;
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
    EXPECT_EQ(memcmp(r.raw, bytes.data(), kDoorUserRecordSize), 0);
}

TEST_F(DoorUserTest, TextFieldsWithoutTerminatorAreCutInsideTheirWidth) {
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

TEST_F(DoorUserTest, FlagSetBytes) {
    EXPECT_EQ(FlagSetBytesFor(0), 5);
    EXPECT_EQ(FlagSetBytesFor(40), 5);
    EXPECT_EQ(FlagSetBytesFor(41), 6);
    EXPECT_EQ(FlagSetBytesFor(48), 6);
    EXPECT_EQ(FlagSetBytesFor(65535), 8192);
}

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
    DecodeDoorUserRecord(bytes.data(), &DoorUserRecord);
    strcpy(SystemConfig.SysopName, "John Q Sysop");
    UserRecordNumber = 1;
    SystemConfig.SysopUsesRealName = 0;
    SetCallerFromDoorUser();
    EXPECT_STREQ(CallerFirstName, "John");
    EXPECT_STREQ(CallerName, "SYSOP");

    SystemConfig.SysopUsesRealName = 1;
    SetCallerFromDoorUser();
    EXPECT_STREQ(CallerFirstName, "Mary");
    EXPECT_STREQ(CallerName, "MARY ANN JONES");

    SystemConfig.SysopUsesRealName = 0;
    UserRecordNumber = 2;
    SetCallerFromDoorUser();
    EXPECT_STREQ(CallerFirstName, "Mary");
    EXPECT_STREQ(CallerName, "MARY ANN JONES");
    EXPECT_STREQ(LastDateOnText, "06-15-92");
}

TEST_F(DoorUserTest, SubscriptionExpiry) {
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({1992, 6, 15, 12, 0, 0, 0});
    uint16_t today = TodayDate();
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
    for (const Case& c : cases) {
        DoorUserRecord.SecurityLevel = 20;
        DoorUserRecord.ExpiredSecurityLevel = 10;
        DoorUserRecord.ExpiryDate = c.expiry;
        SystemConfig.SubscriptionMode = c.mode;
        SetCallerFromDoorUser();
        EXPECT_EQ(CurrentSecurityLevel, c.level) << "mode " << int(c.mode) << " expiry " << c.expiry;
    }
}

}  // namespace
