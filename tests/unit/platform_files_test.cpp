// The file layer: errno table, path translation, handles, sharing modes,
// record locks and failures injected through platform::Sys.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"
#include "platform/files_sys.h"

namespace {

using platform::DosError;

// Uses the system calls directly, so what the file layer wrote is checked without going through
// the layer itself. The text "<missing>" keeps a file that cannot be opened apart from an empty
// one; a symbolic link whose target does not exist gives it too.
std::string ReadWhole(const std::string& path) {
    std::string out;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return "<missing>";
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it; the failure is recorded
// and the caller runs on.
void WriteWhole(const std::string& path, const std::string& text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// Gives the names exactly as they are stored, so a test can see the case a file was created with
// and notice stray extra files. A folder that cannot be opened gives an empty set.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    ::closedir(d);
    return names;
}

// Compares the four parts one by one with EXPECT, so a wrong entry shows all its differing parts
// at once. The critical code, the retry flag and notRegular are not looked at here; tests that
// need them check them separately.
void ExpectError(const DosError& e, int code, int errorClass, int locus, int action) {
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.errorClass, errorClass);
    EXPECT_EQ(e.locus, locus);
    EXPECT_EQ(e.action, action);
}

// A temporary board folder mapped as drive C:, with a mixed-case tree:
//   Board/Users.Sys ("0123456789"), Board/Sub/, Board/ReadOnly.Txt (0444)
class PlatformFiles : public ::testing::Test {
protected:
    std::string root;
    // Some tests change the working folder of the whole process, so TearDown needs this to go
    // back.
    std::string savedCwd;

    void SetUp() override {
        // Real system calls come back before the handles are closed, and the handle table is
        // emptied so that numbering starts at 5 again, which several tests rely on.
        platform::ResetSysCalls();
        platform::CloseAllHandles();
        // mkdtemp writes the chosen name into the template, so it must be a writable array and not
        // a string literal.
        char tmpl[] = "/tmp/platform_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        ASSERT_EQ(::mkdir((root + "/Board").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/Board/Sub").c_str(), 0755), 0);
        WriteWhole(root + "/Board/Users.Sys", "0123456789");
        WriteWhole(root + "/Board/ReadOnly.Txt", "r");
        // Done after the file has been written: the write permission is needed to fill it. The
        // probe tests later read this mode as the read-only attribute.
        ASSERT_EQ(::chmod((root + "/Board/ReadOnly.Txt").c_str(), 0444), 0);
        ::setenv("DOSDRIVE_C", root.c_str(), 1);
        ::unsetenv("DOSDRIVE_Q");
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
    }

    // The order matters. The injected calls go first so that closing uses the real ones, and the
    // process leaves the temporary tree before the tree is removed, because a test may have made a
    // folder inside it the working folder.
    void TearDown() override {
        platform::ResetSysCalls();
        platform::CloseAllHandles();
        platform::SetRelativeBase("");
        ::unsetenv("DOSDRIVE_C");
        EXPECT_EQ(::chdir(savedCwd.c_str()), 0);
        std::string cmd = "rm -rf '" + root + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // lastError changes only when an open fails. After a successful open it still holds the
    // previous failure, so it should be read right after a result of -1.
    int Open(const char* path, int mode) {
        DosError e;
        int h = platform::FileOpen(path, mode, &e);
        if (h < 0) lastError = e;
        return h;
    }
    DosError lastError;
};

// ---------------------------------------------------------------------------
// The errno table.

struct ErrnoCase {
    // One row gives the errno and everything expected from it. directoryMissing splits ENOENT into
    // code 2, file not found, and code 3, path not found. A criticalCode of 0 alone does not say
    // that an error is not critical: EROFS has 0 as well, and only code 83 tells it apart.
    int err;
    bool directoryMissing;
    int code, errorClass, locus, action;
    int criticalCode;
    bool criticalRetry;
};

TEST(PlatformErrnoTable, MapsEveryListedErrno) {
    const ErrnoCase cases[] = {
        {ENOENT, false, 2, 8, 2, 3, 0, false},
        {ENOENT, true, 3, 8, 2, 3, 0, false},
        {ENOTDIR, false, 3, 8, 2, 3, 0, false},
        {EMFILE, false, 4, 1, 1, 4, 0, false},
        {ENFILE, false, 4, 1, 1, 4, 0, false},
        {EACCES, false, 5, 3, 2, 3, 0, false},
        {EPERM, false, 5, 3, 2, 3, 0, false},
        {EBADF, false, 6, 7, 1, 4, 0, false},
        {ENOMEM, false, 8, 1, 5, 4, 0, false},
        {EEXIST, false, 80, 12, 2, 3, 0, false},
        {EBUSY, false, 32, 10, 2, 2, 0, false},
        {ETXTBSY, false, 32, 10, 2, 2, 0, false},
        {ENOLCK, false, 36, 1, 2, 4, 0, false},
        // Unknown errors: "General failure", give up.
        {EXDEV, false, 31, 13, 1, 4, 0, false},
        {12345, false, 31, 13, 1, 4, 0, false},
        // Critical errors: "Fail on INT 24h" with the critical code.
        {EIO, false, 83, 5, 2, 2, 12, true},
        {EROFS, false, 83, 11, 2, 4, 0, false},
        {ENXIO, false, 83, 11, 2, 2, 2, true},
        {ENODEV, false, 83, 11, 2, 2, 2, true},
        {ENOMEDIUM, false, 83, 11, 2, 2, 2, true},
        {ESTALE, false, 83, 2, 3, 2, 12, true},
        {ETIMEDOUT, false, 83, 2, 3, 2, 12, true},
    };
    for (const ErrnoCase& c : cases) {
        // Names the row in any failure, which matters because ENOENT appears twice and differs
        // only by the flag.
        SCOPED_TRACE(std::string(std::strerror(c.err)) + (c.directoryMissing ? " (directory missing)" : ""));
        DosError e = platform::DosErrorFromErrno(c.err, c.directoryMissing);
        ExpectError(e, c.code, c.errorClass, c.locus, c.action);
        EXPECT_EQ(e.criticalCode, c.criticalCode);
        EXPECT_EQ(e.criticalRetry, c.criticalRetry);
    }
}

TEST(PlatformErrnoTable, CriticalCodesMapOntoTheDosCodesAbove) {
    // The layer above turns code 83 into critical + 19.
    EXPECT_EQ(platform::DosErrorFromErrno(EROFS, false).criticalCode + 19, 19);  // Write protect fault
    // ENXIO carries critical code 2, and 2 + 19 gives 21. EIO carries 12, which gives 31, the same
    // code that unknown errors get directly.
    EXPECT_EQ(platform::DosErrorFromErrno(ENXIO, false).criticalCode + 19, 21);  // Drive not ready
    EXPECT_EQ(platform::DosErrorFromErrno(EIO, false).criticalCode + 19, 31);    // General failure
}

TEST(PlatformErrnoTable, NoErrnoIsNoError) { EXPECT_EQ(platform::DosErrorFromErrno(0, false).code, 0); }

TEST(PlatformErrnoTable, LockConflictIsLockViolation) {
    // fcntl may report a conflicting lock with either EAGAIN or EACCES, so both become 33 here,
    // while the general table turns EACCES into 5. Errors that are not conflicts, such as EBADF,
    // keep the meaning they have in the general table.
    ExpectError(platform::DosErrorFromLockErrno(EAGAIN), 33, 10, 2, 2);
    ExpectError(platform::DosErrorFromLockErrno(EACCES), 33, 10, 2, 2);
    ExpectError(platform::DosErrorFromLockErrno(EBADF), 6, 7, 1, 4);
}

// ---------------------------------------------------------------------------
// Path translation.

