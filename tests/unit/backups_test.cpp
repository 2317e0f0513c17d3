// Backup names, and the backups and file copy on a real folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "conference/conference_mover.h"
#include "mover/backups.h"
#include "tests/unit/user_files_fixture.h"

namespace {

// The screen's rows joined back into the lines printed: a row that is full
// (79 or 80 characters, the screen drops a trailing blank) goes on into the
// next row.
std::string Unwrapped(const std::string& rows) {
    std::string text;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = rows.find('\n', at);
        std::string row = rows.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (end == std::string::npos) return text + row;
        if (row.size() >= 79) {
            row.resize(80, ' ');
            text += row;
        } else {
            text += row + "\n";
        }
        at = end + 1;
    }
}

// Checks how a backup's name is made from a path and a digit, then runs the backups and the file
// copy on real files in a board folder. The folder tests judge a run by the bytes left on disk,
// the text on the screen and, in several tests, the count of tracked blocks, which must be back at
// zero. Failures are staged by putting replacement calls into platform::Sys, steered by counters
// that the test sets before the copy. ResetSysCalls then puts the table back, so that a staged
// failure does not reach the next round or test. Where the run is to end the program, EndStatus
// gives the status it ended with.
std::string Name(const char* path, int digit) {
    // BackupName is given no size, so 80 bytes is what it may count on: 79 characters and the NUL.
    char work[80];
    BackupName(path, digit, work);
    return work;
}

// Only a dot in the last part of the path counts, and there the first one: A.B.C gives A.1.C,
// while the dot of BBS.V1 is passed over. The digit overwrites the character after that dot, so
// USERS.INF becomes USERS.0NF. Without a dot, a dot and the digit are appended; after a final dot,
// just the digit.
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
    // The 120 characters have no dot, so ".3" must be appended. The path is cut to 77 characters
    // to leave room for it: 77 + 2 = 79, and the NUL fills the 80th byte.
    const std::string name = Name(longPath.c_str(), 3);
    EXPECT_EQ(name.size(), 79u);
    EXPECT_EQ(name.substr(77), ".3");
}

// --- on a real folder ------------------------------------------------------

using userfiles::BoardLayout;
using userfiles::ReadBytes;
using userfiles::WriteBytes;

class BackupsTest : public userfiles::UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        ConsoleOn();
        BoardLayout s;
        s.users = 3;
        MakeBoard(s);
        cnamesBinary_ = std::string(548 * 2 + 2, 'c');
        cnamesText_ = "MAIN BOARD\r\nSECOND\r\n";
        ASSERT_TRUE(WriteBytes(File("CNAMES.@@@"), cnamesBinary_));
        ASSERT_TRUE(WriteBytes(File("CNAMES"), cnamesText_));
    }
    std::string cnamesBinary_;
    std::string cnamesText_;
};

