// transfix-lockcheck and what it leaves in the shared folder: an end that
// is killed part-way, the ends that come after it, and names planted in the
// folder by someone who can write it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

extern char** environ;

namespace {

using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempDir;

RunResult Lockcheck(const std::string& folder, const std::string& timeout) {
    RunOptions options;
    options.args = {folder, "--timeout", timeout};
    options.cwd = "/";
    RunResult run = e2e::Run(e2e::ToolPath("lockcheck"), options);
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.timedOut);
    return run;
}

std::string Out(const RunResult& run) { return "out:\n" + run.out + "err:\n" + run.err; }

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

size_t CountStarting(const std::vector<std::string>& names, const std::string& start) {
    return static_cast<size_t>(std::count_if(names.begin(), names.end(),
                                             [&](const std::string& n) { return n.rfind(start, 0) == 0; }));
}

// Two ends at once on `folder`: both must find it safe.
void ExpectTwoEndsSafe(const std::string& folder) {
    RunResult second;
    std::thread other([&] { second = Lockcheck(folder, "20"); });
    RunResult first = Lockcheck(folder, "20");
    other.join();
    for (const RunResult* end : {&first, &second}) {
        EXPECT_EQ(end->status, 0) << Out(*end);
        EXPECT_NE(end->out.find("SAFE: locks are shared"), std::string::npos) << Out(*end);
    }
}

