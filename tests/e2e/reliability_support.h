#pragma once
// Helpers of the reliability tests: programs run in the background (the
// nodesim tool as a second node), a run under a file-size limit (a disk that
// fills), and the expected bytes of the user files after a conference copy,
// decoded here on their own rather than through the product's code.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <regex>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace reliability {

inline int64_t MonotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// A program started in the background; its standard output and error go to
// files. The destructor kills it (SIGKILL) if it is still running.
class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    // Starts `program` with `args`; out and err are the files that take its
    // output. Returns false when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::string& outPath, const std::string& errPath) {
        outPath_ = outPath;
        errPath_ = errPath;
        std::vector<std::string> text{program};
        text.insert(text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = open("/dev/null", O_RDONLY);
            if (out < 0 || err < 0 || in < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        return true;
    }

    // Waits until the program's output holds `line` as a whole line; false
    // when it ended first or `seconds` passed.
    bool WaitForLine(const std::string& line, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const std::string& l : e2e::Lines(e2e::ReadFileOrEmpty(outPath_)))
                if (l == line) return true;
            int status = 0;
            if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                for (const std::string& l : e2e::Lines(e2e::ReadFileOrEmpty(outPath_)))
                    if (l == line) return true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits for the end (killing it after `seconds`); its exit status, or -1
    // when a signal ended it.
    int Wait(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid_ > 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                status_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    // Sends `signalNumber` to the program; -1 when it is not running.
    int Signal(int signalNumber) const { return pid_ > 0 ? kill(pid_, signalNumber) : -1; }

    std::string Out() const { return e2e::ReadFileOrEmpty(outPath_); }
    std::string Err() const { return e2e::ReadFileOrEmpty(errPath_); }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// ---- transcripts and folders ----------------------------------------------

// The transcript's lines, with a line that filled the 80 columns of the
// local screen joined to the one it goes on in.
inline std::vector<std::string> ScreenLines(const std::string& text) {
    std::vector<std::string> joined;
    bool goesOn = false;
    for (const std::string& l : e2e::Lines(text)) {
        if (goesOn) {
            joined.back() += l;
        } else {
            joined.push_back(l);
        }
        goesOn = l.size() == 80;
    }
    return joined;
}

inline bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : ScreenLines(text))
        if (l == line) return true;
    return false;
}

// A line that ends with `tail` (the text may follow dots on the same line).
inline bool HasLineEnding(const std::string& text, const std::string& tail) {
    for (const std::string& l : ScreenLines(text))
        if (l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0) return true;
    return false;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Names of the numbered backups of CNAMES.@@@, USERS.INF, CNAMES and USERS.
inline bool IsBackupName(const std::string& name) {
    static const std::regex backup(R"(^(USERS\.[0-9]|USERS\.[0-9]NF|CNAMES\.[0-9]|CNAMES\.[0-9]@@)$)");
    return std::regex_match(name, backup);
}

// Runs `program` in `cwd` with the environment, with RLIMIT_FSIZE set to
// `fileSizeLimit` bytes and SIGXFSZ ignored, so that a write past the limit
// falls short (or fails with EFBIG) as on a full disk. Output goes through
// files in `scratch` (a folder of its own, outside the board). With
// `ignoreSizeSignal` false the signal keeps its default, so that the first
// write past the limit kills the program where it stands (unless the
// program ignores the signal itself).
inline e2e::RunResult RunWithFileSizeLimit(const std::string& program,
                                           const std::vector<std::string>& args, const std::string& cwd,
                                           const e2e::Environment& env, rlim_t fileSizeLimit,
                                           const std::string& scratch, bool ignoreSizeSignal = true) {
    return e2e::RunLimited(program, args, cwd, env, {RLIMIT_FSIZE, fileSizeLimit, ignoreSizeSignal}, scratch);
}

// ---- the user files, decoded on their own ------------------------------

constexpr size_t kUsersRecordSize = 400;
constexpr size_t kUsersSetC = 193, kUsersSetD = 198, kUsersSetE = 203;
constexpr size_t kUsersCounter = 385;   // where nodesim counts (uninterpreted bytes)
constexpr size_t kStaticCounter = 25;   // StaticRecord beyond the copied name

inline uint32_t Le16(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}
inline uint32_t Le32(const std::string& b, size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}
inline void PutLe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutLe16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(static_cast<uint8_t>(v));
    b[at + 1] = static_cast<char>(static_cast<uint8_t>(v >> 8));
}

// Where the records of USERS.INF are, from its header.
struct InfGeometry {
    size_t headerSize = 0;   // 16 + 34 x TpaCount
    size_t recordSize = 0;   // InfRecordSize
    size_t staticSize = 0;
    size_t extConferences = 0;

    size_t RecordAt(size_t n) const { return headerSize + (n - 1) * recordSize; }
};

inline InfGeometry GeometryOf(const std::string& inf) {
    InfGeometry g;
    g.extConferences = Le16(inf, 2);
    g.staticSize = Le16(inf, 4);
    g.headerSize = 16 + 34 * static_cast<size_t>(Le16(inf, 10));
    g.recordSize = Le32(inf, 12);
    return g;
}

