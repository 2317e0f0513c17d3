// doorserve: a small telnet door server for trying TRANSFIX as a sysop would,
// with a real telnet client. It listens on a loopback port; for each caller
// it puts the connection into character mode (the server will echo and
// suppresses go-ahead) unless told not to, makes a fresh sample board with
// mkboard, whose node file names a remote caller on COM1, and starts
// transfix there as a door with the caller's socket as descriptor 3
// (VLDCOM1=fd:3), the way a modern board hands a telnet caller to a door. The door's local screen is
// doorserve's own terminal, so the sysop sees the call and may use the
// function keys there.
//
// One caller is served at a time; a caller who comes while the door is busy
// waits in the listening queue until the call before has ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/program_name.h"

namespace {

// SIGTERM, SIGINT or SIGHUP: doorserve ends the door it runs, removes its
// own folders and ends with 128 plus the signal.
volatile sig_atomic_t StopSignal = 0;
void NoteStop(int signal) { StopSignal = signal; }

// The handlers interrupt the waits (no SA_RESTART), so that the signal is
// seen there; the waits also come back every 20 ms to look at it.
void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = &NoteStop;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
}

const char* const kUsage =
    "Usage: doorserve [options]\n"
    "Listens for telnet callers on 127.0.0.1 and runs transfix as a door for\n"
    "each, on a fresh sample board, with the caller's socket as fd:3 (COM1).\n"
    "\n"
    "  --port N           TCP port on 127.0.0.1 (default 2323; 0 picks a free\n"
    "                     one, shown in the \"listening\" line)\n"
    "  --door WORDS       the door's command words, VLDDOOR (default \"3 7\")\n"
    "  --board-args ARGS  more mkboard options, split at blanks, e.g.\n"
    "                     \"--users 500 --graphics unknown\"\n"
    "  --hold N           another node holds user record N's locks while the\n"
    "                     door runs (nodesim DIR hold N), so the copy waits\n"
    "  --hold-seconds S   how long the record is held (default 30; 0 until the\n"
    "                     door ends)\n"
    "  --busy-art FILE    the board's busy notice (prompt 356) shows FILE, a\n"
    "                     display file in code page 437, as BUSY.ART\n"
    "  --work DIR         make the callers' boards under DIR (default a fresh\n"
    "                     folder under $TMPDIR or /tmp)\n"
    "  --keep             keep each caller's board after the call\n"
    "  --once             serve one caller, then end with the door's status\n"
    "  --no-negotiation   hand the connection to the door as it came, without\n"
    "                     putting the client into character mode first (a\n"
    "                     board that does no telnet negotiation)\n"
    "  --bin DIR          where transfix, mkboard and nodesim are (default the\n"
    "                     folder of doorserve itself)\n"
    "  --log FILE         doorserve's own lines go to FILE (default standard\n"
    "                     error)\n"
    "  --help             this text\n"
    "\n"
    "Try it: run doorserve in one terminal, then `telnet 127.0.0.1 2323` in a\n"
    "second one.\n";

constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kOptionEcho = 1;
constexpr unsigned char kOptionSuppressGoAhead = 3;

struct Options {
    int port = 2323;
    std::string door = "3 7";
    std::vector<std::string> boardArgs;
    int hold = 0;
    int holdSeconds = 30;
    std::string work;
    bool keep = false;
    bool once = false;
    bool negotiate = true;
    std::string bin;
    std::string log;
    std::string busyArt;
};

FILE* Log = stderr;

// One line of doorserve's own, with a text or a number in it.
void Say(const char* format, const std::string& text) {
    std::fprintf(Log, format, text.c_str());
    std::fflush(Log);
}
void SayNumber(const char* format, long n) {
    std::fprintf(Log, format, n);
    std::fflush(Log);
}

std::vector<std::string> SplitBlanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

