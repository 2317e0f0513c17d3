// The board tools that work through the program's own code: conferences
// (the list and the export of CNAMES) and restoreflags (one conference put
// back from a backup set while another node works on the same records).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using reliability::UserFiles;

namespace {

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    options.cwd = "/";   // the tools find the board from its folder, not from here
    RunResult run = e2e::Run(ToolPath(tool), options);
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.timedOut);
    return run;
}

std::string Out(const RunResult& run) { return "out:\n" + run.out + "err:\n" + run.err; }

std::string Dots(size_t length) { return std::string((length + 16383) / 16384, '.'); }

TEST(ConferencesToolTest, ExportGivesTheCnamesThatMkboardWrote) {
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "50", "--prefix", "DATA\\"}, &log)) << log;
    // The files stand where VELDARA.DAT's paths say, in DATA below the board.
    std::filesystem::create_directory(board.File("DATA"));
    for (const char* name : {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@"})
        std::filesystem::rename(board.File(name), board.File(std::string("DATA/") + name));
    const std::string cnames = ReadFileOrEmpty(board.File("DATA/CNAMES"));
    const std::string binary = ReadFileOrEmpty(board.File("DATA/CNAMES.@@@"));
    ASSERT_FALSE(cnames.empty());

    RunResult run = RunTool("conferences", {board.Path(), "--export"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FirstDifference(cnames, ReadFileOrEmpty(board.File("DATA/CNAMES"))), "");
    EXPECT_EQ(ReadFileOrEmpty(board.File("DATA/CNAMES.0")), cnames);
    EXPECT_EQ(ReadFileOrEmpty(board.File("DATA/CNAMES.@@@")), binary);
    // The program's messages, each line after the tool's name.
    EXPECT_EQ(run.err, "conferences: Backing up DATA\\CNAMES to DATA\\CNAMES.0\nconferences:  File length: " +
                           std::to_string(cnames.size()) + Dots(cnames.size()) +
                           "\nconferences: Creating new CNAMES file...\nconferences: Created!\n");

    // The list: a heading and one line per conference, from the records.
    const std::vector<std::string> rows = Lines(run.out);
    ASSERT_EQ(rows.size(), 51u) << run.out;
    const std::string rec = binary.substr(2 + 3 * 548, 548);
    std::string flags;
    for (int at = 15; at <= 19; ++at) {
        const unsigned v = static_cast<uint8_t>(rec[at]);
        flags += v <= 1 ? std::to_string(v) : "(" + std::to_string(v) + ")";
    }
    char expected[160];
    std::snprintf(expected, sizeof expected, "%5u  %-14s  %-5s  %6d  %6d  %s", 3u, rec.c_str(), flags.c_str(),
                  static_cast<int16_t>(reliability::Le16(rec, 22)), static_cast<int16_t>(reliability::Le16(rec, 24)),
                  rec.c_str() + 27);
    EXPECT_EQ(rows[4], expected);

    // A second export keeps the first text under the next number.
    run = RunTool("conferences", {board.Path(), "--export"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileOrEmpty(board.File("DATA/CNAMES.1")), cnames);

    EXPECT_EQ(RunTool("conferences", {board.Path() + "/DATA"}).status, 1);   // no VELDARA.DAT there
    EXPECT_EQ(RunTool("conferences", {}).status, 2);
}

// The export keeps CNAMES's mode and owner under the usual umask, and a
// CNAMES that is a symbolic link stays one: the file it names is replaced.
TEST(ConferencesToolTest, ExportKeepsTheModeAndOwnerAndTheLink) {
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "30"}, &log)) << log;
    const std::string cnames = ReadFileOrEmpty(board.File("CNAMES"));
    std::filesystem::create_directory(board.File("text"));
    ASSERT_TRUE(WriteFile(board.File("text/cnames.txt"), "OLD\r\n"));
    ASSERT_TRUE(RemoveFile(board.File("CNAMES")));
    ASSERT_EQ(::symlink("text/cnames.txt", board.File("CNAMES").c_str()), 0);
    ASSERT_EQ(::chmod(board.File("text/cnames.txt").c_str(), 0640), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(board.File("text/cnames.txt").c_str(), 1234, 2345), 0);
    }
    const mode_t umaskWas = ::umask(022);
    RunResult run = RunTool("conferences", {board.Path(), "--export"});
    ::umask(umaskWas);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(board.File("CNAMES")));
    EXPECT_EQ(FirstDifference(cnames, ReadFileOrEmpty(board.File("text/cnames.txt"))), "");
    struct stat st;
    ASSERT_EQ(::stat(board.File("text/cnames.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 2345u);
    }
    EXPECT_EQ(ListDir(board.File("text")), std::vector<std::string>{"cnames.txt"});
}

// The list and the export go over ConferenceCount, VELDARA.DAT's highest
// conference + 1 in 16 bits: a highest conference of 65535 gives none, as
// the help says.
TEST(ConferencesToolTest, HighestConferenceOf65535ListsNone) {
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "12"}, &log)) << log;
    std::string dat = ReadFileOrEmpty(board.File("VELDARA.DAT"));
    const std::string was = "\r\n11\r\n";   // line 108, the only line that holds 11
    const size_t at = dat.find(was);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(dat.find(was, at + 1), std::string::npos);
    ASSERT_EQ(std::count(dat.begin(), dat.begin() + static_cast<long>(at), '\n'), 106);
    dat.replace(at, was.size(), "\r\n65535\r\n");
    ASSERT_TRUE(WriteFile(board.File("VELDARA.DAT"), dat));

    RunResult run = RunTool("conferences", {board.Path(), "--export"});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;   // the heading alone
    EXPECT_EQ(ReadFileOrEmpty(board.File("CNAMES")), "");
    EXPECT_TRUE(FileExists(board.File("CNAMES.0")));

    run = RunTool("conferences", {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Lists conferences 0 to ConferenceCount - 1 from CNAMES.@@@"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("a highest conference of 65535 gives 0"), std::string::npos) << run.out;
}

// An export under a file-size limit that the new CNAMES outgrows, with
// SIGXFSZ at its default: the tool is not killed, the new text never takes
// the place of the old, which stays whole, and the end is the status 4 and
// the message the manual page promises. The backup is made; no part of the
// new text is left behind.
TEST(ConferencesToolTest, ExportUnderAFileSizeLimitKeepsTheOldCnames) {
    TempDir board, scratch;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "60"}, &log)) << log;
    const std::string old = "OLD TEXT\r\n";
    ASSERT_TRUE(WriteFile(board.File("CNAMES"), old));
    const std::vector<std::string> before = ListDir(board.Path());

    RunResult run = reliability::RunWithFileSizeLimit(ToolPath("conferences"), {board.Path(), "--export"}, "/",
                                                      CleanEnvironment(), 8192, scratch.Path(), false);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 4) << Out(run);
    EXPECT_TRUE(reliability::HasLine(run.err, "conferences: CNAMES.@@@ Write Error")) << run.err;
    EXPECT_FALSE(reliability::Contains(run.err, "Created!")) << run.err;
    EXPECT_EQ(ReadFileOrEmpty(board.File("CNAMES")), old);
    EXPECT_EQ(ReadFileOrEmpty(board.File("CNAMES.0")), old);
    std::vector<std::string> after = before;
    after.push_back("CNAMES.0");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(ListDir(board.Path()), after);

    // Without the limit the same export replaces the text.
    run = RunTool("conferences", {board.Path(), "--export"});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(ReadFileOrEmpty(board.File("CNAMES.1")), old);
    EXPECT_NE(ReadFileOrEmpty(board.File("CNAMES")), old);
    after.push_back("CNAMES.1");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(ListDir(board.Path()), after);
}

