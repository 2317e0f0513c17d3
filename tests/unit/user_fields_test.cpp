// The USERS record's fields: text in upper-cased, blank-padded and cut to
// its width (UserText1 also in the static record), text out right-trimmed;
// the character fields and the four PackedFlags bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/user_files_fixture.h"
#include "userdb/user_fields.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

class UserFieldsTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        BoardLayout s;
        s.users = 2;
        MakeBoard(s);
    }
    static std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
};

TEST_F(UserFieldsTest, SetUserTextUpperCasesPadsAndCuts) {
    struct Case {
        int field;
        const char* value;
        int offset, width;
        const char* stored;   // the field's bytes afterwards (blanks written out)
        const char* result;   // what SetUserText returns
        const char* caller;   // the caller's text afterwards
    };
    const Case cases[] = {
        {3, "abc", 49, 12, "ABC         ", "ABC", "ABC"},
        {7, "abcdefgh", 93, 5, "ABCDE", "ABCDE", "ABCDEFGH"},   // only the first 5 stored
        {2, "  mixed Case 9!  ", 25, 24, "  MIXED CASE 9!         ", "  MIXED CASE 9!", "  MIXED CASE 9!  "},
        {11, "", 185, 6, "      ", "", ""},
        {6, "\x82t\xe9", 87, 6, "\x82T\xe9   ", "\x82T\xe9", "\x82T\xe9"},   // only ASCII letters change
        {9, "123456789012345678901234567890xyz", 123, 30, "123456789012345678901234567890",
         "123456789012345678901234567890", "123456789012345678901234567890XYZ"},
        {10, "x", 153, 30, "X                             ", "X", "X"},
        {8, "q r", 101, 6, "Q R   ", "Q R", "Q R"},
        {4, "555-1234", 61, 13, "555-1234     ", "555-1234", "555-1234"},
        {5, "home", 74, 13, "HOME         ", "HOME", "HOME"},
        {6, "abcdef", 87, 6, "ABCDEF", "ABCDEF", "ABCDEF"},   // exactly the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.value);
        UserDatabase db;
        db.ReadRecord(1);
        std::memset(db.UsersRecordBytes() + c.offset, 0, static_cast<size_t>(c.width));   // no old blanks to lean on
        const std::string before = Bytes(db.UsersRecordBytes(), 400);
        const std::string staticBefore = Bytes(db.StaticRecordBytes(), layout_.staticSize);
        char value[64];
        std::snprintf(value, sizeof value, "%s", c.value);
        EXPECT_STREQ(db.SetUserText(c.field, value), c.result);
        EXPECT_STREQ(value, c.caller);
        std::string expected = before;
        expected.replace(static_cast<size_t>(c.offset), static_cast<size_t>(c.width), c.stored);
        EXPECT_EQ(Bytes(db.UsersRecordBytes(), 400), expected);
        // Only UserText1 reaches the static record.
        EXPECT_EQ(Bytes(db.StaticRecordBytes(), layout_.staticSize), staticBefore);
        EXPECT_STREQ(db.GetUserText(c.field), c.result);
    }
    // A number that is no text field changes nothing.
    UserDatabase db;
    db.ReadRecord(1);
    const std::string before = Bytes(db.UsersRecordBytes(), 400);
    for (int field : {0, 12, -1}) {
        char value[] = "abc";
        EXPECT_STREQ(db.SetUserText(field, value), "");
    }
    EXPECT_EQ(Bytes(db.UsersRecordBytes(), 400), before);
}

TEST_F(UserFieldsTest, UserText1WritesBothRecordsAndNothingElse) {
    UserDatabase db;
    db.ReadRecord(2);
    char value[] = "john q. public of a very long name";
    EXPECT_STREQ(db.SetUserText(1, value), "JOHN Q. PUBLIC OF A VERY");
    const std::string field = "JOHN Q. PUBLIC OF A VERY ";   // 25 bytes: cut after the blank
    EXPECT_EQ(Bytes(db.UsersRecordBytes(), 25), field);
    EXPECT_EQ(Bytes(db.StaticRecordBytes(), 25), field);
    db.WriteRecord();
    std::string users = users_, inf = inf_;
    users.replace(400, 25, field);
    inf.replace(layout_.HeaderSize() + layout_.RecordSize(), 25, field);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf);
}

TEST(StoreTextField, FillsTheWholeWidthAndWritesNoTerminator) {
    const struct {
        const char* value;
        int width;
        const char* stored;   // the width bytes, then the guard byte untouched
    } cases[] = {{"ab", 4, "AB  #"}, {"", 3, "   #"}, {"abcdef", 4, "ABCD#"}, {"a1-z", 4, "A1-Z#"}};
    for (const auto& c : cases) {
        char destination[8];
        std::memset(destination, '#', sizeof destination);
        char value[16];
        std::snprintf(value, sizeof value, "%s", c.value);
        StoreTextField(reinterpret_cast<uint8_t*>(destination), value, c.width);
        EXPECT_EQ(std::string(destination, static_cast<size_t>(c.width) + 1), c.stored) << c.value;
    }
}

