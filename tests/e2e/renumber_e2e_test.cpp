// transfix-conferences --move, --swap and --clear on sample boards: every
// byte of CNAMES.@@@, CNAMES, USERS and USERS.INF against a model of the
// renumbering worked out here from the file layouts (not through the
// product's code), the backups, the marker gone; the refusals, each before
// anything changes or is backed up; a run that writes only what changes;
// an unfinished move that refuses every other run with its undo.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;

namespace {

// The lines a run wrote to standard error, each without the name of the
// program that starts it ("conferences: ", "transfix: ").
std::string WithoutToolName(const std::string& err) {
    std::string out;
    for (const std::string& line : Lines(err)) {
        std::string l = line;
        for (const char* name : {"conferences: ", "restoreflags: ", "flagtable: ", "transfix: "})
            if (l.rfind(name, 0) == 0) {
                l = l.substr(std::string(name).size());
                break;
            }
        out += l + "\n";
    }
    return out;
}

// ---- the model ----------------------------------------------------------------

uint32_t Le16(const std::string& b, size_t at) { return reliability::Le16(b, at); }
uint32_t Le32(const std::string& b, size_t at) { return reliability::Le32(b, at); }

// A message pointer of USERS: a 4-byte MBF real (byte 3 the exponent, 0x81
// for a leading bit of 2^0, bit 7 of byte 2 the sign), as a whole number.
int64_t FromMbf(const std::string& b, size_t at) {
    const unsigned e = static_cast<uint8_t>(b[at + 3]);
    if (e <= 0x80) return 0;
    const uint64_t mantissa = (1u << 23) | ((static_cast<uint8_t>(b[at + 2]) & 0x7Fu) << 16) |
                              (static_cast<uint8_t>(b[at + 1]) << 8) | static_cast<uint8_t>(b[at]);
    const int k = static_cast<int>(e) - 0x81;
    const int64_t magnitude = k <= 23 ? static_cast<int64_t>(mantissa >> (23 - k)) : static_cast<int64_t>(mantissa << (k - 23));
    return (static_cast<uint8_t>(b[at + 2]) & 0x80) ? -magnitude : magnitude;
}

void ToMbf(std::string& b, size_t at, int64_t value) {
    uint8_t p[4] = {0, 0, 0, 0};
    if (value != 0) {
        uint64_t m = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
        int k = 63;
        while (!((m >> k) & 1)) --k;
        const uint64_t fraction = (m - (uint64_t{1} << k)) << (23 - k);
        p[0] = static_cast<uint8_t>(fraction);
        p[1] = static_cast<uint8_t>(fraction >> 8);
        p[2] = static_cast<uint8_t>(((fraction >> 16) & 0x7F) | (value < 0 ? 0x80 : 0));
        p[3] = static_cast<uint8_t>(k + 0x81);
    }
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(p[i]);
}

// A conference's six items of one user: flags A to E and the message pointer.
// A pointer of USERS keeps its 4 bytes: it goes on to another conference
// below 40 as it is, and only where it crosses into USERS.INF does it become
// the whole number of its real.
struct Items {
    int flag[5] = {};
    int64_t pointer = 0;
    bool inUsers = false;
    std::string mbf;   // the stored bytes, when in USERS
};

// The board's user files and conference files, and where everything lies.
struct Board {
    std::string users, inf, binary, text;
    size_t conferences = 0;   // slices per application, CNAMES blocks
    size_t setBytes = 5;      // one whole flag set
    size_t staticSize = 0, confArea = 0, flagArea = 0, recordSize = 0, first = 0;
    std::vector<std::pair<size_t, size_t>> apps;   // static and per-conference bytes

    bool Read(const std::string& dir, size_t count) {
        if (!ReadFile(dir + "/USERS", &users) || !ReadFile(dir + "/USERS.INF", &inf) ||
            !ReadFile(dir + "/CNAMES.@@@", &binary) || !ReadFile(dir + "/CNAMES", &text))
            return false;
        conferences = count;
        setBytes = std::max<size_t>(5, (count + 7) / 8);
        staticSize = Le16(inf, 4);
        confArea = Le32(inf, 6);
        flagArea = confArea - 4 * Le16(inf, 2);
        recordSize = Le32(inf, 12);
        const size_t apps_ = Le16(inf, 10);
        first = 16 + 34 * apps_;
        apps.clear();
        for (size_t i = 0; i < apps_; ++i) apps.push_back({Le16(inf, 16 + 34 * i + 17), Le16(inf, 16 + 34 * i + 19)});
        return true;
    }
    size_t Users() const { return users.size() / 400; }
    size_t Record(size_t n) const { return first + (n - 1) * recordSize; }
    size_t Flags(size_t n) const { return Record(n) + staticSize; }

