// The fault walk: the whole main job (backups and copy) on a small board,
// run once for every call it makes to the file layer's system-call table,
// with that one call failed. Each run is a forked child that runs Main() in
// process on its own copy of the board; the parent checks what the run left
// against the board before the run and after a clean run.
//
// What every run must leave (each is a function below):
//   EndsCleanlyOrWithItsMessage  status 0 and the board exactly as a clean
//                                run leaves it, or a non-zero status after a
//                                message the clean run does not print; a
//                                call the layer retries must not fail the run
//   RecordsAreWhole              every USERS and USERS.INF record wholly as
//                                before or wholly as after a clean run
//   BackupNamesHoldWholeCopies   a file under a backup name is its source's
//                                whole before-image
//   OtherFilesUntouched          the files the job only reads stay as they are
//
// Every violation is a test failure; FAULT_WALK=report instead prints the
// violations grouped by invariant and passes.
// FAULT_WALK_REPORT=path also writes the report to that file, and
// FAULT_WALK_SHOW=k prints the transcripts of the runs that fail call k.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "mover/program.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/files_sys.h"
#include "platform/terminal.h"
#include "platform/terminal_hooks.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "userdb/layout.h"
#include "userdb/user_database.h"

namespace {

constexpr bool kEnforceByDefault = true;

bool Enforcing() {
    const char* mode = std::getenv("FAULT_WALK");
    if (mode == nullptr || *mode == '\0') return kEnforceByDefault;
    return std::strcmp(mode, "enforce") == 0;
}

// --- faults ---------------------------------------------------------------

enum class FaultKind {
    kErrno,          // the call fails with `err`
    kHalf,           // a read or write moves half the bytes it was asked for
    kHalfThenErrno,  // half the bytes, then the continuing call fails with `err`
};

struct Fault {
    FaultKind kind;
    int err;
    // The layer takes this fault in its stride (EINTR it retries, a partial
    // transfer it continues): the run must succeed like a clean one.
    bool absorbed;
};

std::string FaultName(const Fault& f) {
    const std::string name = f.err != 0 ? strerrorname_np(f.err) : "";
    switch (f.kind) {
        case FaultKind::kErrno: return name;
        case FaultKind::kHalf: return "half count";
        case FaultKind::kHalfThenErrno: return "half count, then " + name;
    }
    return "?";
}

// --- the block the parent and its children share ----------------------------

constexpr int kMaxCalls = 1 << 16;
constexpr int kTargetBytes = 160;

struct Shared {
    int calls;                  // calls made so far by the child
    int failAt;                 // the call to fail (1-based), 0: none
    Fault fault;
    int followUpMember;         // member whose next call fails (kHalfThenErrno), -1 none
    int failedMember;           // member of the call that was failed, -1 none
    char failedTarget[kTargetBytes];  // the file or the byte count it was about
    uint8_t members[kMaxCalls];  // member of each call, in order
};

Shared* gShared = nullptr;
platform::SysCalls gReal;

// Name of the file behind a descriptor, relative to the run's folder.
std::string FileOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return "fd " + std::to_string(fd);
    target[n] = '\0';
    return std::filesystem::path(target).filename().string();
}

std::string DescribeTarget(const char* path) {
    return path != nullptr ? std::filesystem::path(path).filename().string() : "";
}
std::string DescribeTarget(int fd) { return FileOfDescriptor(fd); }
std::string DescribeTarget(DIR*) { return "directory"; }
template <typename T>
std::string DescribeTarget(T) {
    return "";
}

template <typename R>
R Failure() {
    if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(-1);
}

// The wrapper of one member of the table. Every member gets the same one:
// count the call, fail it when it is the chosen one, else pass it on.
template <auto Member>
struct Wrap;

template <typename R, typename... A, R (*platform::SysCalls::*Member)(A...)>
struct Wrap<Member> {
    static inline int index = -1;

