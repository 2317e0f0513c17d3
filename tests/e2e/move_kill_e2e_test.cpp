// A large move of transfix-conferences, against an undisturbed twin run of
// the same move on the same board:
// - with another node rewriting other bytes of the records all along, the
//   move is the twin's and every change of the node survives;
// - killed (SIGKILL) at seeded random moments while it works, every record
//   of each file is wholly as before or wholly as after (but the one whose
//   write the kill cut between two pages), the marker stays,
//   every other run is refused with 29, the undo the refusal prints puts
//   back the board exactly, and the move run again is the twin's exactly.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;

namespace {

constexpr size_t kUsers = 4000;
constexpr size_t kCnamesRecord = 548;
const std::vector<std::string> kMove = {"--move", "2", "50"};
const std::vector<std::string> kBoard = {"--users", std::to_string(kUsers), "--conferences", "60", "--app", "10:3",
                                         "--app", "7:2", "--seed", "11"};
const char* const kChanged[] = {"USERS", "USERS.INF", "CNAMES.@@@", "CNAMES"};

// Every file of a folder but the caller log, by name.
std::map<std::string, std::string> FilesOf(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir))
        if (name != "CALLERS") files[name] = ReadFileOrEmpty(dir + "/" + name);
    return files;
}

// The folder holds exactly `files` (the caller log aside).
void PutFiles(const std::string& dir, const std::map<std::string, std::string>& files) {
    for (const std::string& name : ListDir(dir)) ASSERT_TRUE(RemoveFile(dir + "/" + name)) << name;
    for (const auto& [name, bytes] : files) ASSERT_TRUE(WriteFile(dir + "/" + name, bytes)) << name;
}

// Each `size`-byte record of `now` from `start` on is that of `before` or of
// `after`, but for at most one: the record whose write the kill cut, which
// has `after`'s bytes up to a boundary of the file's pages and `before`'s
// from there (a write is cut only between pages). The first record that is
// none of these, or "".
std::string TornRecord(const std::string& before, const std::string& after, const std::string& now, size_t start,
                       size_t size) {
    if (now.size() != before.size() || now.size() != after.size()) return "the length changed";
    if (now.compare(0, start, before, 0, start) != 0) return "the header changed";
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    bool cut = false;
    for (size_t at = start; at < now.size(); at += size) {
        const size_t n = std::min(size, now.size() - at);
        if (now.compare(at, n, before, at, n) == 0 || now.compare(at, n, after, at, n) == 0) continue;
        const std::string record = "record " + std::to_string((at - start) / size + 1);
        bool cutHere = false;
        for (size_t edge = (at / page + 1) * page; edge < at + n && !cutHere; edge += page)
            cutHere = now.compare(at, edge - at, after, at, edge - at) == 0 &&
                      now.compare(edge, at + n - edge, before, edge, at + n - edge) == 0;
        if (!cutHere) return record + " is torn";
        if (cut) return record + " is a second cut one";
        cut = true;
    }
    return "";
}

// The copy marker's text is all there: its title first and its last line,
// the start time, ended.
bool WholeMarker(const std::string& text) {
    const size_t last = text.rfind("\r\nstarted ");
    return text.rfind("TRANSFIX copy under way\r\n", 0) == 0 && last != std::string::npos &&
           text.find("\r\n", last + 2) == text.size() - 2;
}

class LargeMoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), kBoard, &log)) << log;
        before_ = FilesOf(board_.Path());
        // The twin: the same board, moved without anything in the way.
        // How long its marker stays: the time in which the records change.
        PutFiles(twin_.Path(), before_);
        Background twin;
        std::vector<std::string> args = {twin_.Path()};
        args.insert(args.end(), kMove.begin(), kMove.end());
        ASSERT_TRUE(twin.Start(ToolPath("conferences"), args, scratch_.File("twin.out"), scratch_.File("twin.err")));
        const std::string marker = twin_.File("TRANSFIX.CPY");
        const int64_t deadline = MonotonicNanos() + int64_t{20} * 1000000000;
        while (!FileExists(marker) && MonotonicNanos() < deadline) usleep(20);
        const int64_t start = MonotonicNanos();
        while (FileExists(marker) && MonotonicNanos() < deadline) usleep(20);
        moveNanos_ = MonotonicNanos() - start;
        ASSERT_EQ(twin.Wait(20), 0) << twin.Out() << twin.Err();
        after_ = FilesOf(twin_.Path());
        for (const char* name : kChanged) ASSERT_NE(after_[name], before_[name]) << name;
    }

    static RunResult Conferences(const std::string& dir, const std::vector<std::string>& args) {
        RunOptions options;
        options.args = {dir};
        options.args.insert(options.args.end(), args.begin(), args.end());
        options.cwd = "/";
        options.timeoutSeconds = 60;
        return e2e::Run(ToolPath("conferences"), options);
    }

    TempDir board_, twin_, scratch_;
    std::map<std::string, std::string> before_, after_;
    int64_t moveNanos_ = 0;
};

TEST_F(LargeMoveTest, AnotherNodesChangesDuringTheMoveSurvive) {
    PutFiles(board_.Path(), before_);
    const std::string stop = scratch_.File("stop");
    Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"),
                           {board_.Path(), "hammer", "--seconds", "60", "--stop-file", stop, "--hold-us", "200"},
                           scratch_.File("node.out"), scratch_.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("running", 10)) << node.Err();
    RunResult move = Conferences(board_.Path(), kMove);
    ASSERT_TRUE(WriteFile(stop, ""));
    ASSERT_EQ(node.Wait(20), 0) << node.Err();
    ASSERT_EQ(move.status, 0) << move.out << move.err;

    // The twin's files with every counter the node last wrote.
    UserFiles expected{after_["USERS"], after_["USERS.INF"]};
    const InfGeometry geometry = GeometryOf(expected.inf);
    size_t tallies = 0;
    for (const std::string& line : Lines(node.Out())) {
        reliability::NodeLine tally;
        if (!reliability::ParseNodeLine(line, &tally)) continue;
        const unsigned long n = tally.record, users = tally.users, st = tally.statics, stale = tally.stale;
        EXPECT_EQ(stale, 0u) << line;
        PutLe32(expected.users, (n - 1) * kUsersRecordSize + kUsersCounter, static_cast<uint32_t>(users));
        PutLe32(expected.inf, geometry.RecordAt(n) + kStaticCounter, static_cast<uint32_t>(st));
        ++tallies;
    }
    ASSERT_GT(tallies, 0u) << node.Out();
    ExpectUserFilesIn(board_.Path(), expected, "the move beside a node");
    for (const char* name : {"CNAMES.@@@", "CNAMES"})
        EXPECT_EQ(FirstDifference(after_[name], ReadFileOrEmpty(board_.File(name))), "") << name;
}

