// The conference name files: record moves in CNAMES.@@@, the held and
// current records, the export to the CNAMES text, and every error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "conference/cnames.h"
#include "tests/unit/user_files_fixture.h"

namespace {

using userfiles::BoardLayout;
using userfiles::UserFilesTest;

constexpr size_t kRecord = kConferenceRecordSize;

class CnamesTest : public UserFilesTest {
protected:
    void SetUp() override {
        UserFilesTest::SetUp();
        ConsoleOn();
        BoardLayout s;
        s.users = 1;
        MakeBoard(s);
    }
    // Record i of the sample file: every byte tells the record.
    static std::string SampleRecord(int i) {
        std::string r(kRecord, static_cast<char>('A' + i));
        r[0] = static_cast<char>('0' + i);
        return r;
    }
    std::string SampleFile(int records, uint16_t size = kRecord) {
        std::string bytes(2, '\0');
        PutLe16(reinterpret_cast<uint8_t*>(bytes.data()), size);
        for (int i = 0; i < records; ++i) bytes += SampleRecord(i);
        return bytes;
    }
    // The record order of a sample file, by each record's first byte.
    std::string Order() {
        const std::string bytes = userfiles::ReadBytes(File("CNAMES.@@@"));
        std::string order;
        for (size_t at = 2; at + kRecord <= bytes.size(); at += kRecord) {
            order += bytes[at];
            EXPECT_EQ(bytes.substr(at + 1, kRecord - 1), SampleRecord(bytes[at] - '0').substr(1));
        }
        return order;
    }
};

TEST_F(CnamesTest, MoveRecordShiftsTheRecordsBetween) {
    const struct {
        int16_t from, to;
        const char* order;
    } cases[] = {{2, 5, "0134526789"}, {5, 2, "0152346789"}, {3, 3, "0123456789"}, {0, 9, "1234567890"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const std::string original = SampleFile(10);
        ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), original));
        ConferenceMover userFiles;
        userFiles.MoveRecord(c.from, c.to);
        EXPECT_EQ(userFiles.DirectHandle, 0);
        EXPECT_EQ(userFiles.RecordSize, kRecord);
        EXPECT_EQ(Order(), c.order);
        if (c.from == c.to) {
            EXPECT_EQ(userfiles::ReadBytes(File("CNAMES.@@@")), original);
        }
    }
}

TEST_F(CnamesTest, HeldAndCurrentRecordsAreStoredAtTheirPlaces) {
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(6)));
    ConferenceMover userFiles;
    userFiles.LoadRecord(4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(userFiles.CurrentRecord), kRecord), SampleRecord(4));
    userFiles.StoreRecords(1);   // nothing held yet: only the current record
    EXPECT_EQ(Order(), "042345");
    userFiles.HoldRecord(5, 0);
    EXPECT_EQ(userFiles.HeldIndex, 5);
    userFiles.LoadRecord(2);
    userFiles.StoreRecords(3);
    EXPECT_EQ(Order(), "042240");
    EXPECT_EQ(userFiles.HeldIndex, 5);
    EXPECT_EQ(userFiles.DirectHandle, 0);
}

TEST_F(CnamesTest, DirectAccessReadsAndWritesOneRecordAndTheObjectClosesItsHandle) {
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(4)));
    int handle = 0;
    {
        ConferenceMover userFiles;
        userFiles.OpenDirect();
        handle = userFiles.DirectHandle;
        ASSERT_NE(handle, 0);
        EXPECT_EQ(userFiles.RecordSize, kRecord);
        userFiles.ReadRecordAt(3, userFiles.HeldRecord);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(userFiles.HeldRecord), kRecord), SampleRecord(3));
        userFiles.WriteRecordAt(0, userFiles.HeldRecord);
        EXPECT_NE(Files.HandleNames[handle][0], '\0');
        // Left open: the destructor closes it.
    }
    EXPECT_EQ(Files.HandleNames[handle][0], '\0');
    EXPECT_EQ(Order(), "3123");
    ConferenceMover userFiles;
    userFiles.OpenDirect();
    userFiles.CloseDirect();
    EXPECT_EQ(userFiles.DirectHandle, 0);
}