    static R Call(A... args) {
        Shared& s = *gShared;
        const int n = ++s.calls;
        if (n <= kMaxCalls) s.members[n - 1] = static_cast<uint8_t>(index);
        if (n == s.failAt) return Inject(args...);
        if (s.followUpMember == index) {
            s.followUpMember = -1;
            errno = s.fault.err;
            return Failure<R>();
        }
        return (gReal.*Member)(args...);
    }

    static R Inject(A... args) {
        Shared& s = *gShared;
        s.failedMember = index;
        std::string target = DescribeFirst(args...);
        if constexpr (sizeof...(A) == 3) {
            // read and write: (fd, buffer, count)
            if constexpr (std::is_same_v<std::tuple_element_t<2, std::tuple<A...>>, size_t>) {
                const size_t count = std::get<2>(std::tuple<A...>(args...));
                target += ", " + std::to_string(count) + " bytes";
                Note(target);
                if (s.fault.kind == FaultKind::kHalf && count < 2) {
                    // Nothing to halve: the call goes through.
                    Note(target + ", passed (too short to halve)");
                    return (gReal.*Member)(args...);
                }
                if (s.fault.kind != FaultKind::kErrno && count >= 2) {
                    if (s.fault.kind == FaultKind::kHalfThenErrno) s.followUpMember = index;
                    return Half(args...);
                }
                errno = s.fault.err != 0 ? s.fault.err : EIO;
                return Failure<R>();
            }
        }
        Note(target);
        errno = s.fault.err != 0 ? s.fault.err : EIO;
        return Failure<R>();
    }

    template <typename First, typename... Rest>
    static std::string DescribeFirst(First first, Rest...) {
        return DescribeTarget(first);
    }
    static std::string DescribeFirst() { return ""; }

    static R Half(A... args) {
        auto t = std::tuple<A...>(args...);
        std::get<2>(t) /= 2;
        return std::apply(gReal.*Member, t);
    }

    static void Note(const std::string& target) {
        std::snprintf(gShared->failedTarget, kTargetBytes, "%s", target.c_str());
    }
};

struct Member {
    const char* name;
    void (*install)(int index);
    std::vector<Fault> faults;
};

template <auto M>
void Install(int index) {
    Wrap<M>::index = index;
    platform::Sys.*M = &Wrap<M>::Call;
}

constexpr Fault kNoFault = {FaultKind::kErrno, 0, true};
constexpr Fault Err(int e) { return {FaultKind::kErrno, e, false}; }
constexpr Fault Retried(int e) { return {FaultKind::kErrno, e, true}; }
constexpr Fault kHalf = {FaultKind::kHalf, 0, true};
constexpr Fault HalfThen(int e) { return {FaultKind::kHalfThenErrno, e, false}; }

