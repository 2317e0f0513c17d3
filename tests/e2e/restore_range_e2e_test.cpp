// restoreflags over a range of conferences: every item and slice of the
// range back from the backup set byte for byte, every other byte as it is
// now, the name files whole with --names, the single conference's meaning
// kept, the marker it undoes removed, and the refusals before any change.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/conference_places.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using reliability::UserFiles;

namespace {

constexpr size_t kUsers = 300;
constexpr size_t kConferences = 60;

RunResult Restore(const std::string& board, std::vector<std::string> args) {
    RunOptions options;
    options.args = {board};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.cwd = "/";
    RunResult run = e2e::Run(ToolPath("restoreflags"), options);
    EXPECT_EQ(run.error, "");
    return run;
}

class RestoreRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(),
                              {"--users", std::to_string(kUsers), "--conferences", std::to_string(kConferences),
                               "--app", "10:3", "--app", "7:2", "--seed", "9"},
                              &log))
            << log;
        ASSERT_TRUE(reliability::ReadUserFiles(board_.Path(), &backup_));
        layout_ = places::LayoutOf(backup_, kConferences);
        // Backup set 0 is the board as it is now; then every byte of every
        // record changes (the header and directory stay: the layout is the
        // same), and so do the name files.
        for (const auto& [live, saved] : kSet) {
            ASSERT_TRUE(ReadFile(board_.File(live), &names_[live]));
            ASSERT_TRUE(WriteFile(board_.File(saved), names_[live]));
        }
        live_ = backup_;
        uint32_t x = 12345;
        const auto next = [&x] { return x = x * 1103515245u + 12345u, static_cast<char>(x >> 16); };
        for (char& c : live_.users) c = static_cast<char>(c ^ (next() | 1));
        for (size_t i = layout_.geometry.headerSize; i < live_.inf.size(); ++i)
            live_.inf[i] = static_cast<char>(live_.inf[i] ^ (next() | 1));
        ASSERT_TRUE(WriteFile(board_.File("USERS"), live_.users));
        ASSERT_TRUE(WriteFile(board_.File("USERS.INF"), live_.inf));
        ASSERT_TRUE(WriteFile(board_.File("CNAMES.@@@"), names_["CNAMES.@@@"].substr(548) + "renamed"));
        ASSERT_TRUE(WriteFile(board_.File("CNAMES"), "other names\r\n"));
    }

    // The live files once conferences low to high are put back: all their
    // places, or flags C, D and E alone.
    UserFiles Expected(unsigned low, unsigned high, bool all, bool slices) const {
        UserFiles expected = live_;
        for (size_t n = 1; n <= kUsers; ++n)
            for (unsigned c = low; c <= high; ++c) {
                std::vector<places::Place> p = places::PlacesOf(layout_, n, c, slices);
                // A, B first, then C, D, E, the pointer's four bytes and
                // the slices.
                if (!all) p.erase(p.begin() + 5, p.begin() + 9), p.erase(p.begin(), p.begin() + 2);
                places::TakePlaces(expected, backup_, p);
            }
        return expected;
    }

    static constexpr std::pair<const char*, const char*> kSet[] = {
        {"CNAMES.@@@", "CNAMES.0@@"}, {"CNAMES", "CNAMES.0"}, {"USERS", "USERS.0"}, {"USERS.INF", "USERS.0NF"}};
    TempDir board_;
    UserFiles backup_, live_;
    places::BoardLayout layout_;
    std::map<std::string, std::string> names_;
};

