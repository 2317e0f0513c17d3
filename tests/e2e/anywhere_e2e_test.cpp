// transfix run from a folder that is not the board's, as its manual page
// shows it; the messages that say where a file was looked for; --help and
// --version without a board; the error line on standard error of a failed
// run whose output goes to a file or pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

const char* const kUserFiles[] = {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@"};

std::string Out(const RunResult& run) { return "status " + std::to_string(run.status) + "\nout:\n" + run.out + "err:\n" + run.err; }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file of `board` (backups included) has the bytes of the same file
// of `twin`, and both hold the same names.
void ExpectSameBoards(const std::string& twin, const std::string& board) {
    EXPECT_EQ(ListDir(twin), ListDir(board));
    for (const std::string& name : ListDir(twin))
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(twin + "/" + name), ReadFileOrEmpty(board + "/" + name)), "")
            << name;
}

// The manual page's "from anywhere" example: VELDARA.DAT through VLDDAT, its
// paths on drive C: through DOSDRIVE_C, USERS.SYS beside VELDARA.DAT, run
// from another folder. The board ends as the same run in its own folder
// leaves it, and nothing is written where the run was started.
TEST(AnywhereTest, ManPageExampleRunsFromAnotherFolder) {
    TempDir root, twinRoot, elsewhere;
    const std::vector<std::string> shape = {"--users", "6", "--conferences", "60", "--app", "8:2", "--prefix", "C:\\BBS\\"};
    ASSERT_TRUE(MakeBoard(root.File("bbs"), shape));
    ASSERT_TRUE(MakeBoard(twinRoot.File("bbs"), shape));

    RunResult twin = RunTransfix(twinRoot.File("bbs"), {"12", "40", "/TPA"}, {{"DOSDRIVE_C", twinRoot.Path()}});
    ASSERT_EQ(twin.status, 0) << Out(twin);

    RunResult run = RunTransfix(elsewhere.Path(), {"12", "40", "/TPA"},
                                {{"VLDDAT", root.File("bbs/VELDARA.DAT")}, {"DOSDRIVE_C", root.Path()}});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(run.out, twin.out);
    ExpectSameBoards(twinRoot.File("bbs"), root.File("bbs"));
    EXPECT_TRUE(ListDir(elsewhere.Path()).empty());
}

// A board whose VELDARA.DAT names its files relative to its folder, run
// through VLDDAT from another folder: the files, the prompt file, USERS.SYS
// and the backups are those of the board folder.
TEST(AnywhereTest, RelativeBoardThroughVlddatFromAnotherFolder) {
    TempDir board, twin, elsewhere;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "6"}));
    ASSERT_TRUE(MakeBoard(twin.Path(), {"--users", "6"}));

    RunResult inFolder = RunTransfix(twin.Path(), {"3", "7"});
    ASSERT_EQ(inFolder.status, 0) << Out(inFolder);
    RunResult run = RunTransfix(elsewhere.Path(), {"3", "7"}, {{"VLDDAT", board.File("VELDARA.DAT")}});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_EQ(run.out, inFolder.out);
    ExpectSameBoards(twin.Path(), board.Path());
    EXPECT_TRUE(ListDir(elsewhere.Path()).empty());
}

// VLDDAT naming a symbolic link to VELDARA.DAT, absolute or relative, in a
// folder that holds nothing else of the board: the relative paths start
// from the folder of the link's target, and the run does what it does in
// the board's own folder.
TEST(AnywhereTest, VlddatNamingASymbolicLinkFindsTheBoard) {
    for (const bool relativeLink : {false, true}) {
        SCOPED_TRACE(relativeLink ? "relative link" : "absolute link");
        TempDir root, twin, elsewhere;
        ASSERT_TRUE(MakeBoard(root.File("board"), {"--users", "6"}));
        ASSERT_TRUE(MakeBoard(twin.Path(), {"--users", "6"}));
        ASSERT_EQ(::mkdir(root.File("links").c_str(), 0755), 0);
        const std::string target = relativeLink ? "../board/VELDARA.DAT" : root.File("board/VELDARA.DAT");
        ASSERT_EQ(::symlink(target.c_str(), root.File("links/bbs.dat").c_str()), 0);

        RunResult inFolder = RunTransfix(twin.Path(), {"3", "7"});
        ASSERT_EQ(inFolder.status, 0) << Out(inFolder);
        RunResult run = RunTransfix(elsewhere.Path(), {"3", "7"}, {{"VLDDAT", root.File("links/bbs.dat")}});
        EXPECT_EQ(run.status, 0) << Out(run);
        EXPECT_EQ(run.out, inFolder.out);
        ExpectSameBoards(twin.Path(), root.File("board"));
        EXPECT_TRUE(ListDir(elsewhere.Path()).empty());
        EXPECT_EQ(ListDir(root.File("links")), std::vector<std::string>{"bbs.dat"});
    }
}