    // The byte and bit of flag f (0 = A ... 4 = E) of conference c.
    std::pair<std::string*, size_t> FlagPlace(size_t n, unsigned c, int f, unsigned* bit) {
        const size_t b = setBytes;
        if (f < 2) {
            *bit = c % 8;
            return {&inf, Flags(n) + f * b + c / 8};
        }
        if (c < 40) {
            *bit = c % 8;
            return {&users, (n - 1) * 400 + 193 + 5 * (f - 2) + c / 8};
        }
        *bit = (c - 40) % 8;
        return {&inf, Flags(n) + 2 * b + (f - 2) * (b - 5) + (c - 40) / 8};
    }
    Items Get(size_t n, unsigned c) {
        Items items;
        for (int f = 0; f < 5; ++f) {
            unsigned bit = 0;
            auto [file, at] = FlagPlace(n, c, f, &bit);
            items.flag[f] = (static_cast<uint8_t>((*file)[at]) >> bit) & 1;
        }
        if (c < 40) {
            items.pointer = FromMbf(users, (n - 1) * 400 + 225 + 4 * c);
            items.inUsers = true;
            items.mbf = users.substr((n - 1) * 400 + 225 + 4 * c, 4);
        } else
            items.pointer = static_cast<int32_t>(Le32(inf, Flags(n) + flagArea + 4 * (c - 40)));
        return items;
    }
    void Put(size_t n, unsigned c, const Items& items) {
        for (int f = 0; f < 5; ++f) {
            unsigned bit = 0;
            auto [file, at] = FlagPlace(n, c, f, &bit);
            uint8_t byte = static_cast<uint8_t>((*file)[at]);
            byte = static_cast<uint8_t>(items.flag[f] ? byte | (1u << bit) : byte & ~(1u << bit));
            (*file)[at] = static_cast<char>(byte);
        }
        if (c < 40 && items.inUsers)
            users.replace((n - 1) * 400 + 225 + 4 * c, 4, items.mbf);
        else if (c < 40)
            ToMbf(users, (n - 1) * 400 + 225 + 4 * c, items.pointer);
        else
            reliability::PutLe32(inf, Flags(n) + flagArea + 4 * (c - 40), static_cast<uint32_t>(items.pointer));
    }
    // Every application's slice of conference c, one after another.
    std::string Slices(size_t n, unsigned c) const {
        std::string out;
        size_t app = Flags(n) + confArea;
        for (const auto& [staticBytes, confBytes] : apps) {
            out += inf.substr(app + staticBytes + c * confBytes, confBytes);
            app += staticBytes + confBytes * conferences;
        }
        return out;
    }
    void PutSlices(size_t n, unsigned c, const std::string& slices) {
        size_t app = Flags(n) + confArea, from = 0;
        for (const auto& [staticBytes, confBytes] : apps) {
            inf.replace(app + staticBytes + c * confBytes, confBytes, slices.substr(from, confBytes));
            from += confBytes;
            app += staticBytes + confBytes * conferences;
        }
    }
    std::string CnamesRecord(unsigned c) const { return binary.substr(2 + c * 548, 548); }
    // CNAMES's 33-line block of conference c.
    std::string Block(unsigned c) const {
        size_t at = 0;
        for (unsigned line = 0; line < 33 * c; ++line) at = text.find("\r\n", at) + 2;
        size_t end = at;
        for (int line = 0; line < 33; ++line) end = text.find("\r\n", end) + 2;
        return text.substr(at, end - at);
    }
};

enum class Op { Move, Swap, Clear };

// Where each conference of the range takes its items from: a move is
// MoveRecord's (FROM's to TO, those between one place towards FROM), a swap
// exchanges the two.
unsigned SourceOf(Op op, unsigned a, unsigned b, unsigned c) {
    if (op == Op::Swap) return c == a ? b : (c == b ? a : c);
    if (c == b) return a;
    if (a < b && c >= a && c < b) return c + 1;
    if (a > b && c > b && c <= a) return c - 1;
    return c;
}

// The board after the operation, from the board before it.
Board Expected(const Board& before, Op op, unsigned a, unsigned b) {
    Board after = before;
    Board old = before;
    const unsigned low = std::min(a, b), high = std::max(a, b);
    for (size_t n = 1; n <= before.Users(); ++n) {
        for (unsigned c = low; c <= high; ++c) {
            if (op == Op::Clear) {
                after.Put(n, c, Items{});
                after.PutSlices(n, c, std::string(old.Slices(n, c).size(), '\0'));
                continue;
            }
            const unsigned from = SourceOf(op, a, b, c);
            after.Put(n, c, old.Get(n, from));
            after.PutSlices(n, c, old.Slices(n, from));
        }
    }
    if (op != Op::Clear) {
        std::string binary = before.binary.substr(0, 2), text;
        for (unsigned c = 0; c < before.conferences; ++c) {
            const unsigned from = c >= low && c <= high ? SourceOf(op, a, b, c) : c;
            binary += before.CnamesRecord(from);
            text += before.Block(from);
        }
        after.binary = binary + before.binary.substr(binary.size());
        after.text = text;
    }
    return after;
}

// ---- running the tool ------------------------------------------------------------

RunResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    options.cwd = "/";
    RunResult run = e2e::Run(ToolPath(tool), options);
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.timedOut);
    return run;
}