bool ParseNumber(const std::string& text, long lo, long hi, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

// 0 when the options are good, 1 after --help, 2 on a usage error.
int ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (toolname::AnswerHelpOrVersion(a, toolname::Of(argv[0], "doorserve"), kUsage)) return 1;
        if (a == "--keep") { o.keep = true; continue; }
        if (a == "--once") { o.once = true; continue; }
        if (a == "--no-negotiation") { o.negotiate = false; continue; }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "doorserve: %s needs a value (see --help)\n", a.c_str());
            return 2;
        }
        std::string v = argv[++i];
        bool ok = true;
        if (a == "--port") ok = ParseNumber(v, 0, 65535, o.port);
        else if (a == "--door") o.door = v;
        else if (a == "--board-args") o.boardArgs = SplitBlanks(v);
        else if (a == "--hold") ok = ParseNumber(v, 1, 65535, o.hold);
        else if (a == "--hold-seconds") ok = ParseNumber(v, 0, 86400, o.holdSeconds);
        else if (a == "--work") o.work = v;
        else if (a == "--busy-art") o.busyArt = v;
        else if (a == "--bin") o.bin = v;
        else if (a == "--log") o.log = v;
        else {
            std::fprintf(stderr, "doorserve: unknown option %s (see --help)\n", a.c_str());
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "doorserve: bad value '%s' for %s\n", v.c_str(), a.c_str());
            return 2;
        }
    }
    return 0;
}

std::string OwnFolder() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