// The board folder is only the fallback: when the current folder holds the
// files that the relative paths name, they are used as before, and the
// board folder of VLDDAT is left alone.
TEST(AnywhereTest, FilesInTheCurrentFolderStillComeFirst) {
    TempDir board, node;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "6", "--seed", "3"}));
    ASSERT_TRUE(MakeBoard(node.Path(), {"--users", "6", "--seed", "4"}));
    ASSERT_TRUE(RemoveFile(node.File("VELDARA.DAT")));
    std::vector<std::string> before;
    for (const char* name : kUserFiles) before.push_back(ReadFileOrEmpty(board.File(name)));

    RunResult run = RunTransfix(node.Path(), {"3", "7"}, {{"VLDDAT", board.File("VELDARA.DAT")}});
    EXPECT_EQ(run.status, 0) << Out(run);
    EXPECT_TRUE(FileExists(node.File("USERS.0"))) << Out(run);
    EXPECT_FALSE(FileExists(board.File("USERS.0")));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadFileOrEmpty(board.File(kUserFiles[i])), before[i]) << kUserFiles[i];
}

// Each message about a file that is not there names the path looked at, on
// the screen's transcript and in the error line on standard error.
TEST(AnywhereTest, MissingFilesAreNamedWithThePathLookedAt) {
    TempDir board, absolute, elsewhere;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3"}));
    ASSERT_TRUE(MakeBoard(absolute.File("bbs"), {"--users", "3", "--conferences", "60", "--prefix", "C:\\BBS\\"}));
    ASSERT_TRUE(RemoveFile(absolute.File("bbs/USERS.SYS")));
    TempDir noPrompt;
    ASSERT_TRUE(MakeBoard(noPrompt.Path(), {"--users", "3"}));
    ASSERT_TRUE(RemoveFile(noPrompt.File("VLDTEXT")));

    struct Case {
        const char* what;
        std::string cwd;
        Environment env;
        int status;
        std::string shown;   // in the transcript
        std::string error;   // the line on standard error
    } cases[] = {
        {"no VELDARA.DAT, no VLDDAT", elsewhere.Path(), {}, 99,
         "(looked in " + elsewhere.Path() + "; VLDDAT is not set)",
         "transfix: Can't find veldara.dat (looked in " + elsewhere.Path() + "; VLDDAT is not set)\n"},
        {"VLDDAT names nothing", elsewhere.Path(), {{"VLDDAT", board.File("NOPE/VELDARA.DAT")}}, 99,
         "(looked in " + elsewhere.Path() + " and at " + board.File("NOPE/VELDARA.DAT") + ")",
         "transfix: Can't find veldara.dat (looked in " + elsewhere.Path() + " and at " + board.File("NOPE/VELDARA.DAT") + ")\n"},
        {"VLDDAT names a folder", elsewhere.Path(), {{"VLDDAT", board.Path()}}, 99,
         "(looked in " + elsewhere.Path() + "; VLDDAT names the folder " + board.Path() + ", not the file VELDARA.DAT)",
         "transfix: Can't find veldara.dat (looked in " + elsewhere.Path() + "; VLDDAT names the folder " +
             board.Path() + ", not the file VELDARA.DAT)\n"},
        {"no prompt file", noPrompt.Path(), {}, 99, "VLDTEXT is unavailable! (" + noPrompt.File("VLDTEXT") + ")",
         "transfix: VLDTEXT is unavailable! (" + noPrompt.File("VLDTEXT") + ")\n"},
        // Without USERS.SYS a copy onto conference 40 is refused (the flag
        // area's size is not known); the error line is that refusal's.
        {"no USERS.SYS", elsewhere.Path(),
         {{"VLDDAT", absolute.File("bbs/VELDARA.DAT")}, {"DOSDRIVE_C", absolute.Path()}}, 26,
         "(looked for " + elsewhere.File("USERS.SYS") + ")",
         "transfix: C:\\BBS\\USERS.INF has a flag area of 25 bytes; without USERS.SYS it should be 10\n"},
    };
    for (const Case& c : cases) {
        RunResult run = RunTransfix(c.cwd, {"3", "40"}, c.env);
        std::string screen = run.out;   // the screen wraps lines at 80 columns
        for (size_t at = screen.find('\n'); at != std::string::npos; at = screen.find('\n', at)) screen.erase(at, 1);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << Out(run);
        EXPECT_TRUE(Contains(screen, c.shown)) << c.what << "\n" << Out(run);
        EXPECT_EQ(run.err, c.error) << c.what;
    }
}