TEST_F(PlatformFiles, TranslatesDrivePathsCaseInsensitively) {
    // Each part of a path is matched against the disk without regard to case and replaced by the
    // stored name. Where a part is not found, it is kept as written: NOPE stays although no such
    // folder exists. "C:BOARD" starts at the drive's root, just like "C:\BOARD".
    struct Case {
        const char* dos;
        std::string linux;
    } cases[] = {
        {"C:\\BOARD\\USERS.SYS", root + "/Board/Users.Sys"},
        {"c:\\board\\users.sys", root + "/Board/Users.Sys"},
        {"C:\\Board\\Users.Sys", root + "/Board/Users.Sys"},
        {"C:\\BOARD\\SUB\\NEW.TXT", root + "/Board/Sub/NEW.TXT"},       // missing file as written
        {"C:\\NOPE\\Users.Sys", root + "/NOPE/Users.Sys"},              // missing folder as written
        {"C:\\BOARD\\\\USERS.SYS", root + "/Board/Users.Sys"},         // doubled separator
        {"C:\\BOARD\\.", root + "/Board"},
        {"C:\\BOARD\\SUB\\..", root + "/Board"},
        {"C:\\BOARD\\SUB\\..\\USERS.SYS", root + "/Board/Users.Sys"},
        {"C:\\..", root},  // the drive's root has no parent
        {"C:\\", root},
        {"C:BOARD", root + "/Board"},
        {"C:/BOARD/USERS.SYS", root + "/Board/Users.Sys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string out;
        DosError e;
        // Translation succeeds for names that do not exist, since a file about to be created needs
        // a path too. It fails only in the case tested next, a drive without a folder.
        ASSERT_TRUE(platform::TranslatePath(c.dos, &out, &e));
        EXPECT_EQ(out, c.linux);
        EXPECT_EQ(e.code, 0);
    }
}

TEST_F(PlatformFiles, UnmappedDriveIsPathNotFound) {
    std::string out;
    DosError e;
    // SetUp removed DOSDRIVE_Q, so the drive has no folder. The same fault shows up in three ways:
    // false from the translation, -1 with code 3 from an open, and FF from a probe, which has no
    // error to give.
    EXPECT_FALSE(platform::TranslatePath("Q:\\BOARD\\USERS.SYS", &out, &e));
    ExpectError(e, 3, 8, 2, 3);
    EXPECT_EQ(Open("Q:\\USERS.SYS", 0x40), -1);
    EXPECT_EQ(lastError.code, platform::kDosPathNotFound);
    EXPECT_EQ(platform::ProbePath("Q:\\USERS.SYS"), 0xFF);
}

TEST_F(PlatformFiles, RelativeAndLinuxAbsolutePaths) {
    // The working folder must be the root for the relative names below to be found on disk and get
    // their stored case.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    struct Case {
        std::string dos;
        std::string linux;
    } cases[] = {
        {"BOARD\\USERS.SYS", "Board/Users.Sys"},
        {"board\\sub\\..\\users.sys", "Board/Users.Sys"},
        {".", "."},
        {root + "/Board/Users.Sys", root + "/Board/Users.Sys"},
        {root + "/BOARD/USERS.SYS", root + "/Board/Users.Sys"},
    };
    // A relative path stays relative, with "sub\.." folded away, and a lone "." remains. Linux
    // absolute paths have their case corrected as well, as the last row shows. The error pointer
    // may be null.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string out;
        ASSERT_TRUE(platform::TranslatePath(c.dos.c_str(), &out, nullptr));
        EXPECT_EQ(out, c.linux);
    }
    // ".." above the current directory stays relative.
    ASSERT_EQ(::chdir((root + "/Board/Sub").c_str()), 0);
    // From Board/Sub the leading ".." has nothing before it to cancel, so it is kept, and the
    // search for the stored name goes on in the folder it leads to: USERS.SYS is found as
    // Users.Sys one level up.
    std::string out;
    ASSERT_TRUE(platform::TranslatePath("..\\USERS.SYS", &out, nullptr));
    EXPECT_EQ(out, "../Users.Sys");
    ASSERT_TRUE(platform::TranslatePath("..\\..\\BOARD\\SUB", &out, nullptr));
    EXPECT_EQ(out, "../../Board/Sub");

    int h = Open("..\\USERS.SYS", 0x40);
    ASSERT_GE(h, 5);
    // Four zeroed bytes for a read of three, so the buffer ends in a zero and can be compared as a
    // string.
    char buf[4] = {};
    EXPECT_EQ(platform::FileRead(h, buf, 3, nullptr), 3);
    EXPECT_EQ(std::string(buf), "012");
}

// With a relative base, paths without a drive start from it; drive and
// Linux absolute paths do not; InWorkingFolder still names the working
// folder's file; ShownPath makes every path absolute for a message.
TEST_F(PlatformFiles, RelativeBaseTakesThePlaceOfTheWorkingFolder) {
    // The working folder is Board/Sub while the base is Board, so each result shows which of the
    // two was used.
    ASSERT_EQ(::chdir((root + "/Board/Sub").c_str()), 0);
    platform::SetRelativeBase(root + "/Board");
    struct Case {
        std::string dos;
        std::string linux;
    } cases[] = {
        {"USERS.SYS", root + "/Board/Users.Sys"},
        {"sub\\new.txt", root + "/Board/Sub/new.txt"},
        {"..\\BOARD\\USERS.SYS", root + "/Board/../Board/Users.Sys"},
        {"C:\\BOARD\\USERS.SYS", root + "/Board/Users.Sys"},
        {root + "/Board", root + "/Board"},
    };
    // Under a base, ".." is not folded: the result keeps "/Board/../Board/", which still names the
    // right file. In "sub\new.txt" the folder gets its stored case and the new file keeps its
    // written one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dos);
        std::string out;
        ASSERT_TRUE(platform::TranslatePath(c.dos.c_str(), &out, nullptr));
        EXPECT_EQ(out, c.linux);
    }
    // Users.Sys is in Board but not in Board/Sub, so finding it proves that probes go by the base
    // too.
    EXPECT_NE(platform::ProbePath("USERS.SYS"), 0xFF);
    // The base would lead a bare name elsewhere, so while one is set the working folder's file is
    // given as an absolute path. Without a base, further down, the bare name is enough.
    EXPECT_EQ(platform::InWorkingFolder("VELDARA.SYS"), root + "/Board/Sub/VELDARA.SYS");
    EXPECT_EQ(platform::ShownPath("USERS.SYS"), root + "/Board/Users.Sys");
    EXPECT_EQ(platform::FolderHolding("USERS.SYS"), root + "/Board");
    EXPECT_FALSE(platform::IsWorkingFolder(root + "/Board"));
    EXPECT_TRUE(platform::IsWorkingFolder(root + "/Board/Sub"));

    platform::SetRelativeBase("");
    EXPECT_EQ(platform::InWorkingFolder("VELDARA.SYS"), "VELDARA.SYS");
    // Now the working folder counts again. USERS.SYS does not exist in Board/Sub, so it is shown
    // as written, not with the stored case of the file in Board. A path on an unmapped drive comes
    // back with the reason added.
    EXPECT_EQ(platform::ShownPath("USERS.SYS"), root + "/Board/Sub/USERS.SYS");
    EXPECT_EQ(platform::ShownPath("."), root + "/Board/Sub");
    EXPECT_EQ(platform::ShownPath("Q:\\USERS.SYS"), "Q:\\USERS.SYS, drive Q: without DOSDRIVE_Q");
    // Relative means neither a drive letter nor a leading separator. "c:USERS" therefore counts as
    // fixed even though no separator follows the colon.
    for (const char* relative : {"USERS", "DATA\\USERS", "..\\USERS"}) EXPECT_TRUE(platform::IsRelativeDosPath(relative));
    for (const char* fixed : {"C:\\USERS", "c:USERS", "\\USERS", "/srv/USERS", ""})
        EXPECT_FALSE(platform::IsRelativeDosPath(fixed)) << fixed;
}

TEST_F(PlatformFiles, CreatedFileKeepsItsWrittenName) {
    DosError e;
    int h = platform::FileCreate("C:\\BOARD\\SUB\\NewFile.Txt", 0x42, 0, &e);
    ASSERT_GE(h, 5) << e.code;
    EXPECT_EQ(platform::FileWrite(h, "abc", 3, &e), 3);
    // Comparing the whole set proves two things at once: the name kept its mixed case, and no
    // second entry was made beside it.
    EXPECT_EQ(Entries(root + "/Board/Sub"), std::set<std::string>{"NewFile.Txt"});
    EXPECT_EQ(ReadWhole(root + "/Board/Sub/NewFile.Txt"), "abc");
    // Opened again under another case, the same file is found.
    int again = Open("C:\\board\\sub\\NEWFILE.TXT", 0x40);
    ASSERT_GE(again, 5);
    char buf[3];
    EXPECT_EQ(platform::FileRead(again, buf, 3, nullptr), 3);
}

