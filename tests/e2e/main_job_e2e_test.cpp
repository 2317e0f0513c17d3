// The main job end to end on sample boards: the backups, the copy of flag
// sets C, D and E, the transcripts, and the mended faults (large boards,
// conferences without a place, a full disk, other nodes' locks).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"   // ScreenLines

using namespace e2e;

namespace {

// A transcript with the 80-column screen's breaks taken out again.
std::string Unwrapped(const std::string& text) {
    // The leading line break gives the first line a break on both sides like the rest, so a search
    // for "\n" + line + "\n" matches whole lines only.
    std::string out = "\n";
    for (const std::string& line : reliability::ScreenLines(text)) out += line + "\n";
    return out;
}

// Each byte goes through uint8_t first, since a plain char may be signed and a byte of 0x80 or
// more would smear ones over the high half. Bytes 90 01 (hex) give 0x0190, or 400. There is no
// range check: at + 1 must lie inside the string.
uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
// The high half is widened before the shift, because a uint16_t promotes to int and shifting it by
// 16 could reach the sign bit.
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16); }

// Where flag sets C, D and E of a conference live, from the files' own
// headers: the copy is modelled here independently of the program.
struct Model {
    // Whole file images. Copy edits them in place, so a copied Model is an independent picture of
    // what the files should become.
    std::string users, inf;
    uint32_t flagSetBytes = 5, headerSize = 16, recordSize = 0, staticSize = 0, count = 0;

    // Takes the picture from the files as they are now. They must exist and hold their headers, as
    // Le16 and Le32 index unchecked. A test that replaces USERS afterwards has to call this again.
    void Load(const TempDir& board) {
        users = ReadFileOrEmpty(board.File("USERS"));
        inf = ReadFileOrEmpty(board.File("USERS.INF"));
        const std::string sys = ReadFileOrEmpty(board.File("USERS.SYS"));
        const uint32_t n = Le16(sys, 8);
        // One bit per conference, rounded up to whole bytes, and never below the five bytes a set
        // has in USERS. An n of 60 gives 67 / 8 = 8; an n of 10 gives 2, raised to 5.
        flagSetBytes = (n + 7) / 8 < 5 ? 5 : (n + 7) / 8;
        staticSize = Le16(inf, 4);
        // The records start after 16 fixed bytes and a table of 34-byte entries, whose number
        // stands at offset 10. Two entries would put the first record at 84.
        headerSize = 16 + 34 * Le16(inf, 10);
        recordSize = Le32(inf, 12);
        // Whole records only; the division drops a short tail. A file of 40960 bytes counts 102
        // records, one of 399 bytes none.
        count = static_cast<uint32_t>(users.size() / 400);
    }
    // The byte and bit of set (0 C, 1 D, 2 E) of conf in record r (from 0).
    char& Byte(uint32_t r, int set, uint32_t conf, int* bit) {
        // Conferences 0 to 39 live in USERS, five bytes a set, starting at 193, 198 and 203 of the
        // 400-byte record. Conference 7 in set D is bit 7 of byte 198.
        if (conf < 40) {
            *bit = static_cast<int>(conf % 8);
            return users[r * 400 + 193 + 5 * set + conf / 8];
        }
        // From conference 40 on, the bits are in USERS.INF, behind the static part of the record.
        // Two full-width sets are skipped, then C, D and E follow with b - 5 bytes each. With b =
        // 8, conference 45 in set D is at 16 + 3 + 0 = 19, bit 5.
        const uint32_t b = flagSetBytes;
        const uint32_t at = 2 * b + set * (b - 5) + (conf - 40) / 8;
        *bit = static_cast<int>((conf - 40) % 8);
        // The reference points into the string held here, so it must be used before that string is
        // assigned or resized.
        return inf[headerSize + r * recordSize + staticSize + at];
    }
    // Source and destination may live in different files, as with 45 onto 2; Byte settles that for
    // each side separately. With source equal to destination nothing changes.
    void Copy(uint32_t source, uint32_t destination) {
        for (uint32_t r = 0; r < count; ++r)
            for (int set = 0; set < 3; ++set) {
                int from = 0, to = 0;
                // The source byte is taken by value, and its bit worked out, before the
                // destination is touched, as both can be in one byte. For 3 onto 7, a byte of 0x08
                // has bit 3 set, so bit 7 is set too and the byte becomes 0x88.
                const char fromByte = Byte(r, set, source, &from);
                const bool on = (fromByte >> from) & 1;
                char& d = Byte(r, set, destination, &to);
                d = static_cast<char>(on ? (d | (1 << to)) : (d & ~(1 << to)));
            }
    }
};

