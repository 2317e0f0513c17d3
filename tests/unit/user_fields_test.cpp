// The USERS record fields: text in upper-cased, blank-padded and cut to its
// width, text out right-trimmed; UserText1 also in the static record; the
// character fields and the four PackedFlags bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/user_files_fixture.h"
#include "userdb/user_fields.h"

namespace {

using userfiles::BoardSpec;
using userfiles::UserFilesTest;

class UserFieldsTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        BoardSpec s;
        s.users = 2;
        MakeBoard(s);
    }
    static std::string Field(const UserDatabase& db, int offset, int width) {
        return std::string(reinterpret_cast<const char*>(db.UsersRecordBytes()) + offset, static_cast<size_t>(width));
    }
};

TEST_F(UserFieldsTest, SetUserTextUpperCasesPadsAndCuts) {
    struct Case {
        int field;
        const char* value;
        int offset, width;
        const char* stored;     // the field's bytes afterwards (blanks written out)
        const char* result;     // what SetUserText returns
        const char* caller;     // the caller's text afterwards
    };
    const Case cases[] = {
        {3, "abc", 49, 12, "ABC         ", "ABC", "ABC"},
        {7, "abcdefgh", 93, 5, "ABCDE", "ABCDE", "ABCDEFGH"},
        {2, "  mixed Case 9!  ", 25, 24, "  MIXED CASE 9!         ", "  MIXED CASE 9!", "  MIXED CASE 9!  "},
        {11, "", 185, 6, "      ", "", ""},
        {6, "\x82t\xe9", 87, 6, "\x82T\xe9   ", "\x82T\xe9", "\x82T\xe9"},   // only ASCII letters change
        {9, "123456789012345678901234567890xyz", 123, 30, "123456789012345678901234567890",
         "123456789012345678901234567890", "123456789012345678901234567890XYZ"},
        {10, "x", 153, 30, "X                             ", "X", "X"},
        {8, "q r", 101, 6, "Q R   ", "Q R", "Q R"},
        {4, "555-1234", 61, 13, "555-1234     ", "555-1234", "555-1234"},
        {5, "home", 74, 13, "HOME         ", "HOME", "HOME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        UserDatabase db;
        db.ReadRecord(1);
        const std::string before(reinterpret_cast<const char*>(db.UsersRecordBytes()), 400);
        const std::string staticBefore(reinterpret_cast<const char*>(db.StaticRecordBytes()), spec_.staticSize);
        char value[64];
        std::snprintf(value, sizeof value, "%s", c.value);
        EXPECT_STREQ(db.SetUserText(c.field, value), c.result);
        EXPECT_STREQ(value, c.caller);
        EXPECT_EQ(Field(db, c.offset, c.width), c.stored);
        std::string expected = before;
        expected.replace(static_cast<size_t>(c.offset), static_cast<size_t>(c.width), c.stored);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.UsersRecordBytes()), 400), expected);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.StaticRecordBytes()), spec_.staticSize),
                  staticBefore);
        EXPECT_STREQ(db.GetUserText(c.field), c.result);
    }
}

TEST_F(UserFieldsTest, UserText1WritesBothRecords) {
    UserDatabase db;
    db.ReadRecord(2);
    char value[] = "john q. public of a very long name";
    EXPECT_STREQ(db.SetUserText(1, value), "JOHN Q. PUBLIC OF A VERY");
    const std::string field = "JOHN Q. PUBLIC OF A VERY ";
    EXPECT_EQ(Field(db, 0, 25), field);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.StaticRecordBytes()), 25), field);
    db.WriteRecord();
    std::string users = users_, inf = inf_;
    users.replace(400, 25, field);
    inf.replace(spec_.HeaderSize() + spec_.RecordSize(), 25, field);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS")), users);
    EXPECT_EQ(userfiles::ReadBytes(File("USERS.INF")), inf);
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
        std::memcpy(db.UsersRecordBytes() + 49, c.bytes, 12);
        EXPECT_STREQ(db.GetUserText(3), c.text);
    }
    // A getter's text is its own: another field's call does not change it.
    std::memcpy(db.UsersRecordBytes() + 93, "WXYZ ", 5);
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

    record[100] = 0xF0;   // bits 4 to 7 belong to no accessor
    EXPECT_EQ(db.SetPackedFlag(2, 1), 1);
    EXPECT_EQ(record[100], 0xF4);
    EXPECT_EQ(db.GetPackedFlag(2), 1);
    EXPECT_EQ(db.SetPackedFlag(0, 1), 1);
    EXPECT_EQ(record[100], 0xF5);
    EXPECT_EQ(db.SetPackedFlag(2, 5), 0);
    EXPECT_EQ(db.SetPackedFlag(0, -1), 0);
    EXPECT_EQ(record[100], 0xF0);
    for (int bit = 0; bit < 4; ++bit) EXPECT_EQ(db.GetPackedFlag(bit), 0) << bit;
    EXPECT_EQ(db.SetPackedFlag(3, 1), 1);
    EXPECT_EQ(db.GetPackedFlag(3), 1);
    EXPECT_EQ(record[100], 0xF8);
    // Bits outside 0 to 3 are not PackedFlags accessors.
    EXPECT_EQ(db.SetPackedFlag(4, 0), 0);
    EXPECT_EQ(db.GetPackedFlag(7), 0);
    EXPECT_EQ(record[100], 0xF8);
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