// An end started without output, its process id returned.
pid_t StartEnd(const std::string& folder) {
    const std::string tool = e2e::ToolPath("lockcheck");
    std::vector<std::string> words = {tool, folder, "--timeout", "20"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits (at most ten seconds) for a name in `folder` that holds `part`.
bool AwaitName(const std::string& folder, const std::string& part) {
    for (int i = 0; i < 2000; ++i) {
        for (const std::string& name : Names(folder))
            if (name.find(part) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A stop signal ends an end with 2, and its files go with it.
TEST(LockcheckFolderTest, AStoppedEndRemovesItsFiles) {
    TempDir dir;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t end = StartEnd(dir.Path());
        ASSERT_GT(end, 0);
        ASSERT_TRUE(AwaitName(dir.Path(), "transfix-lockcheck.hello."));
        kill(end, signal);
        int status = 0;
        waitpid(end, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
    }
}

// One end is killed part-way (once the check's fourth step is there): the
// other gives up with 2 and removes its own files; the killed end's stay.
// Two fresh ends then find the dead end's files, remove them, and say SAFE,
// leaving the folder as it was.
TEST(LockcheckFolderTest, AKilledEndMakesTheOtherGiveUpAndFreshEndsCleanUpAfterIt) {
    TempDir dir;
    const std::string folder = dir.Path() + "/shared";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    { std::ofstream(folder + "/USERS") << "board file"; }

    RunResult survivor;
    std::thread other([&] { survivor = Lockcheck(folder, "20"); });
    const pid_t victim = StartEnd(folder);
    ASSERT_GT(victim, 0);
    const bool reached = AwaitName(folder, ".04.");
    kill(victim, SIGKILL);
    int status = 0;
    waitpid(victim, &status, 0);
    other.join();
    ASSERT_TRUE(reached) << Out(survivor);

    EXPECT_EQ(survivor.status, 2) << Out(survivor);
    EXPECT_NE(survivor.err.find("the other end has gone (stopped or killed) before the check was done"),
              std::string::npos)
        << Out(survivor);
    // The survivor's hello went with it; the dead end's is all that is left of the ends.
    const std::vector<std::string> left = Names(folder);
    EXPECT_EQ(CountStarting(left, "transfix-lockcheck.hello."), 1u);
    EXPECT_EQ(CountStarting(left, "transfix-lockcheck.new."), 0u);

    // An end alone now waits for a partner and goes, leaving no more than it found.
    const RunResult alone = Lockcheck(folder, "1");
    EXPECT_EQ(alone.status, 2) << Out(alone);
    EXPECT_NE(alone.err.find("the other end did not appear"), std::string::npos) << Out(alone);

    ExpectTwoEndsSafe(folder);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"USERS"});
}

// What earlier checks left: a dead end's hello and session, a hello that
// was never renamed, steps of a session whose hello is gone, and a name
// that is no hello of this check. Two ends remove them all and say SAFE.
TEST(LockcheckFolderTest, LeftoversOfGoneEndsAreRemovedAndTheCheckGoesOn) {
    TempDir dir;
    const std::string folder = dir.Path();
    { std::ofstream(folder + "/USERS") << "board file"; }
    for (const char* name : {"transfix-lockcheck.hello.00000000000000aa", "transfix-lockcheck.00000000000000aa.dat",
                             "transfix-lockcheck.00000000000000aa.01.made", "transfix-lockcheck.new.00000000000000bb",
                             "transfix-lockcheck.00000000000000cc.03.yes", "transfix-lockcheck.hello.x"})
        std::ofstream(folder + "/" + name) << "";
    ExpectTwoEndsSafe(folder);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"USERS"});
}

// A first end made by the test: its hello (the smallest id, so the real
// end is second) held by an open-file lock, and its first step told. What
// stands under the check file's name is then planted.
class PlantedCheckFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string hello, secret;
    int helloFd = -1;
    const std::string data = "transfix-lockcheck.0000000000000000.dat";

    void SetUp() override {
        hello = dir.File("transfix-lockcheck.hello.0000000000000000");
        helloFd = open(hello.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(helloFd, 0);
        struct flock hold {};
        hold.l_type = F_WRLCK;
        hold.l_whence = SEEK_SET;
        hold.l_len = 1;
        ASSERT_EQ(fcntl(helloFd, F_OFD_SETLK, &hold), 0);
        std::ofstream(dir.File("transfix-lockcheck.0000000000000000.01.made")) << "";
        // The file an attacker wants written: outside the folder, as /etc/shadow would be.
        secret = dir.File("../" + std::filesystem::path(dir.Path()).filename().string() + "-secret");
        std::ofstream(secret) << "root:$6$hash:19000:0:99999:7:::\n";
    }
    void TearDown() override {
        close(helloFd);
        std::filesystem::remove(secret);
    }
};

// Under the check file's name: a symbolic link to the secret, a hard link
// to it, a FIFO, and a regular file that another user owns. The real end
// refuses each before it writes anything (2), leaves the secret as it was,
// and removes its own files.
TEST_F(PlantedCheckFile, TheSecondEndWritesOnlyIntoTheFileTheFirstEndMade) {
    const struct {
        const char* what;
        const char* says;
    } cases[] = {
        {"symlink", "not the check file (it is a symbolic link)"},
        {"hard link", "not the check file (it has more than one name (a hard link))"},
        {"fifo", "not the check file (it is not a regular file)"},
        {"another owner", "not the check file (the other end does not own it)"},
    };
    const std::string planted = dir.File(data);
    const std::string before = e2e::ReadFileOrEmpty(secret);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(planted);
        const std::string what = c.what;
        if (what == "symlink") std::filesystem::create_symlink(secret, planted);
        if (what == "hard link") std::filesystem::create_hard_link(secret, planted);
        if (what == "fifo") {
            ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0);
        }
        if (what == "another owner") {
            std::ofstream(planted) << std::string(8192, '.');
            if (geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
            ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        }
        const RunResult end = Lockcheck(dir.Path(), "5");
        EXPECT_EQ(end.status, 2) << Out(end);
        EXPECT_NE(end.err.find(c.says), std::string::npos) << Out(end);
        EXPECT_NE(end.err.find("nothing was written"), std::string::npos) << Out(end);
        EXPECT_EQ(e2e::ReadFileOrEmpty(secret), before);
        if (what == "another owner") {
            EXPECT_EQ(e2e::ReadFileOrEmpty(planted), std::string(8192, '.'));
        }
        // Only the planted first end's names and the planted file are left.
        const std::vector<std::string> left = Names(dir.Path());
        EXPECT_EQ(left, (std::vector<std::string>{"transfix-lockcheck.0000000000000000.01.made", data,
                                                  "transfix-lockcheck.hello.0000000000000000"}));
    }
}

}  // namespace