TEST_F(BackupsTest, MakeBackupsCopiesTheFourFiles) {
    MakeBackups();
    EXPECT_EQ(ReadBytes(File("CNAMES.0@@")), cnamesBinary_);
    EXPECT_EQ(ReadBytes(File("USERS.0NF")), inf_);
    EXPECT_EQ(ReadBytes(File("CNAMES.0")), cnamesText_);
    EXPECT_EQ(ReadBytes(File("USERS.0")), users_);
    // The lines also fix the order of the backups: CNAMES.@@@, USERS.INF, CNAMES, USERS. The tests
    // of a run that ends early rely on it to tell which backups exist by then. USERS has 1200
    // bytes, three records of 400.
    const std::string expected =
        "\n"
        "NOTE: TRANSFIX source dest /O will override backups\n"
        "\n"
        "Backing up " + File("CNAMES.@@@") + " to " + File("CNAMES.0@@") + "\n"
        " File length: 1098.\n"
        "Backing up " + File("USERS.INF") + " to " + File("USERS.0NF") + "\n"
        " File length: " + std::to_string(inf_.size()) + ".\n"
        "Backing up " + File("CNAMES") + " to " + File("CNAMES.0") + "\n"
        " File length: 20.\n"
        "Backing up " + File("USERS") + " to " + File("USERS.0") + "\n"
        " File length: 1200.";
    EXPECT_EQ(ScreenText(0, 10), expected);
    // The second object of the backups closed its files and freed its blocks.
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(BackupsTest, FirstFreeNumberIsTaken) {
    // The gap at 2 shows that the lowest free number is taken, not the one after the highest in
    // use.
    ASSERT_TRUE(WriteBytes(File("USERS.0"), "old 0"));
    ASSERT_TRUE(WriteBytes(File("USERS.1"), "old 1"));
    ASSERT_TRUE(WriteBytes(File("USERS.3"), "old 3"));
    EXPECT_EQ(BackupFile(File("USERS").c_str()), 0);
    EXPECT_EQ(ReadBytes(File("USERS.2")), users_);
    EXPECT_EQ(ReadBytes(File("USERS.1")), "old 1");
    EXPECT_EQ(ReadBytes(File("USERS.3")), "old 3");
}

// The set the backups made is the digit both user files got; none when they
// got different ones (restoreflags takes USERS.N and USERS.NNF together).
TEST_F(BackupsTest, MakeBackupsGivesTheSetOfTheUserFiles) {
    // Each file looks for its own free digit. In the third case USERS finds 0 and 1 taken and gets
    // 2 while USERS.INF gets 0, so there is no common set and the result is -1. In the last case
    // the name files move on to 1, but both user files get 0.
    const struct {
        std::vector<std::string> taken;
        int set;
    } cases[] = {
        {{}, 0},
        {{"USERS.0", "USERS.0NF", "USERS.1", "USERS.1NF"}, 2},
        {{"USERS.0", "USERS.1"}, -1},        // USERS.2, USERS.0NF
        {{"CNAMES.0", "CNAMES.0@@"}, 0},      // the name files do not count
    };
    for (const auto& c : cases) {
        // Backups from the case before would count as taken digits and shift the expected set.
        // Each name removed has a digit after the dot, so the board's own files stay, and removing
        // a name that is not there is no error.
        for (const char* name : {"USERS.", "CNAMES."})
            for (const char* tail : {"", "NF", "@@"})
                for (int d = 0; d < 10; ++d)
                    std::filesystem::remove(File(name + std::to_string(d) + tail));
        for (const std::string& name : c.taken) ASSERT_TRUE(WriteBytes(File(name), "old"));
        EXPECT_EQ(MakeBackups(), c.set) << c.taken.size();
    }
}

// The first number free for all four files, and the backups from it on:
// every file gets that number, a gap below it stays a gap; none free gives 10.
TEST_F(BackupsTest, FirstFreeSetForAllFourAndTheBackupsFromIt) {
    const struct {
        std::vector<std::string> taken;
        int set;
    } cases[] = {
        {{}, 0},
        {{"CNAMES.0"}, 1},                                   // an export's backup
        {{"CNAMES.0", "USERS.1NF", "CNAMES.2@@", "USERS.3"}, 4},
        {{"USERS.1"}, 0},
        {{"USERS.0", "USERS.1", "USERS.2", "USERS.3", "USERS.4", "CNAMES.5", "CNAMES.6", "CNAMES.7", "CNAMES.8",
          "CNAMES.9"},
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        for (const char* name : {"USERS.", "CNAMES."})
            for (const char* tail : {"", "NF", "@@"})
                for (int d = 0; d < 10; ++d)
                    std::filesystem::remove(File(name + std::to_string(d) + tail));
        for (const std::string& name : c.taken) ASSERT_TRUE(WriteBytes(File(name), "old"));
        ConferenceMover userFiles;
        const int set = FirstFreeBackupSet(userFiles);
        EXPECT_EQ(set, c.set);
        if (set == 10) continue;
        int taken[4] = {-1, -1, -1, -1};
        EXPECT_EQ(MakeBackups(set, taken), set);
        for (int digit : taken) EXPECT_EQ(digit, set);
        const std::string d = std::to_string(set);
        EXPECT_EQ(ReadBytes(File("CNAMES." + d + "@@")), cnamesBinary_);
        EXPECT_EQ(ReadBytes(File("USERS." + d + "NF")), inf_);
        EXPECT_EQ(ReadBytes(File("CNAMES." + d)), cnamesText_);
        EXPECT_EQ(ReadBytes(File("USERS." + d)), users_);
        for (int below = 0; below < set; ++below)
            for (const std::string& name : {"USERS." + std::to_string(below), "CNAMES." + std::to_string(below) + "@@"})
                if (std::find(c.taken.begin(), c.taken.end(), name) == c.taken.end()) {
                    EXPECT_FALSE(std::filesystem::exists(File(name))) << name;
                }
    }
}

TEST_F(BackupsTest, AllTenNamesTakenEndsTheProgram) {
    for (int d = 0; d < 10; ++d) ASSERT_TRUE(WriteBytes(File("USERS." + std::to_string(d) + "NF"), "x"));
    EXPECT_EQ(EndStatus([] { MakeBackups(); }), platform::kExitFailed);
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Error encountered creating backup filename!!!"), std::string::npos) << screen;
    EXPECT_EQ(ReadBytes(File("CNAMES.0@@")), cnamesBinary_);   // the file before it is backed up
    EXPECT_FALSE(std::filesystem::exists(File("CNAMES.0")));
}

// The file system's copy as the backups may meet it: not offered (another
// file system, an old kernel), or failing once after `copyFailsAfter` bytes,
// after which the rest goes through the buffer.
ssize_t CopyNotOffered(int, int, size_t) {
    // EXDEV is the error for a copy between two file systems; the copy must then go through the
    // buffer from the first byte.
    errno = EXDEV;
    return -1;
}
long copyFailsAfter = -1;   // -1: never
ssize_t CopyFailingOnce(int in, int out, size_t count) {
    // Disarmed before it fails, so that a later call would copy normally again.
    if (copyFailsAfter == 0) {
        copyFailsAfter = -1;
        errno = EIO;
        return -1;
    }
    // The call is cut short at the point of failure. With 10000 bytes to go and 16384 asked for,
    // it copies 10000 and the next call fails with EIO. The null offsets make copy_file_range move
    // the files' own positions, so reads and writes that follow go on at byte 10000.
    const size_t n = copyFailsAfter > 0 && count > static_cast<size_t>(copyFailsAfter) ? copyFailsAfter : count;
    const ssize_t r = ::copy_file_range(in, nullptr, out, nullptr, n, 0);
    if (r > 0 && copyFailsAfter > 0) copyFailsAfter -= r;
    return r;
}

// The number of dots is the length divided by 16384, rounded up: 16385 bytes give two, 40960 (two
// and a half chunks) give three, and an empty file none.
TEST_F(BackupsTest, DotsPerChunk) {
    const struct {
        size_t length;
        const char* line;
    } cases[] = {{0, " File length: 0"},
                 {1, " File length: 1."},
                 {16384, " File length: 16384."},
                 {16385, " File length: 16385.."},
                 {40960, " File length: 40960..."}};
    // However the bytes move, one dot stands for each chunk of 16384.
    const struct {
        const char* name;
        ssize_t (*copy)(int, int, size_t);
        long failsAfter;
    } ways[] = {{"in the file system", nullptr, -1},
                {"through the buffer", &CopyNotOffered, -1},
                {"file system, then buffer after 10000 bytes", &CopyFailingOnce, 10000}};
    for (const auto& way : ways) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(c.length) + " bytes");
            std::string bytes(c.length, '\0');
            // i * 7 alone repeats every 256 bytes, and 16384 is a multiple of 256, so a chunk
            // written twice or in the wrong place would look right. i / 300 differs by 54 or 55
            // from one chunk to the next and shows such a mistake.
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 300);
            ASSERT_TRUE(WriteBytes(File("DATA"), bytes));
            // Otherwise the second round would find number 0 taken and write DATA.1.
            std::filesystem::remove(File("DATA.0"));
            ClearWholeScreen();
            SetCursor(0, 0);
            if (way.copy != nullptr) platform::Sys.copy_file_range = way.copy;
            copyFailsAfter = way.failsAfter;
            EXPECT_EQ(BackupFile(File("DATA").c_str()), 0);
            platform::ResetSysCalls();
            EXPECT_EQ(ReadBytes(File("DATA.0")), bytes);
            EXPECT_TRUE(std::filesystem::exists(File("DATA.0")));
            EXPECT_EQ(ScreenText(1, 1), c.line);
            // Nothing may follow the dots: changing from the file system's copy to the buffer is
            // not reported.
            EXPECT_EQ(ScreenText(2, 2), "");
        }
    }
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(BackupsTest, FolderWithADotKeepsBackupsNextToTheFiles) {
    std::filesystem::create_directory(File("bbs.v1"));
    ASSERT_TRUE(WriteBytes(File("bbs.v1/USERS"), users_));
    ASSERT_TRUE(WriteBytes(File("bbs.v1/USERS.INF"), inf_));
    // Drive C: stands for the test folder while this variable is set. The paths below are in
    // capitals and must still find the folder bbs.v1.
    ASSERT_EQ(setenv("DOSDRIVE_C", dir_.c_str(), 1), 0);
    EXPECT_EQ(BackupFile("C:\\BBS.V1\\USERS"), 0);
    EXPECT_EQ(BackupFile("C:\\BBS.V1\\USERS.INF"), 0);
    unsetenv("DOSDRIVE_C");
    EXPECT_EQ(ReadBytes(File("bbs.v1/USERS.0")), users_);
    EXPECT_EQ(ReadBytes(File("bbs.v1/USERS.0NF")), inf_);
    EXPECT_EQ(ScreenText(0, 0), "Backing up C:\\BBS.V1\\USERS to C:\\BBS.V1\\USERS.0");
    // This name would appear if the digit had replaced the character after the folder's dot.
    EXPECT_FALSE(std::filesystem::exists(File("bbs.01")));
}