// Without USERS.SYS the tools that have no other source of the conference
// count say what they need; flagtable, which has one, names its option.
TEST(BoardToolsTest, MissingUsersSysIsExplainedPerTool) {
    TempDir board;
    std::string log;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "12"}, &log)) << log;
    ASSERT_TRUE(RemoveFile(board.File("USERS.SYS")));
    const std::string need = "the board folder must hold the board's USERS.SYS, readable and writable";
    const struct {
        std::string tool;
        std::vector<std::string> args;
        std::string advice;
    } cases[] = {
        {"restoreflags", {"--backup", "0", "--conf", "3"}, need},
        {"conferences", {}, need},
        {"flagtable", {"--conf", "3"}, "give --conferences N"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {board.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = RunTool(c.tool, args);
        EXPECT_EQ(run.status, 1) << c.tool;
        EXPECT_NE(run.err.find(c.tool + ": cannot read USERS.SYS for the conference count (looked for " +
                               board.File("USERS.SYS") + "; " + c.advice + ")\n"),
                  std::string::npos)
            << c.tool << "\n" << run.err;
    }
}

// A user file or a conference file that is a FIFO: the tool's failure is
// one line on standard error, and it ends with the program's status 27
// without waiting on the FIFO.
TEST(BoardToolsTest, AFileThatIsNotARegularFileIsOneLine) {
    const struct {
        std::string tool;
        std::vector<std::string> args;
        std::string file;
    } cases[] = {
        {"flagtable", {"--conf", "3"}, "USERS.INF"},
        {"conferences", {}, "CNAMES.@@@"},
    };
    for (const auto& c : cases) {
        TempDir board;
        std::string log;
        ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "12"}, &log)) << log;
        ASSERT_TRUE(RemoveFile(board.File(c.file)));
        ASSERT_EQ(::mkfifo(board.File(c.file).c_str(), 0600), 0);
        std::vector<std::string> args = {board.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = RunTool(c.tool, args);
        EXPECT_EQ(run.status, 27) << c.tool << "\n" << Out(run);
        EXPECT_EQ(run.err, c.tool + ": " + c.file + " Not a regular file\n") << c.tool;
    }
}

