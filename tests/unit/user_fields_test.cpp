// The USERS record's fields: the text fields read out right-trimmed, the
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
};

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