// One dot for each 16384-byte chunk begun: none for 0 bytes, one for exactly 16384, three for
// 40960.
std::string Dots(size_t length) { return std::string((length + 16383) / 16384, '.'); }

// Fixture built on a snapshot: Make creates the board and records its files, RunIn runs the
// program there, and the Expect helpers compare the folder with the snapshot or with a copy
// modelled on it. Make has to come first, or the helpers compare with empty strings.
class MainJobTest : public ::testing::Test {
protected:
    // The snapshot is taken right after the tool has run. A test that then rewrites a board file
    // by hand must bring before_ or the cnames strings up to date itself.
    void Make(const std::vector<std::string>& options) {
        std::string log;
        ASSERT_TRUE(MakeBoard(dir_.Path(), options, &log)) << log;
        before_.Load(dir_);
        cnamesBinary_ = ReadFileOrEmpty(dir_.File("CNAMES.@@@"));
        cnamesText_ = ReadFileOrEmpty(dir_.File("CNAMES"));
    }
    // Checks just that the program started and ended within the time-out. The exit status is left
    // to the caller, as several tests expect a failure.
    RunResult RunIn(const std::vector<std::string>& args, const Environment& env = {}) {
        RunResult run = RunTransfix(dir_.Path(), args, env);
        EXPECT_EQ(run.error, "");
        EXPECT_FALSE(run.timedOut);
        return run;
    }
    // The expected backup part of the transcript, in the order the files are handled, with lengths
    // from the snapshot. It assumes digit 0 is free for all four names, so it fits a board without
    // earlier backups. The digit replaces the first character of the extension, or becomes the
    // extension where there is none.
    std::string BackupLines(const std::string& prefix = "") const {
        const struct {
            const char* name;
            const char* backup;
            size_t length;
        } files[] = {{"CNAMES.@@@", "CNAMES.0@@", cnamesBinary_.size()},
                     {"USERS.INF", "USERS.0NF", before_.inf.size()},
                     {"CNAMES", "CNAMES.0", cnamesText_.size()},
                     {"USERS", "USERS.0", before_.users.size()}};
        std::string text = "NOTE: TRANSFIX source dest /O will override backups\n\n";
        for (const auto& f : files)
            text += "Backing up " + prefix + f.name + " to " + prefix + f.backup + "\n File length: " +
                    std::to_string(f.length) + Dots(f.length) + "\n";
        return text + "\n";
    }
    // Everything the transcript holds from the copy on. With /O there is no backup part before it,
    // so this is then the whole output.
    std::string CopyLines(int source, int destination, uint32_t users) const {
        return "Copying conference " + std::to_string(source) + " user data to conference " +
               std::to_string(destination) + "\nThere are a total of " + std::to_string(users) +
               " users.  Processing each record" +
               // The counter leaves the cursor on its own line; with no
               // record the cursor is on the line below.
               (users > 0 ? " (" + std::to_string(users) + ")\n" : "\n\n") + "Returning to Board...\n";
    }
    // Compares with the snapshot rather than the present files, since by now the copy may have
    // changed USERS or USERS.INF.
    void ExpectBackups() {
        EXPECT_EQ(ReadFileOrEmpty(dir_.File("CNAMES.0@@")), cnamesBinary_);
        EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.0NF")), before_.inf);
        EXPECT_EQ(ReadFileOrEmpty(dir_.File("CNAMES.0")), cnamesText_);
        EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.0")), before_.users);
    }
    void ExpectNoBackups() {
        for (const char* name : {"CNAMES.0@@", "USERS.0NF", "CNAMES.0", "USERS.0"})
            EXPECT_FALSE(FileExists(dir_.File(name))) << name;
    }
    // The user files after a copy of source onto destination.
    void ExpectCopied(uint32_t source, uint32_t destination) {
        // Works on a duplicate so that before_ stays the original. Both files are compared from
        // end to end, so a change outside the destination's bits fails as well.
        Model expected = before_;
        expected.Copy(source, destination);
        const std::string users = ReadFileOrEmpty(dir_.File("USERS"));
        const std::string inf = ReadFileOrEmpty(dir_.File("USERS.INF"));
        EXPECT_EQ(FirstDifference(expected.users, users), "");
        EXPECT_EQ(FirstDifference(expected.inf, inf), "");
    }
    void ExpectUnchanged() {
        EXPECT_EQ(FirstDifference(before_.users, ReadFileOrEmpty(dir_.File("USERS"))), "");
        EXPECT_EQ(FirstDifference(before_.inf, ReadFileOrEmpty(dir_.File("USERS.INF"))), "");
    }
    // Only standard output is compared; standard error is shown in the failure message to help
    // find the cause.
    static void ExpectTranscript(const RunResult& run, const std::string& expected) {
        EXPECT_EQ(run.out, expected) << FirstDifference(expected, run.out) << "\nstderr: " << run.err;
    }