bool SendAll(int fd, const void* data, size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Runs a program with `args` in `cwd`, standard input from /dev/null and its
// output to doorserve's log; returns its exit status (-1 when it could not
// run or was killed).
int RunQuiet(const std::string& program, const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        int logFd = fileno(Log);
        dup2(logFd, 1);
        dup2(logFd, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts `nodesim DIR hold N` and waits until it holds the record; its pid,
// or -1.
pid_t StartHold(const Options& o, const std::string& board) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    const std::string nodesim = o.bin + "/nodesim";
    if (pid == 0) {
        close(ready[0]);
        dup2(ready[1], 1);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        std::string record = std::to_string(o.hold), seconds = std::to_string(o.holdSeconds);
        execl(nodesim.c_str(), nodesim.c_str(), board.c_str(), "hold", record.c_str(), "--seconds",
              seconds.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string said;
    char buffer[64];
    ssize_t n;
    while (said.find("locked") == std::string::npos &&
           ((n = read(ready[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
        if (n > 0) said.append(buffer, static_cast<size_t>(n));
    }
    close(ready[0]);
    if (said.find("locked") == std::string::npos) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// The board's prompt 356 (the busy notice, an 80-byte record of the prompt
// file VLDTEXT: a colour digit and the text) made to show the display file
// `art`, copied to the board as BUSY.ART.
bool UseBusyArt(const std::string& board, const std::string& art) {
    std::error_code ec;
    std::filesystem::copy_file(art, board + "/BUSY.ART", std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    std::fstream prompts(board + "/VLDTEXT", std::ios::in | std::ios::out | std::ios::binary);
    if (!prompts) return false;
    std::string record = "%BUSY.ART";
    record.resize(79, ' ');
    prompts.seekp(356 * 80 + 1);
    prompts.write(record.data(), static_cast<std::streamsize>(record.size()));
    return static_cast<bool>(prompts);
}

// One caller: the board, the door, and the end of the call. Returns the
// door's exit status, or -1 when it could not be run.
int ServeCaller(const Options& o, int caller, int number) {
    const unsigned char negotiation[] = {kIac, kWill, kOptionEcho, kIac, kWill, kOptionSuppressGoAhead};
    if (o.negotiate && !SendAll(caller, negotiation, sizeof negotiation)) return -1;

    const std::string board = o.work + "/caller-" + std::to_string(number);
    std::error_code ec;
    std::filesystem::remove_all(board, ec);
    std::vector<std::string> args = {board, "--caller", "remote", "--com-port", "COM1"};
    args.insert(args.end(), o.boardArgs.begin(), o.boardArgs.end());
    if (RunQuiet(o.bin + "/mkboard", args) != 0) {
        Say("doorserve: mkboard failed for %s\n", board);
        const char sorry[] = "\r\nThe door cannot be opened now.\r\n";
        SendAll(caller, sorry, sizeof sorry - 1);
        return -1;
    }
    if (!o.busyArt.empty() && !UseBusyArt(board, o.busyArt)) Say("doorserve: %s could not be put on the board\n", o.busyArt);
    pid_t hold = -1;
    if (o.hold != 0) {
        hold = StartHold(o, board);
        if (hold < 0) Say("doorserve: nodesim could not hold the record on %s\n", board);
    }
    Say("doorserve: caller on board %s\n", board);

    // Until the door runs its own program, a stop signal sent to it would
    // meet doorserve's handler, copied by fork, and be lost there. The stop
    // signals are held back over the fork; the child gives them their
    // default action before it lets them through, so that one sent meanwhile
    // ends it.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &before);
    pid_t door = fork();
    if (door != 0) sigprocmask(SIG_SETMASK, &before, nullptr);
    if (door < 0) return -1;
    if (door == 0) {
        for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (chdir(board.c_str()) != 0) _exit(126);
        if (caller != 3) {
            dup2(caller, 3);
            close(caller);
        } else {
            fcntl(3, F_SETFD, 0);
        }
        setenv("VLDCOM1", "fd:3", 1);
        setenv("VLDDOOR", o.door.c_str(), 1);
        unsetenv("VLDDAT");
        unsetenv("VLDDRIVE");
        unsetenv("VLDDIR");
        signal(SIGPIPE, SIG_DFL);
        const std::string transfix = o.bin + "/transfix";
        execl(transfix.c_str(), transfix.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    bool told = false;
    // The door is waited for in short slices, so that a stop signal is seen
    // however it falls: one that came before the wait began interrupts no
    // wait, and would otherwise leave doorserve waiting for as long as the
    // door runs.
    for (;;) {
        if (StopSignal != 0 && !told) {
            kill(door, SIGTERM);   // the door ends at its next safe point
            told = true;
        }
        const pid_t done = waitpid(door, &status, WNOHANG);
        if (done == door || (done < 0 && errno != EINTR)) break;
        poll(nullptr, 0, 20);
    }
    if (hold > 0) {
        kill(hold, SIGTERM);
        waitpid(hold, nullptr, 0);
    }
    int result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) {
        SayNumber("doorserve: the door was ended by signal %ld\n", WTERMSIG(status));
    } else {
        SayNumber("doorserve: the door ended with status %ld\n", result);
    }
    if (!o.keep) std::filesystem::remove_all(board, ec);
    return result;
}

// Listens and serves callers until --once is done or a stop signal comes;
// the status to end with.
int Serve(const Options& o) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        std::perror("doorserve: socket");
        return 1;
    }
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0) {
        std::fprintf(stderr, "doorserve: cannot listen on 127.0.0.1:%d: %s\n", o.port, std::strerror(errno));
        close(listener);
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    SayNumber("doorserve: listening on 127.0.0.1:%ld\n", ntohs(address.sin_port));

    int number = 0;
    int lastStatus = 0;
    while (StopSignal == 0) {
        // Callers are awaited in short slices: a stop signal that comes
        // between the look at it and the wait interrupts no wait.
        pollfd ready{listener, POLLIN, 0};
        const int events = poll(&ready, 1, 20);
        if (events == 0 || (events < 0 && errno == EINTR)) continue;
        if (events < 0) {
            std::perror("doorserve: poll");
            close(listener);
            return 1;
        }
        int caller = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0) {
            if (errno == EINTR) continue;
            std::perror("doorserve: accept");
            close(listener);
            return 1;
        }
        lastStatus = ServeCaller(o, caller, ++number);
        // The door leaves the connection open after a normal end; the
        // board (here doorserve) lets the caller go.
        close(caller);
        if (o.once) break;
    }
    close(listener);
    if (StopSignal != 0) return 128 + StopSignal;
    return lastStatus < 0 ? 1 : lastStatus;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;
    if (!o.log.empty()) {
        Log = std::fopen(o.log.c_str(), "a");
        if (Log == nullptr) {
            std::fprintf(stderr, "doorserve: cannot write %s: %s\n", o.log.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (o.bin.empty()) o.bin = OwnFolder();
    bool ownWork = o.work.empty();
    if (ownWork) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/doorserve-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("doorserve: mkdtemp");
            return 1;
        }
        o.work = pattern;
    } else {
        std::error_code ec;
        std::filesystem::create_directories(o.work, ec);
    }
    signal(SIGPIPE, SIG_IGN);
    CatchStopSignals();
    const int status = Serve(o);
    // Whatever the end, a folder of doorserve's own goes with it.
    if (ownWork && !o.keep) {
        std::error_code ec;
        std::filesystem::remove_all(o.work, ec);
    }
    return status;
}