// A record of nodesim's tally: the last counters it wrote.
struct Tally {
    uint32_t users = 0, staticValue = 0;
};

class RestoreFlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(),
                              {"--users", "2000", "--conferences", "60", "--app", "10:3", "--app", "7:2", "--seed", "5"},
                              &log))
            << log;
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &original_));
        geometry_ = reliability::GeometryOf(original_.inf);
    }
    TempDir board_, scratch_;
    UserFiles original_;
    reliability::InfGeometry geometry_;
};

TEST_F(RestoreFlagsTest, PutsTheFlagsBackAndKeepsTheOtherNodesChanges) {
    // The wrong copy: 3 onto 45 with its slices, after backup set 0.
    RunResult copy = RunTransfix(board_.Path(), {"3", "45", "/TPA"});
    ASSERT_EQ(copy.status, 0) << copy.out;
    UserFiles copied;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &copied));
    // Records whose flags or slices of 45 the copy changed.
    size_t flagsChanged = 0, slicesChanged = 0;
    const size_t confArea = reliability::Le32(original_.inf, 6);
    for (size_t n = 1; n <= original_.Count(); ++n) {
        bool flags = false;
        for (int set = 0; set < 3; ++set)
            flags = flags || reliability::FlagOf(original_, geometry_, 8, n, set, 45) !=
                                 reliability::FlagOf(copied, geometry_, 8, n, set, 45);
        flagsChanged += flags ? 1 : 0;
        const size_t tpa = geometry_.RecordAt(n) + geometry_.staticSize + confArea;
        const size_t app1 = tpa + 10 + 45 * 3, app2 = tpa + 10 + 180 + 7 + 45 * 2;
        slicesChanged += original_.inf.compare(app1, 3, copied.inf, app1, 3) != 0 ||
                                 original_.inf.compare(app2, 2, copied.inf, app2, 2) != 0
                             ? 1
                             : 0;
    }
    ASSERT_GT(flagsChanged, 0u);
    ASSERT_GT(slicesChanged, 0u);

    // Two users join after the backup: copies of user 1 and 2 with other
    // flags, which the restore must leave as they are.
    UserFiles live = copied;
    for (size_t n : {1u, 2u}) {
        std::string users = reliability::UsersRecord(copied, n), inf = reliability::InfRecord(copied, geometry_, n);
        users[193 + 5] = static_cast<char>(~users[193 + 5]);
        inf[geometry_.staticSize + 16] = static_cast<char>(~inf[geometry_.staticSize + 16]);
        live.users += users;
        live.inf += inf;
    }
    ASSERT_TRUE(WriteFile(board_.File("USERS"), live.users));
    ASSERT_TRUE(WriteFile(board_.File("USERS.INF"), live.inf));

    const std::string stop = scratch_.File("stop");
    reliability::Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {board_.Path(), "hammer", "--seconds", "60", "--stop-file", stop, "--hold-us", "300"},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("running", 10)) << node.Err();
    RunResult run = RunTool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "45", "--tpa"});
    ASSERT_TRUE(WriteFile(stop, ""));
    ASSERT_EQ(node.Wait(20), 0) << node.Err();

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Conference 45 from backup set 0: 2000 records looked at\n"
                       "  flags C, D and E put back in " + std::to_string(flagsChanged) + " of them\n"
                       "  application slices put back in " + std::to_string(slicesChanged) + " of them\n"
                       "  2 users added after the backup keep their values\n");

    // Expected: the files as they were before the copy, with the two new
    // users, and every counter nodesim last wrote.
    std::map<size_t, Tally> tallies;
    for (const std::string& line : Lines(node.Out())) {
        reliability::NodeLine t;
        if (reliability::ParseNodeLine(line, &t)) {
            tallies[t.record] = {static_cast<uint32_t>(t.users), static_cast<uint32_t>(t.statics)};
            EXPECT_EQ(t.stale, 0u) << line;
        }
    }
    ASSERT_GT(tallies.size(), 0u) << node.Out();
    UserFiles expected = original_;
    expected.users += live.users.substr(2000 * 400);
    expected.inf += live.inf.substr(geometry_.RecordAt(2001));
    for (const auto& [n, t] : tallies) {
        reliability::PutLe32(expected.users, (n - 1) * 400 + reliability::kUsersCounter, t.users);
        reliability::PutLe32(expected.inf, geometry_.RecordAt(n) + reliability::kStaticCounter, t.staticValue);
    }
    UserFiles now;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
    EXPECT_EQ(FirstDifference(expected.users, now.users), "");
    EXPECT_EQ(FirstDifference(expected.inf, now.inf), "");
}