    // Each test gets a new fixture object and so a new folder. A test that builds several boards
    // has to empty the folder in between.
    TempDir dir_;
    Model before_;
    std::string cnamesBinary_, cnamesText_;
};

TEST_F(MainJobTest, ThreeOntoSevenWithTheFourBackups) {
    Make({"--users", "5", "--conferences", "60"});
    RunResult run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 0);
    ExpectTranscript(run, BackupLines() + CopyLines(3, 7, 5));
    ExpectBackups();
    ExpectCopied(3, 7);
    // Guards against a sample board on which the copy would change nothing, where the comparison
    // above would prove little.
    EXPECT_NE(ReadFileOrEmpty(dir_.File("USERS")), before_.users);
}

// Private board files stay private in their backups: under the usual
// umask each backup has its file's mode and, as root, its owner and group.
TEST_F(MainJobTest, BackupsKeepTheModeAndOwnerOfTheirFiles) {
    Make({"--users", "5", "--conferences", "60"});
    // Giving a file to another user takes root, so ownership is tested only then; the modes are
    // tested either way.
    const bool root = ::geteuid() == 0;
    // None of these modes is 0644, which a file created with 0666 gets under umask 022. A backup
    // that simply took the default would therefore fail in each case.
    const struct {
        const char* file;
        const char* backup;
        mode_t mode;
    } cases[] = {
        {"USERS", "USERS.0", 0600}, {"USERS.INF", "USERS.0NF", 0600},
        {"CNAMES", "CNAMES.0", 0640}, {"CNAMES.@@@", "CNAMES.0@@", 0604},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(dir_.File(c.file).c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(::chown(dir_.File(c.file).c_str(), 1234, 2345), 0);
        }
    }
    // The child inherits the umask from this process. It is put back straight after the run so
    // that later tests are not affected.
    const mode_t umaskWas = ::umask(022);
    RunResult run = RunIn({"3", "7"});
    ::umask(umaskWas);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    ExpectBackups();
    for (const auto& c : cases) {
        struct stat st;
        ASSERT_EQ(::stat(dir_.File(c.backup).c_str(), &st), 0) << c.backup;
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.backup;
        if (root) {
            EXPECT_EQ(st.st_uid, 1234u) << c.backup;
            EXPECT_EQ(st.st_gid, 2345u) << c.backup;
        }
    }
}

// The switch in lower case, the words coming from VLDDOOR instead of the command line, a leading
// dash that still means conference 3, and /O after another switch.
TEST_F(MainJobTest, OverrideWordsAndPositions) {
    const struct {
        std::vector<std::string> args;
        Environment env;
        bool backups;
        int source, destination;
    } cases[] = {
        {{"3", "7", "/o"}, {}, false, 3, 7},
        {{}, {{"VLDDOOR", "3 7"}}, true, 3, 7},
        {{}, {{"VLDDOOR", "-3 7"}}, true, 3, 7},
        {{}, {{"VLDDOOR", "3 7 /O"}}, false, 3, 7},
        {{"3", "7", "/TPA", "/O"}, {}, false, 3, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? c.env[0].second : c.args[0] + " " + c.args[1]);
        // Backups of the previous case would otherwise make ExpectNoBackups fail, or push the next
        // backups on to digit 1.
        for (const std::string& name : ListDir(dir_.Path())) RemoveFile(dir_.File(name));
        Make({"--users", "4", "--conferences", "60"});
        RunResult run = RunIn(c.args, c.env);
        EXPECT_EQ(run.status, 0);
        ExpectTranscript(run, (c.backups ? BackupLines() : "") + CopyLines(c.source, c.destination, 4));
        if (c.backups)
            ExpectBackups();
        else
            ExpectNoBackups();
        ExpectCopied(c.source, c.destination);
    }
}

