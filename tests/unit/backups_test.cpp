// Backup names, and the backups and file copy on a real folder.
#include <gtest/gtest.h>

#include <string>

#include "mover/backups.h"

namespace {

std::string Name(const char* path, int digit) {
    char work[80];
    BackupName(path, digit, work);
    return work;
}

TEST(BackupName, DigitReplacesTheFirstCharacterAfterTheNamesDot) {
    const struct {
        const char* path;
        int digit;
        const char* expected;
    } cases[] = {
        {"USERS", 0, "USERS.0"},
        {"USERS", 9, "USERS.9"},
        {"USERS.INF", 0, "USERS.0NF"},
        {"CNAMES", 3, "CNAMES.3"},
        {"CNAMES.@@@", 0, "CNAMES.0@@"},
        {"C:\\BBS\\USERS.INF", 2, "C:\\BBS\\USERS.2NF"},
        {"C:\\BBS.V1\\USERS", 0, "C:\\BBS.V1\\USERS.0"},
        {"C:\\BBS.V1\\USERS.INF", 1, "C:\\BBS.V1\\USERS.1NF"},
        {"/srv/bbs.v1/CNAMES.@@@", 4, "/srv/bbs.v1/CNAMES.4@@"},
        {"C:USERS", 5, "C:USERS.5"},
        {"USERS.", 7, "USERS.7"},
        {"A.B.C", 1, "A.1.C"},
    };
    for (const auto& c : cases) EXPECT_EQ(Name(c.path, c.digit), c.expected) << c.path;
}

TEST(BackupName, LongPathsStayInsideTheWorkBuffer) {
    const std::string longPath(120, 'x');
    const std::string name = Name(longPath.c_str(), 3);
    EXPECT_EQ(name.size(), 79u);
    EXPECT_EQ(name.substr(77), ".3");
}

}  // namespace