std::string Out(const RunResult& run) { return "out:\n" + run.out + "err:\n" + run.err; }

// Every file of a folder, name and bytes.
std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : ListDir(dir)) files.push_back({name, ReadFileOrEmpty(dir + "/" + name)});
    return files;
}

// The folder holds the files of `before`, each with its bytes; the caller
// log (which a refusal writes to) aside.
void ExpectUnchanged(const std::string& dir, const std::vector<std::pair<std::string, std::string>>& before,
                     const std::string& what) {
    std::vector<std::string> names, want;
    for (const std::string& name : ListDir(dir))
        if (name != "CALLERS") names.push_back(name);
    for (const auto& [name, bytes] : before) {
        if (name == "CALLERS") continue;
        want.push_back(name);
        EXPECT_EQ(FirstDifference(bytes, ReadFileOrEmpty(dir + "/" + name)), "") << what << ": " << name;
    }
    EXPECT_EQ(names, want) << what;
}

int64_t ModifiedNanos(const std::string& path) {
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

constexpr size_t kConferences = 60;
const std::vector<std::string> kBoard = {"--users", "30", "--conferences", "60", "--apps", "2", "--app", "5:0",
                                         "--app", "3:5", "--seed", "7"};

// A board on which a run waits (up to 30 s) for a record another node holds.
void MakeWaitingBoard(const TempDir& dir) {
    std::vector<std::string> board = kBoard;
    board.insert(board.end(), {"--retry-seconds", "30"});
    std::string log;
    ASSERT_TRUE(MakeBoard(dir.Path(), board, &log)) << log;
}

// transfix-conferences DIR --no-backups with `operation`, which must end 0;
// with `heldRecord` another node holds record 7 for a second meanwhile, so
// that the run goes record by record.
void RenumberWithoutBackups(const TempDir& dir, const TempDir& scratch, const std::vector<std::string>& operation,
                            bool heldRecord) {
    reliability::Background node;
    if (heldRecord) {
        ASSERT_TRUE(node.Start(ToolPath("nodesim"), {dir.Path(), "hold", "7", "--seconds", "1"},
                               scratch.File("node.out"), scratch.File("node.err")));
        ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    }
    std::vector<std::string> args = {dir.Path(), "--no-backups"};
    args.insert(args.end(), operation.begin(), operation.end());
    const RunResult run = RunTool("conferences", args);
    ASSERT_EQ(run.status, 0) << Out(run);
    if (heldRecord) {
        EXPECT_EQ(node.Wait(20), 0) << node.Err();
    }
}

void ExpectFiles(const std::string& dir, const Board& want, const std::string& what) {
    Board got;
    ASSERT_TRUE(got.Read(dir, kConferences));
    EXPECT_EQ(FirstDifference(want.users, got.users), "") << what << ": USERS";
    EXPECT_EQ(FirstDifference(want.inf, got.inf), "") << what << ": USERS.INF";
    EXPECT_EQ(FirstDifference(want.binary, got.binary), "") << what << ": CNAMES.@@@";
    EXPECT_EQ(FirstDifference(want.text, got.text), "") << what << ": CNAMES";
}

// ---- every byte --------------------------------------------------------------------

struct Case {
    const char* name;
    Op op;
    unsigned a, b;
    std::vector<std::string> args;
};

TEST(RenumberTest, EveryByteIsTheModelsAndTheBackupsAreTheOldFiles) {
    const Case cases[] = {
        {"move 2 to 5", Op::Move, 2, 5, {"--move", "2", "5"}},
        {"move 5 to 2", Op::Move, 5, 2, {"--move", "5", "2"}},
        {"move 38 to 45, across USERS and USERS.INF", Op::Move, 38, 45, {"--move", "38", "45"}},
        {"move 59 to 0, the whole range", Op::Move, 59, 0, {"--move", "59", "0"}},
        {"swap 1 and 50", Op::Swap, 1, 50, {"--swap", "1", "50"}},
        {"swap 50 and 41", Op::Swap, 50, 41, {"--swap", "50", "41"}},
        {"clear 3", Op::Clear, 3, 3, {"--clear", "3"}},
        {"clear 45", Op::Clear, 45, 45, {"--clear", "45"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string log;
        ASSERT_TRUE(MakeBoard(dir.Path(), kBoard, &log)) << log;
        Board before;
        ASSERT_TRUE(before.Read(dir.Path(), kConferences));
        const auto files = Snapshot(dir.Path());
        std::vector<std::string> args = {dir.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunTool("conferences", args);
        ASSERT_EQ(run.status, 0) << Out(run);
        // The backups' note names the tool's own switch, not transfix's /O.
        EXPECT_TRUE(reliability::HasLine(WithoutToolName(run.err), "NOTE: --no-backups will override backups"))
            << Out(run);
        EXPECT_FALSE(reliability::Contains(run.err, "/O")) << Out(run);
        const Board model = Expected(before, c.op, c.a, c.b);
        // The model changes the user files of this board (and for a move or
        // swap the conference files): the comparison below can fail.
        EXPECT_NE(model.users + model.inf, before.users + before.inf);
        if (c.op != Op::Clear) {
            EXPECT_NE(model.binary + model.text, before.binary + before.text);
        }
        ExpectFiles(dir.Path(), model, c.name);
        // The four backups are the files as they were; nothing else is new
        // or changed, and the marker is gone.
        std::vector<std::pair<std::string, std::string>> want = files;
        for (const char* name : {"CNAMES.@@@", "USERS.INF", "CNAMES", "USERS"}) {
            const std::string n = name;
            const std::string backup = n.find('.') == std::string::npos ? n + ".0" : n.substr(0, n.find('.') + 1) + "0" + n.substr(n.find('.') + 2);
            want.push_back({backup, ReadFileOrEmpty(dir.File(name))});
            const auto old = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == n; });
            ASSERT_NE(old, files.end());
            EXPECT_EQ(ReadFileOrEmpty(dir.File(backup)), old->second) << backup;
        }
        std::vector<std::string> names;
        for (const auto& f : want) names.push_back(f.first);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(ListDir(dir.Path()), names);
        for (const auto& [name, bytes] : files)
            if (name != "USERS" && name != "USERS.INF" && name != "CNAMES" && name != "CNAMES.@@@") {
                EXPECT_EQ(ReadFileOrEmpty(dir.File(name)), bytes) << name;
            }
    }
}

// A move of a conference onto its own number changes nothing and makes
// nothing: no backup, no marker, no write.
TEST(RenumberTest, AMoveOrSwapOntoItselfChangesNothing) {
    TempDir dir;
    std::string log;
    ASSERT_TRUE(MakeBoard(dir.Path(), kBoard, &log)) << log;
    const auto files = Snapshot(dir.Path());
    const int64_t users = ModifiedNanos(dir.File("USERS")), binary = ModifiedNanos(dir.File("CNAMES.@@@"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--move", "3", "3"},
                                                 std::vector<std::string>{"--swap", "45", "45"}}) {
        std::vector<std::string> full = {dir.Path()};
        full.insert(full.end(), args.begin(), args.end());
        const RunResult run = RunTool("conferences", full);
        EXPECT_EQ(run.status, 0) << Out(run);
        EXPECT_EQ(run.out, "Conference " + args[1] + " stays where it is: nothing changes.\n");
        ExpectUnchanged(dir.Path(), files, args[0]);
    }
    EXPECT_EQ(ModifiedNanos(dir.File("USERS")), users);
    EXPECT_EQ(ModifiedNanos(dir.File("CNAMES.@@@")), binary);
}

// Records whose items and slices in the range are all alike are not written:
// once conferences 2 to 5 are cleared, a move among them leaves both user
// files untouched (not even rewritten with the same bytes), and a second
// clear of 3 writes nothing either.
TEST(RenumberTest, ARunWritesOnlyWhatChanges) {
    TempDir dir;
    std::string log;
    ASSERT_TRUE(MakeBoard(dir.Path(), kBoard, &log)) << log;
    for (const char* c : {"2", "3", "4", "5"}) {
        const RunResult run = RunTool("conferences", {dir.Path(), "--clear", c, "--no-backups"});
        ASSERT_EQ(run.status, 0) << Out(run);
    }
    Board before;
    ASSERT_TRUE(before.Read(dir.Path(), kConferences));
    const int64_t users = ModifiedNanos(dir.File("USERS")), inf = ModifiedNanos(dir.File("USERS.INF"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    RunResult run = RunTool("conferences", {dir.Path(), "--move", "2", "5", "--no-backups"});
    ASSERT_EQ(run.status, 0) << Out(run);
    const Board want = Expected(before, Op::Move, 2, 5);
    EXPECT_EQ(want.users, before.users);
    EXPECT_EQ(want.inf, before.inf);
    EXPECT_NE(want.binary, before.binary);
    ExpectFiles(dir.Path(), want, "move 2 5 among cleared conferences");
    run = RunTool("conferences", {dir.Path(), "--clear", "3", "--no-backups"});
    ASSERT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(ModifiedNanos(dir.File("USERS")), users);
    EXPECT_EQ(ModifiedNanos(dir.File("USERS.INF")), inf);
    EXPECT_FALSE(FileExists(dir.File("USERS.0")));
}

// With another node holding a record, the run goes record by record (the
// held one waited for): the same bytes as in runs.
TEST(RenumberTest, RecordByRecordGivesTheSameBytes) {
    for (const Case& c : {Case{"move 5 to 44", Op::Move, 5, 44, {"--move", "5", "44"}},
                          Case{"swap 2 and 3", Op::Swap, 2, 3, {"--swap", "2", "3"}},
                          Case{"clear 41", Op::Clear, 41, 41, {"--clear", "41"}}}) {
        SCOPED_TRACE(c.name);
        TempDir dir, scratch;
        ASSERT_NO_FATAL_FAILURE(MakeWaitingBoard(dir));
        Board before;
        ASSERT_TRUE(before.Read(dir.Path(), kConferences));
        ASSERT_NO_FATAL_FAILURE(RenumberWithoutBackups(dir, scratch, c.args, true));
        ExpectFiles(dir.Path(), Expected(before, c.op, c.a, c.b), c.name);
    }
}

// A message pointer of USERS that holds a fraction (2.5, -2.5, 1000.75)
// keeps its 4 bytes wherever it goes below 40, in runs and record by record;
// one that crosses into USERS.INF becomes the whole number of its real.
TEST(RenumberTest, FractionalPointersKeepTheirBytesBelowForty) {
    const struct {
        Case c;
        bool recordByRecord;
    } cases[] = {
        {{"move 2 to 5", Op::Move, 2, 5, {"--move", "2", "5"}}, false},
        {{"move 5 to 2", Op::Move, 5, 2, {"--move", "5", "2"}}, false},
        {{"swap 2 and 4", Op::Swap, 2, 4, {"--swap", "2", "4"}}, false},
        {{"move 38 to 45, across", Op::Move, 38, 45, {"--move", "38", "45"}}, false},
        {{"move 2 to 5, record by record", Op::Move, 2, 5, {"--move", "2", "5"}}, true},
        {{"swap 5 and 2, record by record", Op::Swap, 5, 2, {"--swap", "5", "2"}}, true},
    };
    const std::string fractions[] = {std::string("\x00\x00\x20\x82", 4), std::string("\x00\x00\xA0\x82", 4),
                                     std::string("\x00\x18\x7A\x8A", 4)};
    for (const auto& [c, recordByRecord] : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, scratch;
        ASSERT_NO_FATAL_FAILURE(MakeWaitingBoard(dir));
        std::string users = ReadFileOrEmpty(dir.File("USERS"));
        for (size_t n = 1; n <= users.size() / 400; ++n)
            for (unsigned conf : {2u, 3u, 5u, 38u}) users.replace((n - 1) * 400 + 225 + 4 * conf, 4, fractions[(n + conf) % 3]);
        ASSERT_TRUE(WriteFile(dir.File("USERS"), users));
        Board before;
        ASSERT_TRUE(before.Read(dir.Path(), kConferences));
        ASSERT_NO_FATAL_FAILURE(RenumberWithoutBackups(dir, scratch, c.args, recordByRecord));
        const Board model = Expected(before, c.op, c.a, c.b);
        // Record 7's pointer of 2 is, after the operation, the bytes of a
        // fraction at the conference 2's items went to.
        const unsigned to = c.op == Op::Move ? c.b : (c.b == 2 ? c.a : c.b);
        if (to < 40) {
            EXPECT_EQ(model.users.substr(6 * 400 + 225 + 4 * to, 4), fractions[(7 + 2) % 3]);
        }
        ExpectFiles(dir.Path(), model, c.name);
    }
}

// After an --export has backed up CNAMES alone (CNAMES.0), a move backs the
// four files up under the first number free for all of them (1); killed
// while it waits for a record another node holds, its marker's undo names
// that set. With no number free for all four, the move is refused (1)
// before anything changes or is backed up.
TEST(RenumberTest, AfterAnExportAMoveTakesOneBackupNumberForAllFour) {
    TempDir dir, scratch;
    ASSERT_NO_FATAL_FAILURE(MakeWaitingBoard(dir));
    const std::string text = ReadFileOrEmpty(dir.File("CNAMES"));
    RunResult run = RunTool("conferences", {dir.Path(), "--export"});
    ASSERT_EQ(run.status, 0) << Out(run);
    ASSERT_EQ(ReadFileOrEmpty(dir.File("CNAMES.0")), text);
    const auto files = Snapshot(dir.Path());

    reliability::Background node, move;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {dir.Path(), "hold", "7", "--seconds", "0", "--stop-file", scratch.File("release")},
                           scratch.File("node.out"), scratch.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    ASSERT_TRUE(move.Start(ToolPath("conferences"), {dir.Path(), "--move", "2", "5"}, scratch.File("move.out"),
                           scratch.File("move.err")));
    for (int i = 0; i < 400 && !reliability::Contains(ReadFileOrEmpty(dir.File("TRANSFIX.CPY")), "backup 1\r\n"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(reliability::Contains(ReadFileOrEmpty(dir.File("TRANSFIX.CPY")), "backup 1\r\n")) << move.Err();
    ASSERT_EQ(move.Signal(SIGKILL), 0);
    move.Wait(10);
    ASSERT_TRUE(WriteFile(scratch.File("release"), ""));
    EXPECT_EQ(node.Wait(20), 0) << node.Err();

    for (const auto& [name, backup] : std::vector<std::pair<std::string, std::string>>{
             {"CNAMES.@@@", "CNAMES.1@@"}, {"USERS.INF", "USERS.1NF"}, {"CNAMES", "CNAMES.1"}, {"USERS", "USERS.1"}}) {
        const auto old = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
        ASSERT_NE(old, files.end());
        EXPECT_EQ(ReadFileOrEmpty(dir.File(backup)), old->second) << backup;
    }
    for (const char* none : {"CNAMES.0@@", "USERS.0NF", "USERS.0"}) EXPECT_FALSE(FileExists(dir.File(none))) << none;
    EXPECT_EQ(ReadFileOrEmpty(dir.File("CNAMES.0")), text);

    run = RunTool("conferences", {dir.Path(), "--move", "2", "5"});
    EXPECT_EQ(run.status, 29) << Out(run);
    // The undo's command, a continuation joined as the shell joins it.
    std::string joined;
    for (const std::string& line : Lines(run.out + WithoutToolName(run.err))) {
        if (joined.size() >= 2 && joined.substr(joined.size() - 2) == " \\")
            joined = joined.substr(0, joined.size() - 2) + " " + line.substr(2);
        else
            joined += (joined.empty() ? "" : "\n") + line;
    }
    EXPECT_TRUE(reliability::HasLine(joined,
                                     "transfix-restoreflags '" + dir.Path() + "' --backup 1 --conf 2-5 --tpa --names"))
        << Out(run);

    // No number free for all four: USERS.0 to USERS.4 and CNAMES.5 to
    // CNAMES.9 taken.
    TempDir full;
    std::string log;
    ASSERT_TRUE(MakeBoard(full.Path(), kBoard, &log)) << log;
    for (int d = 0; d < 5; ++d) {
        ASSERT_TRUE(WriteFile(full.File("USERS." + std::to_string(d)), "old"));
        ASSERT_TRUE(WriteFile(full.File("CNAMES." + std::to_string(d + 5)), "old"));
    }
    const auto before = Snapshot(full.Path());
    run = RunTool("conferences", {full.Path(), "--swap", "2", "45"});
    EXPECT_EQ(run.status, 1) << Out(run);
    EXPECT_TRUE(reliability::HasLine(WithoutToolName(run.err), "No backup number 0 to 9 is free for all four files.")) << Out(run);
    ExpectUnchanged(full.Path(), before, "no number free for all four");
}

// ---- refusals -----------------------------------------------------------------------

// Each refusal comes before anything changes or is backed up: the folder is
// file for file as it was.
TEST(RenumberTest, RefusalsComeBeforeAnyChangeOrBackup) {
    const struct {
        const char* name;
        std::vector<std::string> board;
        std::vector<std::string> args;
        int status;
        std::string line;   // a line of standard error
    } cases[] = {
        {"a number beyond the highest", kBoard, {"--move", "2", "60"}, 1,
         "conferences: conference 60 is outside the board's conferences (0 to 59)"},
        {"a negative number", kBoard, {"--clear", "-1"}, 1,
         "conferences: conference -1 is outside the board's conferences (0 to 59)"},
        {"no message pointer for 50", {"--users", "30", "--conferences", "60", "--ext-conferences", "5"},
         {"--swap", "1", "50"}, 25,
         "conferences: conference 45 has no place in USERS.INF: message pointers end at conference 44"},
        {"slices laid out for 60 conferences, VELDARA.DAT has 50",
         {"--users", "30", "--conferences", "60", "--highest-conference", "49", "--apps", "2"},
         {"--move", "2", "5"}, 26, ""},
        {"not a number", kBoard, {"--move", "2", "x"}, 2, "conferences: not a conference number: x"},
        {"two operations", kBoard, {"--move", "2", "3", "--clear", "4"}, 2, ""},
        {"--export with a move", kBoard, {"--export", "--swap", "2", "3"}, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string log;
        ASSERT_TRUE(MakeBoard(dir.Path(), c.board, &log)) << log;
        const auto files = Snapshot(dir.Path());
        std::vector<std::string> args = {dir.Path()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = RunTool("conferences", args);
        EXPECT_EQ(run.status, c.status) << Out(run);
        if (!c.line.empty()) {
            EXPECT_TRUE(reliability::HasLine(run.err, c.line)) << Out(run);
        }
        ExpectUnchanged(dir.Path(), files, c.name);
    }
}

// A CNAMES.@@@ that holds no record for a conference of the range (25) or
// records of another size (26) is refused before anything changes.
TEST(RenumberTest, ConferenceFileThatDoesNotFitIsRefused) {
    TempDir dir;
    std::string log;
    ASSERT_TRUE(MakeBoard(dir.Path(), kBoard, &log)) << log;
    const std::string binary = ReadFileOrEmpty(dir.File("CNAMES.@@@"));
    const struct {
        std::string bytes;
        int status;
        std::string line;
    } cases[] = {
        {binary.substr(0, 2 + 5 * 548), 25, "conferences: conference 5 has no record in CNAMES.@@@: it holds 5"},
        {std::string("\x10\x02", 2) + binary.substr(2), 26, "conferences: CNAMES.@@@ has records of 528 bytes, not 548"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(dir.File("CNAMES.@@@"), c.bytes));
        const auto files = Snapshot(dir.Path());
        const RunResult run = RunTool("conferences", {dir.Path(), "--move", "2", "5"});
        EXPECT_EQ(run.status, c.status) << Out(run);
        EXPECT_TRUE(reliability::HasLine(run.err, c.line)) << Out(run);
        ExpectUnchanged(dir.Path(), files, c.line);
    }
}

// A move while another run holds the board is refused (28) before any
// backup; the four files are as they were.
TEST(RenumberTest, ARunThatHoldsTheBoardRefusesAMove) {
    TempDir dir, scratch;
    ASSERT_NO_FATAL_FAILURE(MakeWaitingBoard(dir));
    Board before;
    ASSERT_TRUE(before.Read(dir.Path(), kConferences));
    reliability::Background node, copy;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {dir.Path(), "hold", "1", "--seconds", "0", "--stop-file", scratch.File("release")},
                           scratch.File("node.out"), scratch.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    // The copy holds the board and waits at record 1.
    ASSERT_TRUE(copy.Start("/bin/sh", {"-c", "cd '" + dir.Path() + "' && exec '" + TransfixPath() + "' 3 7 /O"},
                           scratch.File("copy.out"), scratch.File("copy.err")));
    for (int i = 0; i < 400 && !FileExists(dir.File("TRANSFIX.CPY")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(FileExists(dir.File("TRANSFIX.CPY")));
    const RunResult run = RunTool("conferences", {dir.Path(), "--move", "2", "5"});
    EXPECT_EQ(run.status, 28) << Out(run);
    EXPECT_TRUE(reliability::HasLine(WithoutToolName(run.err), "Another TRANSFIX is already working on this board.")) << Out(run);
    ExpectFiles(dir.Path(), before, "while the copy waits");
    for (const std::string& name : ListDir(dir.Path())) EXPECT_FALSE(reliability::IsBackupName(name)) << name;
    ASSERT_TRUE(WriteFile(scratch.File("release"), ""));
    EXPECT_EQ(copy.Wait(60), 0) << copy.Err();
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
}

// The marker a move leaves until it is done: any other run (a copy, a
// move, a swap, a clear, the same move again) is refused with 29 before
// anything changes, and the message gives the undo as a command to paste.
TEST(RenumberTest, AnUnfinishedMoveRefusesEveryOtherRunWithItsUndo) {
    const struct {
        const char* operation;
        unsigned a, b;
        std::string backup;
        std::string undo;   // as the shell reads it; empty: none
    } markers[] = {
        {"move", 2, 5, "0", " --backup 0 --conf 2-5 --tpa --names"},
        {"swap", 50, 1, "3", " --backup 3 --conf 1-50 --tpa --names"},
        {"clear", 45, 45, "1", " --backup 1 --conf 45-45 --tpa"},
        {"move", 5, 2, "none", ""},
    };
    for (const auto& m : markers) {
        SCOPED_TRACE(std::string(m.operation) + " " + m.backup);
        TempDir dir;
        std::string log;
        ASSERT_TRUE(MakeBoard(dir.Path(), kBoard, &log)) << log;
        const std::string a = std::to_string(m.a), b = std::to_string(m.b);
        const std::string marker = "TRANSFIX copy under way\r\noperation " + std::string(m.operation) + " " + a + " " + b +
                                   "\r\nsource " + a + "\r\ndestination " + b + "\r\nswitches" +
                                   (m.backup == "none" ? " /O" : "") + " /TPA\r\nbackup " + m.backup +
                                   "\r\nstarted 2027-01-03 18:00:00\r\n";
        ASSERT_TRUE(WriteFile(dir.File("TRANSFIX.CPY"), marker));
        const auto files = Snapshot(dir.Path());
        const std::vector<std::vector<std::string>> runs = {
            {"--move", "2", "5"}, {"--move", "5", "2"}, {"--swap", "1", "50"}, {"--clear", "45"}};
        std::vector<RunResult> results;
        for (const auto& args : runs) {
            std::vector<std::string> full = {dir.Path()};
            full.insert(full.end(), args.begin(), args.end());
            results.push_back(RunTool("conferences", full));
        }
        results.push_back(RunTransfix(dir.Path(), {"3", "7"}));
        for (const RunResult& run : results) {
            EXPECT_EQ(run.status, 29) << Out(run);
            ExpectUnchanged(dir.Path(), files, "refused");
            // The screen's lines, a continuation joined as the shell joins it.
            std::vector<std::string> lines;
            for (const std::string& line : Lines(run.out + WithoutToolName(run.err))) {
                if (!lines.empty() && lines.back().size() >= 2 && lines.back().substr(lines.back().size() - 2) == " \\")
                    lines.back() = lines.back().substr(0, lines.back().size() - 2) + " " + line.substr(2);
                else
                    lines.push_back(line);
            }
            const auto has = [&](const std::string& line) {
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            };
            const std::string folder = "'" + dir.Path() + "'";
            EXPECT_TRUE(has("The last " + std::string(m.operation) + " of transfix-conferences did not finish:"))
                << Out(run);
            std::string command = "transfix-conferences " + folder + " --" + m.operation + " " + a;
            if (std::string(m.operation) != "clear") command += " " + b;
            if (m.backup == "none") command += " --no-backups";
            EXPECT_TRUE(has(command)) << command << "\n" << Out(run);
            EXPECT_TRUE(has("It started 2027-01-03 18:00:00 (TRANSFIX.CPY).")) << Out(run);
            if (!m.undo.empty()) {
                EXPECT_TRUE(has("It cannot be finished by running it again. To undo it:")) << Out(run);
                EXPECT_TRUE(has("transfix-restoreflags " + folder + m.undo)) << Out(run);
            } else {
                EXPECT_TRUE(has("backups (--no-backups): nothing can undo it. Put the files")) << Out(run);
                EXPECT_FALSE(reliability::Contains(run.out + run.err, "transfix-restoreflags")) << Out(run);
            }
            EXPECT_TRUE(has("Any other run is refused until it is undone.")) << Out(run);
        }
        // The caller log has the lines too (those that fit its lines).
        EXPECT_TRUE(reliability::Contains(ReadFileOrEmpty(dir.File("CALLERS")),
                                          "Any other run is refused until it is undone."));
    }
}

// An unfinished copy refuses a move too, and the marker names the folder
// quoted for the shell, a ' in it included.
TEST(RenumberTest, AnUnfinishedCopyRefusesAMove) {
    TempDir parent;
    const std::string dir = parent.File("it's a board");
    std::string log;
    ASSERT_TRUE(MakeBoard(dir, kBoard, &log)) << log;
    ASSERT_TRUE(WriteFile(dir + "/TRANSFIX.CPY",
                          "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches /TPA\r\nbackup 0\r\n"
                          "started 2027-01-03 18:00:00\r\n"));
    const auto files = Snapshot(dir);
    RunResult run = RunTool("conferences", {dir, "--move", "2", "5"});
    EXPECT_EQ(run.status, 29) << Out(run);
    EXPECT_TRUE(reliability::HasLine(WithoutToolName(run.err), "The last copy did not finish: TRANSFIX 3 7 /TPA")) << Out(run);
    EXPECT_TRUE(reliability::HasLine(WithoutToolName(run.err), "Another copy is refused until it is finished or undone.")) << Out(run);
    ExpectUnchanged(dir, files, "copy marker");
    // A move marker in that folder: the command quotes the ' as the shell needs.
    ASSERT_TRUE(WriteFile(dir + "/TRANSFIX.CPY",
                          "TRANSFIX copy under way\r\noperation swap 2 3\r\nsource 2\r\ndestination 3\r\nswitches /TPA\r\n"
                          "backup 0\r\nstarted 2027-01-03 18:00:00\r\n"));
    run = RunTransfix(dir, {"2", "3"});
    EXPECT_EQ(run.status, 29) << Out(run);
    const std::string quoted = "'" + parent.Path() + "/it'\\''s a board'";
    std::string joined;
    for (const std::string& line : Lines(run.out)) joined += line + "\n";
    EXPECT_TRUE(reliability::Contains(joined, "transfix-restoreflags " + quoted)) << Out(run);
}

}  // namespace

namespace {

// Another node rewrites records all through a large move (nodesim's
// counters, in bytes no one interprets): every record ends as the model
// says with the node's last counters in it, none of its writes lost and
// none of the move's.
TEST(RenumberTest, AnotherNodesWritesDuringALargeMoveAreKept) {
    TempDir dir, scratch;
    std::string log;
    ASSERT_TRUE(MakeBoard(dir.Path(),
                          {"--users", "2000", "--conferences", "60", "--app", "10:3", "--app", "7:2", "--seed", "5"},
                          &log))
        << log;
    Board before;
    ASSERT_TRUE(before.Read(dir.Path(), kConferences));
    const std::string stop = scratch.File("stop");
    reliability::Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {dir.Path(), "hammer", "--seconds", "60", "--stop-file", stop, "--hold-us", "300"},
                           scratch.File("node.out"), scratch.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("running", 10)) << node.Err();
    const RunResult run = RunTool("conferences", {dir.Path(), "--move", "45", "3", "--no-backups"});
    ASSERT_TRUE(WriteFile(stop, ""));
    ASSERT_EQ(node.Wait(20), 0) << node.Err();
    ASSERT_EQ(run.status, 0) << Out(run);

    Board want = Expected(before, Op::Move, 45, 3);
    size_t changed = 0;
    for (const std::string& line : Lines(node.Out())) {
        reliability::NodeLine tally;
        if (!reliability::ParseNodeLine(line, &tally)) continue;
        const unsigned long n = tally.record, users = tally.users, st = tally.statics, stale = tally.stale;
        EXPECT_EQ(stale, 0u) << line;
        reliability::PutLe32(want.users, (n - 1) * 400 + reliability::kUsersCounter, static_cast<uint32_t>(users));
        reliability::PutLe32(want.inf, want.Record(n) + reliability::kStaticCounter, static_cast<uint32_t>(st));
        ++changed;
    }
    ASSERT_GT(changed, 0u) << node.Out();
    ExpectFiles(dir.Path(), want, "move 45 to 3 beside another node");
}

}  // namespace