TEST_F(PlatformFiles, MissingFileAndMissingFolder) {
    // The same errno from Linux, ENOENT, must come out as 2 when the folder exists and as 3 when
    // it does not.
    EXPECT_EQ(Open("C:\\BOARD\\NOFILE.SYS", 0x40), -1);
    ExpectError(lastError, 2, 8, 2, 3);
    EXPECT_EQ(Open("C:\\NOFOLDER\\USERS.SYS", 0x40), -1);
    ExpectError(lastError, 3, 8, 2, 3);
    DosError e;
    EXPECT_EQ(platform::FileCreate("C:\\NOFOLDER\\NEW.SYS", 0x42, 0, &e), -1);
    EXPECT_EQ(e.code, platform::kDosPathNotFound);
    // A folder cannot be opened as a file, to read, to write or to create,
    // and it is not a regular file; the printer's open says only "denied".
    for (int mode : {0x40, 0x41, 0x42}) {
        // The code alone is the same as for lacking permission, so notRegular is what tells a
        // caller that the name is a folder.
        EXPECT_EQ(Open("C:\\BOARD\\SUB", mode), -1);
        EXPECT_EQ(lastError.code, platform::kDosAccessDenied);
        EXPECT_TRUE(lastError.notRegular) << mode;
    }
    EXPECT_EQ(platform::FileCreate("C:\\BOARD\\SUB", 0x42, 0, &e), -1);
    EXPECT_TRUE(e.notRegular);
    EXPECT_EQ(platform::FileOpenDevice("C:\\BOARD\\SUB", 0x41, &e), -1);
    EXPECT_EQ(e.code, platform::kDosAccessDenied);
    EXPECT_FALSE(e.notRegular);
}

// ---------------------------------------------------------------------------
// Handles.

TEST_F(PlatformFiles, HandlesStartAtFiveAndTheSixteenthOpenFails) {
    // Handles run from 5 to 19, which makes 15 at most. The sixteenth open fails with code 4
    // without reaching for a handle outside the table.
    int handles[15];
    for (int i = 0; i < 15; ++i) {
        handles[i] = Open("C:\\BOARD\\USERS.SYS", 0x40);
        EXPECT_EQ(handles[i], 5 + i);
    }
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x40), -1);
    ExpectError(lastError, 4, 1, 1, 4);
    DosError e;
    EXPECT_EQ(platform::FileDuplicate(handles[0], &e), -1);
    EXPECT_EQ(e.code, platform::kDosTooManyOpenFiles);
    // The full table has to be noticed before the file is opened for truncation; otherwise a
    // create that fails would still have emptied the file, which the next check looks for.
    EXPECT_EQ(platform::FileCreate("C:\\BOARD\\USERS.SYS", 0x42, 0, &e), -1);
    EXPECT_EQ(e.code, platform::kDosTooManyOpenFiles);
    EXPECT_EQ(ReadWhole(root + "/Board/Users.Sys"), "0123456789");  // not truncated

    // A closed handle is given out again.
    EXPECT_EQ(platform::FileClose(handles[3], &e), 0);
    // handles[3], number 8, is the only free place in the table, so it must be the one returned.
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x40), handles[3]);
}

TEST_F(PlatformFiles, BadHandlesAndReservedHandles) {
    char buf[4];
    // Covers the kinds of bad number: negative, reserved (0 to 4), in range but not open (5 and
    // 19), and beyond the table (20 and up). Each must give code 6 and never reach a system call
    // with some unrelated descriptor.
    const int bad[] = {-1, 0, 1, 2, 4, 5, 19, 20, 21, 1000};
    for (int h : bad) {
        SCOPED_TRACE(h);
        DosError e;
        EXPECT_EQ(platform::FileRead(h, buf, 4, &e), -1);
        ExpectError(e, 6, 7, 1, 4);
        EXPECT_EQ(platform::FileClose(h, &e), -1);
        EXPECT_EQ(e.code, platform::kDosBadHandle);
        EXPECT_EQ(platform::FileLock(h, 0, 1, &e), -1);
        EXPECT_EQ(e.code, platform::kDosBadHandle);
        EXPECT_EQ(platform::HandleDescriptor(h), -1);
    }
}

TEST_F(PlatformFiles, DescriptorsAreNotInherited) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    // A plain dup clears the close-on-exec flag on the new descriptor, so the duplicate needs the
    // flag set for itself; checking only the first handle would not show that.
    int d = platform::FileDuplicate(h, nullptr);
    ASSERT_GE(d, 5);
    for (int handle : {h, d}) {
        int fd = platform::HandleDescriptor(handle);
        ASSERT_GE(fd, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    }
}

TEST_F(PlatformFiles, AccessBitsAreEnforced) {
    char buf[4];
    DosError e;
    // The lowest digit of a mode is the access: 0 reads, 1 writes, 2 does both. The next digit is
    // the sharing mode, where 4 denies nothing.
    int w = Open("C:\\BOARD\\USERS.SYS", 0x41);
    ASSERT_GE(w, 5);
    // Linux answers a read on a write-only descriptor with EBADF, which the errno table maps to 6.
    // The expected code is 5, so the access has to be judged apart from that errno.
    EXPECT_EQ(platform::FileRead(w, buf, 4, &e), -1);
    EXPECT_EQ(e.code, platform::kDosAccessDenied);
    int r = Open("C:\\BOARD\\USERS.SYS", 0x40);
    ASSERT_GE(r, 5);
    EXPECT_EQ(platform::FileWrite(r, "x", 1, &e), -1);
    EXPECT_EQ(e.code, platform::kDosAccessDenied);
    // The 0x80 bit is ignored; an access code above 2 is refused.
    EXPECT_GE(Open("C:\\BOARD\\USERS.SYS", 0xC0), 5);
    // 43 has access 3, which does not exist; in the second refused mode, 50, the access is fine
    // but the sharing digit 5 is beyond deny none.
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x43), -1);
    EXPECT_EQ(lastError.code, platform::kDosInvalidAccessCode);
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x50), -1);
    EXPECT_EQ(lastError.code, platform::kDosInvalidAccessCode);
}

TEST_F(PlatformFiles, ReadWriteSeekLengthDuplicate) {
    DosError e;
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    EXPECT_EQ(platform::FileLength(h, &e), 10);
    // The third argument is the origin: 0 counts from the start, 1 from the current position, 2
    // from the end. So 4, then 4 + 2 = 6, then 10 - 3 = 7.
    EXPECT_EQ(platform::FileSeek(h, 4, 0, &e), 4);
    EXPECT_EQ(platform::FileSeek(h, 2, 1, &e), 6);
    EXPECT_EQ(platform::FileSeek(h, -3, 2, &e), 7);
    // From 7 a move of -8 would land at -1, before the start of the file, and is refused. An
    // origin of 3 is no origin at all and gets a code of its own.
    EXPECT_EQ(platform::FileSeek(h, -8, 1, &e), -1);
    EXPECT_NE(e.code, 0);
    EXPECT_EQ(platform::FileSeek(h, 0, 3, &e), -1);
    EXPECT_EQ(e.code, platform::kDosInvalidFunction);
    EXPECT_EQ(platform::FileSeek(h, 7, 0, &e), 7);

    // Reading past the end returns the bytes that are there.
    char buf[8] = {};
    // At position 7 of a 10-byte file only three bytes remain. The short count is how the end of
    // the file is told; it is not an error.
    EXPECT_EQ(platform::FileRead(h, buf, 8, &e), 3);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(std::string(buf, 3), "789");

    // A duplicate shares the position.
    int d = platform::FileDuplicate(h, &e);
    ASSERT_GE(d, 5);
    EXPECT_NE(d, h);
    // The read left the position at 10, so the two bytes are appended through d, and h then
    // reports 12. Closing d afterwards leaves h usable.
    EXPECT_EQ(platform::FileWrite(d, "AB", 2, &e), 2);
    EXPECT_EQ(platform::FileSeek(h, 0, 1, &e), 12);
    EXPECT_EQ(platform::FileClose(d, &e), 0);
    EXPECT_EQ(platform::FileCommit(h, &e), 0);
    EXPECT_EQ(platform::FileLength(h, &e), 12);
    EXPECT_EQ(ReadWhole(root + "/Board/Users.Sys"), "0123456789AB");
    // A count of zero gives back 0 bytes written, not a failure.
    EXPECT_EQ(platform::FileWrite(h, "", 0, &e), 0);
}

