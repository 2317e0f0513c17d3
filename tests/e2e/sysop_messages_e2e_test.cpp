// What the sysop is told, end to end: a switch that is no switch is refused
// before any change; the preview changes nothing and shows what the copy
// then does; failures name the full path, the system's reason and the next
// step; every line a tool writes to standard error begins with its name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

using namespace e2e;
using reliability::Contains;
using reliability::HasLine;

namespace {

const char* const kBoardFiles[] = {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@", "USERS.SYS", "VELDARA.DAT"};

std::map<std::string, std::string> Snapshot(const TempDir& board) {
    std::map<std::string, std::string> files;
    for (const char* name : kBoardFiles) files[name] = ReadFileOrEmpty(board.File(name));
    return files;
}

std::string Out(const RunResult& run) { return "out:\n" + run.out + "err:\n" + run.err; }

// The transcript with the 80-column screen's breaks taken out, one line
// each: a row of 80 went on in the next, and so did one of 79 whose last
// column was a blank (the transcript leaves it out).
std::string Joined(const std::string& text) {
    std::string out = "\n";
    for (const std::string& line : Lines(text)) {
        out += line;
        if (line.size() == 79) out += " ";
        if (line.size() < 79) out += "\n";
    }
    return out;
}

// --- a switch that is no switch -----------------------------------------------

// A word after the two numbers that starts like a switch but is none is
// refused with a line naming it and the usage block, status 1, before any
// backup or change; a door line's own words are still ignored.
TEST(SwitchWords, OnlyTheTwoSwitchesAreTaken) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "5"}));
    const std::map<std::string, std::string> before = Snapshot(board);
    const std::vector<std::string> namesBefore = ListDir(board.Path());
    struct Case {
        std::vector<std::string> args;
        const char* doorWords;   // VLDDOOR when args is empty
        const char* named;
    } refused[] = {
        {{"3", "7", "/TAP"}, nullptr, "/TAP"},
        {{"3", "7", "--tpa"}, nullptr, "--tpa"},
        {{"3", "7", "--dry-run"}, nullptr, "--dry-run"},
        {{"3", "7", "/O", "-n"}, nullptr, "-n"},
        {{}, "3 7 /TAP", "/TAP"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.named);
        Environment env;
        if (c.doorWords != nullptr) env.push_back({"VLDDOOR", c.doorWords});
        const RunResult run = RunTransfix(board.Path(), c.args, env);
        EXPECT_EQ(run.status, 1) << Out(run);
        EXPECT_EQ(run.out, std::string("Unknown switch ") + c.named +
                               ": the switches are /O and /TPA.\n\n\n"
                               "Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n\n"
                               "       /O .....  Override backup (no file backups)\n"
                               "       /TPA ...  Move TPA conference data\n\n\n"
                               "Returning to Board...\n");
        EXPECT_EQ(run.err, std::string("transfix: Unknown switch ") + c.named + ": the switches are /O and /TPA.\n");
        EXPECT_EQ(Snapshot(board), before);
        std::vector<std::string> names = ListDir(board.Path());
        std::erase(names, std::string("CALLERS"));
        EXPECT_EQ(names, namesBefore);
    }
    // Words that are not switch-like stay ignored: the copy runs, with its
    // backups.
    for (const Case& c : std::vector<Case>{{{"3", "7", "NS"}, nullptr, "NS"}, {{}, "3 7 NS", "VLDDOOR NS"}}) {
        SCOPED_TRACE(c.named);
        TempDir other;
        ASSERT_TRUE(MakeBoard(other.Path(), {"--users", "5"}));
        const std::string users = ReadFileOrEmpty(other.File("USERS"));
        Environment env;
        if (c.doorWords != nullptr) env.push_back({"VLDDOOR", c.doorWords});
        const RunResult run = RunTransfix(other.Path(), c.args, env);
        EXPECT_EQ(run.status, 0) << Out(run);
        EXPECT_TRUE(FileExists(other.File("USERS.0")));
        EXPECT_NE(ReadFileOrEmpty(other.File("USERS")), users);
    }
    // -h is the help, as in the tools.
    RunOptions help;
    help.args = {"-h"};
    const RunResult run = e2e::Run(TransfixPath(), help);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("Usage: transfix start_conf stop_conf [/O] [/TPA]\n", 0), 0u) << run.out;
}