// The transcript must still count six records, although both files end up equal to the snapshot.
TEST_F(MainJobTest, SameConferenceRewritesEveryRecordUnchanged) {
    Make({"--users", "6", "--conferences", "60"});
    RunResult run = RunIn({"4", "4", "/O"});
    EXPECT_EQ(run.status, 0);
    ExpectTranscript(run, CopyLines(4, 4, 6));
    ExpectUnchanged();
}

// Crosses from USERS.INF to USERS. Conference 2 is bit 2 of the first byte of each set, hence the
// three offsets in the name.
TEST_F(MainJobTest, FortyFiveOntoTwoChangesOnlyUsersBytes193_198_203) {
    Make({"--users", "20", "--conferences", "60"});
    RunResult run = RunIn({"45", "2", "/O"});
    EXPECT_EQ(run.status, 0);
    ExpectCopied(45, 2);
    const std::string users = ReadFileOrEmpty(dir_.File("USERS"));
    ASSERT_EQ(users.size(), before_.users.size());
    int changed = 0;
    for (size_t i = 0; i < users.size(); ++i)
        if (users[i] != before_.users[i]) {
            ++changed;
            EXPECT_TRUE(i % 400 == 193 || i % 400 == 198 || i % 400 == 203) << i;
        }
    // Without at least one difference the loop would pass on a run that copied nothing.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.INF")), before_.inf);
}

// The opposite crossing: the destination bits are in USERS.INF, so USERS has to stay as it was.
TEST_F(MainJobTest, TwoOntoFortyFiveWritesUsersInf) {
    Make({"--users", "20", "--conferences", "60"});
    RunResult run = RunIn({"2", "45", "/O"});
    EXPECT_EQ(run.status, 0);
    ExpectCopied(2, 45);
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS")), before_.users);
    EXPECT_NE(ReadFileOrEmpty(dir_.File("USERS.INF")), before_.inf);
}

TEST_F(MainJobTest, NoUsers) {
    Make({"--users", "1", "--conferences", "60"});
    // One byte short of a record, so the count is 0. The snapshot is loaded again because Make
    // took it before this write.
    ASSERT_TRUE(WriteFile(dir_.File("USERS"), std::string(399, 'u')));
    before_.Load(dir_);
    RunResult run = RunIn({"3", "7", "/O"});
    EXPECT_EQ(run.status, 0);
    ExpectTranscript(run, CopyLines(3, 7, 0));
    ExpectUnchanged();
}

TEST_F(MainJobTest, BackupNumbersAndAllTenTaken) {
    Make({"--users", "3", "--conferences", "60"});
    // With digits 0 and 1 taken the backup goes to USERS.2, and the older files must keep their
    // contents.
    ASSERT_TRUE(WriteFile(dir_.File("USERS.0"), "zero"));
    ASSERT_TRUE(WriteFile(dir_.File("USERS.1"), "one"));
    RunResult run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Backing up USERS to USERS.2\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.2")), before_.users);
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.1")), "one");

    for (const std::string& name : ListDir(dir_.Path())) RemoveFile(dir_.File(name));
    Make({"--users", "3", "--conferences", "60"});
    // USERS.INF is second in the order, so CNAMES.@@@ is already backed up when no free digit is
    // found. That is why the expected text holds one finished backup before the error.
    for (int d = 0; d < 10; ++d) ASSERT_TRUE(WriteFile(dir_.File("USERS." + std::to_string(d) + "NF"), "x"));
    run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 1);
    ExpectTranscript(run,
                     "NOTE: TRANSFIX source dest /O will override backups\n\n"
                     "Backing up CNAMES.@@@ to CNAMES.0@@\n File length: " +
                         std::to_string(cnamesBinary_.size()) + Dots(cnamesBinary_.size()) +
                         "\n\n"
                         "Error encountered creating backup filename!!!\n\n"
                         "This utility will use extensions 0 -> 9 for the extension (ten backups).\n"
                         "If you wish to continue you will have to delete *any* backup.\n\n"
                         "Returning to Board...\n");
    ExpectUnchanged();
}

