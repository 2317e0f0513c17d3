// The sysop's shell with a remote caller on a pseudo-terminal: transfix runs
// on a second pseudo-terminal as the sysop's local screen and keyboard, waits
// for a record another node holds, and F5 typed there runs the command
// processor (a script named by COMSPEC). The caller is told before the shell
// and welcomed back by first name after it, stays on line through it (the
// call is not ended: the run completes with status 0), and the copy is the
// one of a run without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

// A pseudo-terminal pair: the master stays here, the slave's path is handed on.
struct Pty {
    int master = -1;
    std::string slave;
    bool Open() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        const char* name = ptsname(master);
        if (name == nullptr) return false;
        slave = name;
        return fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
    }
    ~Pty() {
        if (master >= 0) close(master);
    }
    // Appends what is there to `into`. A master reads EIO while no
    // descriptor of its slave is open, as before the door opens the line and
    // after it lets it go: a hang-up for the caller. Where in the text each
    // one came (after the first byte) is noted.
    void Drain(std::string& into) {
        char buffer[4096];
        for (;;) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got < 0 && errno == EIO && !into.empty()) hangUps.push_back(into.size());
            if (got <= 0) return;
            into.append(buffer, static_cast<size_t>(got));
        }
    }
    std::vector<size_t> hangUps;
    void Type(const std::string& text) const {
        ssize_t ignored = write(master, text.data(), text.size());
        (void)ignored;
    }
};

std::string Environ(const std::string& name, const std::string& value) { return name + "=" + value; }

}  // namespace

class ShellE2E : public ::testing::Test {
protected:
    void TearDown() override {
        if (door_ > 0) {
            kill(door_, SIGKILL);
            waitpid(door_, nullptr, 0);
        }
        if (node_ > 0) {
            kill(node_, SIGTERM);
            waitpid(node_, nullptr, 0);
        }
    }