// Every member of the table, with the failures that fit it. A member added
// to the table gets a line here.
#define TRANSFIX_MEMBER(m, ...) Member{#m, &Install<&platform::SysCalls::m>, {__VA_ARGS__}}
const std::vector<Member>& Members() {
    static const std::vector<Member> members = {
        TRANSFIX_MEMBER(open, Err(EACCES), Err(EIO), Err(EMFILE), Retried(EINTR)),
        TRANSFIX_MEMBER(close, Err(EIO), Retried(EINTR)),
        TRANSFIX_MEMBER(read, Err(EIO), Retried(EINTR), kHalf, HalfThen(EIO)),
        TRANSFIX_MEMBER(write, Err(EIO), Err(ENOSPC), Retried(EINTR), kHalf, HalfThen(ENOSPC)),
        TRANSFIX_MEMBER(lseek, Err(EINVAL), Retried(EINTR)),
        TRANSFIX_MEMBER(fcntl_lock, Err(EAGAIN), Err(EACCES), Err(ENOLCK), Retried(EINTR)),
        TRANSFIX_MEMBER(fcntl_flags, Err(EBADF), Retried(EINTR)),
        TRANSFIX_MEMBER(fsync, Err(EIO), Err(ENOSPC), Retried(EINTR)),
        TRANSFIX_MEMBER(dup, Err(EMFILE), Retried(EINTR)),
        TRANSFIX_MEMBER(stat, Err(EACCES), Err(EIO), Retried(EINTR)),
        TRANSFIX_MEMBER(fstat, Err(EIO), Retried(EINTR)),
        TRANSFIX_MEMBER(unlink, Err(EACCES), Err(EIO), Retried(EINTR)),
        TRANSFIX_MEMBER(ftruncate, Err(EIO), Retried(EINTR)),
        TRANSFIX_MEMBER(opendir, Err(EACCES), Err(EMFILE)),
        TRANSFIX_MEMBER(readdir, Err(EIO)),
        TRANSFIX_MEMBER(closedir, Err(EIO)),
        TRANSFIX_MEMBER(lstat, Err(EACCES), Err(EIO), Retried(EINTR)),
        // EEXIST on the claim of a backup number is another run taking the
        // number first: the backup rightly moves on to the next one, which a
        // clean run's image cannot show (the backup unit tests cover it).
        TRANSFIX_MEMBER(link, Err(EIO), Err(EPERM), Err(ENOSPC), Retried(EINTR)),
        TRANSFIX_MEMBER(rename_noreplace, Err(EIO), Err(ENOSPC), Retried(EINTR)),
        TRANSFIX_MEMBER(rename, Err(EIO), Err(ENOSPC), Retried(EINTR)),
        // EXDEV and ENOSYS: a file system without the copy, where the backup
        // goes through the buffer instead.
        TRANSFIX_MEMBER(copy_file_range, Err(EIO), Err(ENOSPC), Err(EXDEV), Err(ENOSYS), Retried(EINTR), kHalf,
                        HalfThen(ENOSPC)),
        // A file system that cannot be asked counts as shared.
        TRANSFIX_MEMBER(fstatfs, Err(EIO), Retried(EINTR)),
        // Called only on a shared file system (the "shared" scenario).
        TRANSFIX_MEMBER(drop_cached, Err(EBADF)),
        TRANSFIX_MEMBER(fdatasync, Err(EIO), Err(ENOSPC), Retried(EINTR)),
        // The mode and owner of a backup; the owner is set only as root.
        TRANSFIX_MEMBER(fchmod, Err(EPERM), Retried(EINTR)),
        TRANSFIX_MEMBER(fchown, Err(EPERM), Retried(EINTR)),
        // The lock call of a shared file system, made in a child; its
        // `fcntl_lock` in the child is walked as well.
        TRANSFIX_MEMBER(lock_apart, Err(EAGAIN), Err(ENOLCK), Retried(EINTR)),
    };
    return members;
}
#undef TRANSFIX_MEMBER

void InstallWrappers() {
    gReal = platform::Sys;
    const auto& members = Members();
    for (size_t i = 0; i < members.size(); ++i) members[i].install(static_cast<int>(i));
}

// --- boards and runs ---------------------------------------------------------

// The files of a folder, by name.
using Image = std::map<std::string, std::string>;

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Image ReadFolder(const std::filesystem::path& dir) {
    Image image;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file()) image[entry.path().filename().string()] = ReadAll(entry.path());
    return image;
}