TEST_F(BackupsTest, CopyFailures) {
    // A source that is not there, a target folder that is not there.
    EXPECT_EQ(CopyFile(File("MISSING").c_str(), File("OUT").c_str(), 1), -1);
    // The text, then the path and the system's reason.
    EXPECT_EQ(Unwrapped(ScreenText(1, 2)), File("MISSING") + ": Can't open input file. (" + File("MISSING") +
                                               ": No such file or directory)");
    ClearWholeScreen();
    SetCursor(0, 0);
    EXPECT_EQ(CopyFile(File("USERS").c_str(), File("nowhere/OUT").c_str(), 1), -1);
    EXPECT_EQ(Unwrapped(ScreenText(1, 2)), File("nowhere/OUT") + ": Can't open output file. (" +
                                               File("nowhere/OUT") + ": No such file or directory)");
    // No memory for the chunk: the created target is deleted again.
    ClearWholeScreen();
    SetCursor(0, 0);
    platform::FailNextAllocations(1);
    EXPECT_EQ(CopyFile(File("USERS").c_str(), File("OUT").c_str(), 1), -1);
    platform::FailNextAllocations(0);
    EXPECT_EQ(ScreenText(0, 0), " File length: 1200Can't allocate memory for the buffer.");
    EXPECT_FALSE(std::filesystem::exists(File("OUT")));
    EXPECT_EQ(TrackedNearCount(), 0);
}