// --- the preview ----------------------------------------------------------

// flagtable's rows of conference `conf` for every user: "NAME FLAGS" (the
// table's user number and name, then ABCDE).
std::map<int, std::string> FlagsOf(const TempDir& board, int conf) {
    RunOptions options;
    options.args = {board.Path(), "--conf", std::to_string(conf)};
    const RunResult run = e2e::Run(ToolPath("flagtable"), options);
    EXPECT_EQ(run.status, 0) << Out(run);
    std::map<int, std::string> flags;
    const std::vector<std::string> lines = Lines(run.out);
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].size() < 39 || lines[i][4] == ' ') continue;
        flags[std::stoi(lines[i].substr(0, 5))] = lines[i].substr(34, 5);
    }
    return flags;
}

// The preview changes nothing, and every user it lists is one the copy then
// changes, with the flags it says, before and after; the users it leaves
// out keep their flags. The summary counts them.
TEST(Preview, ShowsWhatTheCopyThenDoesAndChangesNothing) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "40"}));
    const std::map<std::string, std::string> before = Snapshot(board);
    const std::map<int, std::string> flagsBefore = FlagsOf(board, 7);
    RunOptions options;
    options.args = {board.Path(), "--preview", "3", "7"};
    const RunResult preview = e2e::Run(ToolPath("flagtable"), options);
    ASSERT_EQ(preview.status, 0) << Out(preview);
    EXPECT_EQ(preview.err, "");
    EXPECT_EQ(Snapshot(board), before);
    EXPECT_FALSE(FileExists(board.File("TRANSFIX.CPY")));

    ASSERT_EQ(RunTransfix(board.Path(), {"3", "7", "/O"}).status, 0);
    const std::map<int, std::string> flagsAfter = FlagsOf(board, 7);
    std::string expected = " User  Name                       Conf 7 ABCDE before -> after\n";
    int changed = 0;
    const std::vector<std::string> lines = Lines(preview.out);
    ASSERT_GE(lines.size(), 2u);
    std::map<int, std::string> listed;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 48u) << lines[i];
        listed[std::stoi(lines[i].substr(0, 5))] = lines[i].substr(34);
    }
    for (const auto& [user, flags] : flagsBefore) {
        SCOPED_TRACE(user);
        if (flags == flagsAfter.at(user)) {
            EXPECT_EQ(listed.count(user), 0u);
        } else {
            ++changed;
            EXPECT_EQ(listed[user], flags + " -> " + flagsAfter.at(user));
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(lines.front() + "\n", expected);
    EXPECT_EQ(lines.back(), std::to_string(changed) + " of 40 users would change");

    // After the copy there is nothing left to change.
    const RunResult again = e2e::Run(ToolPath("flagtable"), options);
    EXPECT_EQ(again.out, expected + "0 of 40 users would change\n");
}

// With --tpa the applications' slices are shown too, and counted; the copy
// with /TPA then makes the slices what the preview said.
TEST(Preview, WithTpaShowsTheSlicesTheCopyMoves) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "6", "--apps", "2"}));
    const std::map<std::string, std::string> before = Snapshot(board);
    RunOptions options;
    options.args = {board.Path(), "--preview", "3", "45", "--tpa"};
    const RunResult preview = e2e::Run(ToolPath("flagtable"), options);
    ASSERT_EQ(preview.status, 0) << Out(preview);
    EXPECT_EQ(Snapshot(board), before);
    // The slices the preview names as after are the table's after the copy.
    ASSERT_EQ(RunTransfix(board.Path(), {"3", "45", "/O", "/TPA"}).status, 0);
    RunOptions table;
    table.args = {board.Path(), "--conf", "45", "--tpa"};
    const RunResult after = e2e::Run(ToolPath("flagtable"), table);
    ASSERT_EQ(after.status, 0) << Out(after);
    int slices = 0;
    for (const std::string& line : Lines(preview.out)) {
        const size_t arrow = line.find(" -> ");
        if (!Contains(line, "application ") || arrow == std::string::npos) continue;
        ++slices;
        EXPECT_TRUE(Contains(after.out, " " + line.substr(arrow + 4) + "\n")) << line << "\n" << after.out;
    }
    EXPECT_GT(slices, 0);
    EXPECT_EQ(Lines(preview.out).back(),
              "6 of 6 users would change, " + std::to_string(slices) + " application slices with them");
}