// A fresh folder holding exactly `image`, written in name order so that
// every run finds the same folder.
void WriteFolder(const std::filesystem::path& dir, const Image& image) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : image) {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

struct Outcome {
    bool ended = false;   // false: killed after the time-out
    int status = -1;      // exit status when it exited
    int signal = 0;       // the signal that ended it, 0 when it exited
    std::string transcript;
    std::string errors;  // standard error: empty unless a sanitizer spoke
    Image after;
    int calls = 0;
    std::vector<uint8_t> members;  // member of each call (the clean run only)
    int failedMember = -1;
    std::string failedTarget;
};

int gTranscriptFd = 1;
void TranscriptToFile(const char* text, int length) {
    while (length > 0) {
        ssize_t n = ::write(gTranscriptFd, text, static_cast<size_t>(length));
        if (n <= 0) return;
        text += n;
        length -= static_cast<int>(n);
    }
}

// The child: the whole program on the board in `boardDir`, with standard
// output (the transcript) going to `transcriptPath` and standard error (where
// only a sanitizer writes) to `errorPath`. Never returns.
[[noreturn]] void RunChild(const std::string& boardDir, const std::string& transcriptPath,
                           const std::string& errorPath, const std::vector<std::string>& args,
                           bool rangeCopy, bool shared) {
    if (chdir(boardDir.c_str()) != 0) _exit(120);
    int out = ::open(transcriptPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || dup2(in, 0) < 0) _exit(120);
    ::close(out);
    ::close(err);
    ::close(in);
    for (const char* name : {"VLDDOOR", "VLDDAT", "VLDDRIVE", "VLDDIR", "COMSPEC", "NO_COLOR"}) unsetenv(name);
    setenv("TERM", "dumb", 1);

    // The program as it starts, on the fakes: no terminal of the test runner
    // is touched, the transcript goes to the file, and the clock is the fake
    // one, so that the retry policy's waits take no time.
    Job.BackupEnabled = 1;
    // Runs of two records: the five users make two full runs and a short
    // last one, so faults fall inside runs, between them and at their ends.
    RunRecords = 2;
    platform::ResetSysCalls();
    platform::CloseAllHandles();
    platform::ResetExitState();
    platform::SetTerminateHook(nullptr);
    platform::ResetScreen();
    gTranscriptFd = 1;
    platform::SetTranscriptSink(&TranscriptToFile);
    platform::UseScriptedKeyboard(true);
    platform::ClearScriptedKeys();
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({2024, 5, 6, 12, 0, 0, 0});
    if (!rangeCopy)
        platform::Sys.copy_file_range = [](int, int, size_t) -> ssize_t {
            errno = ENOSYS;
            return -1;
        };
    if (shared)
        platform::Sys.fstatfs = [](int, struct statfs* st) -> int {
            std::memset(st, 0, sizeof *st);
            st->f_type = 0x65735546;   // FUSE
            return 0;
        };
    InstallWrappers();

    std::vector<std::string> words = {"TRANSFIX"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Main(static_cast<int>(words.size()), argv.data());
    _exit(121);  // Main ends through the standard exit
}

class Walker {
public:
    Walker(std::filesystem::path root, Image before, std::vector<std::string> args, bool rangeCopy, bool shared)
        : root_(std::move(root)),
          before_(std::move(before)),
          args_(std::move(args)),
          rangeCopy_(rangeCopy),
          sharedFs_(shared) {
        void* block = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        shared_ = block == MAP_FAILED ? nullptr : static_cast<Shared*>(block);
    }
    ~Walker() {
        if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
    }
    bool Ready() const { return shared_ != nullptr; }

    // One run of the job with call `failAt` failed by `fault` (0: none).
    Outcome Run(int failAt, const Fault& fault) {
        const std::filesystem::path board = root_ / "board";
        const std::filesystem::path transcript = root_ / "transcript";
        const std::filesystem::path errors = root_ / "errors";
        WriteFolder(board, before_);
        std::memset(static_cast<void*>(shared_), 0, offsetof(Shared, members));
        shared_->failAt = failAt;
        shared_->fault = fault;
        shared_->followUpMember = -1;
        shared_->failedMember = -1;
        gShared = shared_;

        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) RunChild(board.string(), transcript.string(), errors.string(), args_, rangeCopy_, sharedFs_);
        Outcome o;
        if (pid < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return o;
        }
        int raw = 0;
        // A run takes milliseconds; one that is still going after this has
        // hung (the fake clock makes every wait of the program short).
        for (int waited = 0;; ++waited) {
            pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                o.ended = true;
                break;
            }
            if (waited >= 60000) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                break;
            }
            usleep(1000);
        }
        if (o.ended && WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
        if (o.ended && WIFSIGNALED(raw)) o.signal = WTERMSIG(raw);
        o.transcript = ReadAll(transcript);
        o.errors = ReadAll(errors);
        o.after = ReadFolder(board);
        o.calls = shared_->calls;
        if (failAt == 0) o.members.assign(shared_->members, shared_->members + std::min(o.calls, kMaxCalls));
        o.failedMember = shared_->failedMember;
        o.failedTarget = shared_->failedTarget;
        return o;
    }

private:
    std::filesystem::path root_;
    Image before_;
    std::vector<std::string> args_;
    bool rangeCopy_;
    bool sharedFs_;
    Shared* shared_ = nullptr;
};