// One record with flag bytes 1, 0 and 2, negative 8-bit and 16-bit numbers,
// empty texts and a name that fills its field without a NUL.
std::string FixtureRecord() {
    std::string r(kRecord, '\0');
    auto text = [&](size_t at, const char* t) { std::memcpy(&r[at], t, std::strlen(t)); };
    text(0, "FOURTEEN CHARSxx");   // 14 bytes of name, then the flag at 14 and 15
    r[14] = 0;
    r[15] = 1;
    r[16] = 2;
    r[17] = 0;
    r[18] = 1;
    r[19] = static_cast<char>(255);
    r[20] = static_cast<char>(200);
    r[21] = 'X';   // not exported
    r[22] = static_cast<char>(0xFF);
    r[23] = static_cast<char>(0xFF);
    r[24] = static_cast<char>(0x10);
    r[25] = static_cast<char>(0x27);
    r[26] = static_cast<char>(0x80);
    text(27, "MSGS\\MAIN");
    text(91, "MENU with  blanks ");
    r[155] = 127;
    text(156, "UP\\");
    text(185, "UPLIST\x81\x9a");
    r[211] = 1;
    text(241, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // fills its 26 bytes; the next field is 267
    text(267, "DIRS");
    text(515, "INTRO");
    return r;
}

const char kFixtureBlock[] =
    "FOURTEEN CHARS\r\n"   // 1
    "-1\r\n"               // 2: offset 15
    "2\r\n"                // 3
    "0\r\n"                // 4
    "-1\r\n"               // 5
    "255\r\n"              // 6
    "-1\r\n"               // 7: 16-bit at 22
    "10000\r\n"            // 8: 0x2710
    "-128\r\n"             // 9
    "MSGS\\MAIN\r\n"       // 10
    "\r\n"                 // 11
    "MENU with  blanks \r\n"
    "\r\n"                 // 13
    "127\r\n"              // 14
    "UP\\\r\n"             // 15
    "UPLIST\x81\x9a\r\n"   // 16
    "1\r\n"                // 17
    "\r\n"                 // 18
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"
    "0\r\n"                // 20: offset 14
    "DIRS\r\n"             // 21
    "\r\n"                 // 22
    "-56\r\n"              // 23: offset 20
    "\r\n"                 // 24
    "\r\n"                 // 25
    " \r\n"                // 26
    "\r\n"
    "\r\n"
    " \r\n"                // 29
    "\r\n"
    "\r\n"
    " \r\n"                // 32
    "INTRO\r\n";           // 33

TEST_F(CnamesTest, ExportWritesTheBlockOfEachConference) {
    std::string file(2, '\0');
    PutLe16(reinterpret_cast<uint8_t*>(file.data()), kRecord);
    file += FixtureRecord();
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), file));
    // Three conferences, one record in the file: the two beyond its end are
    // written as empty records.
    SystemConfig.ConferenceCount = 3;
    std::string empty;
    AppendCnamesBlock(reinterpret_cast<const uint8_t*>(std::string(kRecord, '\0').data()), &empty);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), '\n'), 33);
    {
        ConferenceMover userFiles;
        userFiles.WriteCnamesText();
    }
    EXPECT_EQ(userfiles::ReadBytes(File("CNAMES")), std::string(kFixtureBlock) + empty + empty);
    EXPECT_EQ(Screen(), "Creating new CNAMES file...\nCreated!");
}

TEST_F(CnamesTest, ExportMarksEveryTwentyFirstRecord) {
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(50)));
    SystemConfig.ConferenceCount = 50;
    ConferenceMover userFiles;
    userFiles.WriteCnamesText();
    const std::string text = userfiles::ReadBytes(File("CNAMES"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50 * 33);
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        std::string r = SampleRecord(i);
        AppendCnamesBlock(reinterpret_cast<const uint8_t*>(r.data()), &expected);
    }
    EXPECT_EQ(text, expected);
    // The two marks were written after "Creating…" and erased again.
    EXPECT_EQ(Screen(), "Creating new CNAMES file...\nCreated!");
}