TEST_F(RestoreRangeTest, PutsBackTheItemsOfTheRangeAndKeepsEveryOtherByte) {
    const struct {
        std::vector<std::string> args;
        unsigned low, high;
        bool all, slices, names;
        std::string first;
    } cases[] = {
        // Across the split at 40, with the slices and the name files.
        {{"--conf", "35-45", "--tpa", "--names"}, 35, 45, true, true, true,
         "Conferences 35 to 45 from backup set 0: 300 records looked at"},
        // A range of one is every item of that conference.
        {{"--conf", "7-7"}, 7, 7, true, false, false, "Conference 7 from backup set 0: 300 records looked at"},
        // A number alone is flags C, D and E, as after a copy onto it.
        {{"--conf", "45", "--tpa"}, 45, 45, false, true, false,
         "Conference 45 from backup set 0: 300 records looked at"},
        {{"--conf", "0-59", "--tpa"}, 0, 59, true, true, false,
         "Conferences 0 to 59 from backup set 0: 300 records looked at"},
    };
    for (const auto& c : cases) {
        SetUp();
        std::vector<std::string> args = {"--backup", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = Restore(board_.Path(), args);
        ASSERT_EQ(run.status, 0) << c.first << "\n" << run.out << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first);
        // Every record had something of the range scrambled.
        EXPECT_NE(run.out.find(c.all ? "  flags A to E and message pointers put back in 300 of them"
                                     : "  flags C, D and E put back in "),
                  std::string::npos)
            << run.out;
        reliability::ExpectUserFilesIn(board_.Path(), Expected(c.low, c.high, c.all, c.slices), c.first);
        std::string binary, text;
        ASSERT_TRUE(ReadFile(board_.File("CNAMES.@@@"), &binary));
        ASSERT_TRUE(ReadFile(board_.File("CNAMES"), &text));
        EXPECT_EQ(binary == names_["CNAMES.@@@"], c.names) << c.first;
        EXPECT_EQ(text == names_["CNAMES"], c.names) << c.first;
        if (c.names) {
            EXPECT_NE(run.out.find("  CNAMES.@@@ put back\n  CNAMES put back\n"), std::string::npos) << run.out;
            // Run again: nothing is left to put back, and nothing is written.
            const auto stamp = std::filesystem::last_write_time(board_.File("USERS"));
            RunResult again = Restore(board_.Path(), args);
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_NE(again.out.find("put back in 0 of them"), std::string::npos) << again.out;
            EXPECT_NE(again.out.find("CNAMES.@@@ as in the backup already"), std::string::npos) << again.out;
            EXPECT_EQ(std::filesystem::last_write_time(board_.File("USERS")), stamp);
        }
    }
}

TEST_F(RestoreRangeTest, RefusalsComeBeforeAnyChange) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string says;
    } cases[] = {
        {{"--backup", "0", "--conf", "45-40"}, 2, "--conf needs a conference number or a range"},
        {{"--backup", "0", "--conf", "40-"}, 2, "--conf needs"},
        {{"--backup", "0", "--conf", "-3"}, 2, "--conf needs"},
        {{"--backup", "0", "--conf", "1-2-3"}, 2, "--conf needs"},
        {{"--backup", "0", "--conf", "50-60"}, 1, "conference 60 is beyond the board's conferences (0 to 59)"},
        {{"--backup", "1", "--conf", "3-5"}, 1, "backup set 1 is not there: no USERS.1"},
    };
    for (const auto& c : cases) {
        RunResult run = Restore(board_.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // --names needs the set's name files too.
    ASSERT_TRUE(std::filesystem::remove(board_.File("CNAMES.0")));
    RunResult run = Restore(board_.Path(), {"--backup", "0", "--conf", "3-5", "--names"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("backup set 0 is not there: no CNAMES.0"), std::string::npos) << run.err;
    reliability::ExpectUserFilesIn(board_.Path(), live_, "after the refusals");
}

TEST_F(RestoreRangeTest, ARangeThatHoldsACopysDestinationUndoesIt) {
    const std::string marker = "TRANSFIX copy under way\r\nsource 3\r\ndestination 45\r\nswitches /TPA\r\n"
                               "backup 0\r\nstarted 2026-12-26 01:52:23\r\n";
    const struct {
        std::string conf;
        bool tpa;
        bool undoes;
    } cases[] = {
        {"40-50", true, true},
        {"40-50", false, false},   // the copy's slices stay
        {"46-50", true, false},    // not its destination
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFile(board_.File("TRANSFIX.CPY"), marker));
        std::vector<std::string> args = {"--backup", "0", "--conf", c.conf};
        if (c.tpa) args.push_back("--tpa");
        RunResult run = Restore(board_.Path(), args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::filesystem::exists(board_.File("TRANSFIX.CPY")), !c.undoes) << c.conf;
        EXPECT_NE(run.out.find(c.undoes ? "  the unfinished run is undone: TRANSFIX.CPY removed\n"
                                        : "  TRANSFIX.CPY stays: this restore does not undo that run\n"),
                  std::string::npos)
            << run.out;
    }
}

}  // namespace