TEST_F(PlatformFiles, CreateTruncatesAndHoldsTheCallersMode) {
    DosError e;
    int h = platform::FileCreate("C:\\BOARD\\USERS.SYS", 0x12, 0, &e);  // read-write, deny all
    ASSERT_GE(h, 5) << e.code;
    EXPECT_EQ(platform::FileLength(h, &e), 0);
    // The handle from a create holds the sharing mode passed to it, as one from an open does, so
    // deny all keeps out even a reader in this same process.
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x10), -1);
    EXPECT_EQ(lastError.code, platform::kDosSharingViolation);

    // The fourth argument is the attribute of the new file. Its read-only bit, 01, shows up in the
    // probe, which adds the 20 it gives for ordinary files.
    int ro = platform::FileCreate("C:\\BOARD\\LOCKED.TXT", 0x40, 0x01, &e);
    ASSERT_GE(ro, 5);
    EXPECT_EQ(platform::ProbePath("C:\\BOARD\\LOCKED.TXT"), 0x21);
}

TEST_F(PlatformFiles, CreateRefusedWhileAnotherOpenDeniesWriting) {
    int holder = Open("C:\\BOARD\\USERS.SYS", 0x20);  // read, deny write
    ASSERT_GE(holder, 5);
    DosError e;
    // The conflict must be found before the truncation, or the holder's file would be empty
    // although the create was refused. The unchanged contents prove the order.
    EXPECT_EQ(platform::FileCreate("C:\\BOARD\\USERS.SYS", 0x42, 0, &e), -1);
    ExpectError(e, 32, 10, 2, 2);
    EXPECT_EQ(ReadWhole(root + "/Board/Users.Sys"), "0123456789");
}

TEST_F(PlatformFiles, ProbeAndDelete) {
    // A probe gives 10 for a folder, 20 for a file, 21 for a file that cannot be written, and FF
    // when nothing is found, whether the file or its folder is absent.
    EXPECT_EQ(platform::ProbePath("C:\\BOARD"), 0x10);
    EXPECT_EQ(platform::ProbePath("C:\\BOARD\\USERS.SYS"), 0x20);
    EXPECT_EQ(platform::ProbePath("c:\\board\\readonly.txt"), 0x21);
    EXPECT_EQ(platform::ProbePath("C:\\BOARD\\NONE.SYS"), 0xFF);
    EXPECT_EQ(platform::ProbePath("C:\\NONE\\USERS.SYS"), 0xFF);

    DosError e;
    EXPECT_EQ(platform::DeletePath("C:\\BOARD\\USERS.SYS", &e), 0);
    EXPECT_EQ(platform::ProbePath("C:\\BOARD\\USERS.SYS"), 0xFF);
    EXPECT_EQ(platform::DeletePath("C:\\BOARD\\USERS.SYS", &e), -1);
    EXPECT_EQ(e.code, platform::kDosFileNotFound);
    // A folder is refused with access denied even when it is empty, as it is here.
    EXPECT_EQ(platform::DeletePath("C:\\BOARD\\SUB", &e), -1);
    EXPECT_EQ(e.code, platform::kDosAccessDenied);
}

// ---------------------------------------------------------------------------
// Sharing modes.

TEST_F(PlatformFiles, SharingModesInOneProcess) {
    // Both opens must agree: neither may use an access that the other denies. The second digit of
    // a mode says what is denied: 1 both, 2 writing, 3 reading. For 30 then 21, the first reads
    // and denies reading, the second writes and denies writing, so nothing clashes.
    struct Case {
        int first, second;
        bool allowed;
    } cases[] = {
        {0x22, 0x22, false},  // deny write refuses a second writer
        {0x22, 0x21, false},
        {0x22, 0x20, false},  // the second denies writing, the first writes
        {0x20, 0x20, true},   // two readers that deny writing
        {0x20, 0x40, true},
        {0x22, 0x42, true},   // deny none is a plain open
        {0x42, 0x42, true},
        {0x02, 0x02, true},   // compatibility is a plain open
        {0x12, 0x10, false},  // deny all
        {0x10, 0x20, false},
        {0x30, 0x31, false},  // the second denies reading, the first reads
        {0x31, 0x31, true},   // two writers that deny reading
        {0x31, 0x30, false},
        {0x21, 0x20, false},  // a write-only holder is seen
        {0x21, 0x31, false},
        {0x30, 0x21, true},   // a writer beside a reader that denies reading
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.first << " then " << c.second);
        int first = Open("C:\\BOARD\\USERS.SYS", c.first);
        ASSERT_GE(first, 5);
        int second = Open("C:\\BOARD\\USERS.SYS", c.second);
        if (c.allowed) {
            EXPECT_GE(second, 5);
        } else {
            EXPECT_EQ(second, -1);
            ExpectError(lastError, 32, 10, 2, 2);
        }
        // Once the first is closed, the second mode is allowed.
        EXPECT_EQ(platform::FileClose(first, nullptr), 0);
        // A refused open must leave no marker and the first handle's close must remove its own; if
        // either stayed behind, this second try would fail as well.
        if (second < 0) {
            second = Open("C:\\BOARD\\USERS.SYS", c.second);
            EXPECT_GE(second, 5);
        }
        // Frees the markers of this row, which would otherwise decide the outcome of the next one.
        platform::CloseAllHandles();
    }
}

TEST_F(PlatformFiles, DuplicateKeepsTheSharingMarkers) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x12);
    ASSERT_GE(h, 5);
    int d = platform::FileDuplicate(h, nullptr);
    ASSERT_GE(d, 5);
    // The duplicate refers to the same open file, so the deny-all markers go only with the last of
    // the two handles. Until d is closed, a new open is still refused.
    EXPECT_EQ(platform::FileClose(h, nullptr), 0);
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x10), -1);
    EXPECT_EQ(lastError.code, platform::kDosSharingViolation);
    EXPECT_EQ(platform::FileClose(d, nullptr), 0);
    EXPECT_GE(Open("C:\\BOARD\\USERS.SYS", 0x10), 5);
}

// Runs `body` in a forked child that reports through its exit status.
template <typename Body>
int InChild(Body body) {
    // The child has copies of all open handles of the test. It leaves through _exit so that it
    // runs neither the rest of the tests nor the exit handlers of the parent's process image.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 255 stands for a child that did not exit by itself, for instance one killed by a signal.
    // Bodies should therefore return small values of their own.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Child program for a holder: runs `hold`, writes one byte to `ready`,
// waits for one byte on `release`, then exits.
struct Holder {
    // The first pipe tells the parent that the hold is in place, the second tells the child to
    // end. Both are needed because the two processes otherwise run in no fixed order.
    int ready[2];
    int release[2];
    pid_t pid = -1;

    template <typename Hold>
    bool Start(Hold hold) {
        // The pipes must exist before the fork, so that both processes have their ends.
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return false;
        pid = ::fork();
        if (pid == 0) {
            char c = hold() ? 'y' : 'n';
            if (::write(ready[1], &c, 1) != 1) ::_exit(2);
            if (::read(release[0], &c, 1) != 1) ::_exit(3);
            ::_exit(0);
        }
        char c = 0;
        // Blocks until the child has tried its hold, so a test that goes on after Start can count
        // on the result. An answer of 'n' means the hold failed, and Start returns false.
        if (::read(ready[0], &c, 1) != 1) return false;
        return c == 'y';
    }
    // Waits until the child is really gone, because its files are closed, and their locks dropped,
    // only when it exits. After that pid is -1, so the destructor does not release a second time.
    void Release() {
        char c = 'x';
        if (::write(release[1], &c, 1) != 1) return;
        int status;
        ::waitpid(pid, &status, 0);
        for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
        pid = -1;
    }
    // When a failed ASSERT leaves the test early, the child would otherwise stay blocked in its
    // read.
    ~Holder() {
        if (pid > 0) Release();
    }
};

TEST_F(PlatformFiles, SharingModesBetweenProcesses) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x22);
    ASSERT_GE(h, 5);
    // 1: refused with a sharing violation, 0: opened.
    auto tryOpen = [](int mode) {
        // Builds a body for InChild from a mode. The result 9 marks a refusal with anything other
        // than the complete sharing error, so a wrong class or action is not taken for a correct
        // refusal.
        return [mode] {
            DosError e;
            int other = platform::FileOpen("C:\\BOARD\\USERS.SYS", mode, &e);
            if (other >= 0) return 0;
            const bool sharing = e.code == platform::kDosSharingViolation && e.errorClass == platform::kClassLocked &&
                                 e.locus == platform::kLocusBlock && e.action == platform::kActionDelayRetry;
            return sharing ? 1 : 9;
        };
    };
    EXPECT_EQ(InChild(tryOpen(0x22)), 1);
    EXPECT_EQ(InChild(tryOpen(0x20)), 1);
    // Deny none neither sets nor respects markers, so it opens beside the handle that denies
    // writing.
    EXPECT_EQ(InChild(tryOpen(0x42)), 0);
    EXPECT_EQ(InChild(tryOpen(0x40)), 0);
    platform::FileClose(h, nullptr);
    // The children have exited and the parent has closed its handle, so no copy of the open file
    // is left to keep the markers.
    EXPECT_EQ(InChild(tryOpen(0x22)), 0);

    // A child holds the file denying all; this process is refused until the
    // child has gone.
    Holder holder;
    // Deny all is held by the child only; this process has no handle on the file that could cause
    // the refusal by itself.
    ASSERT_TRUE(holder.Start([] { return platform::FileOpen("C:\\BOARD\\USERS.SYS", 0x12, nullptr) >= 0; }));
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x10), -1);
    EXPECT_EQ(lastError.code, platform::kDosSharingViolation);
    holder.Release();
    EXPECT_GE(Open("C:\\BOARD\\USERS.SYS", 0x10), 5);
}