TEST_F(MainJobTest, ChunkDotsAndAnEmptyConferenceFile) {
    // USERS of 40960 bytes (two and a half chunks): 102 records and a tail.
    Make({"--users", "102", "--users-bytes-extra", "160", "--conferences", "60"});
    // 102 * 400 + 160 = 40960, which is 2.5 chunks and so three dots.
    ASSERT_EQ(before_.users.size(), 40960u);
    ASSERT_TRUE(WriteFile(dir_.File("CNAMES.@@@"), ""));
    ASSERT_TRUE(WriteFile(dir_.File("CNAMES"), std::string(16384, 'c')));
    // BackupLines and ExpectBackups read these strings, so they must follow the two files just
    // rewritten.
    cnamesBinary_.clear();
    cnamesText_ = std::string(16384, 'c');
    RunResult run = RunIn({"3", "7"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(" File length: 0\n"), std::string::npos);
    EXPECT_NE(run.out.find(" File length: 16384.\n"), std::string::npos);
    EXPECT_NE(run.out.find(" File length: 40960...\n"), std::string::npos);
    ExpectTranscript(run, BackupLines() + CopyLines(3, 7, 102));
    ExpectBackups();
    // Existence is checked separately, since ExpectBackups compares this backup with an empty
    // string.
    EXPECT_TRUE(FileExists(dir_.File("CNAMES.0@@")));
}

// The dot in the folder name must not be taken for the start of an extension. The board names its
// files by DOS paths, and DOSDRIVE_C maps drive C to the outer folder.
TEST_F(MainJobTest, BoardFolderWithADot) {
    TempDir root;
    const std::string folder = root.File("bbs.v1");
    std::string log;
    ASSERT_TRUE(MakeBoard(folder, {"--users", "3", "--conferences", "60", "--prefix", "C:\\BBS.V1\\"}, &log))
        << log;
    const std::string usersBefore = ReadFileOrEmpty(folder + "/USERS");
    RunResult run = RunTransfix(folder, {"3", "7"}, {{"DOSDRIVE_C", root.Path()}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Backing up C:\\BBS.V1\\USERS to C:\\BBS.V1\\USERS.0\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFileOrEmpty(folder + "/USERS.0"), usersBefore);
    EXPECT_TRUE(FileExists(folder + "/USERS.0NF"));
    EXPECT_TRUE(FileExists(folder + "/CNAMES.0@@"));
    // Nothing may appear beside the board folder, as it would if a backup name were cut at the
    // folder's dot.
    EXPECT_EQ(ListDir(root.Path()), std::vector<std::string>{"bbs.v1"});
}

// 40000 is above 32767, the largest signed 16-bit number, so a record counter of that width would
// not get through.
TEST_F(MainJobTest, FortyThousandUsersAreAllCopied) {
    Make({"--users", "40000", "--conferences", "60"});
    RunResult run = RunIn({"3", "7", "/O"});
    EXPECT_EQ(run.status, 0);
    ExpectTranscript(run, CopyLines(3, 7, 40000));
    ExpectCopied(3, 7);
}

TEST_F(MainJobTest, ConferenceWithoutAPlaceIsRefusedBeforeAnyChange) {
    // Message pointers for conferences 40 to 42 only, on a board of 60.
    Make({"--users", "3", "--conferences", "60", "--ext-conferences", "3"});
    // /O is left out on purpose: the missing backups then show that the refusal came before any of
    // them was made.
    RunResult run = RunIn({"45", "3"});
    EXPECT_EQ(run.status, 25);
    ExpectTranscript(run,
                     "Conference 45 has no place in USERS.INF: message pointers end at conference 42\n"
                     "\nReturning to Board...\n");
    ExpectUnchanged();
    ExpectNoBackups();
}

TEST_F(MainJobTest, FullDiskDuringABackupLeavesTheUserFiles) {
    Make({"--users", "3", "--conferences", "60"});
    // Files may not grow past 16 KiB: CNAMES.@@@ (32 KiB) cannot be backed up.
    ASSERT_GT(cnamesBinary_.size(), 16384u);
    RunOptions options;
    // An ignored XFSZ stays ignored across exec, so a write past the limit returns an error
    // instead of killing the program. The limit counts KiB. Bash hands the argument after the
    // script to it as $0, here the program's path.
    options.args = {"-c", "trap '' XFSZ; ulimit -f 16; exec \"$0\" 3 7", TransfixPath()};
    options.cwd = dir_.Path();
    RunResult run = e2e::Run("/bin/bash", options);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The first 16384-byte chunk just fits and the second fails, so two dots stand before the
    // error text.
    ExpectTranscript(run,
                     "NOTE: TRANSFIX source dest /O will override backups\n\n"
                     "Backing up CNAMES.@@@ to CNAMES.0@@\n File length: " +
                         std::to_string(cnamesBinary_.size()) +
                         "..Error writing output file.\n\n\n"
                         "Error encountered backing up files!!!\n\n"
                         // the transcript drops the line's trailing blank
                         "You will not be permitted to continue UNLESS you use the /O\n"
                         "option.  Use this switch with caution; This is a beta release!!\n\n"
                         "Returning to Board...\n");
    // The partly written backup must be gone, so that it cannot pass for a complete one.
    EXPECT_FALSE(FileExists(dir_.File("CNAMES.0@@")));
    ExpectUnchanged();
}

// --- other nodes ---------------------------------------------------------------

bool Lock(int fd, off_t start, off_t length, short type, bool wait) {
    // Zeroing matters: open-file-description locks require l_pid to be 0. Such a lock belongs to
    // the opened file, not the process. With wait the call blocks until the range is free; without
    // it a conflict returns false at once.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0;
}

// A child that holds the USERS.INF lock of record `record` for `holdMs`
// milliseconds (forever when negative); returns its pid once the lock is held.
pid_t HoldInfRecord(const Model& m, const std::string& path, uint32_t record, int holdMs) {
    // The child reports through this pipe once it has the lock, so the caller cannot start the
    // program too early.
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        // Records count from 1 here, so record 2 starts one recordSize after the header.
        if (fd < 0 || !Lock(fd, m.headerSize + (record - 1) * m.recordSize, m.recordSize, F_WRLCK, false)) _exit(2);
        if (::write(ready[1], "L", 1) != 1) _exit(3);
        // A negative time waits for a signal; the caller ends the child with SIGKILL.
        if (holdMs < 0) pause();
        ::usleep(static_cast<useconds_t>(holdMs) * 1000);
        _exit(0);
    }
    char c;
    ::close(ready[1]);
    // The parent's write end is closed by now, so a child that exits without the lock makes this
    // read return 0 instead of blocking for ever, and the result is -1.
    const bool ok = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    return ok ? pid : -1;
}

// The lock is on the USERS.INF record even though conferences 3 and 7 have their bits in USERS. A
// lock let go after 700 ms must leave no trace in the transcript or the files.
TEST_F(MainJobTest, LockedRecordIsWaitedForThenWritten) {
    Make({"--users", "4", "--conferences", "60"});
    const pid_t holder = HoldInfRecord(before_, dir_.File("USERS.INF"), 2, 700);
    ASSERT_GT(holder, 0);
    RunResult run = RunIn({"3", "7", "/O"});
    int status = 0;
    ::waitpid(holder, &status, 0);
    EXPECT_EQ(run.status, 0);
    ExpectTranscript(run, CopyLines(3, 7, 4));
    ExpectCopied(3, 7);
}

TEST_F(MainJobTest, LockNeverReleasedEndsTheCopyThere) {
    Make({"--users", "4", "--conferences", "60", "--retry-seconds", "0"});
    // Record 3 of 4 is held for good, so the run should stop with two records copied and two not.
    const pid_t holder = HoldInfRecord(before_, dir_.File("USERS.INF"), 3, -1);
    ASSERT_GT(holder, 0);
    RunResult run = RunIn({"3", "7", "/O"});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.status, 18);
    // The numbered text, then where the file is and why; which record and
    // whose; how far the copy got; the command that finishes it.
    std::string name = before_.users.substr(2 * 400, 25);
    // Strips the padding of blanks and NULs. The length 2 is needed because the literal would
    // otherwise end at its NUL. For a name of padding alone, npos + 1 wraps to 0 and everything is
    // erased.
    name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
    const std::string inf = dir_.File("USERS.INF");
    // These lines hold folder paths and can pass 80 columns, so they are looked for in the
    // unwrapped text.
    for (const std::string& line : {"Error encountered: USERS.INF Locking record (" + inf + ": Lock violation)",
                                    "Record 3 (" + name + ") of " + inf + " stayed locked by another node.",
                                    std::string("Users 1-2 copied, 3-4 not: the copy is not finished."),
                                    "To finish it: cd '" + dir_.Path() + "' && transfix 3 7"})
        EXPECT_NE(Unwrapped(run.out).find("\n" + line + "\n"), std::string::npos) << line << "\n" << run.out;
    // Records 1 and 2 are written, 3 and 4 untouched.
    Model expected = before_;
    // The model copies all four records, so only its first 800 bytes, records 1 and 2, serve as
    // the expectation; the rest is compared with the snapshot.
    expected.Copy(3, 7);
    const std::string users = ReadFileOrEmpty(dir_.File("USERS"));
    EXPECT_EQ(users.substr(0, 800), expected.users.substr(0, 800));
    EXPECT_EQ(users.substr(800), before_.users.substr(800));
    EXPECT_EQ(ReadFileOrEmpty(dir_.File("USERS.INF")), before_.inf);
}