// The new CNAMES has the old one's mode and owner, whatever the umask, and
// a CNAMES that is a symbolic link stays one: the file it names gets the
// new text. No temporary name is left.
TEST_F(CnamesTest, ExportKeepsTheModeAndOwnerAndFollowsALink) {
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(2)));
    SystemConfig.ConferenceCount = 2;
    std::string expected;
    for (int i = 0; i < 2; ++i) {
        std::string r = SampleRecord(i);
        AppendCnamesBlock(reinterpret_cast<const uint8_t*>(r.data()), &expected);
    }
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool link;
        mode_t mode;
    } cases[] = {{"plain file", false, 0640}, {"symbolic link", true, 0600}};
    const mode_t umaskWas = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(File("CNAMES").c_str());
        const std::string real = c.link ? File("real/CNAMES.TXT") : File("CNAMES");
        if (c.link) {
            ::mkdir(File("real").c_str(), 0755);
            ASSERT_EQ(::symlink("real/CNAMES.TXT", File("CNAMES").c_str()), 0);
        }
        ASSERT_TRUE(userfiles::WriteBytes(real, "OLD\r\n"));
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(::chown(real.c_str(), 1234, 2345), 0);
        }
        {
            ConferenceMover userFiles;
            userFiles.WriteCnamesText();
        }
        struct stat st;
        ASSERT_EQ(::lstat(File("CNAMES").c_str(), &st), 0);
        EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
        ASSERT_EQ(::stat(real.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u);
            EXPECT_EQ(st.st_gid, 2345u);
        }
        EXPECT_EQ(userfiles::ReadBytes(real), expected);
        EXPECT_NE(::access((real + kCnamesTempSuffix).c_str(), F_OK), 0);
        EXPECT_NE(::access(File(std::string("CNAMES") + kCnamesTempSuffix).c_str(), F_OK), 0);
    }
    ::umask(umaskWas);
}

// The temporary name is made once, with a create that never follows or
// reuses what has the name: a symbolic link planted there again right after
// the leftover was removed makes the export fail (6) and its target stays
// as it was; a plain export opens the name once.
int TempOpens = 0;
int CountingOpen(const char* path, int flags, mode_t mode) {
    if (std::strstr(path, kCnamesTempSuffix) != nullptr) ++TempOpens;
    return ::open(path, flags, mode);
}
int KeptLink(const char* path) {
    if (std::strstr(path, kCnamesTempSuffix) != nullptr) return 0;   // "removed", and back at once
    return ::unlink(path);
}

TEST_F(CnamesTest, ExportMakesItsTemporaryNameOnceAndFollowsNothingThere) {
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(2)));
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES"), "OLD\r\n"));
    SystemConfig.ConferenceCount = 2;
    TempOpens = 0;
    platform::Sys.open = &CountingOpen;
    {
        ConferenceMover userFiles;
        userFiles.WriteCnamesText();
    }
    platform::ResetSysCalls();
    EXPECT_EQ(TempOpens, 1);
    const std::string exported = userfiles::ReadBytes(File("CNAMES"));
    EXPECT_NE(exported, "OLD\r\n");

    ASSERT_TRUE(userfiles::WriteBytes(File("VICTIM"), "SECRET\n"));
    const std::string temp = File(std::string("CNAMES") + kCnamesTempSuffix);
    ASSERT_EQ(::symlink(File("VICTIM").c_str(), temp.c_str()), 0);
    platform::Sys.unlink = &KeptLink;
    ClearWholeScreen();
    SetCursor(0, 0);
    ConferenceMover userFiles;
    const int status = EndStatus([&] { userFiles.WriteCnamesText(); });
    platform::ResetSysCalls();
    EXPECT_EQ(status, 6);
    EXPECT_EQ(userfiles::ReadBytes(File("VICTIM")), "SECRET\n");
    EXPECT_EQ(userfiles::ReadBytes(File("CNAMES")), exported);
}

// The file layer fails on demand: the n-th call of a kind on CNAMES.@@@.
int failOnCall = -1;
int callCount = 0;
int cnamesFd = -1;
ssize_t FailingRead(int fd, void* buffer, size_t count) {
    if (fd == cnamesFd && ++callCount == failOnCall) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, count);
}
ssize_t FailingWrite(int fd, const void* buffer, size_t count) {
    if (fd == cnamesFd && ++callCount == failOnCall) {
        errno = EIO;
        return -1;
    }
    return ::write(fd, buffer, count);
}
off_t FailingSeek(int fd, off_t offset, int whence) {
    // Only the seeks to a place count, not the position queries.
    if (fd == cnamesFd && !(whence == SEEK_CUR && offset == 0) && ++callCount == failOnCall) {
        errno = EINVAL;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}
int TrackingOpen(const char* path, int flags, mode_t mode) {
    const int fd = ::open(path, flags, mode);
    if (std::strstr(path, "CNAMES.@@@") != nullptr) cnamesFd = fd;
    return fd;
}

// The file layer refuses to create CNAMES or CNAMES.@@@.
int RefusingCreate(const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0 && std::strstr(path, "CNAMES") != nullptr) {
        errno = EACCES;
        return -1;
    }
    return TrackingOpen(path, flags, mode);
}

