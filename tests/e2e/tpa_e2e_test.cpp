// /TPA end to end: the add-on applications' slices of the source conference
// are copied onto the destination's in the same locked rewrite as the flags;
// without /TPA they stay as they are; a directory that does not place the
// slices is refused before anything is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using reliability::UserFiles;

namespace {

constexpr unsigned kConferences = 60;
constexpr unsigned kFlagSetBytes = 8;   // 60 conferences
constexpr unsigned kUsers = 6;

// The applications of the board: per-user bytes and bytes per conference.
struct App {
    size_t staticSize, confSize;
};
const App kApps[] = {{10, 3}, {7, 2}};

class TpaRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(dir_.Path(),
                              {"--users", std::to_string(kUsers), "--conferences", std::to_string(kConferences),
                               "--app", "10:3", "--app", "7:2"},
                              &log))
            << log;
        ASSERT_TRUE(reliability::ReadUserFiles(dir_.Path(), &before_));
        geometry_ = reliability::GeometryOf(before_.inf);
    }
    // Where the TPA part of record n starts in USERS.INF.
    size_t TpaStart(size_t n) const {
        const size_t confArea = reliability::Le32(before_.inf, 6);
        return geometry_.RecordAt(n) + geometry_.staticSize + confArea;
    }
    // The files after a copy of source onto destination: flags C, D and E,
    // and with `slices` every application's slice.
    UserFiles Expected(unsigned source, unsigned destination, bool slices) {
        UserFiles f = before_;
        for (size_t n = 1; n <= kUsers; ++n) {
            reliability::CopyFlags(f, geometry_, kFlagSetBytes, n, source, destination);
            if (!slices) continue;
            size_t app = TpaStart(n);
            for (const App& a : kApps) {
                const size_t conf = app + a.staticSize;
                f.inf.replace(conf + destination * a.confSize, a.confSize,
                              before_.inf.substr(conf + source * a.confSize, a.confSize));
                app = conf + a.confSize * kConferences;
            }
        }
        return f;
    }
    void ExpectFiles(const UserFiles& expected) {
        UserFiles now;
        ASSERT_TRUE(reliability::ReadUserFiles(dir_.Path(), &now));
        EXPECT_EQ(FirstDifference(expected.users, now.users), "");
        EXPECT_EQ(FirstDifference(expected.inf, now.inf), "");
    }
    static std::string CopyLines(int source, int destination) {
        return "Copying conference " + std::to_string(source) + " user data to conference " +
               std::to_string(destination) + "\nThere are a total of " + std::to_string(kUsers) +
               " users.  Processing each record (" + std::to_string(kUsers) + ")\nReturning to Board...\n";
    }

    TempDir dir_;
    UserFiles before_;
    reliability::InfGeometry geometry_;
};

TEST_F(TpaRunTest, TpaCopiesTheSlicesWithTheFlags) {
    RunResult run = RunTransfix(dir_.Path(), {"3", "45", "/tpa", "/O"});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, CopyLines(3, 45));
    const UserFiles expected = Expected(3, 45, true);
    // The sample board gives the two conferences different slices, so the
    // run had something to move.
    EXPECT_NE(expected.inf, Expected(3, 45, false).inf);
    ExpectFiles(expected);
}

TEST_F(TpaRunTest, WithoutTpaTheSlicesStayAsTheyAre) {
    RunResult run = RunTransfix(dir_.Path(), {"3", "45", "/O"});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, CopyLines(3, 45));
    ExpectFiles(Expected(3, 45, false));
}

TEST_F(TpaRunTest, DirectoryThatCannotPlaceTheSlicesIsRefusedWithTpaOnly) {
    // The second application claims 40 bytes per conference: 10 + 180 + 7 +
    // 2400 bytes where the record holds 10 + 180 + 7 + 120.
    std::string inf = before_.inf;
    reliability::PutLe16(inf, 16 + 34 + 19, 40);
    ASSERT_TRUE(WriteFile(dir_.File("USERS.INF"), inf));
    before_.inf = inf;

    RunResult run = RunTransfix(dir_.Path(), {"3", "45", "/TPA"});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.status, 26);
    EXPECT_EQ(run.out,
              "/TPA: USERS.INF cannot place the applications' conference data:\n"
              "TPA directory needs 2597 bytes per record, the record holds 317\n\nReturning to Board...\n");
    ExpectFiles(before_);
    for (const std::string& name : ListDir(dir_.Path())) EXPECT_EQ(name.find(".0"), std::string::npos) << name;

    // Without /TPA the part is carried as it is and the copy is done.
    run = RunTransfix(dir_.Path(), {"3", "45", "/O"});
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectFiles(Expected(3, 45, false));
}