// A failed run with its output in a pipe writes the error line to standard
// error as well; the transcript is the same as without it, and a run that
// succeeds writes nothing there.
TEST(AnywhereTest, FailedRunWritesItsErrorLineToStandardError) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "10"}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    } cases[] = {
        {{"3"}, 1, "transfix: Usage: TRANSFIX start_conf stop_conf [/O] [/TPA]\n"},
        {{"9", "10"}, 1, "transfix: Out Of Range Error...\n"},
        {{"3", "7", "/O"}, 0, ""},
    };
    for (const Case& c : cases) {
        RunResult run = RunTransfix(board.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << Out(run);
        EXPECT_EQ(run.err, c.error);
        EXPECT_FALSE(Contains(run.out, "transfix:")) << Out(run);
    }
}

// A run refused for what it finds on the board writes the line that says
// why to standard error too: a board file that is not a regular file, and
// a copy marker left by another copy or one that is not a regular file.
TEST(AnywhereTest, RefusalsForTheBoardsFilesWriteTheirLineToStandardError) {
    const std::string marker =
        "TRANSFIX copy under way\r\nsource 3\r\ndestination 7\r\nswitches /TPA\r\nbackup 0\r\n"
        "started 2026-01-02 03:04:05\r\n";
    struct Case {
        const char* what;
        std::function<bool(const TempDir&)> prepare;
        int status;
        std::string error;
    } cases[] = {
        {"a FIFO under CNAMES.@@@",
         [](const TempDir& b) { return RemoveFile(b.File("CNAMES.@@@")) && mkfifo(b.File("CNAMES.@@@").c_str(), 0600) == 0; },
         27, "transfix: Error encountered: CNAMES.@@@ Not a regular file\n"},
        {"another copy's marker", [&](const TempDir& b) { return WriteFile(b.File("TRANSFIX.CPY"), marker); }, 29,
         "transfix: The last copy did not finish: TRANSFIX 3 7 /TPA\n"},
        {"a FIFO under the marker's name",
         [](const TempDir& b) { return mkfifo(b.File("TRANSFIX.CPY").c_str(), 0600) == 0; }, 27,
         "transfix: Error encountered: TRANSFIX.CPY Not a regular file\n"},
        {"a folder under the marker's name",
         [](const TempDir& b) { return mkdir(b.File("TRANSFIX.CPY").c_str(), 0700) == 0; }, 27,
         "transfix: Error encountered: TRANSFIX.CPY Not a regular file\n"},
    };
    for (const Case& c : cases) {
        TempDir board;
        ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3"}));
        ASSERT_TRUE(c.prepare(board)) << c.what;
        RunResult run = RunTransfix(board.Path(), {"3", "8"});
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << Out(run);
        std::string error = c.error;   // @BOARD@: the board's folder
        if (const size_t at = error.find("@BOARD@"); at != std::string::npos) error.replace(at, 7, board.Path());
        EXPECT_EQ(run.err, error) << c.what;
    }
}