TEST_F(CnamesTest, EveryErrorCodeEndsWithItsLine) {
    struct Case {
        int code;
        const char* text;
        const char* fileBytes;   // "sample": ten sample records
        void (*fail)();          // sets the failing call
        void (*run)(ConferenceMover&);
    };
    const Case cases[] = {
        {1, "Opening for Write", nullptr, [] {}, [](ConferenceMover& m) { m.StoreRecords(0); }},
        {2, "Record size read", "\x01", [] {}, [](ConferenceMover& m) { m.MoveRecord(0, 1); }},
        {2, "Record size read", "sample",
         [] { platform::Sys.read = &FailingRead; failOnCall = 1; },
         [](ConferenceMover& m) { m.MoveRecord(0, 1); }},
        {3, "Seek Write Error", "sample",
         [] { platform::Sys.lseek = &FailingSeek; failOnCall = 2; },
         [](ConferenceMover& m) { m.MoveRecord(0, 3); }},
        {4, "Write Error", "sample",
         [] { platform::Sys.write = &FailingWrite; failOnCall = 1; },
         [](ConferenceMover& m) { m.StoreRecords(2); }},
        {5, "Read Error", "sample",
         [] { platform::Sys.read = &FailingRead; failOnCall = 3; },
         [](ConferenceMover& m) { m.MoveRecord(0, 3); }},
        // A record the file does not hold whole is a short read.
        {5, "Read Error", "sample", [] {}, [](ConferenceMover& m) { m.MoveRecord(8, 10); }},
        {5, "Read Error", "sample", [] {},
         [](ConferenceMover& m) { m.OpenDirect(); m.ReadRecordAt(10, m.CurrentRecord); }},
        {4, "Write Error", "sample",
         [] { platform::Sys.write = &FailingWrite; failOnCall = 2; },
         [](ConferenceMover& m) { m.MoveRecord(4, 2); }},
        {6, "Write Open Error", "sample",
         [] { platform::Sys.open = &RefusingCreate; },
         [](ConferenceMover& m) { m.WriteCnamesText(); }},
        {7, nullptr, "sample", [] {}, [](ConferenceMover& m) { m.ReportCnamesError(7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        if (c.fileBytes == nullptr)
            std::remove(File("CNAMES.@@@").c_str());
        else
            ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"),
                                              std::string(c.fileBytes) == "sample" ? SampleFile(10) : c.fileBytes));
        ClearWholeScreen();
        SetCursor(0, 0);
        ConferenceMover userFiles;
        callCount = 0;
        failOnCall = -1;
        cnamesFd = -1;
        platform::Sys.open = &TrackingOpen;
        c.fail();
        const int status = EndStatus([&] { c.run(userFiles); });
        platform::ResetSysCalls();
        EXPECT_EQ(status, c.code);
        const std::string expected = c.text == nullptr
                                         ? std::string("Error encountered:")
                                         : "Error encountered: " + File("CNAMES.@@@") + " " + c.text;
        const std::string screen = Screen();
        const size_t at = screen.rfind('\n');
        EXPECT_EQ(at == std::string::npos ? screen : screen.substr(at + 1), expected) << screen;
        userFiles.CloseDirect();
    }
    // The record size of a layout that the buffers cannot hold is refused
    // before any transfer.
    ASSERT_TRUE(userfiles::WriteBytes(File("CNAMES.@@@"), SampleFile(3, kRecord + 1)));
    ConferenceMover userFiles;
    EXPECT_EQ(EndStatus([&] { userFiles.MoveRecord(0, 2); }), 2);
    userFiles.CloseDirect();
    EXPECT_EQ(userfiles::ReadBytes(File("CNAMES.@@@")), SampleFile(3, kRecord + 1));
}

}  // namespace