// --- failures that say where, why and what next -----------------------------

// Root writes whatever the modes say: the runs that meet a refused
// permission run as an unprivileged user on a board that user owns.
class Unprivileged : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
        ASSERT_TRUE(MakeBoard(board_.Path(), {"--users", "5"}));
        Own(board_.Path());
        for (const std::string& name : ListDir(board_.Path())) Own(board_.File(name));
    }
    void TearDown() override { chmod(board_.Path().c_str(), 0755); }
    static void Own(const std::string& path) {
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << path;
        }
    }
    RunResult Run(const std::string& program, const std::vector<std::string>& args) {
        RunOptions options;
        options.cwd = board_.Path();
        options.args = args;
        std::string path = program;
        if (geteuid() == 0) {
            options.args.insert(options.args.begin(),
                                {"--reuid=65534", "--regid=65534", "--clear-groups", program});
            path = "/usr/bin/setpriv";
        }
        return e2e::Run(path, options);
    }
    TempDir board_;
};

// A folder the run may not write in: the caller log that cannot be made
// says why; with a caller log there, the backup's output names its path and
// reason, and says that /O cannot help either; with /O, the marker's
// failure gives its path and reason, not a DOS code. Nothing changes.
TEST_F(Unprivileged, ReadOnlyBoardFolder) {
    const std::map<std::string, std::string> before = Snapshot(board_);
    const std::string dir = board_.Path();
    ASSERT_TRUE(RemoveFile(board_.File("CALLERS")) || !FileExists(board_.File("CALLERS")));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    RunResult run = Run(TransfixPath(), {"3", "7"});
    EXPECT_EQ(run.status, 99) << Out(run);
    EXPECT_TRUE(Contains(run.err, "Can't create caller log: [CALLERS] (" + dir + "/CALLERS: Permission denied)"))
        << Out(run);

    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFile(board_.File("CALLERS"), ""));
    Own(board_.File("CALLERS"));
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    run = Run(TransfixPath(), {"3", "7"});
    EXPECT_EQ(run.status, 1) << Out(run);
    const std::string screen = Joined(run.out);
    EXPECT_TRUE(Contains(screen, "\nCNAMES.~@@: Can't open output file. (" + dir +
                                     "/CNAMES.~@@: Permission denied)\n"))
        << run.out;
    EXPECT_TRUE(Contains(screen, "\nError encountered backing up files!!!\n")) << run.out;
    EXPECT_TRUE(Contains(screen, "\n/O cannot help either: TRANSFIX.CPY cannot be written in " + dir + ".\n"))
        << run.out;

    run = Run(TransfixPath(), {"3", "7", "/O"});
    EXPECT_EQ(run.status, 1) << Out(run);
    EXPECT_TRUE(Contains(Joined(run.out), "\nCan't write " + dir +
                                              "/TRANSFIX.CPY (Permission denied): the copy is not started.\n"))
        << run.out;
    EXPECT_EQ(Snapshot(board_), before);
}