// A board of 100 conferences whose VELDARA.DAT gives another count: the
// applications' slices of USERS.INF are laid out for 100, so /TPA, restore-
// flags --tpa and flagtable --tpa are refused with 26 before anything is
// touched, and the reason names both counts. 59 would put application 2's
// slices into application 1's; 65535 wraps to a count of 0.
TEST(TpaCountTest, VeldaraDatCountThatIsNotUsersInfsIsRefused) {
    const struct {
        const char* highest;
        const char* count;
    } counts[] = {{"58", "59"}, {"65535", "0"}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.highest);
        TempDir dir;
        std::string log;
        ASSERT_TRUE(MakeBoard(dir.Path(),
                              {"--users", "6", "--conferences", "100", "--app", "10:3", "--app", "7:2",
                               "--highest-conference", c.highest},
                              &log))
            << log;
        UserFiles before;
        ASSERT_TRUE(reliability::ReadUserFiles(dir.Path(), &before));
        const std::string reason = std::string("laid out for 100 conferences, VELDARA.DAT's highest conference ") +
                                   c.highest + " gives " + c.count;

        RunResult run = RunTransfix(dir.Path(), {"3", "45", "/TPA"});
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.status, 26) << run.out;
        EXPECT_EQ(run.out, "/TPA: USERS.INF cannot place the applications' conference data:\n" + reason +
                               "\n\nReturning to Board...\n");
        for (const std::string& name : ListDir(dir.Path()))
            EXPECT_FALSE(reliability::IsBackupName(name)) << name;

        ASSERT_TRUE(WriteFile(dir.File("USERS.0"), before.users));
        ASSERT_TRUE(WriteFile(dir.File("USERS.0NF"), before.inf));
        const struct {
            const char* tool;
            std::vector<std::string> args;
        } tools[] = {
            {"restoreflags", {"--backup", "0", "--conf", "45", "--tpa"}},
            {"flagtable", {"--conf", "45", "--tpa"}},
        };
        for (const auto& t : tools) {
            RunOptions options;
            options.args = {dir.Path()};
            options.args.insert(options.args.end(), t.args.begin(), t.args.end());
            options.cwd = "/";
            RunResult tool = e2e::Run(ToolPath(t.tool), options);
            EXPECT_EQ(tool.status, 26) << t.tool << "\n" << tool.err;
            EXPECT_NE(tool.err.find(std::string(t.tool) +
                                    ": USERS.INF cannot place the applications' conference data: " + reason + "\n"),
                      std::string::npos)
                << t.tool << "\n" << tool.err;
        }
        reliability::ExpectUserFilesIn(dir.Path(), before, c.highest);

        // Without /TPA the slices are not looked at: the copy is done.
        run = RunTransfix(dir.Path(), {"3", "7", "/O"});
        EXPECT_EQ(run.status, 0) << run.out;
    }
}

}  // namespace

namespace {

TEST_F(TpaRunTest, FlagTableShowsTheSlicesOfTheConferencesShown) {
    RunOptions options;
    options.args = {dir_.Path(), "--users", "2", "--conf", "3", "--conf", "45", "--tpa"};
    options.cwd = "/";
    RunResult run = e2e::Run(ToolPath("flagtable"), options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rows = Lines(run.out);
    ASSERT_EQ(rows.size(), 5u) << run.out;
    std::string name = before_.users.substr(400, 25);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    EXPECT_EQ(rows[2].substr(0, 7 + name.size()), "    2  " + name);
    // One line per application, each slice in hexadecimal.
    size_t app = TpaStart(2);
    for (size_t i = 0; i < 2; ++i) {
        const size_t conf = app + kApps[i].staticSize;
        std::string line = std::string(9, ' ') + "application " + std::to_string(i + 1);
        line.resize(32, ' ');
        for (unsigned c : {3u, 45u}) {
            line += "  ";
            for (size_t k = 0; k < kApps[i].confSize; ++k) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X",
                              static_cast<uint8_t>(before_.inf[conf + c * kApps[i].confSize + k]));
                line += hex;
            }
        }
        EXPECT_EQ(rows[3 + i], line);
        app = conf + kApps[i].confSize * kConferences;
    }
}

}  // namespace
