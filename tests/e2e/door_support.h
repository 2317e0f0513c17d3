#pragma once
// A remote caller for the end-to-end tests: the built transfix started as a
// door whose COM1 is a pseudo-terminal (the test holds the master side and
// names the slave in VLDCOM1) or a connected socket handed down as fd:3
// (the test holds the caller's end, and another copy of the door's end, as
// a board would). The test reads what reaches the caller, types keys and
// hangs up.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace door {

enum class Line { kPseudoTerminal, kSocket };

class DoorCall {
public:
    DoorCall() = default;
    DoorCall(const DoorCall&) = delete;
    DoorCall& operator=(const DoorCall&) = delete;
    ~DoorCall() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        CloseCaller();
        if (boardEnd_ >= 0) close(boardEnd_);
    }

    // Starts transfix in `cwd` with `args` and the clean environment plus
    // `extra`; its standard output and error go to files in `scratch`.
    bool Start(Line line, const std::string& cwd, const std::vector<std::string>& args,
               const std::string& scratch, const e2e::Environment& extra = {}) {
        outPath_ = scratch + "/door.out";
        errPath_ = scratch + "/door.err";
        e2e::Environment env = e2e::CleanEnvironment(extra);
        int childLine = -1;
        if (line == Line::kPseudoTerminal) {
            int slave = -1;
            if (openpty(&caller_, &slave, nullptr, nullptr, nullptr) != 0) return false;
            // Raw from the start, so that nothing typed before the door
            // takes the line is echoed or changed by the line discipline.
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
            env.emplace_back("VLDCOM1", ttyname(slave));
            // The door opens the slave by its name; the test keeps no copy,
            // so that closing the master is a hang-up.
            close(slave);
        } else {
            int pair[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
            caller_ = pair[0];
            boardEnd_ = pair[1];
            childLine = boardEnd_;
            env.emplace_back("VLDCOM1", "fd:3");
        }
        fcntl(caller_, F_SETFL, fcntl(caller_, F_GETFL) | O_NONBLOCK);
        fcntl(caller_, F_SETFD, FD_CLOEXEC);

        std::vector<std::string> envText;
        for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envText) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText{e2e::TransfixPath()};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argText) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            int in = open("/dev/null", O_RDONLY);
            int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (childLine >= 0) dup2(childLine, 3);  // dup2 clears close-on-exec
            signal(SIGPIPE, SIG_DFL);
            execve(argText[0].c_str(), argv.data(), envp.data());
            _exit(127);
        }
        return true;
    }

    // Reads what has reached the caller, for up to `ms` milliseconds.
    void Pump(int ms) {
        if (caller_ < 0) return;
        if (stalled_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return;
        }
        pollfd p{caller_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return;
        char buffer[4096];
        for (;;) {
            ssize_t n = read(caller_, buffer, sizeof buffer);
            if (n > 0) {
                received_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            // 0: the door's side shut the connection down; EIO: the slave
            // of a pseudo-terminal is closed by everyone.
            if (n == 0 || (n < 0 && errno == EIO)) lineClosed_ = true;
            return;
        }
    }

    // Waits until the caller has received `text` (after what was received
    // up to `from`); false when the door ended first or `seconds` passed.
    bool WaitFor(const std::string& text, int seconds, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            Pump(20);
            if (received_.find(text, from) != std::string::npos) return true;
            if (Ended() && !Readable()) return received_.find(text, from) != std::string::npos;
        }
        return false;
    }

    // Sends bytes from the caller.
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(caller_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                Pump(5);
                continue;
            }
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The caller's connection stalls without a reset (socket only): the
    // caller reads nothing from now on, and the connection is filled up to
    // its limit through the board's copy of the door's end, so that the
    // door's next send finds no room. The bytes put in.
    size_t Stall() {
        stalled_ = true;
        if (boardEnd_ < 0) return 0;
        static const char filler[4096] = {};
        size_t put = 0;
        for (;;) {
            ssize_t n = send(boardEnd_, filler, sizeof filler, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                put += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return put;
        }
    }

    // The caller hangs up: the master side closed, or the caller's end of
    // the connection shut down.
    void HangUp() {
        if (caller_ < 0) return;
        if (boardEnd_ >= 0) shutdown(caller_, SHUT_RDWR);
        CloseCaller();
    }

    // Waits for the door to end (killing it after `seconds`), reading what
    // reaches the caller meanwhile; its exit status, -1 after a signal or
    // the time-out.
    int Wait(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Ended()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
                status_ = -1;
                break;
            }
            Pump(10);
        }
        Pump(50);
        return status_;
    }

    int Signal(int number) const { return pid_ > 0 ? kill(pid_, number) : -1; }

    // After the door ended: whether the caller's line was shut down (end of
    // file on the caller's end, though the board still holds the door's).
    bool LineShutDown() {
        Pump(100);
        return lineClosed_;
    }

    // The board's copy of the door's end of the connection (socket only).
    int BoardEnd() const { return boardEnd_; }
    int CallerEnd() const { return caller_; }

    const std::string& Received() const { return received_; }
    std::string Out() const { return e2e::ReadFileOrEmpty(outPath_); }
    std::string Err() const { return e2e::ReadFileOrEmpty(errPath_); }

private:
    bool Ended() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }

    bool Readable() {
        if (caller_ < 0) return false;
        pollfd p{caller_, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
    }

    void CloseCaller() {
        if (caller_ >= 0) close(caller_);
        caller_ = -1;
    }

    pid_t pid_ = -1;
    int status_ = -1;
    int caller_ = -1;
    int boardEnd_ = -1;
    bool lineClosed_ = false;
    bool stalled_ = false;
    std::string received_;
    std::string outPath_, errPath_;
};

// The telnet bytes the tests send.
constexpr char kIac = '\xFF';

}  // namespace door