// A user file that cannot be opened: the numbered line as it stands, then
// the full path and the system's reason; a tool gives the same line, and
// every line it writes to standard error begins with its name.
TEST_F(Unprivileged, UserFileThatCannotBeOpened) {
    const std::string dir = board_.Path();
    for (const char* name : {"USERS", "USERS.INF"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(chmod(board_.File(name).c_str(), 0), 0);
        const bool users = std::string(name) == "USERS";
        const std::string line = std::string("Error encountered: ") + name + (users ? " Open USERS" : " Read Open") +
                                 " (" + dir + "/" + name + ": Permission denied)";
        RunResult run = Run(TransfixPath(), {"3", "7"});
        EXPECT_EQ(run.status, users ? 20 : 1) << Out(run);
        EXPECT_TRUE(HasLine(Joined(run.out), line)) << run.out;
        EXPECT_EQ(run.err, "transfix: " + line + "\n");

        // A tool's failure line is the same, after the tool's name.
        const std::string toolLine = line.substr(std::string("Error encountered: ").size());
        run = Run(ToolPath("flagtable"), {dir, "--conf", "3"});
        EXPECT_EQ(run.status, users ? 20 : 1) << Out(run);
        EXPECT_EQ(run.err, "flagtable: " + toolLine + "\n");
        ASSERT_EQ(chmod(board_.File(name).c_str(), 0644), 0);
    }
}

}  // namespace

namespace {

// The caller log's entries: a line indented by 8 blanks goes on the entry
// before it (broken at a blank).
std::vector<std::string> LogEntries(const std::string& dir) {
    const std::string log = ReadFileOrEmpty(dir + "/CALLERS");
    std::vector<std::string> entries;
    for (size_t at = 0; at + 64 <= log.size(); at += 64) {
        std::string line = log.substr(at, 62);
        line.erase(line.find_last_not_of(' ') + 1);
        if (!entries.empty() && line.rfind("        ", 0) == 0)
            entries.back() += " " + line.substr(8);
        else
            entries.push_back(line);
    }
    return entries;
}

// A record that stays locked by another node ends the copy there (18):
// the caller log keeps every line of it whole, the file error's lock line
// with its closing parenthesis, the record and whose it is, how far the
// copy got and the command that finishes it; run, that command finishes
// the copy.
TEST(UnfinishedCopy, TheLockLinesStayWholeAndTheCommandFinishesIt) {
    TempDir board, scratch;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "4", "--retry-seconds", "0", "--caller", "local"}));
    const std::string users = ReadFileOrEmpty(board.File("USERS"));
    std::string name = users.substr(2 * 400, 25);
    name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
    const std::string stop = scratch.File("stop");
    reliability::Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board.Path(), "hold", "3", "--seconds", "20", "--stop-file", stop},
                           scratch.File("node.out"), scratch.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();
    const RunResult run = RunTransfix(board.Path(), {"3", "7", "/O"});
    ASSERT_TRUE(WriteFile(stop, ""));
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    EXPECT_EQ(run.status, 18) << Out(run);
    const std::string command = "cd '" + board.Path() + "' && transfix 3 7";
    const std::vector<std::string> entries = LogEntries(board.Path());
    for (const std::string& entry :
         {std::string("      (33:10:2:2) Error Locking File USERS.INF (Lock violation)"),
          "Record 3 (" + name + ") of " + board.File("USERS.INF") + " stayed locked by another node.",
          std::string("Users 1-2 copied, 3-4 not: the copy is not finished."), "To finish it: " + command})
        EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry;

    // The command as told finishes the copy: every user is copied.
    RunOptions shell;
    shell.args = {"-c", "PATH=" + TransfixPath().substr(0, TransfixPath().rfind('/')) + ":$PATH; " + command};
    const RunResult finish = e2e::Run("/bin/sh", shell);
    EXPECT_EQ(finish.status, 0) << Out(finish);
    EXPECT_TRUE(Contains(finish.out, "Processing each record (4)")) << finish.out;
}

}  // namespace
