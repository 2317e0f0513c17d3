// The built transfix on a terminal of the sysop's (a pseudo-terminal of a
// given size and TERM): a terminal that cannot address the cursor gets the
// transcript as a pipe does, and one smaller than the screen is told once
// that the status lines do not fit.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

using namespace e2e;

namespace {

struct TerminalRun {
    int status = -1;
    std::string bytes;  // everything the terminal was sent
};

// transfix 3 7 /O in `board` on a terminal of `columns` x `rows` with TERM
// `term`; reads until it ends (killed after 30 s).
TerminalRun RunOnTerminal(const std::string& board, const char* term, int columns, int rows) {
    TerminalRun run;
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    const std::string program = TransfixPath();
    Environment env = CleanEnvironment({{"TERM", term}});
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return run;
    if (pid == 0) {
        if (chdir(board.c_str()) != 0) _exit(126);
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("3"), const_cast<char*>("7"),
                        const_cast<char*>("/O"), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.bytes.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno != EIO && errno != EINTR) break;
            if (n == 0 || errno == EIO) break;  // every slave descriptor closed
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class SysopTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string log;
        ASSERT_TRUE(MakeBoard(board_.Path(), {"--users", "20", "--caller", "local"}, &log)) << log;
    }
    TempDir board_;
};

// TERM=dumb: no cursor addressing, no colour, no terminal modes: the plain
// transcript, the same as through a pipe.
TEST_F(SysopTerminalTest, DumbTerminalGetsTheTranscript) {
    TempDir piped;
    ASSERT_TRUE(MakeBoard(piped.Path(), {"--users", "20", "--caller", "local"}));
    RunResult pipe = RunTransfix(piped.Path(), {"3", "7", "/O"});
    ASSERT_EQ(pipe.status, 0) << pipe.out;

    TerminalRun run = RunOnTerminal(board_.Path(), "dumb", 80, 30);
    EXPECT_EQ(run.status, 0) << run.bytes;
    EXPECT_EQ(run.bytes.find('\x1b'), std::string::npos) << ::testing::PrintToString(run.bytes);
    // The terminal turns LF into CR LF.
    std::string expected;
    for (char c : pipe.out) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(FirstDifference(expected, run.bytes), "");
}

// 70 x 20: the status lines cannot be seen, and the sysop is told so once;
// on 80 x 25 nothing is said.
TEST_F(SysopTerminalTest, SmallTerminalIsToldOnceThatTheStatusLinesDoNotFit) {
    const std::string note = "Terminal too small for the status lines (needs 80 x 25)";
    TerminalRun small = RunOnTerminal(board_.Path(), "xterm", 70, 20);
    EXPECT_EQ(small.status, 0);
    const size_t at = small.bytes.find(note);
    EXPECT_NE(at, std::string::npos) << ::testing::PrintToString(small.bytes);
    EXPECT_EQ(small.bytes.find(note, at + 1), std::string::npos);

    TempDir other;
    ASSERT_TRUE(MakeBoard(other.Path(), {"--users", "20", "--caller", "local"}));
    TerminalRun full = RunOnTerminal(other.Path(), "xterm", 80, 25);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.bytes.find("too small"), std::string::npos);
}

}  // namespace