TEST_F(RestoreFlagsTest, RefusesAMissingSetAndOneOfAnotherLayout) {
    RunResult run = RunTool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "45"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("backup set 0 is not there"), std::string::npos) << run.err;

    // Set 1: the second application keeps 3 bytes per conference there.
    std::string inf = original_.inf;
    reliability::PutLe16(inf, 16 + 34 + 19, 3);
    ASSERT_TRUE(WriteFile(board_.File("USERS.1NF"), inf));
    ASSERT_TRUE(WriteFile(board_.File("USERS.1"), original_.users));
    run = RunTool("restoreflags", {board_.Path(), "--backup", "1", "--conf", "45"});
    EXPECT_EQ(run.status, 26);
    EXPECT_NE(run.err.find("application 2 has other sizes"), std::string::npos) << run.err;
    UserFiles now;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
    EXPECT_EQ(now.users, original_.users);
    EXPECT_EQ(now.inf, original_.inf);

    EXPECT_EQ(RunTool("restoreflags", {board_.Path(), "--backup", "1", "--conf", "60"}).status, 1);
    EXPECT_EQ(RunTool("restoreflags", {board_.Path(), "--backup", "10", "--conf", "4"}).status, 2);
    EXPECT_EQ(RunTool("restoreflags", {board_.Path(), "--conf", "4"}).status, 2);
}

// USERS.SYS left from a board of 48 conferences on this board of 60: its
// flag sets would be taken as 6 bytes, not 8, and conference 45's flags
// found inside other conferences'. Refused as transfix refuses it, before
// any change.
TEST_F(RestoreFlagsTest, StaleUsersSysIsRefusedBeforeAnyChange) {
    RunResult copy = RunTransfix(board_.Path(), {"3", "45"});
    ASSERT_EQ(copy.status, 0) << copy.out;
    UserFiles copied;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &copied));
    std::string sys = ReadFileOrEmpty(board_.File("USERS.SYS"));
    ASSERT_GE(sys.size(), 10u);
    reliability::PutLe16(sys, 8, 48);
    ASSERT_TRUE(WriteFile(board_.File("USERS.SYS"), sys));

    RunResult run = RunTool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "45"});
    EXPECT_EQ(run.status, 26) << Out(run);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("restoreflags: USERS.INF has a flag area of 25 bytes; USERS.SYS's 48 conferences need 15\n"
                           "restoreflags: Conferences from 40 on cannot be copied until the two files agree.\n"),
              std::string::npos)
        << run.err;
    UserFiles now;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
    EXPECT_EQ(FirstDifference(copied.users, now.users), "");
    EXPECT_EQ(FirstDifference(copied.inf, now.inf), "");
}