// The board's two user files as bytes.
struct UserFiles {
    std::string users;
    std::string inf;

    size_t Count() const { return users.size() / kUsersRecordSize; }
};

inline bool ReadUserFiles(const std::string& dir, UserFiles* files) {
    return e2e::ReadFile(dir + "/USERS", &files->users) && e2e::ReadFile(dir + "/USERS.INF", &files->inf);
}

inline bool Bit(const std::string& b, size_t at, unsigned bit) {
    return (static_cast<uint8_t>(b[at + bit / 8]) >> (bit % 8)) & 1;
}
inline void SetBitTo(std::string& b, size_t at, unsigned bit, bool value) {
    uint8_t byte = static_cast<uint8_t>(b[at + bit / 8]);
    byte = value ? static_cast<uint8_t>(byte | (1u << (bit % 8))) : static_cast<uint8_t>(byte & ~(1u << (bit % 8)));
    b[at + bit / 8] = static_cast<char>(byte);
}

// The place of flag set C, D or E (0, 1, 2) of conference `conf` of record n:
// the file, the offset of the set's first byte and the bit.
struct FlagPlace {
    std::string* file;
    size_t at;
    unsigned bit;
};

inline FlagPlace PlaceOf(UserFiles& f, const InfGeometry& g, unsigned flagSetBytes, size_t n, int set,
                         unsigned conf) {
    if (conf < 40) {
        const size_t offsets[3] = {kUsersSetC, kUsersSetD, kUsersSetE};
        return {&f.users, (n - 1) * kUsersRecordSize + offsets[set], conf};
    }
    // USERS.INF FlagArea: A (B bytes), B (B bytes), then C, D, E of B - 5 bytes.
    const size_t b = flagSetBytes;
    const size_t flagArea = g.RecordAt(n) + g.staticSize;
    return {&f.inf, flagArea + 2 * b + static_cast<size_t>(set) * (b - 5), conf - 40};
}

// Copies flag sets C, D and E of `source` onto `destination` in record n.
inline void CopyFlags(UserFiles& f, const InfGeometry& g, unsigned flagSetBytes, size_t n, unsigned source,
                      unsigned destination) {
    for (int set = 0; set < 3; ++set) {
        FlagPlace from = PlaceOf(f, g, flagSetBytes, n, set, source);
        FlagPlace to = PlaceOf(f, g, flagSetBytes, n, set, destination);
        SetBitTo(*to.file, to.at, to.bit, Bit(*from.file, from.at, from.bit));
    }
}

inline bool FlagOf(UserFiles& f, const InfGeometry& g, unsigned flagSetBytes, size_t n, int set,
                   unsigned conf) {
    FlagPlace p = PlaceOf(f, g, flagSetBytes, n, set, conf);
    return Bit(*p.file, p.at, p.bit);
}

inline void SetFlag(UserFiles& f, const InfGeometry& g, unsigned flagSetBytes, size_t n, int set,
                    unsigned conf, bool value) {
    FlagPlace p = PlaceOf(f, g, flagSetBytes, n, set, conf);
    SetBitTo(*p.file, p.at, p.bit, value);
}

// Record n of each file, as text for a comparison.
inline std::string UsersRecord(const UserFiles& f, size_t n) {
    return f.users.substr((n - 1) * kUsersRecordSize, kUsersRecordSize);
}
inline std::string InfRecord(const UserFiles& f, const InfGeometry& g, size_t n) {
    return f.inf.substr(g.RecordAt(n), g.recordSize);
}

// ---- runs and checks of the tests' fixtures ---------------------------------

// The built transfix run in `dir` with `args`, which must end by itself.
inline e2e::RunResult RunCopyIn(const std::string& dir, const std::vector<std::string>& args) {
    e2e::RunOptions options;
    options.args = args;
    options.cwd = dir;
    options.timeoutSeconds = 60;
    e2e::RunResult run = e2e::Run(e2e::TransfixPath(), options);
    EXPECT_EQ(run.error, "");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.signal, 0);
    return run;
}

// USERS and USERS.INF in `dir` are byte for byte `expected`.
inline void ExpectUserFilesIn(const std::string& dir, const UserFiles& expected, const std::string& what) {
    UserFiles actual;
    ASSERT_TRUE(ReadUserFiles(dir, &actual));
    EXPECT_EQ(e2e::FirstDifference(expected.users, actual.users), "") << what << ": USERS";
    EXPECT_EQ(e2e::FirstDifference(expected.inf, actual.inf), "") << what << ": USERS.INF";
}

// One line of nodesim hammer's tally: "record N count C users U static S
// stale T".
struct NodeLine {
    unsigned long record = 0, count = 0, users = 0, statics = 0, stale = 0;
};
inline bool ParseNodeLine(const std::string& line, NodeLine* t) {
    return std::sscanf(line.c_str(), "record %lu count %lu users %lu static %lu stale %lu", &t->record, &t->count,
                       &t->users, &t->statics, &t->stale) == 5;
}

}  // namespace reliability
