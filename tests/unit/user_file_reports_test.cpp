// The user files and the conference name files report a failure only
// through the hooks the program installs: what reaches the hook, and that
// they show nothing themselves.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "conference/cnames.h"
#include "console/local_screen.h"
#include "host/user_file_reports.h"
#include "platform/memory.h"
#include "tests/unit/user_files_fixture.h"
#include "userdb/user_database.h"
#include "userdb/user_file_reports.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

struct Seen {
    int reports = 0;
    int status = 0;
    std::string what;
    bool failureLine = false;
    uint32_t memoryRequired = 0;
    std::string lockPath;
    int32_t lockRecord = 0;
};
Seen Last;

// Takes the report down and returns: the floor must still end the run.
void Capture(const UserFileFailure& failure) {
    ++Last.reports;
    Last.status = failure.status;
    Last.what = failure.what;
    Last.failureLine = failure.failureLine;
    Last.memoryRequired = failure.memoryRequired;
    Last.lockPath = failure.lockPath != nullptr ? failure.lockPath : "";
    Last.lockRecord = failure.lockRecord;
}

int FailLocksOn = -1;

class UserFileReportsTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        Last = {};
        UserFileHooks hooks = ProgramUserFileHooks();
        hooks.report = &Capture;
        SetUserFileHooks(hooks);
        ConsoleOn();
    }
    void TearDown() override {
        InstallUserFileReports();
        FailLocksOn = -1;
        UserFilesTest::TearDown();
    }
};

TEST_F(UserFileReportsTest, AFailureReachesTheHookWithItsStatusAndTextAndNothingIsShown) {
    const struct {
        const char* what;
        const char* removed;   // a user file taken away first, or null
        bool noMemory;         // the second block asked for is not given
        std::function<void()> job;
        int status;
        std::string text;   // after the folder
        uint32_t memoryRequired;
        std::string lockFile;   // "" no lock
        int32_t lockRecord;
        bool failureLine;
    } cases[] = {
        {"no USERS.INF", "USERS.INF", false, [] { UserDatabase db; }, kReadOpen,
         "USERS.INF Read Open (" + File("USERS.INF") + ": No such file or directory)", 0, "", 0,
         true},
        {"no USERS", "USERS", false, [] { UserDatabase db; }, kUsersOpen,
         "USERS Open USERS (" + File("USERS") + ": No such file or directory)", 0, "", 0, true},
        {"no memory for the static record", nullptr, true, [] { UserDatabase db; }, kStaticAlloc,
         "USERS.INF Static Record Mem Alloc", 30, "", 0, true},
        {"USERS record 2 locked elsewhere", nullptr, false,
         [] {
             UserDatabase db;
             FailLocksOn = platform::HandleDescriptor(platform::kFirstFileHandle + 1);
             db.LockRecord(2);
         },
         kUsersLock, "USERS Locking record (" + File("USERS") + ": No locks available)", 0, "USERS", 2, true},
        {"CNAMES.@@@ not written", nullptr, false, [] { ConferenceMover userFiles; userFiles.ReportCnamesError(4); },
         4, "CNAMES.@@@ Write Error", 0, "", 0, false},
    };
    platform::Sys.fcntl_lock = [](int fd, int cmd, struct flock* lock) -> int {
        if (fd == FailLocksOn && lock->l_type != F_UNLCK) {
            errno = ENOLCK;   // a failure that is not retried
            return -1;
        }
        return ::fcntl(fd, cmd, lock);
    };
    for (const auto& c : cases) {
        MakeBoard(BoardLayout{});
        ClearWholeScreen();
        SetCursor(0, 0);
        Last = {};
        if (c.removed != nullptr) std::remove(File(c.removed).c_str());
        if (c.noMemory) platform::FailAllocationsAfter(0, 1);
        EXPECT_EQ(EndStatus(c.job), c.status) << c.what;
        platform::FailNextAllocations(0);
        FailLocksOn = -1;
        EXPECT_EQ(Last.reports, 1) << c.what;
        EXPECT_EQ(Last.status, c.status) << c.what;
        EXPECT_EQ(Last.what, File(c.text)) << c.what;
        EXPECT_EQ(Last.memoryRequired, c.memoryRequired) << c.what;
        EXPECT_EQ(Last.lockPath, c.lockFile.empty() ? "" : File(c.lockFile)) << c.what;
        EXPECT_EQ(Last.lockRecord, c.lockRecord) << c.what;
        EXPECT_EQ(Last.failureLine, c.failureLine) << c.what;
        EXPECT_EQ(Screen(), "") << c.what;
        platform::CloseAllHandles();
        FreeAllTracked();
    }
}

// Without hooks the floors do without them: the board has no files, and the
// failure ends the run with its status, shown nowhere.
TEST_F(UserFileReportsTest, WithoutHooksAFailureEndsTheRunAndShowsNothing) {
    MakeBoard(BoardLayout{});
    SetUserFileHooks({});
    ClearWholeScreen();
    SetCursor(0, 0);
    EXPECT_EQ(EndStatus([] { UserDatabase db; }), kReadOpen);
    EXPECT_EQ(Last.reports, 0);
    EXPECT_EQ(Screen(), "");
}

TEST(UserFileErrorText, NumberedErrorsHaveTheirTextsAndOthersNone) {
    EXPECT_STREQ(UserFileErrorText(kReadOpen), "Read Open");
    EXPECT_STREQ(UserFileErrorText(kInfLock), "Locking record");
    EXPECT_STREQ(UserFileErrorText(kUsersLock), "Locking record");
    EXPECT_STREQ(UserFileErrorText(0), "");
    EXPECT_STREQ(UserFileErrorText(platform::kExitNoPlace), "");
    EXPECT_TRUE(IsUsersInfError(kInfLock));
    EXPECT_FALSE(IsUsersInfError(kUsersReadSeek));
}

}  // namespace