// --help and --version answer from any folder, with no board, status 0.
TEST(AnywhereTest, HelpAndVersionWorkWithoutABoard) {
    RunOptions options;
    options.cwd = "/";
    options.args = {"--help"};
    RunResult help = e2e::Run(TransfixPath(), options);
    EXPECT_EQ(help.status, 0) << Out(help);
    EXPECT_EQ(help.out.rfind("Usage: transfix start_conf stop_conf [/O] [/TPA]\n", 0), 0u) << Out(help);
    EXPECT_EQ(help.err, "");
    options.args = {"--version"};
    RunResult version = e2e::Run(TransfixPath(), options);
    EXPECT_EQ(version.status, 0) << Out(version);
    EXPECT_EQ(version.out, std::string("transfix ") + TRANSFIX_VERSION + "\n");
    for (const char* tool : {"mkboard", "flagtable", "conferences", "restoreflags", "nodesim", "doorserve"}) {
        RunResult run = e2e::Run(ToolPath(tool), options);
        EXPECT_EQ(run.status, 0) << tool << "\n" << Out(run);
        EXPECT_EQ(run.out, std::string(tool) + " (transfix) " + TRANSFIX_VERSION + "\n");
    }
}

// mkboard names an option it does not know as unknown, whether a value
// follows it or not, and takes --version as a question, not an option that
// lacks a value.
TEST(AnywhereTest, MkboardNamesUnknownOptions) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.Path();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"b", "--bogus"}, "mkboard: unknown option --bogus (see --help)\n"},
        {{"b", "--bogus", "3"}, "mkboard: unknown option --bogus (see --help)\n"},
        {{"b", "--bogus=3"}, "mkboard: unknown option --bogus (see --help)\n"},
        {{"b", "--users"}, "mkboard: --users needs a value\n"},
    };
    for (const Case& c : cases) {
        options.args = c.args;
        RunResult run = e2e::Run(ToolPath("mkboard"), options);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_FALSE(FileExists(dir.File("b")));
}

}  // namespace

namespace {

// Overwrites `bytes` at `offset` of the file.
void Patch(const std::string& path, size_t offset, const std::string& bytes) {
    std::string file = ReadFileOrEmpty(path);
    ASSERT_GE(file.size(), offset + bytes.size());
    file.replace(offset, bytes.size(), bytes);
    ASSERT_TRUE(WriteFile(path, file));
}

// The tools show the board's CP437 texts (a user's name, a conference's
// name) as transfix shows them: in UTF-8, the columns kept.
TEST(ToolTextTest, BoardTextIsShownAsTheProgramShowsIt) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3", "--conferences", "5"}));
    Patch(board.File("USERS"), 400, std::string("S\x84M \x9A\x42\x45R", 8) + std::string(17, ' '));
    Patch(board.File("CNAMES.@@@"), 2 + 548, std::string("\x8E\x42\x45NTEUER\0", 11));
    RunOptions options;
    options.cwd = "/";
    options.args = {board.Path(), "--conf", "3", "--users", "2"};
    RunResult table = e2e::Run(ToolPath("flagtable"), options);
    EXPECT_EQ(table.status, 0) << Out(table);
    const std::vector<std::string> rows = Lines(table.out);
    ASSERT_EQ(rows.size(), 3u) << Out(table);
    const std::string user = "    2  S\xC3\xA4M \xC3\x9C" "BER" + std::string(17, ' ') + "  ";
    EXPECT_EQ(rows[2].substr(0, user.size()), user);
    options.args = {board.Path()};
    RunResult list = e2e::Run(ToolPath("conferences"), options);
    EXPECT_EQ(list.status, 0) << Out(list);
    const std::vector<std::string> lines = Lines(list.out);
    ASSERT_GE(lines.size(), 3u) << Out(list);
    const std::string conference = "    1  \xC3\x84" "BENTEUER" + std::string(5, ' ') + "  ";
    EXPECT_EQ(lines[2].substr(0, conference.size()), conference);
}

// The board tools name an option they do not know as unknown, also when it
// is the last word (where a value would be missing), and end with 2.
TEST(AnywhereTest, ToolsNameUnknownOptions) {
    TempDir board;
    ASSERT_TRUE(MakeBoard(board.Path(), {"--users", "3"}));
    RunOptions options;
    options.cwd = board.Path();
    for (const char* tool : {"flagtable", "conferences", "restoreflags", "lockcheck"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{board.Path(), "--bogus"}, {board.Path(), "--bogus", "3"}}) {
            SCOPED_TRACE(std::string(tool) + " " + args[1] + (args.size() > 2 ? " " + args[2] : ""));
            options.args = args;
            RunResult run = e2e::Run(ToolPath(tool), options);
            EXPECT_EQ(run.status, 2) << Out(run);
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string(tool) + ": unknown option --bogus") << Out(run);
        }
    }
}

}  // namespace