// A file-size limit that falls between flag sets D and E of conference 45 in
// the USERS.INF record of a user whose flags are put back, with SIGXFSZ at
// its default as a shell leaves it: the tool is not killed half-way through
// the record. The write falls short, what went out of that record is put
// back as it was, and the tool ends with the program's message and status;
// the records before it are restored, that one and the rest are untouched.
TEST_F(RestoreFlagsTest, FileSizeLimitInsideARecordLeavesItWhole) {
    RunResult copy = RunTransfix(board_.Path(), {"3", "45"});
    ASSERT_EQ(copy.status, 0) << copy.out;
    UserFiles copied;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &copied));
    auto differs = [&](size_t n) {
        for (int set = 0; set < 3; ++set)
            if (reliability::FlagOf(original_, geometry_, 8, n, set, 45) !=
                reliability::FlagOf(copied, geometry_, 8, n, set, 45))
                return true;
        return false;
    };
    size_t limited = 1000;
    while (limited <= original_.Count() && !differs(limited)) ++limited;
    ASSERT_LE(limited, original_.Count());
    // Sets C, D and E of 3 bytes each after A and B of 8: E at 22 into the
    // flag area; conference 45 is bit 5 of their first byte.
    const size_t setE = geometry_.RecordAt(limited) + geometry_.staticSize + 22;
    // USERS records (400 bytes) end below USERS.INF's (482): the limit is
    // met in USERS.INF first.
    ASSERT_GT(setE, limited * reliability::kUsersRecordSize);

    RunResult run = reliability::RunWithFileSizeLimit(
        ToolPath("restoreflags"), {board_.Path(), "--backup", "0", "--conf", "45"}, "/", CleanEnvironment(), setE,
        scratch_.Path(), false);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 13) << Out(run);
    EXPECT_TRUE(reliability::HasLine(run.err, "restoreflags: USERS.INF Write Conf")) << run.err;
    UserFiles expected = copied;
    for (size_t n = 1; n < limited; ++n)
        for (int set = 0; set < 3; ++set)
            reliability::SetFlag(expected, geometry_, 8, n, set, 45,
                                 reliability::FlagOf(original_, geometry_, 8, n, set, 45));
    reliability::ExpectUserFilesIn(board_.Path(), expected, "after the limit");
}


// flagtable --set while another node rewrites the same records: each edit
// lands, every counter the node wrote survives (it never finds its record
// changed under it), and nothing else in either file changes. The bytes
// expected are put in by hand from the record layout.
using FieldEditNodeTest = RestoreFlagsTest;

TEST_F(FieldEditNodeTest, EditsUnderTheRecordLocksKeepTheOtherNodesChanges) {
    const std::string stop = scratch_.File("stop");
    reliability::Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {board_.Path(), "hammer", "--seconds", "60", "--stop-file", stop, "--hold-us", "300",
                            "--first", "1", "--last", "3"},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("running", 10)) << node.Err();
    UserFiles expected = original_;
    auto put = [](std::string& file, size_t at, const std::string& bytes) { file.replace(at, bytes.size(), bytes); };
    const std::string name = "DORA DOE" + std::string(17, ' ');
    put(expected.users, 400, name);
    put(expected.inf, geometry_.RecordAt(2), name);
    put(expected.users, 800 + 123, "A CALLER SINCE 1990" + std::string(11, ' '));
    expected.users[400 + 100] = static_cast<char>(expected.users[400 + 100] | 0x08);
    const std::vector<std::vector<std::string>> edits = {
        {"2", "text1", "dora doe"}, {"3", "text9", "a caller since 1990"}, {"2", "packed3", "1"}};
    for (const auto& edit : edits) {
        RunResult run = RunTool("flagtable", {board_.Path(), "--set", edit[0], edit[1], edit[2], "--no-backups"});
        EXPECT_EQ(run.status, 0) << Out(run);
        EXPECT_EQ(run.out.rfind("User " + edit[0] + ", ", 0), 0u) << run.out;
    }
    ASSERT_TRUE(WriteFile(stop, ""));
    ASSERT_EQ(node.Wait(20), 0) << node.Err();

    size_t records = 0;
    for (const std::string& line : Lines(node.Out())) {
        reliability::NodeLine tally;
        if (!reliability::ParseNodeLine(line, &tally)) continue;
        const unsigned long n = tally.record, users = tally.users, st = tally.statics, stale = tally.stale;
        EXPECT_EQ(stale, 0u) << line;
        reliability::PutLe32(expected.users, (n - 1) * 400 + reliability::kUsersCounter, static_cast<uint32_t>(users));
        reliability::PutLe32(expected.inf, geometry_.RecordAt(n) + reliability::kStaticCounter,
                             static_cast<uint32_t>(st));
        ++records;
    }
    ASSERT_EQ(records, 3u) << node.Out();
    UserFiles now;
    ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
    EXPECT_EQ(FirstDifference(expected.users, now.users), "");
    EXPECT_EQ(FirstDifference(expected.inf, now.inf), "");
}