TEST_F(UserFieldsTest, GetUserTextStopsAtAZeroByteAndTrimsBlanks) {
    struct Case {
        const char* bytes;   // the 12 bytes of UserText3
        const char* text;
    };
    const Case cases[] = {
        {"            ", ""},
        {"AB\0CD       ", "AB"},
        {"\0BCDEFGHIJKL", ""},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL"},
        {" A  B       ", " A  B"},
    };
    UserDatabase db;
    db.ReadRecord(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Exactly 12 bytes are copied, without the literal's own terminating zero, so the
        // full-width case must stop at the field's width.
        std::memcpy(db.UsersRecordBytes() + 49, c.bytes, 12);
        EXPECT_STREQ(db.GetUserText(3), c.text);
    }
    // A getter's text is its own: another field's call does not change it.
    std::memcpy(db.UsersRecordBytes() + 93, "WXYZ ", 5);
    // The pointer is kept across the next call and must still show the text of the last table
    // case.
    const char* third = db.GetUserText(3);
    EXPECT_STREQ(db.GetUserText(7), "WXYZ");
    EXPECT_STREQ(third, " A  B");
    EXPECT_STREQ(db.GetUserText(0), "");
    EXPECT_STREQ(db.GetUserText(12), "");
}

TEST_F(UserFieldsTest, CharactersAndPackedFlags) {
    UserDatabase db;
    db.ReadRecord(1);
    uint8_t* record = db.UsersRecordBytes();
    record[98] = 'Y';
    record[99] = 0xB3;
    record[224] = 'n';
    EXPECT_STREQ(db.GetUserChar(1), "Y");
    EXPECT_STREQ(db.GetUserChar(2), "\xB3");
    EXPECT_STREQ(db.GetUserChar(3), "n");
    const char* first = db.GetUserChar(1);
    record[98] = 0;   // a zero byte is the empty text
    EXPECT_STREQ(db.GetUserChar(1), "");
    EXPECT_EQ(first, db.GetUserChar(1));   // the field's own buffer, rewritten
    EXPECT_STREQ(db.GetUserChar(0), "");
    EXPECT_STREQ(db.GetUserChar(4), "");

    // Bit n of byte 100; bits 4 to 7 belong to no accessor.
    const struct {
        uint8_t byte;
        int bits[4];
    } cases[] = {{0x00, {0, 0, 0, 0}}, {0x04, {0, 0, 1, 0}}, {0x0F, {1, 1, 1, 1}},
                 {0xF0, {0, 0, 0, 0}}, {0x09, {1, 0, 0, 1}}, {0xFA, {0, 1, 0, 1}}};
    for (const auto& c : cases) {
        record[100] = c.byte;
        for (int bit = 0; bit < 4; ++bit) EXPECT_EQ(db.GetPackedFlag(bit), c.bits[bit]) << int(c.byte) << " " << bit;
        EXPECT_EQ(db.GetPackedFlag(4), 0);
        EXPECT_EQ(db.GetPackedFlag(-1), 0);
    }
}

TEST_F(UserFieldsTest, SetPackedFlagTakesExactlyOneAsSet) {
    UserDatabase db;
    db.ReadRecord(1);
    uint8_t* record = db.UsersRecordBytes();
    const struct {
        uint8_t byte;   // byte 100 before
        int bit, value;
        int result;
        uint8_t after;
    } cases[] = {
        {0xF0, 2, 1, 1, 0xF4}, {0xF4, 2, 5, 0, 0xF0},   // 5 is not 1: the bit is cleared
        {0x00, 0, 1, 1, 0x01}, {0x0F, 0, -1, 0, 0x0E}, {0x0F, 3, 0, 0, 0x07},
        {0x08, 3, 1, 1, 0x08}, {0xFF, 1, 2, 0, 0xFD}, {0x00, 1, 0, 0, 0x00},
        // Bits outside 0 to 3 belong to no accessor: nothing changes.
        {0x00, 4, 1, 0, 0x00}, {0xFF, 7, 0, 0, 0xFF}, {0x00, -1, 1, 0, 0x00},
    };
    for (const auto& c : cases) {
        record[100] = c.byte;
        const std::string before = std::string(reinterpret_cast<const char*>(record), 400);
        EXPECT_EQ(db.SetPackedFlag(c.bit, c.value), c.result) << int(c.byte) << " " << c.bit << " " << c.value;
        EXPECT_EQ(record[100], c.after) << int(c.byte) << " " << c.bit << " " << c.value;
        std::string expected = before;
        expected[100] = static_cast<char>(c.after);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record), 400), expected);
        if (c.bit >= 0 && c.bit <= 3) {
            EXPECT_EQ(db.GetPackedFlag(c.bit), c.result);
        }
    }
}

TEST(RightTrim, DropsOnlyTrailingBlanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""}, {"   ", ""}, {"a  b  ", "a  b"}, {"  a", "  a"}, {"a\t ", "a\t"}};
    for (const auto& c : cases) {
        char text[16];
        std::snprintf(text, sizeof text, "%s", c.in);
        EXPECT_STREQ(RightTrim(text), c.out) << c.in;
    }
}

}  // namespace