// ---------------------------------------------------------------------------
// Record locks.

TEST_F(PlatformFiles, LockHeldByAnotherProcess) {
    Holder holder;
    // The child holds bytes 400 to 799, as a second record of 400 bytes would lie in the file. The
    // file has only 10 bytes, but a lock may cover a range beyond the end.
    ASSERT_TRUE(holder.Start([] {
        int h = platform::FileOpen("C:\\BOARD\\USERS.SYS", 0x42, nullptr);
        return h >= 0 && platform::FileLock(h, 400, 400, nullptr) == 0;
    }));
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    DosError e;
    // Byte 799 is the last one the child holds, so a single byte of overlap is enough for a
    // refusal. The range 0 to 399 ends just before it and is free.
    EXPECT_EQ(platform::FileLock(h, 799, 1, &e), -1);
    ExpectError(e, 33, 10, 2, 2);
    EXPECT_EQ(platform::FileLock(h, 0, 400, &e), 0);  // the record before is free
    EXPECT_EQ(e.code, 0);
    holder.Release();
    // Release has waited for the child to end, so its lock is gone by now and no retry is needed.
    EXPECT_EQ(platform::FileLock(h, 400, 400, &e), 0);
    EXPECT_EQ(platform::FileUnlock(h, 400, 400, &e), 0);
}

TEST_F(PlatformFiles, ClosingASecondHandleKeepsTheLock) {
    DosError e;
    int first = Open("C:\\BOARD\\USERS.SYS", 0x42);
    int second = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(first, 5);
    ASSERT_GE(second, 5);
    // Classic fcntl locks belong to the process and vanish when it closes any descriptor of the
    // file. This test holds the layer to locks that belong to the open file instead.
    ASSERT_EQ(platform::FileLock(first, 0, 400, &e), 0);
    // Locks belong to the open file: another handle of this process conflicts.
    EXPECT_EQ(platform::FileLock(second, 0, 1, &e), -1);
    EXPECT_EQ(e.code, platform::kDosLockViolation);
    int dup = platform::FileDuplicate(first, &e);
    ASSERT_GE(dup, 5);
    // Two closes that must not cost the first handle its lock: one of a separate open of the same
    // file, one of a duplicate of the locked handle itself.
    EXPECT_EQ(platform::FileClose(second, &e), 0);
    EXPECT_EQ(platform::FileClose(dup, &e), 0);
    // Tries bytes 100 to 109, inside the locked 0 to 399. 0 means the lock was granted and 1 that
    // it was refused as a conflict; 8 and 9 mark a failed open and an unexpected error, so neither
    // passes for a result.
    auto tryLock = [] {
        int h = platform::FileOpen("C:\\BOARD\\USERS.SYS", 0x42, nullptr);
        DosError err;
        if (h < 0) return 8;
        if (platform::FileLock(h, 100, 10, &err) == 0) return 0;
        return err.code == platform::kDosLockViolation ? 1 : 9;
    };
    EXPECT_EQ(InChild(tryLock), 1);
    EXPECT_EQ(platform::FileUnlock(first, 0, 400, &e), 0);
    EXPECT_EQ(InChild(tryLock), 0);
}

TEST_F(PlatformFiles, ReadOnlyHandlesLockToo) {
    DosError e;
    int reader = Open("C:\\BOARD\\USERS.SYS", 0x40);
    int writer = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(reader, 5);
    ASSERT_GE(writer, 5);
    // fcntl grants a write lock only on a descriptor open for writing, so a read-only handle needs
    // another kind of lock. It still has to keep a writer out, and be kept out by one, which is
    // why both directions are tried.
    EXPECT_EQ(platform::FileLock(reader, 0, 400, &e), 0);
    // Bytes 399 and 400 are asked for, and 399 is the last byte the reader holds, so one shared
    // byte decides.
    EXPECT_EQ(platform::FileLock(writer, 399, 2, &e), -1);
    EXPECT_EQ(e.code, platform::kDosLockViolation);
    EXPECT_EQ(platform::FileUnlock(reader, 0, 400, &e), 0);
    EXPECT_EQ(platform::FileLock(writer, 399, 2, &e), 0);
    EXPECT_EQ(platform::FileLock(reader, 0, 400, &e), -1);
    EXPECT_EQ(e.code, platform::kDosLockViolation);
}

TEST_F(PlatformFiles, RecordLocksLeaveTheSharingMarkersAlone) {
    DosError e;
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    // The largest offsets and lengths of 32 bits end above 4 GB. The sum must neither wrap around
    // nor reach the offsets where the sharing markers lie, or the deny-all open below would meet
    // this lock.
    EXPECT_EQ(platform::FileLock(h, 0xFFFFFFF0u, 0xFFFFFFFFu, &e), 0);
    // For fcntl a length of 0 means everything from the offset onwards, which would include the
    // markers. The layer has to treat it as a success that locks nothing.
    EXPECT_EQ(platform::FileLock(h, 0, 0, &e), 0);  // nothing to lock
    EXPECT_GE(Open("C:\\BOARD\\USERS.SYS", 0x12), 5);
}

// ---------------------------------------------------------------------------
// Failures injected through platform::Sys.

int gCalls = 0;
// Counts from 1. At 0 no call fails, because the counter is raised before it is compared.
int gFailOnCall = 0;
int gFailErrno = 0;

// Plays a disk that fills up: the first call takes at most 4 bytes and every later one reports no
// space.
ssize_t ShortThenFullWrite(int fd, const void* buf, size_t count) {
    ++gCalls;
    if (gCalls == 1) return ::write(fd, buf, count < 4 ? count : 4);
    errno = ENOSPC;
    return -1;
}

ssize_t FailNthWrite(int fd, const void* buf, size_t count) {
    if (++gCalls == gFailOnCall) {
        errno = gFailErrno;
        return -1;
    }
    return ::write(fd, buf, count);
}

// The first call is interrupted before any data, and later ones give at most 3 bytes, which read
// may do at any time.
ssize_t InterruptedRead(int fd, void* buf, size_t count) {
    if (++gCalls == 1) {
        errno = EINTR;
        return -1;
    }
    return ::read(fd, buf, count < 3 ? count : 3);  // and short pieces
}

// Counts its calls, so a test can also show that an open took no lock at all.
int FailingLock(int, int, struct flock*) {
    ++gCalls;
    errno = gFailErrno;
    return -1;
}

int FailingOpen(const char*, int, mode_t) {
    errno = gFailErrno;
    return -1;
}