// A small board with backup set 0 from a copy of 3 onto 45.
class RestoreSmallBoardTest : public ::testing::Test {
protected:
    void Make(const std::vector<std::string>& options) {
        std::string log;
        std::vector<std::string> args = {"--conferences", "60"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(MakeBoard(board_.Path(), args, &log)) << log;
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &original_));
        RunResult copy = RunTransfix(board_.Path(), {"3", "45"});
        ASSERT_EQ(copy.status, 0) << copy.out;
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &copied_));
    }
    void ExpectLive(const UserFiles& expected, const std::string& what) {
        UserFiles now;
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
        EXPECT_EQ(FirstDifference(expected.users, now.users), "") << what;
        EXPECT_EQ(FirstDifference(expected.inf, now.inf), "") << what;
    }
    TempDir board_, scratch_;
    UserFiles original_, copied_;
};

// One record looked at, one user added since: both counts in the singular.
TEST_F(RestoreSmallBoardTest, OneRecordAndOneUserAddedAreCountedInTheSingular) {
    ASSERT_NO_FATAL_FAILURE(Make({"--users", "1"}));
    UserFiles live = copied_;
    live.users += live.users;
    live.inf += reliability::InfRecord(copied_, reliability::GeometryOf(copied_.inf), 1);
    ASSERT_TRUE(WriteFile(board_.File("USERS"), live.users));
    ASSERT_TRUE(WriteFile(board_.File("USERS.INF"), live.inf));
    const int changed = copied_.users != original_.users || copied_.inf != original_.inf ? 1 : 0;

    RunResult run = RunTool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "45"});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(run.out, "Conference 45 from backup set 0: 1 record looked at\n"
                       "  flags C, D and E put back in " + std::to_string(changed) + " of them\n"
                       "  1 user added after the backup keeps its values\n");
    UserFiles expected = original_;
    expected.users += live.users.substr(400);
    expected.inf += live.inf.substr(copied_.inf.size());
    ExpectLive(expected, "after the restore");
}

// A write-protected backup set is read. Root writes whatever the modes say,
// so as root the tool runs as an unprivileged user on a board that user owns.
TEST_F(RestoreSmallBoardTest, WriteProtectedBackupSetIsRead) {
    ASSERT_NO_FATAL_FAILURE(Make({"--users", "30"}));
    std::string program = ToolPath("restoreflags");
    RunOptions options;
    options.cwd = "/";
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run without root's rights";
        const uid_t nobody = 65534;
        for (const std::string& name : ListDir(board_.Path()))
            ASSERT_EQ(chown(board_.File(name).c_str(), nobody, nobody), 0) << name;
        ASSERT_EQ(chown(board_.Path().c_str(), nobody, nobody), 0);
        options.args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
        program = "/usr/bin/setpriv";
    }
    for (const char* name : {"USERS.0", "USERS.0NF"}) ASSERT_EQ(chmod(board_.File(name).c_str(), 0444), 0) << name;
    options.args.insert(options.args.end(), {board_.Path(), "--backup", "0", "--conf", "45"});
    RunResult run = e2e::Run(program, options);
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0) << Out(run);
    ExpectLive(original_, "after the restore");
}

