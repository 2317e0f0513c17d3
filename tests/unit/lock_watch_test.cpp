// A lock call that the file system never answers: a stop signal still ends
// the run at once, and so does the end of the call's time, from the
// watcher thread, with the terminal given back and the line written. The
// call itself is made in another process, which the end of the run leaves
// where it is: a wait the kernel does not cut short cannot hold the run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/terminal.h"
#include "platform/terminal_sys.h"

namespace {

// The folder of the test, made by the test and named to the death test's
// child, which starts as a fresh process.
constexpr const char* kFolderVariable = "LOCK_WATCH_TEST_FOLDER";

// The signal the lock call sends to the run before it hangs, 0 none.
int gSignalFirst = 0;
// The run's process (the lock call may be made in another).
pid_t gRun = 0;

// The file where the hanging lock call writes the number of its process.
std::string CallerFile() { return std::string(std::getenv(kFolderVariable)) + "/caller"; }

// A record lock that never returns, as a FUSE client's whose server is gone:
// it tells the number of its process and then waits with the stop signals
// blocked, until it is killed. The sharing markers (far above every record)
// are locked for real.
int UnansweredRecordLock(int fd, int cmd, struct flock* lock) {
    if (lock->l_start >= (1LL << 40)) return ::fcntl(fd, cmd, lock);
    const std::string pid = std::to_string(::getpid());
    const int out = ::open(CallerFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::write(out, pid.data(), pid.size()) != static_cast<ssize_t>(pid.size())) std::abort();
    ::close(out);
    if (gSignalFirst != 0) ::kill(gRun, gSignalFirst);
    for (;;) ::pause();
}

// After a run that ended while its lock call hung: the call's process is
// still there, stuck as it was, and is then ended.
void CallerOutlivedTheRun() {
    const std::string file = CallerFile();
    const int in = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(in, 0) << "the lock call never began";
    char text[32] = {};
    const ssize_t n = ::read(in, text, sizeof text - 1);
    ::close(in);
    ::unlink(file.c_str());
    ASSERT_GT(n, 0);
    const pid_t caller = static_cast<pid_t>(std::atol(text));
    ASSERT_GT(caller, 0);
    EXPECT_EQ(::kill(caller, 0), 0) << "the run ended only with the process of its lock call";
    ::kill(caller, SIGKILL);
}

// A record lock that is answered, with a stop signal sent while it was under way.
int AnsweredAfterAStop(int fd, int cmd, struct flock* lock) {
    if (lock->l_start < (1LL << 40)) ::kill(gRun, SIGTERM);
    return ::fcntl(fd, cmd, lock);
}

int SharedFileSystem(int, struct statfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_type = 0x65735546;   // FUSE
    return 0;
}

// Standard input is a terminal whose modes say whether they are the saved
// (echo on) or the program's raw ones; each change is told on standard error.
int InputIsTerminal(int fd) { return fd == STDIN_FILENO ? 1 : 0; }
int SavedModes(int, termios* modes) {
    std::memset(modes, 0, sizeof *modes);
    modes->c_lflag = ECHO | ICANON;
    return 0;
}
int TellModes(int, const termios* modes) {
    const char* text = (modes->c_lflag & ECHO) != 0 ? "[modes: echo on]\n" : "[modes: echo off]\n";
    return ::write(STDERR_FILENO, text, std::strlen(text)) > 0 ? 0 : -1;
}
int NoSize(int, winsize*) { return -1; }

// In the death test's child: a run with its terminal taken, on a shared
// file system, whose record lock on USERS.SYS never returns.
[[noreturn]] void LockThatNeverReturns(int signalFirst, int limitSeconds) {
    std::fflush(stdout);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);   // the transcript and the line, in order with stderr
    platform::SetTerminalCalls({.isTerminal = &InputIsTerminal,
                                .getModes = &SavedModes,
                                .setModes = &TellModes,
                                .getSize = &NoSize,
                                .poll = &::poll,
                                .write = &::write});
    platform::InitScreen();
    platform::InstallSignalHandlers();
    platform::ReportFailuresOnStandardError("transfix");
    platform::SetTerminateHook(nullptr);

    const std::string path = std::string(std::getenv(kFolderVariable)) + "/USERS.SYS";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::write(fd, "0123456789", 10) != 10) std::abort();
    ::close(fd);
    platform::Sys.fstatfs = &SharedFileSystem;
    platform::Sys.fcntl_lock = &UnansweredRecordLock;
    platform::SetUnansweredLockLimit(limitSeconds);
    gSignalFirst = signalFirst;
    gRun = ::getpid();
    platform::DosError error;
    const int handle = platform::FileOpen(path.c_str(), 0x42, &error);
    if (handle < 0) std::abort();
    platform::FileLock(handle, 0, 4, &error);
    ::write(STDERR_FILENO, "[the lock returned]\n", 20);
    std::abort();
}