TEST_F(LargeMoveTest, KilledAnywhereItIsWholeRefusedUndoneAndDoneAgain) {
    std::mt19937 random(27);
    // The folder is quoted for the shell; a long command goes on two lines,
    // the first ending in a backslash.
    const std::regex undo(R"(transfix-restoreflags '([^']*)' --backup (\d) --conf (\d+)-(\d+) --tpa --names)");
    const auto Joined = [](const std::string& text) { return std::regex_replace(text, std::regex(" \\\\\n  "), " "); };
    const size_t recordsStart = GeometryOf(before_["USERS.INF"]).headerSize;
    const size_t infRecord = GeometryOf(before_["USERS.INF"]).recordSize;
    // The kills fall in a window as long as the twin's marker stayed. The
    // machine may be quicker now than when the twin ran: a move that was done
    // before its kill halves the window, and the kills go on (up to 20) until
    // at least three of them fell inside a move.
    int64_t windowNanos = moveNanos_;
    int interrupted = 0;
    for (int kill = 0; kill < 20 && (kill < 6 || interrupted < 3); ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill) + " within " + std::to_string(windowNanos / 1000) + " us");
        PutFiles(board_.Path(), before_);
        Background move;
        std::vector<std::string> args = {board_.Path()};
        args.insert(args.end(), kMove.begin(), kMove.end());
        ASSERT_TRUE(move.Start(ToolPath("conferences"), args, scratch_.File("move.out"), scratch_.File("move.err")));
        // The moment: once the marker is down whole (the backups are made
        // and no record has changed yet), somewhere in the time the twin's
        // marker stayed. A marker only just created is still empty, and a
        // run killed then has not begun its copy: the next run removes it.
        const int64_t deadline = MonotonicNanos() + int64_t{20} * 1000000000;
        const std::string marker = board_.File("TRANSFIX.CPY");
        bool seen = false;
        while (MonotonicNanos() < deadline) {
            const bool there = FileExists(marker);
            if (!there && seen) break;   // the move is past its end
            seen = there;
            if (there && WholeMarker(ReadFileOrEmpty(marker))) break;
            usleep(20);
        }
        usleep(static_cast<useconds_t>(random() % static_cast<uint64_t>(windowNanos / 1000 + 1)));
        move.Signal(SIGKILL);
        move.Wait(20);

        std::map<std::string, std::string> now = FilesOf(board_.Path());
        EXPECT_EQ(TornRecord(before_["USERS"], after_["USERS"], now["USERS"], 0, kUsersRecordSize), "");
        EXPECT_EQ(TornRecord(before_["USERS.INF"], after_["USERS.INF"], now["USERS.INF"], recordsStart, infRecord),
                  "");
        EXPECT_EQ(TornRecord(before_["CNAMES.@@@"], after_["CNAMES.@@@"], now["CNAMES.@@@"], 2, kCnamesRecord), "");
        EXPECT_TRUE(now["CNAMES"] == before_["CNAMES"] || now["CNAMES"] == after_["CNAMES"]);
        if (!FileExists(board_.File("TRANSFIX.CPY"))) {
            // The move had finished: the twin's files.
            for (const char* name : kChanged) EXPECT_EQ(now[name], after_[name]) << name;
            windowNanos /= 2;
            continue;
        }
        ++interrupted;

        // Every other run is refused and changes nothing; the refusal
        // gives the undo with the board's own folder.
        RunOptions copy;
        copy.args = {"3", "7"};
        copy.cwd = board_.Path();
        const RunResult refusals[] = {e2e::Run(TransfixPath(), copy), Conferences(board_.Path(), {"--swap", "1", "2"}),
                                      Conferences(board_.Path(), kMove)};
        std::smatch command;
        for (const RunResult& r : refusals) {
            EXPECT_EQ(r.status, 29) << r.out << r.err;
            const std::string text = Joined(r.out + r.err);
            if (std::regex_search(text, command, undo)) continue;
            ADD_FAILURE() << "no undo in:\n" << text;
        }
        for (const char* name : kChanged) EXPECT_EQ(ReadFileOrEmpty(board_.File(name)), now[name]) << name;
        const std::string all = Joined(refusals[2].out + refusals[2].err);
        ASSERT_TRUE(std::regex_search(all, command, undo)) << all;
        EXPECT_EQ(command[1].str(), board_.Path());
        EXPECT_EQ(command[3].str() + "-" + command[4].str(), "2-50");

        // The undo as printed: the board as before, the marker gone.
        RunOptions restore;
        restore.args = {command[1].str(), "--backup", command[2].str(), "--conf",
                        command[3].str() + "-" + command[4].str(), "--tpa", "--names"};
        restore.cwd = "/";
        RunResult undone = e2e::Run(ToolPath("restoreflags"), restore);
        ASSERT_EQ(undone.status, 0) << undone.out << undone.err;
        EXPECT_FALSE(FileExists(board_.File("TRANSFIX.CPY"))) << undone.out;
        for (const char* name : kChanged)
            EXPECT_EQ(FirstDifference(before_[name], ReadFileOrEmpty(board_.File(name))), "") << "undone: " << name;

        // And the move again: the twin's.
        RunResult again = Conferences(board_.Path(), kMove);
        ASSERT_EQ(again.status, 0) << again.out << again.err;
        for (const char* name : kChanged)
            EXPECT_EQ(FirstDifference(after_[name], ReadFileOrEmpty(board_.File(name))), "") << "again: " << name;
    }
    // The moments are seeded; at least three fell inside the move.
    EXPECT_GE(interrupted, 3);
}

}  // namespace
