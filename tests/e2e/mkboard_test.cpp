// End-to-end checks of the sample-board tools: mkboard's files, read back
// with decoders of their own, and flagtable on a board laid out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/board_format.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A file that cannot be opened comes back as an empty vector, with no error of its own, so size
// checks and at() are what catch a missing file. Binary mode keeps CR LF pairs and zero bytes as
// they are on disk.
Bytes ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::string ReadText(const fs::path& p) {
    Bytes b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}
void WriteBytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
// Low byte first: AA 05 gives 0x05AA, 1450. at() throws on an offset past the end, so a file that
// is too short fails the test instead of reading foreign memory.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(Le16(b, at)) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}
// The mirror of Le16; bits above the sixteenth are dropped, which Put32 relies on when it splits a
// value into its low and high halves.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Bits count from the lowest of each byte: n = 45 is bit 5 of byte 5. There is no range check, so
// p must reach byte n / 8.
bool Bit(const uint8_t* p, int n) { return (p[n / 8] >> (n % 8)) & 1; }

// Splits CR LF text into lines; the text must end with CR LF.
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // The unterminated tail is dropped and the lines found so far are returned, so a later
        // size check may fail too. Empty text gives no lines and no failure.
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end with CR LF";
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What one run of a tool left behind. status is the tool's own exit code, or -1 if the shell wrote
// none.
struct Result {
    int status;
    std::string out, err;
};

// Gives each test a scratch folder of its own and runs the tools through the shell. Boards are
// made as subfolders of it, next to the captured output of the latest run.
class BoardTools : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() /
                ("mkboard_test_" + std::to_string(rd()) + "_" + std::to_string(rd()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not turn a passing test into a failing one.
        fs::remove_all(root_, ec);
    }
    // Wraps an argument for the shell in single quotes, where blanks, backslashes and dollar signs
    // stay literal. A quote inside closes the string, adds an escaped quote and opens it again:
    // it's becomes 'it'\''s'.
    static std::string Quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    // Each call overwrites the same three capture files, so their contents are read into the
    // Result before it returns. A test may assign a new Result over an old one, but two runs at
    // once in one fixture would mix.
    Result Run(const std::string& tool, const std::vector<std::string>& args) {
        std::string cmd = Quote(std::string(TOOLS_DIR) + "/" + tool);
        for (const std::string& a : args) cmd += " " + Quote(a);
        fs::path out = root_ / "out.txt", err = root_ / "err.txt", rc = root_ / "rc.txt";
        // The tool's exit code goes to a file of its own because echo is the last command:
        // std::system then reports 0 even when the tool fails, and anything else means the shell
        // itself had trouble.
        cmd += " >" + Quote(out.string()) + " 2>" + Quote(err.string()) + "; echo $? >" + Quote(rc.string());
        int shell = std::system(cmd.c_str());
        EXPECT_EQ(shell, 0) << cmd;
        Result r{-1, ReadText(out), ReadText(err)};
        // If the file is missing or empty, nothing is extracted and status keeps its -1, which
        // matches none of the codes the tests expect.
        std::istringstream(ReadText(rc)) >> r.status;
        return r;
    }
    // Makes a board with mkboard under root_ and returns its folder, which goes in front of the
    // options. A failure is recorded but does not stop the test. A name used twice in one test
    // means the same folder, made again over the old files.
    fs::path Board(const std::string& name, std::vector<std::string> args) {
        fs::path dir = root_ / name;
        args.insert(args.begin(), dir.string());
        Result r = Run("mkboard", args);
        EXPECT_EQ(r.status, 0) << r.err;
        return dir;
    }
    fs::path root_;
};

// The files compared for equal seeds. VELDARA.SYS is not among them, since it exists only when
// --caller is given.
const char* const kBoardFiles[] = {"VELDARA.DAT", "VLDTEXT",    "USERS",    "USERS.INF",
                                   "CNAMES.@@@",  "CNAMES",     "USERS.SYS"};

// The four bytes are a Microsoft Binary Format single: the exponent, biased by 128, comes last,
// and the sign takes the place of the mantissa's leading 1. 1000 is 0.9765625 * 2^10, so the
// exponent is 0x8A and the top mantissa byte 0xFA is stored as 0x7A. 16777215 fills the 24 bits of
// the mantissa.
TEST(BoardFormat, BasicRealConversions) {
    struct Case {
        int32_t value;
        uint8_t bytes[4];
    } cases[] = {{1, {0, 0, 0, 0x81}},       {-1, {0, 0, 0x80, 0x81}}, {100, {0, 0, 0x48, 0x87}},
                 {1000, {0, 0, 0x7A, 0x8A}}, {0, {0, 0, 0, 0}},        {16777215, {0xFF, 0xFF, 0x7F, 0x98}}};
    for (const Case& c : cases) {
        // Filled with 9s so that a byte the conversion leaves unwritten shows up, above all for 0,
        // where the four bytes must become zero.
        uint8_t p[4] = {9, 9, 9, 9};
        board::LongToBasicReal(p, c.value);
        EXPECT_EQ(Bytes(p, p + 4), Bytes(c.bytes, c.bytes + 4)) << c.value;
        EXPECT_EQ(board::BasicRealToLong(c.bytes), c.value);
    }
    // 0.75, 2.5 and -2.5: fractions are cut toward zero, so -2.5 gives -2, not -3.
    const uint8_t threeQuarters[4] = {0, 0, 0x40, 0x80}, twoAndHalf[4] = {0, 0, 0x20, 0x82},
                  minusTwoAndHalf[4] = {0, 0, 0xA0, 0x82};
    EXPECT_EQ(board::BasicRealToLong(threeQuarters), 0);
    EXPECT_EQ(board::BasicRealToLong(twoAndHalf), 2);
    EXPECT_EQ(board::BasicRealToLong(minusTwoAndHalf), -2);
}