// One run at a time on a board, transfix or restore: while the first waits
// for a record that another node holds, the second is refused with 28
// before any change, and the first then finishes.
// SIGTERM while the restore waits for a record another node holds: the
// request is honoured in the wait, as in transfix, with the message and
// status 128 + 15; the records put back before it stay put back, the held
// one and the rest are untouched.
TEST_F(RestoreSmallBoardTest, StopRequestInALockWaitEndsTheRestoreBetweenRecords) {
    ASSERT_NO_FATAL_FAILURE(Make({"--users", "30", "--retry-seconds", "30"}));
    const reliability::InfGeometry geometry = reliability::GeometryOf(original_.inf);
    UserFiles expected = copied_;
    for (size_t n = 1; n < 10; ++n)
        for (int set = 0; set < 3; ++set)
            reliability::SetFlag(expected, geometry, 8, n, set, 45,
                                 reliability::FlagOf(original_, geometry, 8, n, set, 45));
    ASSERT_NE(expected.inf, copied_.inf);   // the nine records had something to put back
    reliability::Background node, restore;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board_.Path(), "hold", "10", "--seconds", "30"},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    ASSERT_TRUE(restore.Start(ToolPath("restoreflags"), {board_.Path(), "--backup", "0", "--conf", "45"},
                              scratch_.File("restore.out"), scratch_.File("restore.err")));
    // Records 1 to 9 are put back; then the restore waits for record 10.
    UserFiles now;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &now));
        if (now.inf == expected.inf) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(FirstDifference(expected.inf, now.inf), "");
    ASSERT_EQ(restore.Signal(SIGTERM), 0);
    EXPECT_EQ(restore.Wait(5), 143) << restore.Err();
    EXPECT_TRUE(reliability::HasLine(restore.Err(), "restoreflags: Stopped by signal 15 (SIGTERM).")) << restore.Err();
    EXPECT_EQ(restore.Out(), "");
    node.Signal(SIGKILL);
    ExpectLive(expected, "after the stop");
}

struct HoldCase {
    const char* name;
    bool firstIsTransfix;
    bool secondIsTransfix;
    bool secondIsFieldEdit = false;   // flagtable --set (instead of a restore)
};

class RestoreHoldTest : public RestoreSmallBoardTest, public ::testing::WithParamInterface<HoldCase> {
protected:
    // The hold on the board is a lock beyond the records of USERS.
    bool BoardHeld() {
        const int fd = open(board_.File("USERS").c_str(), O_RDONLY);
        if (fd < 0) return false;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(copied_.users.size());
        lock.l_len = 0;
        const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        close(fd);
        return held;
    }
    bool StartRun(reliability::Background& run, bool transfix, const std::string& name) {
        const std::string out = scratch_.File(name + ".out"), err = scratch_.File(name + ".err");
        if (transfix)
            return run.Start("/bin/sh", {"-c", "cd '" + board_.Path() + "' && exec '" + TransfixPath() + "' 3 7"},
                             out, err);
        return run.Start(ToolPath("restoreflags"), {board_.Path(), "--backup", "0", "--conf", "45"}, out, err);
    }
};

TEST_P(RestoreHoldTest, SecondRunIsRefusedWhileTheFirstHoldsTheBoard) {
    ASSERT_NO_FATAL_FAILURE(Make({"--users", "30", "--retry-seconds", "30"}));
    reliability::Background node, first;
    // The node holds record 1 until the second run is done with, however
    // long the runs take to start on a busy machine.
    const std::string release = scratch_.File("release");
    ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board_.Path(), "hold", "1", "--seconds", "0", "--stop-file", release},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    ASSERT_FALSE(BoardHeld());
    ASSERT_TRUE(StartRun(first, GetParam().firstIsTransfix, "first"));
    for (int i = 0; i < 2000 && !BoardHeld(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(BoardHeld());

    RunResult second = GetParam().secondIsTransfix ? RunTransfix(board_.Path(), {"3", "7", "/O"})
                       : GetParam().secondIsFieldEdit
                           ? RunTool("flagtable", {board_.Path(), "--set", "2", "text1", "someone else"})
                           : RunTool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "45"});
    EXPECT_EQ(second.status, 28) << Out(second);
    EXPECT_NE((second.out + second.err).find("Another TRANSFIX is already working on this board.\n"),
              std::string::npos)
        << Out(second);
    // A tool's every line on standard error begins with its name, the
    // program's messages included.
    if (!GetParam().secondIsTransfix) {
        const std::string tool = GetParam().secondIsFieldEdit ? "flagtable: " : "restoreflags: ";
        EXPECT_NE(second.err.find(tool + "Another TRANSFIX is already working on this board.\n"), std::string::npos)
            << second.err;
        for (const std::string& line : Lines(second.err)) EXPECT_EQ(line.rfind(tool, 0), 0u) << line;
    }
    // The first waits at record 1: nothing of the live files has changed.
    ExpectLive(copied_, "after the second run");

    ASSERT_TRUE(WriteFile(release, ""));
    EXPECT_EQ(first.Wait(60), 0) << first.Out() << first.Err();
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
}