class PlatformFilesFaults : public PlatformFiles {
protected:
    // The counters are shared by all the tests of this kind and would carry over from one to the
    // next. The inherited TearDown takes the injected calls out again.
    void SetUp() override {
        PlatformFiles::SetUp();
        gCalls = 0;
        gFailOnCall = 0;
        gFailErrno = 0;
    }
};

// The folder's commit: the folder that holds the name (the name itself need
// not be there), a file system that does not commit folders is no failure,
// a failing commit is reported.
std::string committedFolder;
int gFsyncErrno = 0;
// Only the open of a folder carries O_DIRECTORY, so other opens pass through without changing the
// recorded path.
int RecordFolderOpen(const char* path, int flags, mode_t mode) {
    if (flags & O_DIRECTORY) committedFolder = path;
    return ::open(path, flags, mode);
}
int FailingFsync(int) {
    errno = gFsyncErrno;
    return -1;
}

TEST_F(PlatformFilesFaults, FolderCommitOfTheNamesFolder) {
    platform::Sys.open = RecordFolderOpen;
    DosError e;
    // NOTYET.TXT does not exist. Committing its folder must work all the same, and the recorded
    // path is the folder with its stored case.
    EXPECT_EQ(platform::FileCommitFolder("C:\\BOARD\\SUB\\NOTYET.TXT", &e), 0);
    EXPECT_EQ(committedFolder, root + "/Board/Sub");
    // EINVAL is how a file system says that it cannot sync this kind of file, so it counts as
    // done; EIO is a real failure and becomes the critical code 83.
    const struct {
        int err;
        int result;
        int code;
    } cases[] = {{EINVAL, 0, 0}, {EIO, -1, 83}};
    for (const auto& c : cases) {
        gFsyncErrno = c.err;
        platform::Sys.fsync = FailingFsync;
        EXPECT_EQ(platform::FileCommitFolder("C:\\BOARD\\USERS.SYS", &e), c.result) << c.err;
        EXPECT_EQ(e.code, c.code) << c.err;
    }
    platform::ResetSysCalls();
    // With the real calls back, the error can come only from the folder that is not there.
    EXPECT_EQ(platform::FileCommitFolder("C:\\NOWHERE\\USERS.SYS", &e), -1);
    EXPECT_EQ(e.code, platform::kDosPathNotFound);   // path not found
}

TEST_F(PlatformFilesFaults, FullDiskIsAShortWrite) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    platform::Sys.write = ShortThenFullWrite;
    DosError e;
    // Four bytes went out before the disk was full, so the result is 4 with no error, and the
    // caller finds out by comparing the count with the 10 it asked for. The file then holds ABCD
    // followed by its old last six bytes.
    EXPECT_EQ(platform::FileWrite(h, "ABCDEFGHIJ", 10, &e), 4);
    EXPECT_EQ(e.code, 0);
    platform::ResetSysCalls();
    EXPECT_EQ(ReadWhole(root + "/Board/Users.Sys"), "ABCD456789");
}

ssize_t ShortThenError(int fd, const void* buf, size_t count) {
    if (++gCalls == 1) return ::write(fd, buf, count < 4 ? count : 4);
    errno = EIO;
    return -1;
}

// Bytes that went out before an error are reported as a short write.
TEST_F(PlatformFilesFaults, ErrorAfterPartOfAWriteIsAShortWrite) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    platform::Sys.write = ShortThenError;
    DosError e;
    // Even a hard error gives way to the bytes already written: the count of 4 is returned and EIO
    // does not appear in the error of this call.
    EXPECT_EQ(platform::FileWrite(h, "ABCDEFGHIJ", 10, &e), 4);
    EXPECT_EQ(e.code, 0);
}

TEST_F(PlatformFilesFaults, TheThirdWriteFails) {
    // A code of 0 marks the errors that count as a full disk. With nothing written before them,
    // the result is 0 bytes and no error; the others return -1 with their code.
    const struct {
        int err;
        int code;
    } cases[] = {{EIO, 83}, {EBADF, 6}, {EDQUOT, 0}, {EFBIG, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
        ASSERT_GE(h, 5);
        // The counter must restart for each row, or the third write of the next row would not be
        // the one that fails.
        gCalls = 0;
        gFailOnCall = 3;
        gFailErrno = c.err;
        platform::Sys.write = FailNthWrite;
        DosError e;
        EXPECT_EQ(platform::FileWrite(h, "a", 1, &e), 1);
        EXPECT_EQ(platform::FileWrite(h, "b", 1, &e), 1);
        EXPECT_EQ(platform::FileWrite(h, "c", 1, &e), c.code == 0 ? 0 : -1);
        EXPECT_EQ(e.code, c.code);
        // A failed write does not spoil the handle: the next one on it succeeds.
        EXPECT_EQ(platform::FileWrite(h, "d", 1, &e), 1);
        platform::ResetSysCalls();
        platform::CloseAllHandles();
    }
    // The critical error carries the critical code and the retry permission.
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    gCalls = 0;
    gFailOnCall = 1;
    gFailErrno = EIO;
    platform::Sys.write = FailNthWrite;
    DosError e;
    EXPECT_EQ(platform::FileWrite(h, "a", 1, &e), -1);
    EXPECT_EQ(e.criticalCode, 12);
    EXPECT_TRUE(e.criticalRetry);
}

TEST_F(PlatformFilesFaults, InterruptedAndPiecewiseReadsAreCompleted) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x40);
    ASSERT_GE(h, 5);
    platform::Sys.read = InterruptedRead;
    char buf[10];
    DosError e;
    // The calls return -1 with EINTR, then 3, 3, 3 and 1 bytes. The layer has to repeat the
    // interrupted call and go on after each short piece until all 10 bytes are there.
    EXPECT_EQ(platform::FileRead(h, buf, 10, &e), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
}

TEST_F(PlatformFilesFaults, FailingLocks) {
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    // Replaced after the open; the open itself denies nothing and needs no lock.
    platform::Sys.fcntl_lock = FailingLock;
    const struct {
        int err;
        int code, errorClass, locus, action;
    } cases[] = {{EAGAIN, 33, 10, 2, 2}, {EACCES, 33, 10, 2, 2}, {ENOLCK, 36, 1, 2, 4}, {EIO, 83, 5, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        gFailErrno = c.err;
        DosError e;
        EXPECT_EQ(platform::FileLock(h, 0, 400, &e), -1);
        ExpectError(e, c.code, c.errorClass, c.locus, c.action);
    }
    // A sharing open whose marker cannot be set is refused and leaves no handle.
    gFailErrno = EAGAIN;
    // Mode 22 has to set markers, and the failing call makes that look like another holder. The
    // error is therefore the sharing violation, 32, and not the lock violation, 33, that a record
    // lock gives for the same errno.
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x22), -1);
    EXPECT_EQ(lastError.code, platform::kDosSharingViolation);
    // Deny-none opens take no lock at all.
    int calls = gCalls;
    EXPECT_GE(Open("C:\\BOARD\\USERS.SYS", 0x42), 5);
    EXPECT_EQ(gCalls, calls);
}

TEST_F(PlatformFilesFaults, FailingOpens) {
    platform::Sys.open = FailingOpen;
    const struct {
        int err;
        int code;
    } cases[] = {{EMFILE, 4}, {EACCES, 5}, {EBUSY, 32}, {ENXIO, 83}, {EROFS, 83}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        gFailErrno = c.err;
        // The mode denies nothing, so the error can come only from the failing open itself and not
        // from a marker.
        EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x42), -1);
        EXPECT_EQ(lastError.code, c.code);
    }
    // Nothing was taken from the handle table.
    platform::ResetSysCalls();
    // 5 is the first number of the table, so none of the five failed opens kept its place.
    EXPECT_EQ(Open("C:\\BOARD\\USERS.SYS", 0x42), 5);
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// New names that never replace, and the run marker.