TEST_F(MainJobTest, AnotherNodesChangesDuringTheCopyAreKept) {
    const uint32_t users = 3000;
    Make({"--users", std::to_string(users), "--conferences", "60"});
    // The other node adds 1 to the uninterpreted bytes 107..110 of record
    // after record, under the USERS record lock, until told to stop; it
    // reports how often it changed each record.
    int counts[2], stop[2];
    // One pipe brings the child's counts back, the other tells it to stop.
    ASSERT_EQ(::pipe(counts), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const pid_t node = ::fork();
    if (node == 0) {
        ::close(counts[0]);
        ::close(stop[1]);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        const int fd = ::open(dir_.File("USERS").c_str(), O_RDWR);
        std::vector<uint32_t> changes(users, 0);
        char c;
        // The read does not block, so it fails until the stop byte arrives. A step of 7 shares no
        // factor with 3000, so the walk reaches every record before it repeats one.
        for (uint32_t r = 0; ::read(stop[0], &c, 1) != 1; r = (r + 7) % users) {
            if (!Lock(fd, r * 400, 400, F_WRLCK, true)) _exit(2);
            uint8_t b[4];
            // Read, add and write all happen under one lock. If the program wrote back a record it
            // had read before taking the lock, an addition made in between would be lost and the
            // final sum would show it.
            if (::pread(fd, b, 4, r * 400 + 107) != 4) _exit(3);
            uint32_t v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
            ++v;
            for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
            if (::pwrite(fd, b, 4, r * 400 + 107) != 4) _exit(4);
            Lock(fd, r * 400, 400, F_UNLCK, false);
            ++changes[r];
            ::usleep(50);
        }
        const size_t bytes = changes.size() * sizeof(uint32_t);
        _exit(::write(counts[1], changes.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 5);
    }
    ::close(counts[1]);
    ::close(stop[0]);
    ::usleep(20000);
    RunResult run = RunIn({"3", "7", "/O"});
    ::usleep(20000);
    ASSERT_EQ(::write(stop[1], "s", 1), 1);
    std::vector<uint32_t> changes(users, 0);
    size_t got = 0;
    auto* out = reinterpret_cast<char*>(changes.data());
    // A pipe may deliver the counts in pieces, so reading goes on until they are complete or the
    // child's end closes. It comes before waitpid, so the child cannot hang on a full pipe while
    // the parent waits for it.
    for (ssize_t n; got < users * sizeof(uint32_t) && (n = ::read(counts[0], out + got, users * 4 - got)) > 0;)
        got += static_cast<size_t>(n);
    int status = 0;
    ::waitpid(node, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, users * sizeof(uint32_t));
    EXPECT_EQ(run.status, 0);
    const std::string after = ReadFileOrEmpty(dir_.File("USERS"));
    Model expected = before_;
    expected.Copy(3, 7);
    uint64_t total = 0;
    for (uint32_t r = 0; r < users; ++r) {
        total += changes[r];
        const uint32_t was = Le32(before_.users, r * 400 + 107);
        // Equality means no addition was lost: each record's number has grown by exactly the times
        // the child changed it. Both sides wrap alike at 32 bits.
        ASSERT_EQ(Le32(after, r * 400 + 107), was + changes[r]) << "record " << r + 1;
        // Conferences 3 and 7 share the first byte of each set, so these three bytes show the copy
        // of the record.
        for (size_t set : {193u, 198u, 203u}) ASSERT_EQ(after[r * 400 + set], expected.users[r * 400 + set]) << r;
    }
    // Makes sure the other node changed something at all; with no changes the sums above would
    // hold trivially.
    EXPECT_GT(total, 0u);
}

}  // namespace