// --- the invariants -----------------------------------------------------------

struct Images {
    const Image& before;
    const Image& clean;            // after a clean run
    const std::string& cleanTranscript;
};

using Findings = std::vector<std::string>;

// The numbered backup names of a file: USERS -> USERS.0 .. USERS.9,
// USERS.INF -> USERS.0NF .., CNAMES.@@@ -> CNAMES.0@@ ..
std::vector<std::string> BackupNames(const std::string& source) {
    std::vector<std::string> names;
    const size_t dot = source.rfind('.');
    for (char d = '0'; d <= '9'; ++d) {
        if (dot == std::string::npos)
            names.push_back(source + "." + d);
        else
            names.push_back(source.substr(0, dot) + "." + d + source.substr(dot + 2));
    }
    return names;
}

// Backup name -> the file it is a backup of.
std::map<std::string, std::string> BackupSources(const Image& before) {
    std::map<std::string, std::string> sources;
    for (const auto& [name, bytes] : before)
        for (const std::string& backup : BackupNames(name)) sources[backup] = name;
    return sources;
}

std::string Size(const std::string& bytes) { return std::to_string(bytes.size()) + " bytes"; }

size_t FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// The transcript without its ending line and the blank lines around it.
std::string WithoutEnding(std::string text) {
    const std::string ending = "Returning to Board...";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0)
        text.resize(text.size() - ending.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The last line of a transcript before its ending, cut to a readable length.
// A line of 80 columns went on in the next one: they are joined.
std::string LastLine(const std::string& transcript) {
    const std::string text = WithoutEnding(transcript);
    size_t start = text.find_last_of('\n');
    while (start != std::string::npos && start > 0) {
        const size_t before = text.find_last_of('\n', start - 1);
        const size_t from = before == std::string::npos ? 0 : before + 1;
        if (start - from != 80) break;
        start = before;
    }
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    line.erase(std::remove(line.begin(), line.end(), '\n'), line.end());
    if (line.size() > 60) line = "..." + line.substr(line.size() - 57);
    return line;
}

// Status 0 with the board exactly as a clean run leaves it, or a non-zero
// status after a message that a clean run does not print. A fault that the
// file layer takes in its stride must leave the clean result. Standard
// error holds nothing but, after a failure, the program's error line, one of
// the transcript's lines (a sanitizer writes anything else there).
bool OnlyTheErrorLine(const Outcome& o) {
    const std::string prefix = "transfix: ";
    if (o.status == 0 || o.errors.rfind(prefix, 0) != 0 || o.errors.back() != '\n') return false;
    std::string line = o.errors.substr(prefix.size(), o.errors.size() - prefix.size() - 1);
    if (line.find('\n') != std::string::npos) return false;
    if (line.rfind("ended with status ", 0) == 0) return true;
    // The screen may show the line wrapped at 80 columns or over two rows:
    // compared without blanks and line ends.
    std::string screen = o.transcript;
    for (std::string* text : {&line, &screen})
        text->erase(std::remove_if(text->begin(), text->end(), [](char c) { return c == '\n' || c == ' '; }),
                    text->end());
    return screen.find(line) != std::string::npos;
}

Findings EndsCleanlyOrWithItsMessage(const Images& im, const Outcome& o, const Fault& fault) {
    Findings f;
    if (!o.ended) return {"did not end within a minute"};
    if (o.signal != 0) return {std::string("killed by signal ") + sigabbrev_np(o.signal)};
    if (!o.errors.empty() && !OnlyTheErrorLine(o))
        return {"wrote to standard error: " + o.errors.substr(0, o.errors.find('\n'))};
    if (o.status == 0) {
        // Compare the board's own files and every backup-named file.
        const auto sources = BackupSources(im.before);
        std::set<std::string> names;
        for (const Image* image : {&im.clean, &o.after})
            for (const auto& [name, bytes] : *image)
                if (im.before.count(name) != 0 || sources.count(name) != 0) names.insert(name);
        for (const std::string& name : names) {
            auto want = im.clean.find(name);
            auto got = o.after.find(name);
            if (want == im.clean.end())
                f.push_back("status 0, but " + name + " exists (a clean run makes none)");
            else if (got == o.after.end())
                f.push_back("status 0, but " + name + " is missing");
            else if (want->second != got->second)
                f.push_back("status 0, but " + name + " differs from a clean run's at byte " +
                            std::to_string(FirstDifference(want->second, got->second)) + " (" +
                            Size(got->second) + ", clean " + Size(want->second) + ")");
        }
        return f;
    }
    if (fault.absorbed)
        f.push_back("a fault the file layer retries ended the run with status " + std::to_string(o.status));
    const std::string said = WithoutEnding(o.transcript);
    if (im.cleanTranscript.compare(0, said.size(), said) == 0)
        f.push_back("status " + std::to_string(o.status) + " without a message (the transcript is a clean run's, cut short)");
    return f;
}

// Each record of one user file wholly as before or wholly as after.
void CheckRecords(const std::string& name, const Image& before, const Image& clean, const Image& after,
                  size_t headerSize, size_t recordSize, Findings* f) {
    const std::string& old = before.at(name);
    const std::string& neu = clean.at(name);
    auto it = after.find(name);
    if (it == after.end()) {
        f->push_back(name + " is missing");
        return;
    }
    const std::string& now = it->second;
    if (now.size() != old.size()) f->push_back(name + " is " + Size(now) + ", was " + Size(old));
    if (now.compare(0, headerSize, old, 0, headerSize) != 0) f->push_back(name + ": the header changed");
    if (recordSize == 0) return;
    for (size_t start = headerSize, r = 0; start + recordSize <= old.size(); start += recordSize, ++r) {
        const std::string was = old.substr(start, recordSize);
        const std::string will = neu.substr(start, recordSize);
        const std::string is = start < now.size() ? now.substr(start, recordSize) : std::string();
        if (is == was || is == will) continue;
        std::string text = name + " record " + std::to_string(r + 1) + " torn";
        if (is.size() < recordSize)
            text += ": " + std::to_string(is.size()) + " of its " + std::to_string(recordSize) + " bytes are left";
        else
            text += ": differs from the old record at byte " + std::to_string(FirstDifference(was, is)) +
                    " and from the new at byte " + std::to_string(FirstDifference(will, is));
        f->push_back(text);
    }
}

Findings RecordsAreWhole(const Images& im, const Outcome& o) {
    Findings f;
    CheckRecords("USERS", im.before, im.clean, o.after, 0, 400, &f);
    const std::string& inf = im.before.at("USERS.INF");
    const auto* p = reinterpret_cast<const uint8_t*>(inf.data());
    const size_t header = 16 + 34u * GetLe16(p + 10);
    CheckRecords("USERS.INF", im.before, im.clean, o.after, header, GetLe32(p + 12), &f);
    return f;
}

Findings BackupNamesHoldWholeCopies(const Images& im, const Outcome& o) {
    Findings f;
    const auto sources = BackupSources(im.before);
    for (const auto& [name, bytes] : o.after) {
        auto source = sources.find(name);
        if (source == sources.end()) continue;
        const std::string& whole = im.before.at(source->second);
        if (bytes == whole) continue;
        if (bytes.size() < whole.size() && whole.compare(0, bytes.size(), bytes) == 0)
            f.push_back(name + " is a partial copy of " + source->second + ": " + Size(bytes) + " of " + Size(whole));
        else
            f.push_back(name + " differs from " + source->second + " at byte " +
                        std::to_string(FirstDifference(whole, bytes)));
    }
    return f;
}

Findings OtherFilesUntouched(const Images& im, const Outcome& o) {
    Findings f;
    for (const auto& [name, bytes] : im.before) {
        if (name == "USERS" || name == "USERS.INF") continue;  // their records are checked
        if (im.clean.at(name) != bytes) continue;                // one the job writes
        auto it = o.after.find(name);
        if (it == o.after.end())
            f.push_back(name + " is gone");
        else if (it->second != bytes)
            f.push_back(name + " changed at byte " + std::to_string(FirstDifference(bytes, it->second)));
    }
    return f;
}

// --- the walk -------------------------------------------------------------------

struct Scenario {
    const char* name;
    std::vector<std::string> boardOptions;  // for mkboard
    std::vector<std::string> args;          // for the program
    // false: the file system offers no copy_file_range, so the backups go
    // through the buffer and its reads and writes are walked too.
    bool rangeCopy = true;
    // true: the board's folder says it is on a file system shared with
    // other machines (FUSE), so every lock drops cached pages and every
    // written run or record is synced: those calls are walked too.
    bool shared = false;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

struct Violation {
    std::string run;  // the call and the fault
    std::string what;
};

// Each scenario's walk is cut into shards that run as tests of their own
// (in parallel under CTest): shard i walks the calls k with k % kShards == i.
constexpr int kShards = 20;

class FaultWalkTest : public testing::TestWithParam<std::tuple<Scenario, int>> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tfwalkXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path root_;
};

TEST(FaultWalkTables, EveryMemberOfTheTableIsWrapped) {
    // A member added to the table without a line in Members() fails here.
    EXPECT_EQ(Members().size() * sizeof(void*), sizeof(platform::SysCalls));
    for (const Member& m : Members()) EXPECT_FALSE(m.faults.empty()) << m.name;
}

TEST_P(FaultWalkTest, EveryFailedCallLeavesTheBoardWholeAndSaysSo) {
    const Scenario& scenario = std::get<0>(GetParam());
    const int shard = std::get<1>(GetParam());
    const std::filesystem::path made = root_ / "made";
    std::string command = std::string(MKBOARD_BIN) + " '" + made.string() + "'";
    for (const std::string& option : scenario.boardOptions) command += " '" + option + "'";
    command += " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Image before = ReadFolder(made);

    Walker walker(root_, before, scenario.args, scenario.rangeCopy, scenario.shared);
    ASSERT_TRUE(walker.Ready());

    // The counting run is a clean run: it must do the copy, and the copy
    // must change the user files, or the walk would check nothing.
    const Outcome clean = walker.Run(0, kNoFault);
    ASSERT_TRUE(clean.ended && clean.signal == 0 && clean.status == 0) << clean.transcript << clean.errors;
    ASSERT_EQ(clean.errors, "");
    ASSERT_TRUE(clean.after.at("USERS") != before.at("USERS") ||
                clean.after.at("USERS.INF") != before.at("USERS.INF"));
    ASSERT_GT(clean.calls, 0);
    ASSERT_LE(clean.calls, kMaxCalls);
    const Images images{before, clean.after, clean.transcript};
    const auto& members = Members();

    std::vector<Violation> violations[4];
    const char* const invariantNames[4] = {
        "ends with status 0 as a clean run, or with a message and a non-zero status",
        "each user record wholly old or wholly new",
        "a file under a backup name is its source's whole before-image",
        "the files the job only reads are untouched",
    };
    int runs = 0;
    // FAULT_WALK_SHOW=k prints the transcripts of the runs that fail call k.
    const char* showText = std::getenv("FAULT_WALK_SHOW");
    const int show = showText != nullptr ? std::atoi(showText) : 0;
    std::map<std::string, int> callsByMember;
    for (int k = 1; k <= clean.calls; ++k) {
        const Member& member = members.at(clean.members[k - 1]);
        ++callsByMember[member.name];
        if (k % kShards != shard) continue;
        for (const Fault& fault : member.faults) {
            const Outcome o = walker.Run(k, fault);
            ++runs;
            std::string run = "call " + std::to_string(k) + " " + member.name;
            if (o.failedMember >= 0) {
                if (o.failedMember != clean.members[k - 1])
                    run += " (was " + std::string(members.at(o.failedMember).name) + " in this run)";
                if (!o.failedTarget.empty()) run += " " + o.failedTarget;
            }
            run += ", " + FaultName(fault) + " -> " +
                   (o.signal != 0 ? std::string("signal ") + sigabbrev_np(o.signal)
                                  : "status " + std::to_string(o.status)) +
                   " \"" + LastLine(o.transcript) + "\"";
            if (show == k) std::printf("--- %s\n%s\n---\n", run.c_str(), o.transcript.c_str());
            const Findings found[4] = {EndsCleanlyOrWithItsMessage(images, o, fault), RecordsAreWhole(images, o),
                                       BackupNamesHoldWholeCopies(images, o), OtherFilesUntouched(images, o)};
            for (int i = 0; i < 4; ++i)
                for (const std::string& what : found[i]) violations[i].push_back({run, what});
        }
    }

    // The report, grouped by invariant.
    std::string report = std::string("fault walk ") + scenario.name + ", shard " + std::to_string(shard) + " of " +
                         std::to_string(kShards) + ": " + std::to_string(clean.calls) + " calls (";
    for (auto it = callsByMember.begin(); it != callsByMember.end(); ++it)
        report += (it == callsByMember.begin() ? "" : ", ") + it->first + " " + std::to_string(it->second);
    report += "), " + std::to_string(runs) + " runs\n";
    size_t total = 0;
    for (int i = 0; i < 4; ++i) {
        total += violations[i].size();
        report += "[" + std::string(invariantNames[i]) + "] " + std::to_string(violations[i].size()) +
                  " violation(s)\n";
        for (const Violation& v : violations[i]) report += "  " + v.run + ": " + v.what + "\n";
    }
    std::printf("%s", report.c_str());
    if (const char* path = std::getenv("FAULT_WALK_REPORT")) {
        std::ofstream out(path, std::ios::app);
        out << report;
    }
    if (Enforcing()) {
        for (int i = 0; i < 4; ++i)
            for (const Violation& v : violations[i])
                ADD_FAILURE() << invariantNames[i] << "\n  " << v.run << ": " << v.what;
    } else if (total > 0) {
        std::printf("(report mode: FAULT_WALK=enforce makes these failures)\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Board, FaultWalkTest,
    testing::Combine(testing::Values(Scenario{"3 45 with backups",
                             {"--users", "5", "--conferences", "60", "--retry-seconds", "0"},
                             {"3", "45"}},
                    Scenario{"45 3 with backups",
                             {"--users", "5", "--conferences", "60", "--retry-seconds", "0", "--seed", "2"},
                             {"45", "3"}},
                    Scenario{"3 45 with backups through the buffer",
                             {"--users", "5", "--conferences", "60", "--retry-seconds", "0"},
                             {"3", "45"},
                             false},
                    Scenario{"45 3 on a shared file system",
                             {"--users", "5", "--conferences", "60", "--retry-seconds", "0", "--seed", "2"},
                             {"45", "3"},
                             true,
                             true}),
                     testing::Range(0, kShards)),
    [](const testing::TestParamInfo<std::tuple<Scenario, int>>& info) {
        return std::to_string(info.index / kShards) + "_" + std::to_string(std::get<1>(info.param));
    });

}  // namespace
