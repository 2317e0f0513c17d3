// Measures the CPU time a whole door uses while a remote caller's session
// waits at a record another node holds: transfix runs as a door on a sample
// board with its COM1 on a pseudo-terminal, and then on a socket (fd:3);
// nodesim holds user 5; once the caller has been told of the wait, the
// door's user and system time over the next 10 seconds are read from
// /proc and given as a share of one core.
// Usage: door_wait BUILD_DIR WORK_DIR [seconds]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int RunTool(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process's user plus system time in seconds, from /proc/PID/stat.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reads the caller's side until `text` came or the time is up.
bool WaitFor(int fd, const std::string& text, int seconds) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[1024];
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A pseudo-terminal's master reads as hung up until the door has
        // opened the slave.
        if (n < 0 && errno == EIO) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (n <= 0) {
            std::fprintf(stderr, "door_wait: the line closed: %s\n", n == 0 ? "end of file" : std::strerror(errno));
            return false;
        }
        got.append(buffer, static_cast<size_t>(n));
        if (got.find(text) != std::string::npos) return true;
    }
    std::fprintf(stderr, "door_wait: no \"%s\" in %zu bytes: %s\n", text.c_str(), got.size(), got.c_str());
    return false;
}

// One measurement; the share of a core, or a negative number on failure.
double Measure(const std::string& build, const std::string& work, bool socket, int seconds) {
    const std::string board = work + (socket ? "/board-socket" : "/board-pty");
    const std::string release = board + ".release";
    std::remove(release.c_str());
    if (RunTool({build + "/mkboard", board, "--users", "20", "--caller", "remote", "--com-port", "COM1",
                 "--retry-seconds", "255"}) != 0) {
        std::fprintf(stderr, "door_wait: mkboard failed\n");
        return -1;
    }

    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t node = fork();
    if (node == 0) {
        dup2(ready[1], 1);
        execl((build + "/nodesim").c_str(), "nodesim", board.c_str(), "hold", "5", "--seconds", "0", "--stop-file",
              release.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (!WaitFor(ready[0], "locked", 10)) {
        std::fprintf(stderr, "door_wait: nodesim did not hold the record\n");
        return -1;
    }

    int caller = -1, doorLine = -1;
    std::string port = "fd:3";
    if (socket) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
        caller = pair[0];
        doorLine = pair[1];
    } else {
        int slave = -1;
        if (openpty(&caller, &slave, nullptr, nullptr, nullptr) != 0) return -1;
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        port = ttyname(slave);
        close(slave);
    }
    pid_t door = fork();
    if (door == 0) {
        if (chdir(board.c_str()) != 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (doorLine >= 0) dup2(doorLine, 3);
        close(caller);
        setenv("VLDCOM1", port.c_str(), 1);
        setenv("VLDDOOR", "3 7 /O", 1);
        setenv("TERM", "dumb", 1);
        execl((build + "/transfix").c_str(), "transfix", static_cast<char*>(nullptr));
        _exit(127);
    }
    double share = -1;
    if (WaitFor(caller, "A file is busy", 30)) {
        const double before = CpuSeconds(door);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double used = CpuSeconds(door) - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        share = used / wall;
        std::printf("door waiting at a held lock, caller on a %s: %.3f s CPU in %.1f s = %.2f %% of one core\n",
                    socket ? "socket" : "pseudo-terminal", used, wall, share * 100);
    } else {
        std::fprintf(stderr, "door_wait: the caller was not told of the wait\n");
    }
    std::ofstream(release).put('\n');
    int status = 0;
    waitpid(node, &status, 0);
    // The caller stays until the door has ended: its output is read away.
    for (;;) {
        if (waitpid(door, &status, WNOHANG) == door) break;
        pollfd p{caller, POLLIN, 0};
        char buffer[1024];
        if (poll(&p, 1, 50) > 0 && read(caller, buffer, sizeof buffer) <= 0) {
            waitpid(door, &status, 0);
            break;
        }
    }
    close(caller);
    if (doorLine >= 0) close(doorLine);
    return share;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: door_wait BUILD_DIR WORK_DIR [seconds]\n");
        return 2;
    }
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 10;
    signal(SIGPIPE, SIG_IGN);
    // The door runs in the board's folder: the paths must not be relative.
    char build[4096], work[4096];
    if (realpath(argv[1], build) == nullptr || realpath(argv[2], work) == nullptr) {
        std::perror("door_wait");
        return 2;
    }
    int failed = 0;
    for (bool socket : {false, true}) {
        double share = Measure(build, work, socket, seconds);
        if (share < 0) {
            std::printf("door waiting at a held lock, caller on a %s: no measurement\n",
                        socket ? "socket" : "pseudo-terminal");
            failed = 1;
        }
    }
    return failed;
}