TEST_F(PlatformFiles, CreateNewNeverWritesThroughANameThatIsThere) {
    DosError e;
    // An existing file, and a dangling symbolic link to a place outside.
    const std::string outside = root + "/outside";
    // A create that followed the link would make the file at its target, outside the board's
    // folder. The name itself already exists, so a create of a new name has to refuse it.
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/Board/LINK.0").c_str()), 0);
    for (const char* path : {"C:\\BOARD\\USERS.SYS", "C:\\BOARD\\LINK.0"}) {
        // The refusal has to come from the create itself, not from a probe made before it: a probe
        // that follows links would report LINK.0 as free.
        EXPECT_EQ(platform::FileCreateNew(path, 0x01, 0, &e), -1) << path;
        EXPECT_EQ(e.code, platform::kDosFileExists) << path;
    }
    EXPECT_EQ(ReadWhole(root + "/Board/Users.Sys"), "0123456789");
    EXPECT_EQ(ReadWhole(outside), "<missing>");
    int h = platform::FileCreateNew("C:\\BOARD\\NEW.~", 0x01, 0, &e);
    ASSERT_GE(h, 5);
    EXPECT_EQ(platform::FileWrite(h, "abc", 3, &e), 3);
    EXPECT_EQ(platform::FileClose(h, &e), 0);
    EXPECT_EQ(ReadWhole(root + "/Board/NEW.~"), "abc");
    // The link is there as far as a probe of the name is concerned.
    EXPECT_EQ(platform::ProbePath("C:\\BOARD\\LINK.0"), 0xFF);
    // ProbePath follows the link and finds no target, so it gives FF; ProbeEntry looks at the
    // entry itself. Code that needs a free name must ask the second one.
    EXPECT_EQ(platform::ProbeEntry("C:\\BOARD\\LINK.0"), 0x20);
    EXPECT_EQ(platform::ProbeEntry("C:\\BOARD\\NONE.0"), 0xFF);
    EXPECT_EQ(platform::ProbeEntry("C:\\BOARD\\SUB"), 0x10);
}