// A set takes one bit per conference, rounded up to bytes, but at least 5 bytes. The area in
// USERS.INF holds A and B whole and C, D and E without their first 5 bytes, which USERS keeps: 2b
// + 3(b - 5) = 5b - 15, so 13 gives 50.
TEST(BoardFormat, FlagSetSizes) {
    struct Case {
        int conferences, b, area;
    } cases[] = {{1, 5, 10}, {40, 5, 10}, {41, 6, 15}, {48, 6, 15}, {100, 13, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(board::FlagSetBytes(c.conferences), c.b) << c.conferences;
        EXPECT_EQ(board::FlagAreaSize(c.b), c.area) << c.conferences;
    }
    // With 13 bytes a set, C follows A and B at 2 * 13 = 26, and C, D and E take 13 - 5 = 8 bytes
    // each.
    EXPECT_EQ(board::FlagSetOffset('C', 13), 26);
    EXPECT_EQ(board::FlagSetOffset('D', 13), 34);
    EXPECT_EQ(board::FlagSetOffset('E', 13), 42);
}

TEST_F(BoardTools, FilesAreSizedAndLaidOutConsistently) {
    const int users = 37, n = 60;
    fs::path dir = Board("b", {"--users", "37", "--conferences", "60", "--static-size", "40", "--app",
                               "10:3", "--app", "7:0", "--caller", "local", "--caller-user", "5"});
    EXPECT_EQ(fs::file_size(dir / "USERS"), 400u * users);

    Bytes inf = ReadBytes(dir / "USERS.INF");
    // A 16-byte header and one 34-byte entry per application must be there before the fields below
    // are read.
    ASSERT_GE(inf.size(), 16u + 2 * 34);
    // 60 conferences leave 60 - 40 = 20 with pointers in USERS.INF and need 8 bytes a set. The
    // flag area is then 25 bytes, and the conference area, with 4 bytes per pointer, 105.
    const int ext = 20, b = 8, flagArea = 5 * b - 15, confArea = flagArea + 4 * ext;
    // 40 static bytes, 105 for conferences, 10 + 3 * 60 = 190 for the first application and 7 for
    // the second, which keeps nothing per conference: 342.
    const int record = 40 + confArea + (10 + 3 * n) + 7;
    EXPECT_EQ(Le16(inf, 2), ext);
    EXPECT_EQ(Le16(inf, 4), 40);
    EXPECT_EQ(Le32(inf, 6), static_cast<uint32_t>(confArea));
    EXPECT_EQ(Le16(inf, 10), 2);
    EXPECT_EQ(Le32(inf, 12), static_cast<uint32_t>(record));
    // Each application entry holds its static size at offset 17 and its bytes per conference at
    // 19; the second entry starts 34 bytes after the first.
    EXPECT_EQ(Le16(inf, 16 + 17), 10);
    EXPECT_EQ(Le16(inf, 16 + 19), 3);
    EXPECT_EQ(Le16(inf, 16 + 34 + 17), 7);
    EXPECT_EQ(Le16(inf, 16 + 34 + 19), 0);
    const size_t header = 16 + 2 * 34;
    ASSERT_EQ(inf.size(), header + static_cast<size_t>(record) * users);

    Bytes usersFile = ReadBytes(dir / "USERS");
    // Each user's name stands in both files, at the start of the record. The copies must agree and
    // not be blank, or a shifted record could still pass.
    for (int u = 0; u < users; ++u) {
        std::string name(usersFile.begin() + u * 400, usersFile.begin() + u * 400 + 25);
        std::string copy(inf.begin() + static_cast<long>(header) + u * record,
                         inf.begin() + static_cast<long>(header) + u * record + 25);
        EXPECT_EQ(name, copy) << "user " << u + 1;
        EXPECT_NE(name, std::string(25, ' '));
    }

    Bytes cn = ReadBytes(dir / "CNAMES.@@@");
    // The file opens with its own record length, 548, as a word, which is why the records start at
    // offset 2.
    EXPECT_EQ(Le16(cn, 0), 548);
    EXPECT_EQ(cn.size(), 2u + 548u * n);

    // USERS.SYS carries the caller's (user 5's) pointers and flag sets; they must
    // match the user files, which keeps conferences below 40 in USERS (MBF) and
    // the rest in USERS.INF (integers), so the split and the MBF encoding are
    // checked against plain integers.
    Bytes sys = ReadBytes(dir / "USERS.SYS");
    EXPECT_EQ(Le16(sys, 0), 1450);
    EXPECT_EQ(Le16(sys, 6), 218);
    EXPECT_EQ(Le16(sys, 8), n);
    EXPECT_EQ(std::string(sys.begin() + 14, sys.begin() + 24), "SAMPLEAPP1");
    EXPECT_EQ(Le16(sys, 31), 10);
    // USERS.SYS holds the conference bytes of the application as a total, 3 * 60 = 180, where
    // USERS.INF has the 3 per conference.
    EXPECT_EQ(Le16(sys, 33), 3 * n);
    // Header 40, user record 218, pointers 240, five whole flag sets 64 and the application's data
    // 190: 752 bytes. The offsets used further down follow this order.
    ASSERT_EQ(sys.size(), 40u + 218u + 4u * n + 8u * b + 10u + 3u * n);
    // User numbers start at 1, so user 5 is record 4, at byte 1600 of USERS.
    const uint8_t* rec = &usersFile[4 * 400];
    const uint8_t* flags = &inf[header + 4 * record + 40];
    std::string name(rec, rec + 25);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sys[40])), name);  // NUL-terminated there
    const size_t ptrs = 40 + 218, sets = ptrs + 4 * n;
    int nonZero = 0;
    for (int c = 0; c < n; ++c) {
        int32_t expect = static_cast<int32_t>(Le32(sys, ptrs + 4 * c));
        nonZero += expect != 0;
        // Conference 39 has the last pointer in USERS. Conference 45 is entry 5 of the integers
        // that follow the flag area in USERS.INF.
        int32_t got = c < 40 ? board::BasicRealToLong(rec + 225 + 4 * c)
                             : static_cast<int32_t>(Le32(inf, header + 4 * record + 40 + flagArea + 4 * (c - 40)));
        EXPECT_EQ(got, expect) << "pointer of conference " << c;
        // Sets A and B lie whole in USERS.INF; C, D and E have conferences 0 to 39 in USERS at
        // 193, 198 and 203, and the rest in the flag area, counted from 40. For set D and
        // conference 45 that is offset 2 * 8 + 3 = 19, bit 5.
        for (int s = 0; s < 5; ++s) {
            bool want = Bit(&sys[sets + s * b], c);
            bool have;
            if (s < 2)
                have = Bit(flags + s * b, c);
            else if (c < 40)
                have = Bit(rec + 193 + 5 * (s - 2), c);
            else
                have = Bit(flags + board::FlagSetOffset(static_cast<char>('A' + s), b), c - 40);
            EXPECT_EQ(have, want) << "set " << static_cast<char>('A' + s) << " conference " << c;
        }
    }
    // Guards the comparison above: if the pointers were mostly zero, a wrong offset that also
    // reads zeros would go unseen.
    EXPECT_GT(nonZero, n / 2);
    // The TPA data of the first application in USERS.SYS is the caller's.
    const uint8_t* tpa = &inf[header + 4 * record + 40 + confArea];
    // The application's 190 bytes close USERS.SYS, so they are taken from its end; in USERS.INF
    // they come right after the conference area.
    EXPECT_EQ(Bytes(sys.end() - (10 + 3 * n), sys.end()), Bytes(tpa, tpa + 10 + 3 * n));

    Bytes node = ReadBytes(dir / "VELDARA.SYS");
    ASSERT_EQ(node.size(), 144u);
    EXPECT_EQ(node[11], 'Y');
    EXPECT_EQ(std::string(node.begin() + 18, node.begin() + 23), "Local");
    EXPECT_EQ(Le16(node, 23), 5);
    EXPECT_EQ(std::string(node.begin() + 84, node.begin() + 109), std::string(rec, rec + 25));
}

