// A remote caller on a pseudo-terminal answers the More prompt of a door run.
// The run's own output is shorter than a page, so the board's text asks: the
// busy notice of the prompt file carries @MORE@ and another node holds a
// record. Answered with N, the caller and the transcript get nothing more of
// the run; answered with NS, the run's output goes on to its last line. The
// user files are those of a run that never stopped, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/e2e/harness.h"
#include "tests/e2e/reliability_support.h"

namespace {

using namespace e2e;
using reliability::Background;

const char kMorePrompt[] = "(H)elp, More [Y,n,ns]? ";

// The caller's end of a pseudo-terminal; the program opens the other end,
// which stays open here too, so that the line has a carrier from the start.
class CallerLine {
public:
    CallerLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name == nullptr) return;
        slaveName_ = name;
        slave_ = open(name, O_RDWR | O_NOCTTY);
    }
    ~CallerLine() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool Ready() const { return master_ >= 0 && slave_ >= 0; }
    const std::string& Name() const { return slaveName_; }
    // Reads what arrives for up to `ms` milliseconds, or until `until`
    // appears in everything received.
    void Read(int ms, const std::string& until = "") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!until.empty() && received.find(until) != std::string::npos) return;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
            char buffer[512];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) received.append(buffer, static_cast<size_t>(n));
        }
    }
    void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
    std::string received;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

struct MoreCase {
    const char* answer;
    bool runsOn;  // the run's last line reaches the caller
};

class MorePromptE2e : public ::testing::TestWithParam<MoreCase> {};

TEST_P(MorePromptE2e, RemoteCallerAnswers) {
    const MoreCase& c = GetParam();
    TempDir board, twin, scratch;
    const std::vector<std::string> sample{"--users", "200", "--retry-seconds", "60"};
    std::vector<std::string> remote = sample;
    remote.insert(remote.end(), {"--caller", "remote", "--com-port", "COM1"});
    ASSERT_TRUE(MakeBoard(board.Path(), remote));
    ASSERT_TRUE(MakeBoard(twin.Path(), sample));
    ASSERT_EQ(RunTransfix(twin.Path(), {"3", "7", "/O"}).status, 0);

    // Prompt 356, the busy notice: colour 3 and the text padded to 79.
    std::string prompts;
    ASSERT_TRUE(ReadFile(board.File("VLDTEXT"), &prompts));
    char record[81];
    std::snprintf(record, sizeof record, "3%-79s", "A file is busy.@MORE@");
    prompts.replace(356 * 80, 80, record, 80);
    ASSERT_TRUE(WriteFile(board.File("VLDTEXT"), prompts));

    const std::string stop = scratch.File("stop");
    Background node;
    ASSERT_TRUE(node.Start(ToolPath("nodesim"), {board.Path(), "hold", "120", "--seconds", "0", "--stop-file", stop},
                           scratch.File("node.out"), scratch.File("node.err")));
    ASSERT_TRUE(node.WaitForLine("locked", 10)) << node.Err();

    CallerLine line;
    ASSERT_TRUE(line.Ready());
    RunResult run;
    std::atomic<bool> done{false};
    std::thread door([&] {
        run = RunTransfix(board.Path(), {}, {{"VLDDOOR", "3 7 /O"}, {"VLDCOM1", line.Name()}});
        done = true;
    });
    line.Read(15000, kMorePrompt);
    const bool asked = line.received.find(kMorePrompt) != std::string::npos;
    // The record comes free; the run still waits for the answer.
    WriteFile(stop, "");
    EXPECT_EQ(node.Wait(20), 0) << node.Err();
    line.Read(1000);
    EXPECT_FALSE(done) << "the run went on without an answer";
    const size_t answeredAt = line.received.size();
    line.Type(std::string(c.answer) + "\r");
    while (!done) line.Read(100);
    door.join();
    line.Read(200);

    ASSERT_TRUE(asked) << line.received;
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string after = line.received.substr(answeredAt);
    const bool lastLineSent = after.find("Returning to Board...") != std::string::npos;
    EXPECT_EQ(lastLineSent, c.runsOn) << after;
    const bool lastLineShown = run.out.find("Returning to Board...") != std::string::npos;
    EXPECT_EQ(lastLineShown, c.runsOn) << run.out;
    EXPECT_NE(run.out.find("There are a total of 200 users."), std::string::npos) << run.out;
    for (const char* name : {"USERS", "USERS.INF"}) {
        EXPECT_EQ(FirstDifference(ReadFileOrEmpty(twin.File(name)), ReadFileOrEmpty(board.File(name))), "")
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, MorePromptE2e,
                         ::testing::Values(MoreCase{"n", false}, MoreCase{"NS", true}, MoreCase{"", true}),
                         [](const auto& info) {
                             const std::string a = info.param.answer;
                             return a.empty() ? std::string("Enter") : a;
                         });

}  // namespace