    // nodesim holds record `record` of the board until `stopFile` appears.
    bool HoldRecord(const std::string& board, int record, const std::string& stopFile, const std::string& out) {
        node_ = fork();
        if (node_ == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::string tool = e2e::ToolPath("nodesim"), number = std::to_string(record);
            execl(tool.c_str(), tool.c_str(), board.c_str(), "hold", number.c_str(), "--seconds", "0", "--stop-file",
                  stopFile.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return Until([&] { return e2e::ReadFileOrEmpty(out).find("locked\n") != std::string::npos; });
    }

    // transfix in `board` with `local` as its controlling terminal.
    // With `wordsInEnvironment` the words come in VLDDOOR, as the board
    // passes them, and the command line is empty.
    void StartDoor(const std::string& board, const Pty& local, const std::vector<std::string>& environment,
                   bool wordsInEnvironment = false) {
        door_ = fork();
        if (door_ == 0) {
            setsid();
            int fd = open(local.slave.c_str(), O_RDWR);  // becomes the controlling terminal
            if (fd < 0) _exit(126);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            if (fd > 2) close(fd);
            if (chdir(board.c_str()) != 0) _exit(126);
            std::vector<char*> env;
            for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
            env.push_back(nullptr);
            std::string program = e2e::TransfixPath();
            char* argv[] = {program.data(), const_cast<char*>("3"), const_cast<char*>("7"), const_cast<char*>("/O"),
                            nullptr};
            if (wordsInEnvironment) argv[1] = nullptr;
            execve(program.c_str(), argv, env.data());
            _exit(127);
        }
    }

    // The caller's line and the sysop's terminal (80 x 30), both drained by
    // Until.
    bool OpenLines(Pty& caller, Pty& local) {
        if (!caller.Open() || !local.Open()) return false;
        winsize size{};
        size.ws_row = 30;
        size.ws_col = 80;
        ioctl(local.master, TIOCSWINSZ, &size);
        caller_ = &caller;
        local_ = &local;
        return true;
    }

    // Polls `done` every 20 ms for up to 20 s, draining both lines meanwhile.
    template <typename Done>
    bool Until(Done done) {
        for (int i = 0; i < 1000; ++i) {
            if (caller_ != nullptr) caller_->Drain(callerText_);
            if (local_ != nullptr) local_->Drain(localText_);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t door_ = -1, node_ = -1;
    Pty* caller_ = nullptr;
    Pty* local_ = nullptr;
    std::string callerText_, localText_;
};

TEST_F(ShellE2E, RemoteCallerIsToldAndStaysOnLineThroughTheShell) {
    e2e::TempDir work;
    const std::vector<std::string> boardArgs = {"--users", "200", "--retry-seconds", "60", "--caller", "remote",
                                                "--com-port", "COM1"};
    ASSERT_TRUE(e2e::MakeBoard(work.File("board"), boardArgs));
    ASSERT_TRUE(e2e::MakeBoard(work.File("twin"), {"--users", "200"}));
    ASSERT_EQ(e2e::RunTransfix(work.File("twin"), {"3", "7", "/O"}).status, 0);

    // The command processor: notes where it ran and how long it was there.
    const std::string shell = work.File("shell.sh");
    ASSERT_TRUE(e2e::WriteFile(shell, "#!/bin/sh\npwd >\"$0.pwd\"\ncd /\nsleep 1\nexit 3\n"));
    ASSERT_EQ(chmod(shell.c_str(), 0755), 0);

    ASSERT_TRUE(HoldRecord(work.File("board"), 120, work.File("release"), work.File("node.out")));

    Pty caller, local;
    ASSERT_TRUE(OpenLines(caller, local));
    const char* path = std::getenv("PATH");
    StartDoor(work.File("board"), local,
              {Environ("PATH", path != nullptr ? path : "/usr/bin:/bin"), Environ("HOME", work.Path()),
               "TERM=xterm", Environ("VLDCOM1", caller.slave), Environ("COMSPEC", shell)});

    ASSERT_TRUE(Until([&] { return callerText_.find("A file is busy.") != std::string::npos; }))
        << "the caller never saw the wait:\n" << callerText_;
    local.Type("\x1b[15~");  // F5
    ASSERT_TRUE(Until([&] { return callerText_.find("Welcome back from DOS") != std::string::npos; }))
        << "the shell did not come back:\n" << callerText_;
    ASSERT_TRUE(Until([&] { return callerText_.find("Sam", callerText_.find("Welcome back from DOS")) != std::string::npos; }));

    const size_t busy = callerText_.find("A file is busy.");
    const size_t going = callerText_.find("The sysop is going to DOS for a moment.  Please wait...");
    const size_t back = callerText_.find("Welcome back from DOS,");
    ASSERT_NE(going, std::string::npos) << callerText_;
    EXPECT_LT(busy, going);
    EXPECT_LT(going, back);
    // The first name follows the welcome, before the next line.
    const size_t lineEnd = callerText_.find("\r\n", back);
    const size_t name = callerText_.find("Sam", back);
    EXPECT_LT(name, lineEnd) << callerText_.substr(back, 80);
    EXPECT_EQ(e2e::ReadFileOrEmpty(shell + ".pwd"), work.File("board") + "\n");
    EXPECT_NE(localText_.find("(Veldara Shell)"), std::string::npos);

    e2e::WriteFile(work.File("release"), "");
    int status = -1;
    ASSERT_TRUE(Until([&] {
        pid_t done = waitpid(door_, &status, WNOHANG);
        return done == door_;
    })) << "the run did not end";
    door_ = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << callerText_;  // 98 would be an ended call
    caller.Drain(callerText_);
    const size_t returning = callerText_.find("Returning to Board...", back);
    ASSERT_NE(returning, std::string::npos) << callerText_.substr(back);
    // The screen from before the shell is repainted (it begins with a clear)
    // before the welcome, not over it; and the shell's lines bring no More
    // prompt at the end.
    const size_t repaint = callerText_.rfind("\x1b[2J", returning);
    ASSERT_NE(repaint, std::string::npos) << callerText_;
    EXPECT_LT(repaint, back) << callerText_.substr(going);
    EXPECT_EQ(callerText_.find("More [", returning), std::string::npos) << callerText_.substr(returning);
    // The caller's line was never let go before the end of the run.
    for (size_t at : caller.hangUps) EXPECT_GT(at, returning) << "a hang-up after: " << callerText_.substr(0, at);
    for (const char* file : {"USERS", "USERS.INF"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(e2e::FirstDifference(e2e::ReadFileOrEmpty(work.File("twin") + "/" + file),
                                       e2e::ReadFileOrEmpty(work.File("board") + "/" + file)),
                  "");
    }
}

// A chat in the middle of the copy, with paging on (the board's words) and
// the backups' lines on the page: the chat's lines do not count towards the
// door's page, and no More prompt comes after the last line of the run.
TEST_F(ShellE2E, NoMorePromptAfterTheLastLineFollowingAChat) {
    e2e::TempDir work;
    ASSERT_TRUE(e2e::MakeBoard(work.File("board"), {"--users", "200", "--retry-seconds", "60", "--caller", "remote",
                                                     "--com-port", "COM1"}));
    ASSERT_TRUE(HoldRecord(work.File("board"), 120, work.File("release"), work.File("node.out")));
    Pty caller, local;
    ASSERT_TRUE(OpenLines(caller, local));
    StartDoor(work.File("board"), local,
              {Environ("HOME", work.Path()), "TERM=xterm", Environ("VLDCOM1", caller.slave), "VLDDOOR=3 7"}, true);
    ASSERT_TRUE(Until([&] { return callerText_.find("A file is busy.") != std::string::npos; })) << callerText_;
    local.Type("\x1b[21~");  // F10
    ASSERT_TRUE(Until([&] { return callerText_.find("Sysop") != std::string::npos; })) << callerText_;
    for (int line = 0; line < 30; ++line) local.Type("chat line\r");
    ASSERT_TRUE(Until([&] { return callerText_.rfind("chat line") > callerText_.size() - 40; }));
    local.Type("\x1b");  // ESC ends the chat
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    e2e::WriteFile(work.File("release"), "");
    int status = -1;
    ASSERT_TRUE(Until([&] { return waitpid(door_, &status, WNOHANG) == door_; })) << callerText_;
    door_ = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << callerText_;
    caller.Drain(callerText_);
    const size_t returning = callerText_.find("Returning to Board...");
    ASSERT_NE(returning, std::string::npos) << callerText_;
    EXPECT_EQ(callerText_.find("More [", returning), std::string::npos) << ::testing::PrintToString(callerText_);
}