INSTANTIATE_TEST_SUITE_P(Runs, RestoreHoldTest,
                         ::testing::Values(HoldCase{"RestoreWhileTransfixRuns", true, false},
                                           HoldCase{"RestoreWhileARestoreRuns", false, false},
                                           HoldCase{"TransfixWhileARestoreRuns", false, true},
                                           HoldCase{"FieldEditWhileTransfixRuns", true, false, true},
                                           HoldCase{"FieldEditWhileARestoreRuns", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// lockcheck: two ends on one folder of this machine meet, find the locks
// shared and the data fresh both ways, say so, and leave the folder as they
// found it; an end whose partner never comes says why and fails.
TEST(LockcheckToolTest, TwoEndsOnOneLocalFolderFindItSafeAndLeaveNothing) {
    TempDir dir;
    const std::string folder = dir.Path() + "/shared";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    { std::ofstream(folder + "/USERS") << "board file"; }
    RunResult second;
    std::thread other([&] { second = RunTool("lockcheck", {folder, "--timeout", "15"}); });
    RunResult first = RunTool("lockcheck", {folder, "--timeout", "15"});
    other.join();
    for (const RunResult* end : {&first, &second}) {
        EXPECT_EQ(end->status, 0) << Out(*end);
        EXPECT_NE(end->out.find("SAFE: locks are shared and data written under a lock is read under it"),
                  std::string::npos)
            << Out(*end);
        EXPECT_EQ(end->out.find("OLD DATA"), std::string::npos) << Out(*end);
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"USERS"});
}

TEST(LockcheckToolTest, AnEndAloneSaysWhyAndFails) {
    TempDir dir;
    const RunResult alone = RunTool("lockcheck", {dir.Path(), "--timeout", "1"});
    EXPECT_EQ(alone.status, 2) << Out(alone);
    EXPECT_NE(alone.err.find("the other end did not appear within the time-out"), std::string::npos) << Out(alone);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// doorserve's own folder under TMPDIR goes with it however it ends: a stop
// signal while it listens, one while a caller's door runs (the door is
// ended first), and a port it cannot listen on.
TEST(DoorserveTest, RemovesItsFolderHoweverItEnds) {
    // A port that is taken: a listener of the test's own.
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string takenPort = std::to_string(ntohs(address.sin_port));

    const struct {
        const char* what;
        std::string port;
        bool caller;
        int signal;   // 0: none
        int status;
    } cases[] = {
        {"SIGTERM while listening", "0", false, SIGTERM, 128 + SIGTERM},
        {"SIGINT during a call", "0", true, SIGINT, 128 + SIGINT},
        {"a port that is taken", takenPort, false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp, scratch;
        reliability::Background server;
        ASSERT_TRUE(server.Start("/bin/sh",
                                 {"-c", "TMPDIR=\"$0\" exec \"$1\" --port \"$2\" --hold 1 --hold-seconds 0 2>&1",
                                  tmp.Path(), ToolPath("doorserve"), c.port},
                                 scratch.File("out"), scratch.File("err")));
        if (c.signal != 0) {
            std::string port;
            for (int i = 0; i < 1000 && port.empty(); ++i) {
                const std::string out = server.Out();
                const size_t at = out.find("listening on 127.0.0.1:");
                if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                    port = out.substr(at + 23, out.find('\n', at) - at - 23);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ASSERT_FALSE(port.empty()) << server.Out();
            int caller = -1;
            if (c.caller) {
                caller = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
                for (int i = 0; i < 1000 && server.Out().find("caller on board") == std::string::npos; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ASSERT_NE(server.Out().find("caller on board"), std::string::npos) << server.Out();
                ASSERT_FALSE(ListDir(tmp.Path()).empty());
            }
            server.Signal(c.signal);
            EXPECT_EQ(server.Wait(20), c.status) << server.Out();
            if (caller >= 0) close(caller);
        } else {
            EXPECT_EQ(server.Wait(20), c.status) << server.Out();
        }
        EXPECT_EQ(ListDir(tmp.Path()), std::vector<std::string>{}) << server.Out();
    }
    close(taken);
}

}  // namespace