// A FIFO (with no writer and no reader) and a device under a file's name:
// every way of opening it comes back at once; only the printer's open takes
// the device, and the descriptor it gives waits again (O_NONBLOCK cleared).
TEST_F(PlatformFiles, OpensWaitForNothingAndTakeOnlyRegularFiles) {
    ASSERT_EQ(::mkfifo((root + "/Board/PIPE").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/null", (root + "/Board/NULL").c_str()), 0);
    const struct {
        const char* what;
        // The two functions differ in their parameters, so the create is wrapped in a lambda
        // without captures, which converts to this pointer type and passes 0 as the attribute.
        int (*open)(const char* path, int mode, DosError* error);
        int mode;
    } opens[] = {
        {"open to read", platform::FileOpen, 0x40},
        {"open to write", platform::FileOpen, 0x41},
        {"open to read and write", platform::FileOpen, 0x42},
        {"open deny all", platform::FileOpen, 0x12},
        {"create", [](const char* p, int m, DosError* e) { return platform::FileCreate(p, m, 0, e); }, 0x41},
    };
    for (const char* name : {"C:\\BOARD\\PIPE", "C:\\BOARD\\NULL"}) {
        for (const auto& o : opens) {
            SCOPED_TRACE(std::string(name) + ": " + o.what);
            DosError e;
            // A plain open of a FIFO waits for the other end, so a layer that waited would hang
            // here instead of failing. The device would open at once, and has to be refused for
            // its type.
            EXPECT_EQ(o.open(name, o.mode, &e), -1);
            ExpectError(e, 5, 3, 2, 3);
            EXPECT_TRUE(e.notRegular);
        }
    }
    // Nothing was taken from the handle table, and a regular file opens.
    DosError e;
    const int file = platform::FileOpen("C:\\BOARD\\USERS.SYS", 0x40, &e);
    // Getting the first number shows that the ten refused opens gave their places back.
    EXPECT_EQ(file, 5);
    EXPECT_FALSE(e.notRegular);
    const int device = platform::FileOpenDevice("C:\\BOARD\\NULL", 0x01, &e);
    ASSERT_GE(device, 5);
    EXPECT_EQ(::fcntl(platform::HandleDescriptor(device), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(platform::HandleDescriptor(file), F_GETFL) & O_NONBLOCK, 0);
    // A FIFO without a reader cannot be had for writing even as a device:
    // the open says so at once instead of waiting for one.
    EXPECT_EQ(platform::FileOpenDevice("C:\\BOARD\\PIPE", 0x01, &e), -1);
    // A non-blocking open of a FIFO for writing fails when nobody reads it. The device open takes
    // things that are not regular files, so it does not give that as the reason.
    EXPECT_FALSE(e.notRegular);
    EXPECT_EQ(platform::FileOpenDevice("C:\\BOARD\\SUB", 0x00, &e), -1);
    EXPECT_EQ(e.code, platform::kDosAccessDenied);
}

int linkErrno = 0;   // link fails with this (0: the real call)
// Lets each row choose between a working hard link and a file system without them, by the errno it
// sets.
int LinkFailing(const char* from, const char* to) {
    if (linkErrno == 0) return ::link(from, to);
    errno = linkErrno;
    return -1;
}

TEST_F(PlatformFiles, ClaimNameTakesOnlyAFreeName) {
    const struct {
        const char* what;
        int linkError;     // 0: hard links work
        bool taken;        // the target name is there already
        int code;          // 0: claimed
    } cases[] = {
        {"hard link", 0, false, 0},
        {"name taken", 0, true, 80},
        {"no hard links: rename without replacing", EPERM, false, 0},
        {"no hard links, name taken", EPERM, true, 80},
    };
    for (const auto& c : cases) {
        // A successful claim in the row before has moved the copy away and filled the target name,
        // so both are put back to a known state for each row.
        WriteWhole(root + "/Board/COPY.~", "whole copy");
        ::unlink((root + "/Board/COPY.0").c_str());
        if (c.taken) WriteWhole(root + "/Board/COPY.0", "older");
        linkErrno = c.linkError;
        platform::Sys.link = &LinkFailing;
        DosError e;
        const int r = platform::FileClaimName("C:\\BOARD\\COPY.~", "C:\\BOARD\\COPY.0", &e);
        // The real calls return before anything is checked, so the checks do not depend on the
        // row's injected error.
        platform::ResetSysCalls();
        EXPECT_EQ(r, c.code == 0 ? 0 : -1) << c.what;
        EXPECT_EQ(e.code, c.code) << c.what;
        // A name that is taken keeps its older contents by either way of claiming. With the hard
        // link this follows from link itself, which never replaces; the rename has to be told not
        // to.
        EXPECT_EQ(ReadWhole(root + "/Board/COPY.0"), c.taken ? "older" : "whole copy") << c.what;
        // Claimed: only the new name is left; refused: the copy keeps its name.
        EXPECT_EQ(ReadWhole(root + "/Board/COPY.~"), c.code == 0 ? "<missing>" : "whole copy") << c.what;
    }
}

TEST_F(PlatformFiles, RunMarkerKeepsASecondHolderOutButNoRecordLock) {
    DosError e;
    int first = Open("C:\\BOARD\\USERS.SYS", 0x42);
    int second = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(first, 5);
    ASSERT_GE(second, 5);
    ASSERT_EQ(platform::FileLockRunMarker(first, &e), 0);
    // The marker belongs to the open file, so a second open in the same process is refused just
    // like another process would be.
    EXPECT_EQ(platform::FileLockRunMarker(second, &e), -1);
    ExpectError(e, 33, 10, 2, 2);
    // Records, the largest a USERS file can hold included, stay free.
    EXPECT_EQ(platform::FileLock(second, 0, 0xFFFFFFFFu, &e), 0);
    // The range starts at 0 and covers nearly 4 GB, yet it did not touch the marker held through
    // the first handle, so the marker must lie beyond it.
    EXPECT_EQ(platform::FileUnlock(second, 0, 0xFFFFFFFFu, &e), 0);
    // Another process sees the marker too, until the open file is closed.
    auto tryMarker = [] {
        int h = platform::FileOpen("C:\\BOARD\\USERS.SYS", 0x42, nullptr);
        DosError err;
        if (h < 0) return 8;
        if (platform::FileLockRunMarker(h, &err) == 0) return 0;
        return err.code == platform::kDosLockViolation ? 1 : 9;
    };
    // The forked child also has a copy of the first handle, but its own open is a separate one and
    // is refused. When the child exits, the marker stays, because the parent still has the file
    // open.
    EXPECT_EQ(InChild(tryMarker), 1);
    EXPECT_EQ(platform::FileClose(first, &e), 0);
    EXPECT_EQ(InChild(tryMarker), 0);
    EXPECT_EQ(platform::FileLockRunMarker(second, &e), 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Files on a file system shared with other machines.

// The calls that reach the system, in order, with their ranges.
std::vector<std::string> gTrail;
// The file system type that the replaced fstatfs reports, so one temporary file can pass for a
// file on any of them.
unsigned long gFsType = 0;

int FakeFstatfs(int, struct statfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_type = static_cast<decltype(st->f_type)>(gFsType);
    return 0;
}
// Stands for a system that cannot say what the file system is.
int FailingFstatfs(int, struct statfs*) {
    errno = ENOSYS;
    return -1;
}
int TrailLock(int fd, int cmd, struct flock* lock) {
    // Only record locks are noted. Locks from offset 2^40 upwards are left out, which keeps locks
    // set far behind any record from showing up between the expected entries.
    if (lock->l_start < (1LL << 40))
        gTrail.push_back(std::string(lock->l_type == F_UNLCK ? "unlock " : "lock ") + std::to_string(lock->l_start) +
                         "+" + std::to_string(lock->l_len));
    return ::fcntl(fd, cmd, lock);
}
// Only notes the range; nothing is dropped, as the file is really on a local file system.
int TrailDrop(int, off_t offset, off_t length) {
    gTrail.push_back("drop " + std::to_string(offset) + "+" + std::to_string(length));
    return 0;
}
int TrailSync(int fd) {
    gTrail.push_back("sync");
    return ::fdatasync(fd);
}
int FailingSync(int) {
    gTrail.push_back("sync failed");
    errno = EIO;
    return -1;
}
// Notes the count that was asked for before the call is made, so the entry is there whatever the
// call returns.
ssize_t TrailWrite(int fd, const void* buf, size_t count) {
    gTrail.push_back("write " + std::to_string(count));
    return ::write(fd, buf, count);
}
ssize_t TrailRead(int fd, void* buf, size_t count) {
    gTrail.push_back("read");
    return ::read(fd, buf, count);
}

class PlatformSharedFiles : public PlatformFiles {
protected:
    void SetUp() override {
        // The base class resets the system calls, so the replacements below have to come after it.
        PlatformFiles::SetUp();
        gTrail.clear();
        platform::Sys.fstatfs = FakeFstatfs;
        platform::Sys.fcntl_lock = TrailLock;
        platform::Sys.lock_apart = TrailLock;   // the lock call of a shared file system
        platform::Sys.drop_cached = TrailDrop;
        platform::Sys.fdatasync = TrailSync;
        platform::Sys.write = TrailWrite;
        platform::Sys.read = TrailRead;
    }
    // A record's lock, read, write and unlock on a file system of `type`.
    std::vector<std::string> LockReadWriteUnlock(unsigned long type, uint32_t offset, uint32_t length) {
        // Set before the open, so that the type is right whenever the layer asks for it, at the
        // open or later.
        gFsType = type;
        gTrail.clear();
        int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
        EXPECT_GE(h, 5);
        DosError e;
        char buf[4];
        EXPECT_EQ(platform::FileLock(h, offset, length, &e), 0);
        // The handle's position starts at 0, so these calls do not touch the locked range itself.
        // The trail shows that the sync depends on the handle having written, not on where it
        // wrote.
        EXPECT_EQ(platform::FileRead(h, buf, 2, &e), 2);
        EXPECT_EQ(platform::FileWrite(h, "ab", 2, &e), 2);
        EXPECT_EQ(platform::FileUnlock(h, offset, length, &e), 0);
        EXPECT_EQ(e.code, 0);
        platform::FileClose(h, &e);
        return gTrail;
    }
};

// Under a lock, a read comes from the server and a write reaches it before
// the lock goes: the cached pages of the range (widened to whole pages)
// are dropped after the lock is taken, and the write is synced before the
// unlock. On a local file system neither is done.
TEST_F(PlatformSharedFiles, LockDropsTheCachedPagesAndUnlockSyncsTheWrites) {
    using Trail = std::vector<std::string>;
    // The dropped range grows outwards to whole pages of 4096 bytes. 4100+400 lies in the page
    // from 4096 to 8191; 4000+5000 ends at 9000 and so needs 0 to 12287. The lock and the unlock
    // keep the exact range.
    const struct {
        const char* what;
        unsigned long type;
        uint32_t offset, length;
        Trail trail;
    } cases[] = {
        {"FUSE, a record inside a page", 0x65735546, 4100, 400,
         {"lock 4100+400", "drop 4096+4096", "read", "write 2", "sync", "unlock 4100+400"}},
        {"NFS, a range across pages", 0x6969, 4000, 5000,
         {"lock 4000+5000", "drop 0+12288", "read", "write 2", "sync", "unlock 4000+5000"}},
        {"CIFS, page-aligned", 0xFF534D42, 8192, 4096,
         {"lock 8192+4096", "drop 8192+4096", "read", "write 2", "sync", "unlock 8192+4096"}},
        {"CephFS", 0x00C36400, 0, 10, {"lock 0+10", "drop 0+4096", "read", "write 2", "sync", "unlock 0+10"}},
        {"ext4 (local)", 0xEF53, 4100, 400, {"lock 4100+400", "read", "write 2", "unlock 4100+400"}},
        {"tmpfs (local)", 0x01021994, 0, 10, {"lock 0+10", "read", "write 2", "unlock 0+10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LockReadWriteUnlock(c.type, c.offset, c.length), c.trail);
    }
}

// An unlock syncs only what was written since the last sync; a file system
// that cannot be asked counts as shared.
TEST_F(PlatformSharedFiles, OnlyUnsyncedWritesAreSyncedAndAnUnknownFileSystemCountsAsShared) {
    // With no answer about the type, the layer takes the careful way: a needless drop or sync only
    // costs time, while leaving them out could show stale data.
    platform::Sys.fstatfs = FailingFstatfs;
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    DosError e;
    EXPECT_EQ(platform::FileLock(h, 0, 10, &e), 0);
    EXPECT_EQ(platform::FileUnlock(h, 0, 10, &e), 0);   // nothing written: no sync
    EXPECT_EQ(platform::FileWrite(h, "ab", 2, &e), 2);
    EXPECT_EQ(platform::FileSyncShared(h, &e), 0);
    EXPECT_EQ(platform::FileSyncShared(h, &e), 0);      // synced already
    // The write was synced above, so this round must add a lock, a drop and an unlock, but no
    // further sync.
    EXPECT_EQ(platform::FileLock(h, 0, 10, &e), 0);
    EXPECT_EQ(platform::FileUnlock(h, 0, 10, &e), 0);
    const std::vector<std::string> expected = {"lock 0+10", "drop 0+4096", "unlock 0+10", "write 2", "sync",
                                               "lock 0+10", "drop 0+4096", "unlock 0+10"};
    // The complete list is compared, so an extra sync anywhere would fail the test as surely as
    // one left out.
    EXPECT_EQ(gTrail, expected);
}

// A sync that fails is reported by the unlock, which releases the lock all
// the same; FileSyncShared reports it too, and the handle stays unsynced.
TEST_F(PlatformSharedFiles, AFailedSyncIsReportedAndTheLockIsReleased) {
    gFsType = 0x65735546;
    int h = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(h, 5);
    platform::Sys.fdatasync = FailingSync;
    DosError e;
    EXPECT_EQ(platform::FileLock(h, 0, 10, &e), 0);
    EXPECT_EQ(platform::FileWrite(h, "ab", 2, &e), 2);
    // The failed sync leaves the handle marked as unsynced. That is why the unlock below tries
    // again and fails too, instead of returning 0 for data that never reached the server.
    EXPECT_EQ(platform::FileSyncShared(h, &e), -1);
    EXPECT_EQ(e.code, platform::kDosFailOnCritical);
    EXPECT_EQ(platform::FileUnlock(h, 0, 10, &e), -1);
    EXPECT_EQ(e.code, platform::kDosFailOnCritical);
    // The unlock is the last call, after the second failed sync. A lock kept because of the error
    // would block every other user of the record.
    EXPECT_EQ(gTrail.back(), "unlock 0+10");
    // The lock is gone: another open file takes it.
    int other = Open("C:\\BOARD\\USERS.SYS", 0x42);
    ASSERT_GE(other, 5);
    EXPECT_EQ(platform::FileLock(other, 0, 10, &e), 0);
}