class UnansweredLock : public ::testing::Test {
protected:
    // A fresh process for each death test: the watcher thread of this one
    // (started by other tests' shared locks) does not follow a fork.
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (std::getenv(kFolderVariable) != nullptr) return;   // the child: the parent's folder
        char folder[] = "/tmp/lock_watch_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        ::setenv(kFolderVariable, folder, 1);
        madeFolder = true;
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        if (!madeFolder) return;
        const std::string folder = std::getenv(kFolderVariable);
        ::unlink((folder + "/USERS.SYS").c_str());
        ::unlink(CallerFile().c_str());
        EXPECT_EQ(::rmdir(folder.c_str()), 0);
        ::unsetenv(kFolderVariable);
    }
    bool madeFolder = false;
};

// Each stop signal ends the run while the call hangs: the terminal's modes
// are put back, the stop line is written, and the status is 128 + N.
TEST_F(UnansweredLock, AStopSignalEndsTheRunAtOnce) {
    const struct {
        int signal;
        const char* output;
    } cases[] = {
        {SIGTERM, "Stopped by signal 15 \\(SIGTERM\\)\\."},
        {SIGHUP, "Stopped by signal 1 \\(SIGHUP\\)\\."},
        {SIGINT, "Stopped by signal 2 \\(SIGINT\\)\\."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string expected = std::string("^\\[modes: echo off\\]\n\\[modes: echo on\\]\n") + c.output +
                                     "\ntransfix: stopped by " + platform::StopSignalName(c.signal) + "\n$";
        // A limit far beyond the test's time: only the signal can end it.
        EXPECT_EXIT(LockThatNeverReturns(c.signal, 3600), ::testing::ExitedWithCode(128 + c.signal),
                    expected);
        CallerOutlivedTheRun();
    }
}

// With no signal, the end of the call's time ends the run with status 18
// and a line that names the file and the seconds.
TEST_F(UnansweredLock, TheEndOfTheWindowEndsTheRunWithEighteen) {
    EXPECT_EXIT(LockThatNeverReturns(0, 1), ::testing::ExitedWithCode(18),
                "^\\[modes: echo off\\]\n\\[modes: echo on\\]\n"
                "The file system did not answer a lock request on /tmp/lock_watch_[^/]*/USERS\\.SYS for 1 "
                "second\\.\ntransfix: The file system did not answer a lock request on "
                "/tmp/lock_watch_[^/]*/USERS\\.SYS for 1 second\\.\n$");
    CallerOutlivedTheRun();
}

// A stop signal that comes while a call is under way that then returns is
// never lost: either the watcher had it first and the run ended at once, or
// it is an ordinary stop request, taken at the next safe point, with the
// lock had. Afterwards the stop signals reach their handler again.
[[noreturn]] void LockAnsweredAfterAStop() {
    platform::InstallSignalHandlers();
    platform::ClearStopSignal();
    platform::SetTerminateHook(nullptr);
    const std::string path = std::string(std::getenv(kFolderVariable)) + "/USERS.SYS";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) _exit(3);
    ::close(fd);
    platform::Sys.fstatfs = &SharedFileSystem;
    platform::Sys.fcntl_lock = &AnsweredAfterAStop;
    gRun = ::getpid();
    platform::DosError error;
    const int handle = platform::FileOpen(path.c_str(), 0x42, &error);
    if (handle < 0 || platform::FileLock(handle, 0, 4, &error) != 0) _exit(4);
    // The handler takes a pending signal as soon as the mask is back; the
    // watcher, when it took the signal itself, hands it on within its look.
    for (int i = 0; i < 400 && platform::StopSignal() == 0; ++i) ::usleep(5000);
    if (platform::StopSignal() != SIGTERM) _exit(5);
    platform::ClearStopSignal();
    std::raise(SIGHUP);   // the handler runs in this thread again
    _exit(platform::StopSignal() == SIGHUP ? 0 : 6);
}

TEST_F(UnansweredLock, AStopDuringACallThatReturnsIsNeverLost) {
    EXPECT_EXIT(LockAnsweredAfterAStop(),
                [](int status) {
                    return WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 128 + SIGTERM);
                },
                "");
}

}  // namespace