TEST_F(BoardTools, ConfigurationLinesHaveTheirKinds) {
    fs::path dir = Board("b", {"--users", "3", "--conferences", "45", "--retry-seconds", "7",
                               "--multinode", "--node", "4", "--board-name", "Test Board"});
    std::vector<std::string> lines = CrLfLines(ReadText(dir / "VELDARA.DAT"));
    ASSERT_EQ(lines.size(), 198u);
    // Line numbers count from 1. The lambda holds lines by reference, so once lines is assigned
    // again below, it reads the second board's file.
    auto line = [&](int n) { return lines[static_cast<size_t>(n - 1)]; };
    EXPECT_NE(line(1).substr(0, 51).find("14.5"), std::string::npos);
    const std::pair<int, const char*> expected[] = {
        {27, ""},      {29, "USERS"}, {30, "CALLERS"}, {31, "CNAMES"}, {52, "NONE"}, {89, "0"},
        {90, "-1"},    {91, "4"},     {92, "7"},       {94, "Test Board"}, {108, "44"}, {110, "37"},
        {111, "0"},    {119, "0"},    {180, "USERS.INF"}};
    for (const auto& [n, text] : expected) EXPECT_EQ(line(n), text) << "line " << n;
    for (int n : {4, 5, 54, 57, 58, 65, 68, 71, 78, 80, 81, 86, 88, 90, 112, 115, 116, 118, 160, 162,
                  163, 165, 166, 167, 168, 175, 176, 178, 181, 183, 187, 188, 191, 197})
        EXPECT_TRUE(line(n) == "-1" || line(n) == "0") << "boolean line " << n << ": " << line(n);
    for (int n = 24; n <= 50; ++n) EXPECT_LE(line(n).size(), 31u) << "line " << n;
    for (int n : {6, 23, 51, 89, 93, 108, 109, 120, 153, 156, 177, 198}) {
        long long v = 0;
        // The range spans both signed and unsigned 16-bit values. Only whether the line parses
        // matters here, so v is not looked at.
        EXPECT_TRUE(board::ParseNumber(line(n), -32768, 65535, v)) << "number line " << n << ": " << line(n);
    }

    fs::path prefixed = Board("p", {"--users", "2", "--prefix", "C:\\BBS\\"});
    // The text is split again into the same variable, so the size has to be asserted anew before
    // line() is used.
    lines = CrLfLines(ReadText(prefixed / "VELDARA.DAT"));
    ASSERT_EQ(lines.size(), 198u);
    EXPECT_EQ(line(27), "C:\\BBS\\");
    EXPECT_EQ(line(29), "C:\\BBS\\USERS");
    EXPECT_EQ(line(31), "C:\\BBS\\CNAMES");
    EXPECT_EQ(line(180), "C:\\BBS\\USERS.INF");

    Result r = Run("mkboard", {(root_ / "long").string(), "--prefix", "C:\\A\\VERY\\LONG\\PREFIX\\PATH\\"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--prefix"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root_ / "long"));
}

TEST_F(BoardTools, SameSeedSameBytesOtherSeedOtherBytes) {
    const std::vector<std::string> opts = {"--users", "50", "--conferences", "70", "--apps", "2",
                                           "--caller", "remote"};
    // Copies the shared options and adds the seed, so the boards differ in nothing but folder and
    // seed.
    auto with = [&](const char* seed) {
        std::vector<std::string> a = opts;
        a.push_back("--seed");
        a.push_back(seed);
        return a;
    };
    fs::path a = Board("a", with("11")), b = Board("b", with("11")), c = Board("c", with("12"));
    for (const char* f : kBoardFiles) EXPECT_EQ(ReadBytes(a / f), ReadBytes(b / f)) << f;
    EXPECT_EQ(ReadBytes(a / "VELDARA.SYS"), ReadBytes(b / "VELDARA.SYS"));
    // Just the files that must change with the seed; the configuration, the prompts and the text
    // form of the conferences are not held to it.
    for (const char* f : {"USERS", "USERS.INF", "CNAMES.@@@", "USERS.SYS"})
        EXPECT_NE(ReadBytes(a / f), ReadBytes(c / f)) << f;
}

TEST_F(BoardTools, ConferenceTextAgreesWithBinaryFile) {
    const int n = 45;
    fs::path dir = Board("b", {"--users", "2", "--conferences", "45", "--seed", "3"});
    Bytes bin = ReadBytes(dir / "CNAMES.@@@");
    std::vector<std::string> lines = CrLfLines(ReadText(dir / "CNAMES"));
    // Each conference is a block of 33 text lines, and each binary record has 548 bytes behind the
    // leading word. Both sizes are asserted first because the loops below index without checks.
    ASSERT_EQ(lines.size(), 33u * n);
    ASSERT_EQ(bin.size(), 2u + 548u * n);
    // Field offset (or -1 for the blank line) and kind of each line of a block.
    enum { kText, kFlag, kByte, kWord, kBlank };
    const struct {
        int offset, kind, width;
    } map[33] = {{0, kText, 14},   {15, kFlag, 1},  {16, kFlag, 1},   {17, kFlag, 1},  {18, kFlag, 1},
                 {19, kFlag, 1},   {22, kWord, 2},  {24, kWord, 2},   {26, kByte, 1},  {27, kText, 32},
                 {59, kText, 32},  {91, kText, 32}, {123, kText, 32}, {155, kByte, 1}, {156, kText, 29},
                 {185, kText, 26}, {211, kByte, 1}, {212, kText, 29}, {241, kText, 26}, {14, kFlag, 1},
                 {267, kText, 29}, {296, kText, 33}, {20, kByte, 1},  {329, kText, 29}, {358, kText, 33},
                 {-1, kBlank, 0},  {391, kText, 29}, {420, kText, 33}, {-1, kBlank, 0}, {453, kText, 29},
                 {482, kText, 33}, {-1, kBlank, 0}, {515, kText, 33}};
    int negativeBytes = 0, minusOneFlags = 0;
    for (int c = 0; c < n; ++c) {
        const uint8_t* rec = &bin[2 + 548 * static_cast<size_t>(c)];
        for (int i = 0; i < 33; ++i) {
            const auto& m = map[i];
            std::string want;
            switch (m.kind) {
                case kText:
                    // The text ends at the first zero byte. The check below wants the last byte of
                    // the field to be zero, so a field of width 14 holds at most 13 characters.
                    for (int k = 0; k < m.width && rec[m.offset + k]; ++k) want += static_cast<char>(rec[m.offset + k]);
                    EXPECT_EQ(rec[m.offset + m.width - 1], 0) << "text field not terminated";
                    break;
                // A flag stored as 1 is written as -1, the BASIC value for true; any other value
                // is written as it is, so an unexpected 2 shows as 2.
                case kFlag: want = rec[m.offset] == 1 ? "-1" : std::to_string(rec[m.offset]); break;
                // Bytes are written as signed numbers: 0xFF becomes -1, and values from 128 up
                // turn negative.
                case kByte: want = std::to_string(static_cast<int8_t>(rec[m.offset])); break;
                case kWord: want = std::to_string(static_cast<int16_t>(rec[m.offset] | rec[m.offset + 1] << 8)); break;
                // A blank line is not empty but holds one blank.
                default: want = " "; break;
            }
            negativeBytes += m.kind == kByte && want[0] == '-';
            minusOneFlags += m.kind == kFlag && want == "-1";
            EXPECT_EQ(lines[static_cast<size_t>(33 * c + i)], want) << "conference " << c << " line " << i + 1;
        }
    }
    // Both counts must be above zero, or the sample data would not exercise the signed bytes and
    // the -1 flags at all.
    EXPECT_GT(negativeBytes, 0);
    EXPECT_GT(minusOneFlags, 0);
    EXPECT_EQ(lines[0], "MAIN BOARD");
}

TEST_F(BoardTools, PromptFilePassesTheStartUpChecks) {
    fs::path dir = Board("b", {"--users", "2"});
    Bytes p = ReadBytes(dir / "VLDTEXT");
    // Prompts are fixed 80-byte records without line ends, so prompt n starts at n * 80; 49280
    // bytes make 616 of them.
    ASSERT_GE(p.size(), 49280u);
    ASSERT_EQ(p.size() % 80, 0u);
    // The first byte of a record is a digit kept apart from the text, which leaves 79 characters.
    auto text = [&](int n) { return std::string(p.begin() + n * 80 + 1, p.begin() + n * 80 + 80); };
    EXPECT_NE(text(0).find("14.5"), std::string::npos);
    for (size_t r = 0; r < p.size() / 80; ++r) {
        EXPECT_TRUE(p[r * 80] >= '0' && p[r * 80] <= '9') << "record " << r;
        // ASSERT rather than EXPECT: one bad byte ends the test instead of reporting up to 79
        // failures for each record.
        for (size_t k = 1; k < 80; ++k) ASSERT_GE(p[r * 80 + k], 0x20) << "record " << r;
    }
    for (int n : {4, 55, 59, 76, 196, 326, 327, 333, 340, 341, 342, 343, 352, 354, 355, 356, 418, 436})
        EXPECT_NE(text(n), std::string(79, ' ')) << "prompt " << n;
    EXPECT_NE(text(76).find("( )"), std::string::npos);
    EXPECT_NE(text(326).find("@OPTEXT@"), std::string::npos);
    EXPECT_EQ(text(600), std::string(79, ' '));
}

TEST_F(BoardTools, OptionsShapeTheFiles) {
    fs::path dir = Board("b", {"--users", "10", "--conferences", "30", "--users-bytes-extra", "123",
                               "--inf-short", "3", "--version-sys", "1449", "--record-size-sys", "400",
                               "--caller", "none", "--ext-conferences", "4"});
    // Ten records of 400 bytes and the 123 extra ones, so the size is no multiple of the record
    // length.
    EXPECT_EQ(fs::file_size(dir / "USERS"), 4123u);
    Bytes inf = ReadBytes(dir / "USERS.INF");
    // --ext-conferences sets the pointer count on its own; without it, 30 conferences would need
    // none beyond the 40 in USERS.
    EXPECT_EQ(Le16(inf, 2), 4);
    const uint32_t record = Le32(inf, 12);
    EXPECT_EQ(record, 60u + 10u + 16u);  // static 60, sets A and B of 5 bytes, 4 pointers
    // --inf-short 3 leaves out the last three of ten user records: 16 + 7 * 86 = 618 bytes.
    EXPECT_EQ(inf.size(), 16u + 7u * record);
    Bytes sys = ReadBytes(dir / "USERS.SYS");
    EXPECT_EQ(Le16(sys, 0), 1449);
    EXPECT_EQ(Le16(sys, 6), 400);
    EXPECT_EQ(Le16(sys, 8), 30);
    // Without --app the name field of the application starts with a zero byte, and no application
    // data follows the flag sets.
    EXPECT_EQ(sys[14], 0);
    EXPECT_EQ(sys.size(), 40u + 400u + 4u * 30u + 8u * 5u);
    Bytes node = ReadBytes(dir / "VELDARA.SYS");
    // --caller none still writes a node file of full size, with blanks in the terminal byte and
    // the name. Leaving --caller out writes none, as checked further down.
    ASSERT_EQ(node.size(), 144u);
    EXPECT_EQ(node[11], ' ');
    EXPECT_EQ(node[25], ' ');

    fs::path remote = Board("r", {"--users", "2", "--caller", "remote", "--com-port", "COM2"});
    node = ReadBytes(remote / "VELDARA.SYS");
    ASSERT_EQ(node.size(), 144u);
    // Port speed and carrier speed, five characters each with nothing between them.
    EXPECT_EQ(std::string(node.begin() + 13, node.begin() + 23), "3840014400");
    EXPECT_EQ(node[125], '2');
    EXPECT_EQ(CrLfLines(ReadText(remote / "VELDARA.DAT"))[51], "COM2");

    // Remade without --caller: no node file is left behind.
    Board("r", {"--users", "2"});
    EXPECT_FALSE(fs::exists(remote / "VELDARA.SYS"));

    // Each set has one fault, such as leaving out 6 of 5 users; the empty one gives no folder
    // either. Each must end with status 2, and the folder must not appear.
    for (std::vector<std::string> bad : {std::vector<std::string>{"--users", "0"},
                                         {"--caller", "maybe"}, {"--static-size", "24"},
                                         {"--users", "5", "--inf-short", "6"}, {"--frobnicate", "1"}, {}}) {
        std::vector<std::string> args = bad;
        if (!bad.empty()) args.insert(args.begin(), (root_ / "bad").string());
        EXPECT_EQ(Run("mkboard", args).status, 2) << (bad.empty() ? "no folder" : bad[0]);
    }
    EXPECT_FALSE(fs::exists(root_ / "bad"));
    Result help = Run("mkboard", {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* opt : {"--seed", "--users", "--conferences", "--ext-conferences", "--apps", "--app-static",
                            "--app-conf", "--static-size", "--users-bytes-extra", "--inf-short", "--caller",
                            "--prefix", "--retry-seconds", "--version-sys", "--multinode", "--node"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    // A default is given under the option it belongs to.
    EXPECT_NE(help.out.find("  --conferences N       number of conferences; HighestConference = N-1\n"
                            "                        (default 60)\n"
                            "  --highest-conference N"),
              std::string::npos)
        << help.out;
}

// The node file of a remote caller: the line's speeds, the terminal byte with
// the ANSI byte, the error-correcting flag and the minutes left, by option.
TEST_F(BoardTools, RemoteCallerNodeFile) {
    // The options added for one board and what its node file must then hold, at the offsets given.
    struct Case {
        std::vector<std::string> args;
        std::string flagEc;     // offset 9
        char terminal;          // offset 11
        std::string speeds;     // offsets 13..22
        int minutes;            // offset 109
        int ansi;               // offset 128
    };
    // Only an unknown graphics setting clears the ANSI byte; a plain no leaves it at 1. With 7
    // data bits the terminal byte is '7' instead of Y or N. Text fields keep their width: " 0"
    // takes two characters, and 2400 is padded to five.
    const std::vector<Case> cases = {
        {{}, "-1", 'Y', "3840014400", 60, 1},
        {{"--graphics", "no"}, "-1", 'N', "3840014400", 60, 1},
        {{"--graphics", "unknown", "--error-correcting", "no"}, " 0", 'N', "3840014400", 60, 0},
        {{"--data-bits", "7", "--port-speed", "2400", "--carrier-speed", "2400"}, "-1", '7',
         "2400 2400 ", 60, 1},
        {{"--minutes-left", "0", "--port-speed", "57600"}, "-1", 'Y', "5760014400", 0, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--users", "2", "--caller", "remote", "--com-port", "COM1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A folder per case, rc0 to rc4, so no file of an earlier case can be read by mistake.
        fs::path dir = Board("rc" + std::to_string(n++), args);
        Bytes node = ReadBytes(dir / "VELDARA.SYS");
        ASSERT_EQ(node.size(), 144u);
        const std::string label = c.args.empty() ? "defaults" : c.args[0];
        EXPECT_EQ(std::string(node.begin() + 9, node.begin() + 11), c.flagEc) << label;
        EXPECT_EQ(node[11], c.terminal) << label;
        EXPECT_EQ(std::string(node.begin() + 13, node.begin() + 23), c.speeds) << label;
        EXPECT_EQ(Le16(node, 109), c.minutes) << label;
        EXPECT_EQ(node[128], c.ansi) << label;
        EXPECT_EQ(node[125], '1') << label;
    }
    for (std::vector<std::string> bad : {std::vector<std::string>{"--graphics", "maybe"},
                                         {"--data-bits", "6"}, {"--error-correcting", "1"}}) {
        bad.insert(bad.begin(), (root_ / "bad").string());
        // The folder now stands first, so bad[1] is the option that had to be refused.
        EXPECT_EQ(Run("mkboard", bad).status, 2) << bad[1];
    }
}

// A board of two users and 48 conferences (FlagSetBytes 6) written byte by byte here,
// so that flagtable's table can be checked by hand.
class FlagTableBoard : public BoardTools {
protected:
    void SetUp() override {
        // Must come first: it creates root_, which Board needs.
        BoardTools::SetUp();
        // VELDARA.DAT and the rest from mkboard; the user files by hand.
        dir_ = Board("hand", {"--users", "2", "--conferences", "48"});
        // 48 conferences take 6 bytes a set and leave 8 pointers to USERS.INF, so a record is 25 +
        // 15 + 32 = 72 bytes. There is no static data but the name.
        const int b = 6, flagArea = 15, ext = 8, record = 25 + flagArea + 4 * ext;
        // Filler other than zero, and different in the two files, so that a read at a wrong offset
        // or from the wrong file changes the output. USERS.SYS is zero but for its header.
        Bytes users(2 * 400, 0x5A), inf(16 + 2 * record, 0xA5), sys(40 + 218 + 48 * 4 + 8 * b, 0);
        Put16(inf, 2, ext);
        Put16(inf, 4, 25);
        Put32(inf, 6, flagArea + 4 * ext);
        Put16(inf, 10, 0);
        Put32(inf, 12, record);
        const char* names[2] = {"ALICE ADAMS", "BOB BAKER"};
        for (int u = 0; u < 2; ++u) {
            size_t r = 400 * static_cast<size_t>(u), i = 16 + static_cast<size_t>(record) * u;
            std::string name = names[u];
            name.resize(25, ' ');
            std::copy(name.begin(), name.end(), users.begin() + static_cast<long>(r));
            std::copy(name.begin(), name.end(), inf.begin() + static_cast<long>(i));
            // Clears sets C, D and E for conferences 0 to 39, 5 bytes each from 193 on. Without
            // this the filler's bits would count as flags.
            std::fill(users.begin() + static_cast<long>(r) + 193, users.begin() + static_cast<long>(r) + 208, 0);
            std::fill(inf.begin() + static_cast<long>(i) + 25, inf.begin() + static_cast<long>(i) + 25 + flagArea, 0);
            // Zeroes the 40 pointers in USERS. Those in USERS.INF keep the filler except entry 5,
            // the only one the tests print.
            for (int c = 0; c < 40; ++c) Put32(users, r + 225 + 4 * c, 0);
        }
        // User 1, conference 3: A=1 B=0 C=1 D=1 E=0, pointer 1000 (MBF 00 00 7A 8A).
        inf[16 + 25 + 0] |= 1 << 3;
        // Set C starts at 193 and D at 198, so these are their bits for conference 3.
        users[193] |= 1 << 3;
        users[198] |= 1 << 3;
        // Conference 3 has its pointer at 225 + 3 * 4; the two lower mantissa bytes are already
        // zero.
        users[225 + 12 + 2] = 0x7A;
        users[225 + 12 + 3] = 0x8A;
        // User 1, conference 45: A=0 B=1 C=0 D=1 E=0, pointer 500 (entry 5).
        inf[16 + 25 + 6 + 5] |= 1 << 5;
        // The area holds A at 0, B at 6, then one byte each for C, D and E at 12, 13 and 14.
        // Conference 45 is bit 45 - 40 = 5 of its byte.
        inf[16 + 25 + 13] |= 1 << 5;
        Put32(inf, 16 + 25 + 15 + 4 * 5, 500);
        // User 2, conference 3: nothing set, pointer 0. Conference 45: A=1 B=1 C=0 D=0 E=1,
        // pointer -7.
        const size_t u2 = 16 + record;
        inf[u2 + 25 + 5] |= 1 << 5;
        inf[u2 + 25 + 6 + 5] |= 1 << 5;
        inf[u2 + 25 + 14] |= 1 << 5;
        // Stored as F9 FF FF FF; the table has to show it signed, as -7.
        Put32(inf, u2 + 25 + 15 + 4 * 5, static_cast<uint32_t>(-7));
        // Neighbouring bits that must not show: conference 2 and 44 everywhere.
        for (size_t base : {size_t{16 + 25}, u2 + 25}) {
            // Conference 2 in set A, and in the two lines below conference 44 in sets C and E. An
            // index wrong by one would pick these up.
            inf[base + 0] |= 1 << 2;
            inf[base + 12] |= 1 << 4;
            inf[base + 14] |= 1 << 4;
        }
        users[400 + 203] |= 1 << 2;
        Put16(sys, 0, 1450);
        Put16(sys, 6, 218);
        Put16(sys, 8, 48);
        // Replaces the generated files only now that their contents are complete; the header words
        // above tell flagtable the version, the record size and the 48 conferences.
        WriteBytes(dir_ / "USERS", users);
        WriteBytes(dir_ / "USERS.INF", inf);
        WriteBytes(dir_ / "USERS.SYS", sys);
    }
    fs::path dir_;
};

TEST_F(FlagTableBoard, PrintsTheHandSetFlagsAndPointers) {
    Result r = Run("flagtable", {dir_.string(), "--conf", "3", "--conf", "45"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole table is compared, so column widths and heading lines are fixed as well as the
    // values.
    EXPECT_EQ(r.out,
              " User  Name                       Conf 3            Conf 45\n"
              "                                  ABCDE    Pointer  ABCDE    Pointer\n"
              "    1  ALICE ADAMS                10110       1000  01010        500\n"
              "    2  BOB BAKER                  00000          0  11001         -7\n");
    r = Run("flagtable", {dir_.string(), "--users", "2", "--conf", "45"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              " User  Name                       Conf 45\n"
              "                                  ABCDE    Pointer\n"
              "    2  BOB BAKER                  11001         -7\n");
    // Conference 2 has only its set A bit for this user, so the neighbour set by the fixture does
    // show when asked for.
    r = Run("flagtable", {dir_.string(), "--first", "1", "--conf", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("    1  ALICE ADAMS                10000          0\n"), std::string::npos) << r.out;
}

// --fields: user 2's record fields as laid out by hand (the rest of the
// record is the fixture's filler 'Z', 0x5A).
TEST_F(FlagTableBoard, FieldsShowTheRecordsTextCharacterAndPackedFields) {
    Bytes users = ReadBytes(dir_ / "USERS");
    // User 2 is the second record of 400 bytes.
    const size_t r = 400;
    const std::string city = "RENO, NV                ";   // 24 bytes, blank-padded
    std::copy(city.begin(), city.end(), users.begin() + static_cast<long>(r + 25));
    // The length is passed because the constructor without it would stop at the zero byte and lose
    // the bytes after it. Those must be in the file to show that the tool stops there.
    const std::string password("SECRET\0XYZ  ", 12);     // a zero byte ends the text
    std::copy(password.begin(), password.end(), users.begin() + static_cast<long>(r + 49));
    users[r + 98] = 'Y';
    users[r + 99] = 0;   // shown as -
    WriteBytes(dir_ / "USERS", users);
    const Result result = Run("flagtable", {dir_.string(), "--users", "2", "--fields"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string z30(30, 'Z');
    EXPECT_EQ(result.out,
              " User  Name\n"
              "    2  BOB BAKER\n"
              "       Text 1        BOB BAKER\n"
              "       Text 2        RENO, NV\n"
              "       Text 3        SECRET\n"
              "       Text 4        ZZZZZZZZZZZZZ\n"
              "       Text 5        ZZZZZZZZZZZZZ\n"
              "       Text 6        ZZZZZZ\n"
              "       Text 7        ZZZZZ\n"
              "       Text 8        ZZZZZZ\n"
              "       Text 9        " + z30 + "\n"
              "       Text 10       " + z30 + "\n"
              "       Text 11       ZZZZZZ\n"
              "       Chars 1-3     Y - Z\n"
              "       Packed 0-3    0 1 0 1\n");   // 0x5A: bits 1 and 3
    // With a conference too, the fields follow the user's row.
    const Result both = Run("flagtable", {dir_.string(), "--users", "1", "--conf", "3", "--fields"});
    ASSERT_EQ(both.status, 0) << both.err;
    // Only the start of the fields is looked for; their full layout is covered by the comparison
    // above.
    EXPECT_NE(both.out.find("    1  ALICE ADAMS                10110       1000\n"
                            "       Text 1        ALICE ADAMS\n"),
              std::string::npos)
        << both.out;
}

TEST_F(FlagTableBoard, RefusesWhatItCannotRead) {
    // Status 1 stands for something the board does not have, 2 for a command line that is wrong in
    // itself, such as no conference or one that is not a number.
    EXPECT_EQ(Run("flagtable", {dir_.string(), "--conf", "48"}).status, 1);  // beyond 48 conferences
    EXPECT_EQ(Run("flagtable", {dir_.string(), "--users", "3", "--conf", "1"}).status, 1);
    EXPECT_EQ(Run("flagtable", {dir_.string()}).status, 2);
    EXPECT_EQ(Run("flagtable", {dir_.string(), "--conf", "x"}).status, 2);
    // With 100 conferences the sets would need 13 bytes each: the header's flag area is too small.
    Result r = Run("flagtable", {dir_.string(), "--conferences", "100", "--conf", "1"});
    // FlagAreaSize(13) is 50, while this board has 15 bytes. The mismatch must be reported with a
    // status of its own rather than read past the area.
    EXPECT_EQ(r.status, 26);
    EXPECT_NE(r.err.find("flag area"), std::string::npos) << r.err;
    // A board folder without VELDARA.DAT is no board.
    fs::create_directories(root_ / "empty");
    r = Run("flagtable", {(root_ / "empty").string(), "--conf", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("VELDARA.DAT"), std::string::npos) << r.err;
    // The files are removed one after the other, and the order matters: USERS.SYS is still there,
    // so the conference count is known and the complaint is about USERS.INF.
    fs::remove(dir_ / "USERS.INF");
    r = Run("flagtable", {dir_.string(), "--conf", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("USERS.INF"), std::string::npos) << r.err;
    // Both files are gone now, yet the message must be about the count, which then has to come
    // from --conferences.
    fs::remove(dir_ / "USERS.SYS");
    r = Run("flagtable", {dir_.string(), "--conf", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--conferences"), std::string::npos) << r.err;
}

TEST_F(BoardTools, FlagTableReadsAGeneratedBoard) {
    // Ten extra pointers cover conferences 40 to 49, so 55 has flags but no pointer. The three
    // conferences asked for below stand for the three cases: 12 in USERS, 44 in USERS.INF and 55
    // without a pointer.
    fs::path dir = Board("b", {"--users", "30", "--conferences", "60", "--ext-conferences", "10",
                               "--caller", "local", "--caller-user", "7"});
    Result r = Run("flagtable", {dir.string(), "--users", "7,29", "--conf", "12", "--conf", "44", "--conf", "55"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) rows.push_back(l);
    // Two heading lines, two users and the footnote about the missing pointer.
    ASSERT_EQ(rows.size(), 5u) << r.out;
    // User 7 is the caller: its row must agree with USERS.SYS.
    Bytes sys = ReadBytes(dir / "USERS.SYS");
    std::string expect;
    for (int c : {12, 44, 55}) {
        std::string bits;
        // USERS.SYS has the five sets whole, 8 bytes each, behind the 60 pointers, so one index
        // serves every conference here.
        for (int s = 0; s < 5; ++s) bits += Bit(&sys[40 + 218 + 60 * 4 + s * 8], c) ? '1' : '0';
        char cell[40];
        // Builds the cell as flagtable prints it, 18 characters: two blanks, five flags, a blank
        // and the pointer right-aligned in ten.
        std::snprintf(cell, sizeof cell, "  %-5s %10s", bits.c_str(),
                      c == 55 ? "-" : std::to_string(static_cast<int32_t>(Le32(sys, 40 + 218 + 4 * c))).c_str());
        expect += cell;
    }
    // The row opens with the user number and two blanks, 7 characters, and the name in 25, so the
    // cells start at 32.
    EXPECT_EQ(rows[2].substr(32), expect);
    EXPECT_EQ(rows[3].rfind("   29  ", 0), 0u);
    // Conference 55 has no entry among the ten message pointers.
    EXPECT_EQ(rows[4], "(-: no message pointer in USERS.INF for that conference)");
}

}  // namespace
