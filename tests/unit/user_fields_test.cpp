// The USERS record's text fields, read out right-trimmed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/user_files_fixture.h"
#include "userdb/user_fields.h"

namespace {

using userfiles::BoardSpec;
using userfiles::UserFilesTest;

// Checks how raw record bytes become text. The GetUserText cases overwrite bytes of a record that
// ReadRecord has already loaded and read the field back, so the files on disk merely supply a
// valid board. RightTrim is tested on plain strings and needs no board.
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
