// A copy killed part-way (SIGKILL while it waits for a record another node
// holds) leaves its marker, TRANSFIX.CPY, next to USERS. The next run tells
// of it on the screen and in the caller log; a different copy is refused
// with status 29 and changes nothing; the same copy again finishes it, to
// the byte of an undisturbed twin run, and removes the marker; restoreflags
// with the named backup set undoes it and removes the marker too.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using namespace reliability;

namespace {

const char* const kMarker = "TRANSFIX.CPY";
const std::vector<std::string> kBoard = {"--users",         "200", "--conferences", "60",     "--app",
                                         "10:3",            "--app", "7:2",         "--caller", "local",
                                         "--retry-seconds", "255"};

// Every file of a folder but the caller log, by name.
std::map<std::string, std::string> FilesOf(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : ListDir(dir))
        if (name != "CALLERS") files[name] = ReadFileOrEmpty(dir + "/" + name);
    return files;
}

void ExpectSameFiles(const std::map<std::string, std::string>& expected, const std::string& dir,
                     const std::string& what) {
    const std::map<std::string, std::string> actual = FilesOf(dir);
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, bytes] : expected) expectedNames.push_back(name);
    for (const auto& [name, bytes] : actual) actualNames.push_back(name);
    ASSERT_EQ(actualNames, expectedNames) << what;
    for (const auto& [name, bytes] : expected)
        EXPECT_EQ(FirstDifference(bytes, actual.at(name)), "") << what << ": " << name;
}

// The caller log holds `text` whole: a plain 64-byte line, or one that
// goes on in the lines indented by 8 blanks after it (joined at a blank).
bool LoggedLine(const std::string& dir, const std::string& text) {
    const std::string log = ReadFileOrEmpty(dir + "/CALLERS");
    auto Trimmed = [](std::string line) { return line.erase(line.find_last_not_of(' ') + 1); };
    for (size_t at = 0; at + 64 <= log.size(); at += 64) {
        if (log.compare(at + 62, 2, "\r\n") != 0 || log[at] == ' ') continue;
        std::string whole = Trimmed(log.substr(at, 62));
        for (size_t next = at + 64; whole.size() < text.size() && next + 64 <= log.size() &&
                                    log.compare(next, 8, "        ") == 0;
             next += 64)
            whole += " " + Trimmed(log.substr(next + 8, 54));
        if (whole == text) return true;
    }
    return false;
}

// What the report of an unfinished copy says on a board in `dir`: the undo
// command names that folder.
std::vector<std::string> Told(const std::string& dir) {
    return {
        "The last copy did not finish: TRANSFIX 3 7 /TPA",
        "To finish it, run the same copy again. To undo it:",
        "transfix-restoreflags '" + dir + "' --backup 0 --conf 7 --tpa",
    };
}

// A tool's standard error without the tool's name before each line.
std::string WithoutToolName(const std::string& text, const std::string& tool) {
    std::string out;
    for (const std::string& line : Lines(text))
        out += (line.rfind(tool + ": ", 0) == 0 ? line.substr(tool.size() + 2) : line) + "\n";
    return "\n" + out;
}

void ExpectTold(const std::string& text, const std::string& dir) {
    for (const std::string& line : Told(dir)) EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
    EXPECT_TRUE(std::regex_search(
        text, std::regex(R"(\nIt started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \(TRANSFIX\.CPY\)\.\n)")))
        << text;
}

class KilledCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), kBoard, &log)) << log;
        ASSERT_TRUE(ReadUserFiles(board_.Path(), &original_));
    }

    // transfix 3 7 /TPA, killed with SIGKILL while it waits for record 120,
    // which another node holds; the node then lets go.
    void KillHeldCopy() {
        const std::string stop = scratch_.File("stop");
        Background node;
        ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board_.Path(), "hold", "120", "--seconds", "0", "--stop-file", stop},
                               scratch_.File("node.out"), scratch_.File("node.err")));
        ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
        Background copy;
        ASSERT_TRUE(copy.Start("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" 3 7 /TPA", board_.Path(), TransfixPath()},
                               scratch_.File("copy.out"), scratch_.File("copy.err")));
        // The copy is in the long wait for record 120 once the caller log
        // has the wait's line.
        const int64_t deadline = MonotonicNanos() + int64_t{30} * 1000000000;
        bool waiting = false;
        while (!(waiting = Contains(ReadFileOrEmpty(board_.File("CALLERS")), "Error Locking File")) &&
               MonotonicNanos() < deadline)
            usleep(10000);
        ASSERT_TRUE(waiting);
        ASSERT_EQ(copy.Signal(SIGKILL), 0);
        EXPECT_EQ(copy.Wait(20), -1);
        ASSERT_TRUE(WriteFile(stop, ""));
        EXPECT_EQ(node.Wait(20), 0) << node.Err();
        ASSERT_TRUE(FileExists(board_.File(kMarker)));
    }

    RunResult Tool(const std::string& name, const std::vector<std::string>& args) {
        RunOptions options;
        options.args = args;
        options.cwd = board_.Path();
        options.timeoutSeconds = 60;
        return e2e::Run(ToolPath(name), options);
    }

    TempDir board_;
    TempDir scratch_;
    UserFiles original_;
};