int fullDiskAfter = -1;   // bytes the disk still takes, -1: no limit
ssize_t WriteToFillingDisk(int fd, const void* buffer, size_t count) {
    if (fullDiskAfter < 0) return ::write(fd, buffer, count);
    if (fullDiskAfter == 0) {
        errno = ENOSPC;
        return -1;
    }
    // The last write is a short one. After one chunk of 16384 a limit of 20000 has 3616 bytes
    // left; the next chunk gets just those, the limit reaches 0, and any further write fails with
    // ENOSPC.
    const size_t n = count < static_cast<size_t>(fullDiskAfter) ? count : fullDiskAfter;
    fullDiskAfter -= static_cast<int>(n);
    return ::write(fd, buffer, n);
}

// The file system's copy on the same filling disk.
ssize_t CopyToFillingDisk(int in, int out, size_t count) {
    if (fullDiskAfter == 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = fullDiskAfter > 0 && count > static_cast<size_t>(fullDiskAfter) ? fullDiskAfter : count;
    const ssize_t r = ::copy_file_range(in, nullptr, out, nullptr, n, 0);
    // Counted by what was really copied, which may be less than asked for. A limit of -1 is left
    // alone and stays no limit.
    if (r > 0 && fullDiskAfter > 0) fullDiskAfter -= static_cast<int>(r);
    return r;
}

// The disk fills the same way whether the file system copies or the buffer
// does.
void UseFillingDisk(bool inFileSystem) {
    // Replaced in both modes: a copy that the file system gives up may go on through the buffer,
    // and the real write would then find room on the disk.
    platform::Sys.write = &WriteToFillingDisk;
    platform::Sys.copy_file_range = inFileSystem ? &CopyToFillingDisk : &CopyNotOffered;
}

TEST_F(BackupsTest, DiskFullDuringABackupFailsAndRemovesThePartialCopy) {
    for (bool inFileSystem : {true, false}) {
        SCOPED_TRACE(inFileSystem ? "in the file system" : "through the buffer");
        ClearWholeScreen();
        SetCursor(0, 0);
        std::string big(40000, 'u');
        ASSERT_TRUE(WriteBytes(File("USERS"), big));
        // More than one chunk and less than two, so the disk fills within the second of the three
        // chunks that 40000 bytes need.
        fullDiskAfter = 20000;
        UseFillingDisk(inFileSystem);
        EXPECT_EQ(CopyFile(File("USERS").c_str(), File("USERS.0").c_str(), 1), -1);
        platform::ResetSysCalls();
        fullDiskAfter = -1;
        // Two dots, though the second chunk did not fit: a chunk's dot is shown before the chunk
        // is known to be written.
        EXPECT_EQ(ScreenText(0, 1), " File length: 40000..Error writing output file.");
        EXPECT_FALSE(std::filesystem::exists(File("USERS.0")));
        EXPECT_EQ(TrackedNearCount(), 0);
    }
}

TEST_F(BackupsTest, DiskFullEndsTheRunBeforeTheUserFilesAreTouched) {
    // The disk fills while USERS.INF (the second file) is copied.
    fullDiskAfter = static_cast<int>(cnamesBinary_.size()) + 100;
    UseFillingDisk(true);
    EXPECT_EQ(EndStatus([] { MakeBackups(); }), platform::kExitFailed);
    platform::ResetSysCalls();
    fullDiskAfter = -1;
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Error writing output file."), std::string::npos) << screen;
    EXPECT_NE(screen.find("Error encountered backing up files!!!"), std::string::npos) << screen;
    EXPECT_EQ(ReadBytes(File("CNAMES.0@@")), cnamesBinary_);
    EXPECT_FALSE(std::filesystem::exists(File("USERS.0NF")));
    EXPECT_FALSE(std::filesystem::exists(File("CNAMES.0")));
    EXPECT_EQ(ReadBytes(File("USERS.INF")), inf_);
    EXPECT_EQ(ReadBytes(File("USERS")), users_);
}

TEST_F(BackupsTest, ReadFailureFailsTheCopyWithoutAMessage) {
    // Static, because a lambda that captures nothing can become the plain function pointer the
    // table holds, and it can still use a static. The value is -1 for off, -2 while waiting for
    // the source to be opened, then the source's descriptor.
    static int failReadsOn = -1;
    platform::Sys.read = [](int fd, void* buffer, size_t count) -> ssize_t {
        if (fd != failReadsOn) return ::read(fd, buffer, count);
        errno = EBADF;
        return -1;
    };
    // Through the buffer: the file system's copy would not read through
    // the table's read.
    platform::Sys.copy_file_range = &CopyNotOffered;
    failReadsOn = -2;
    // The source is opened first, so it gets the first free handle.
    const int firstFree = platform::kFirstFileHandle;
    (void)firstFree;
    platform::Sys.open = [](const char* path, int flags, mode_t mode) -> int {
        const int fd = ::open(path, flags, mode);
        // Just the first matching open is taken, so the target's descriptor is never the one that
        // fails.
        if (failReadsOn == -2 && std::string(path).find("USERS") != std::string::npos) failReadsOn = fd;
        return fd;
    };
    EXPECT_EQ(CopyFile(File("USERS").c_str(), File("OUT").c_str(), 0), -1);
    platform::ResetSysCalls();
    failReadsOn = -1;
    // With 0 as the last argument of CopyFile the screen stays empty: neither the length line nor
    // an error.
    EXPECT_EQ(ScreenText(0, 1), "");
}

// The number is claimed by a link that never replaces. A name taken between
// the probe and the claim (EEXIST) moves the backup on to the next number;
// any other failure fails the backup. The temporary copy never stays.
int linkFailures = 0;   // the next n links fail with linkErrno
int linkErrno = EEXIST;
int LinkFailing(const char* from, const char* to) {
    // Fails without touching the disk, so a number refused with EEXIST is in fact still free. This
    // is why the first case must end with USERS.1 and no USERS.0.
    if (linkFailures > 0) {
        --linkFailures;
        errno = linkErrno;
        return -1;
    }
    return ::link(from, to);
}

TEST_F(BackupsTest, ClaimOfTheNumber) {
    const std::string users = File("USERS");
    const struct {
        const char* what;
        int failures;
        int err;
        int result;            // BackupFile's result, or the status it ends with
        const char* backup;    // the name that holds the copy, or null
        std::string lastLine;
    } cases[] = {
        {"taken meanwhile", 1, EEXIST, 0, "USERS.1", "Backing up " + users + " to " + users + ".1"},
        {"all ten taken meanwhile", 10, EEXIST, 1, nullptr, "If you wish to continue you will have to delete *any* backup."},
        {"refused", 1, EACCES, -1, nullptr, users + ".0: Can't open output file. (" + users + ".0: Permission denied)"},
    };
    for (const auto& c : cases) {
        for (int d = 0; d < 10; ++d) std::filesystem::remove(File("USERS." + std::to_string(d)));
        ClearWholeScreen();
        SetCursor(0, 0);
        linkFailures = c.failures;
        linkErrno = c.err;
        platform::Sys.link = &LinkFailing;
        int result = 0;
        if (c.failures == 10) {
            result = EndStatus([&users] { BackupFile(users.c_str()); });
        } else {
            result = BackupFile(users.c_str());
        }
        platform::ResetSysCalls();
        EXPECT_EQ(result, c.result) << c.what;
        for (int d = 0; d < 10; ++d) {
            const std::string name = "USERS." + std::to_string(d);
            if (c.backup != nullptr && name == c.backup)
                EXPECT_EQ(ReadBytes(File(name)), users_) << c.what;
            else
                EXPECT_FALSE(std::filesystem::exists(File(name))) << c.what << ": " << name;
        }
        EXPECT_FALSE(std::filesystem::exists(File("USERS.~"))) << c.what;
        const std::string screen = Unwrapped(Screen());
        EXPECT_EQ(screen.substr(0, screen.find('\n')), "Backing up " + users + " to " + users + ".0") << c.what;
        EXPECT_EQ(screen.substr(screen.rfind('\n') + 1), c.lastLine) << c.what << "\n" << screen;
    }
    EXPECT_EQ(TrackedNearCount(), 0);
}

TEST_F(BackupsTest, TheCopyNeverWritesThroughANameThatIsThere) {
    ASSERT_TRUE(WriteBytes(File("OUT"), "keep"));
    EXPECT_EQ(CopyFile(File("USERS").c_str(), File("OUT").c_str(), 1), -1);
    EXPECT_EQ(Unwrapped(ScreenText(1, 2)), File("OUT") + ": Can't open output file. (" + File("OUT") + ": File exists)");
    EXPECT_EQ(ReadBytes(File("OUT")), "keep");
}

// A backup has the mode of its file, whatever the umask, and as root its
// owner and group, from the first byte on; one whose mode or owner cannot
// be set is a failed backup with its message, and nothing is left of it.
int writesBeforeMode = 0;
bool modeSet = false;
ssize_t CountingWrite(int fd, const void* buffer, size_t count) {
    if (!modeSet) ++writesBeforeMode;
    return ::write(fd, buffer, count);
}
int RecordingFchmod(int fd, mode_t mode) {
    modeSet = true;
    return ::fchmod(fd, mode);
}

TEST_F(BackupsTest, BackupTakesTheModeAndOwnerOfItsFile) {
    const bool root = ::geteuid() == 0;
    const mode_t umaskWas = ::umask(022);
    ASSERT_EQ(::chmod(File("USERS").c_str(), 0600), 0);
    if (root) {
        ASSERT_EQ(::chown(File("USERS").c_str(), 1234, 2345), 0);
    }
    writesBeforeMode = 0;
    modeSet = false;
    platform::Sys.write = &CountingWrite;
    platform::Sys.fchmod = &RecordingFchmod;
    platform::Sys.copy_file_range = [](int, int, size_t) -> ssize_t {
        if (!modeSet) ++writesBeforeMode;
        errno = EXDEV;
        return -1;
    };
    EXPECT_EQ(BackupFile(File("USERS").c_str(), nullptr), 0);
    platform::ResetSysCalls();
    ::umask(umaskWas);
    EXPECT_TRUE(modeSet);
    EXPECT_EQ(writesBeforeMode, 0);
    struct stat st;
    ASSERT_EQ(::stat(File("USERS.0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    EXPECT_EQ(ReadBytes(File("USERS.0")), ReadBytes(File("USERS")));

    const struct {
        const char* what;
        bool failMode;
    } failures[] = {{"mode", true}, {"owner", false}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        if (!f.failMode && !root) continue;   // the owner is set only as root
        ClearWholeScreen();
        SetCursor(0, 0);
        if (f.failMode)
            platform::Sys.fchmod = [](int, mode_t) { errno = EPERM; return -1; };
        else
            platform::Sys.fchown = [](int, uid_t, gid_t) { errno = EPERM; return -1; };
        EXPECT_EQ(BackupFile(File("USERS.INF").c_str(), nullptr), -1);
        platform::ResetSysCalls();
        char temp[80];
        BackupTempName(File("USERS.INF").c_str(), temp);
        // The message, then the path and the system's reason.
        EXPECT_EQ(ScreenText(2, 2).rfind(std::string(temp) + ": Can't open output file. (" + temp + ": ", 0), 0u)
            << Screen();
        EXPECT_FALSE(std::filesystem::exists(temp));
        EXPECT_FALSE(std::filesystem::exists(Name(File("USERS.INF").c_str(), 0)));
    }
}

}  // namespace