TEST_F(KilledCopyTest, IsFoundAnotherCopyIsRefusedAndTheSameCopyFinishesIt) {
    // The twin: the same board, the same copy, undisturbed.
    TempDir twin;
    ASSERT_TRUE(MakeBoard(twin.Path(), kBoard));
    const RunResult clean = RunCopyIn(twin.Path(), {"3", "7", "/TPA"});
    ASSERT_EQ(clean.status, 0) << clean.out;
    EXPECT_FALSE(FileExists(twin.File(kMarker)));
    EXPECT_FALSE(Contains(clean.out, kMarker));
    EXPECT_FALSE(Contains(ReadFileOrEmpty(twin.File("CALLERS")), "did not finish"));

    KillHeldCopy();
    const std::vector<std::string> marker = Lines(ReadFileOrEmpty(board_.File(kMarker)));
    ASSERT_EQ(marker.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(marker.begin(), marker.begin() + 6),
              (std::vector<std::string>{"TRANSFIX copy under way", "operation copy 3 7", "source 3", "destination 7",
                                        "switches /TPA", "backup 0"}));
    EXPECT_TRUE(std::regex_match(marker[6], std::regex(R"(started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << marker[6];
    // The copy stopped part-way: record 1 is copied, record 200 is not.
    UserFiles killed;
    ASSERT_TRUE(ReadUserFiles(board_.Path(), &killed));
    EXPECT_NE(killed.users.substr(0, 400), original_.users.substr(0, 400));
    EXPECT_EQ(UsersRecord(killed, 200), UsersRecord(original_, 200));

    // Another copy, another pair or without /TPA, is refused before it
    // changes anything, backups included.
    const std::map<std::string, std::string> before = FilesOf(board_.Path());
    const std::vector<std::vector<std::string>> others = {{"3", "8", "/TPA"}, {"3", "7"}, {"4", "7", "/TPA", "/O"}};
    for (const std::vector<std::string>& args : others) {
        const RunResult refused = RunCopyIn(board_.Path(), args);
        EXPECT_EQ(refused.status, 29) << args[1];
        ExpectTold(refused.out, board_.Path());
        EXPECT_TRUE(HasLine(refused.out, "Another copy is refused until it is finished or undone.")) << refused.out;
        EXPECT_FALSE(Contains(refused.out, "Backing up"));
        ExpectSameFiles(before, board_.Path(), "after " + args[0] + " " + args[1]);
    }
    // Whole in the caller log, however long the board's folder makes a line.
    for (const std::string& line : Told(board_.Path())) EXPECT_TRUE(LoggedLine(board_.Path(), line)) << line;
    EXPECT_TRUE(LoggedLine(board_.Path(), "Another copy is refused until it is finished or undone."));

    // The same copy again finishes it, without new backups.
    const RunResult finish = RunCopyIn(board_.Path(), {"3", "7", "/TPA"});
    EXPECT_EQ(finish.status, 0) << finish.out;
    ExpectTold(finish.out, board_.Path());
    EXPECT_TRUE(HasLine(finish.out, "This run finishes it.")) << finish.out;
    EXPECT_FALSE(Contains(finish.out, "Backing up"));
    EXPECT_TRUE(LoggedLine(board_.Path(), "This run finishes it."));
    EXPECT_FALSE(FileExists(board_.File(kMarker)));
    ExpectSameFiles(FilesOf(twin.Path()), board_.Path(), "finished");

    // Nothing is left to tell.
    const RunResult next = RunCopyIn(board_.Path(), {"3", "8", "/O"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_FALSE(Contains(next.out, "did not finish"));
}

TEST_F(KilledCopyTest, RestoreflagsWithTheNamedSetUndoesItAndRemovesTheMarker) {
    KillHeldCopy();
    // Without --tpa the applications' slices stay copied: the marker stays.
    RunResult flagsOnly = Tool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "7"});
    EXPECT_EQ(flagsOnly.status, 0) << flagsOnly.err;
    ExpectTold(WithoutToolName(flagsOnly.err, "restoreflags"), board_.Path());
    EXPECT_TRUE(Contains(flagsOnly.out, "TRANSFIX.CPY stays: this restore does not undo that run")) << flagsOnly.out;
    EXPECT_TRUE(FileExists(board_.File(kMarker)));

    RunResult undo = Tool("restoreflags", {board_.Path(), "--backup", "0", "--conf", "7", "--tpa"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    ExpectTold(WithoutToolName(undo.err, "restoreflags"), board_.Path());
    EXPECT_TRUE(Contains(undo.out, "the unfinished run is undone: TRANSFIX.CPY removed")) << undo.out;
    EXPECT_FALSE(FileExists(board_.File(kMarker)));
    ExpectUserFilesIn(board_.Path(), original_, "undone");
    // The restore told it in the caller log too: once for each restore.
    const std::string log = ReadFileOrEmpty(board_.File("CALLERS"));
    std::string line = Told(board_.Path())[0];
    line.resize(62, ' ');
    size_t times = 0;
    for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; at += line.size()) ++times;
    EXPECT_EQ(times, 2u);

    // Another copy is no longer refused.
    const RunResult next = RunCopyIn(board_.Path(), {"3", "8", "/O"});
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_FALSE(Contains(next.out, "did not finish"));
}

}  // namespace
