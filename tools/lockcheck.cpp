// lockcheck: run on two machines against one shared folder, it finds out
// whether the folder is safe for a board whose nodes run on both: whether a
// record lock taken on one machine is seen on the other (open-file locks,
// which the board's programs take, and process locks), and whether data
// written under a lock on one machine is what the other reads under the
// lock, with both keeping the file open as a node keeps its user files.
//
// The two ends meet through files in the folder itself, so no network port
// is needed: each step is told by creating a new, empty file whose name
// carries the step and its outcome. A name is seen by the other machine even
// where file data is cached, since it has never been opened there. The
// check works on files of its own (transfix-lockcheck.*) and touches no file
// of the board.
//
// Each end holds an open-file lock on its hello file for as long as it
// runs, and touches the file every half second. An end whose hello is no
// longer held (and, where locks are not shared, has stood still for three
// seconds) is gone: its files are removed by the next end that meets them,
// and the end it was checking with gives up. Every exit removes the end's
// own files.
//
// Anyone who can write the folder can plant names in it. Every file opened
// there is opened with O_NOFOLLOW (a symbolic link is never followed) and
// must be a regular file with one link; an end writes only into a file it
// made itself or one that the other end made and owns.
//
// Like nodesim, it uses the plain system calls that a node makes, apart
// from the program's file layer, which on a shared file system refreshes
// its cache around every lock and would hide what is being checked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tools/lockcheck_mounts.h"
#include "tools/program_name.h"

namespace {

const char* const kUsage =
    "Usage: @TOOL@ FOLDER [--timeout SECONDS]\n"
    "Run it at the same time on two machines, against the same shared folder\n"
    "(the board's folder, say). It checks that a record lock taken on one\n"
    "machine is seen on the other (open-file and process locks), and that\n"
    "data written under a lock on one machine is read under the lock on the\n"
    "other, with both files kept open; each way. It prints what it found and\n"
    "whether the folder is safe for a board, and why not.\n"
    "The two ends meet through files named transfix-lockcheck.* in FOLDER,\n"
    "which it removes at the end; no file of the board is touched.\n"
    "  --timeout SECONDS  how long to wait for the other end at each step\n"
    "                     (default 120)\n"
    "  --help             this text\n"
    "  --version          the version\n"
    "Exit status: 0 safe, 1 not safe, 2 the check could not be made.\n";

constexpr const char* kPrefix = "transfix-lockcheck.";
constexpr off_t kRecord = 400;        // the locked, written and read record
constexpr off_t kOtherRecord = 4096;  // a record nobody holds
constexpr off_t kFileBytes = 8192;

std::string gTool = "lockcheck";
std::string gFolder;
double gTimeout = 120;
std::string gId;        // this end's id
std::string gSession;   // the first end's id
std::vector<std::string> gMine;   // step files this end made
std::string gMyHello;   // this end's hello (or the name it is made under)
int gHelloFd = -1;      // open, and locked, for the life of this end
std::string gMadeData;  // the check file, when this end made it
std::string gPeerHello; // the other end's hello, once the two have met
double gLastTouch = 0, gLastLook = 0;

void RemoveMine();

[[noreturn]] void Fail(const std::string& text) {
    RemoveMine();
    std::fprintf(stderr, "%s: %s\n", gTool.c_str(), text.c_str());
    std::exit(2);
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Path(const std::string& name) { return gFolder + "/" + name; }

// The names in the folder that start with `start`.
std::vector<std::string> NamesStarting(const std::string& start) {
    std::vector<std::string> names;
    DIR* dir = opendir(gFolder.c_str());
    if (dir == nullptr) Fail(gFolder + ": " + std::strerror(errno));
    while (dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// The names of the check, all starting with kPrefix: "hello.ID" (an end),
// "new.ID" (an end's hello before it is locked), and "SESSION.NN.OUTCOME"
// and "SESSION.dat" (the steps and the check file of the session that the
// first end's id names).
constexpr size_t kIdLength = 16;
const std::string kHello = std::string(kPrefix) + "hello.";
const std::string kNew = std::string(kPrefix) + "new.";

bool IsId(const std::string& text) {
    if (text.size() != kIdLength) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The session of a step or check file's name, or "" for another name.
std::string SessionOf(const std::string& name) {
    if (name.compare(0, std::strlen(kPrefix), kPrefix) != 0) return "";
    const std::string id = name.substr(std::strlen(kPrefix), kIdLength);
    if (!IsId(id) || name.size() <= std::strlen(kPrefix) + kIdLength ||
        name[std::strlen(kPrefix) + kIdLength] != '.')
        return "";
    return id;
}

// Opens a name of the folder without following a symbolic link and without
// waiting (a FIFO): only a regular file with one link is taken. -1 with
// errno (ELOOP a link, EINVAL another kind of file, EMLINK more names).
int OpenPlainFile(const std::string& name, int access, struct stat* st) {
    const int fd = open(Path(name).c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int problem = 0;
    if (fstat(fd, st) != 0) problem = errno;
    else if (!S_ISREG(st->st_mode)) problem = EINVAL;
    else if (st->st_nlink != 1) problem = EMLINK;
    if (problem != 0) {
        close(fd);
        errno = problem;
        return -1;
    }
    return fd;
}

std::string WhyNotPlain(int err) {
    if (err == ELOOP) return "it is a symbolic link";
    if (err == EINVAL) return "it is not a regular file";
    if (err == EMLINK) return "it has more than one name (a hard link)";
    return std::strerror(err);
}

void MakeEmpty(const std::string& name) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) Fail(Path(name) + ": " + std::strerror(errno));
    close(fd);
    gMine.push_back(name);
}

// Whether some open file holds a lock on the first byte of `fd`'s file.
bool HeldByAnyone(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// What is known of another end from its hello: whether its lock was ever
// seen, and its last modification time with the moment it was first seen.
struct EndSeen {
    bool seenLocked = false;
    timespec mtime{};
    double since = 0;
    uid_t owner = 0;
};
std::map<std::string, EndSeen> gEnds;

enum class EndState { kAlive, kUndecided, kGone };
constexpr double kStandStill = 3.0;   // seconds unchanged: no live end touches so rarely

// Alive: its hello is locked, or it was touched while this end watched.
// Gone: the hello is missing or not a plain file, or no longer locked after
// its lock was seen, or unlocked and unchanged for kStandStill seconds.
EndState LookAt(const std::string& hello) {
    struct stat st {};
    const int fd = OpenPlainFile(hello, O_RDONLY, &st);
    if (fd < 0) return EndState::kGone;
    const bool locked = HeldByAnyone(fd);
    close(fd);
    const double now = Now();
    auto found = gEnds.find(hello);
    if (found == gEnds.end()) found = gEnds.emplace(hello, EndSeen{false, st.st_mtim, now, st.st_uid}).first;
    EndSeen& seen = found->second;
    seen.owner = st.st_uid;
    if (locked) {
        seen.seenLocked = true;
        return EndState::kAlive;
    }
    if (seen.seenLocked) return EndState::kGone;
    if (st.st_mtim.tv_sec != seen.mtime.tv_sec || st.st_mtim.tv_nsec != seen.mtime.tv_nsec) {
        seen.mtime = st.st_mtim;
        seen.since = now;
        return EndState::kAlive;
    }
    return now - seen.since >= kStandStill ? EndState::kGone : EndState::kUndecided;
}

// Removes what a gone end left: its hello and its session's files.
void RemoveGoneEnd(const std::string& hello, const std::string& id) {
    unlink(Path(hello).c_str());
    gEnds.erase(hello);
    for (const std::string& name : NamesStarting(std::string(kPrefix) + id + "."))
        if (SessionOf(name) == id) unlink(Path(name).c_str());
}

// This end is still here: its hello is touched (for file systems that do
// not share the lock).
void Touch() {
    if (gHelloFd >= 0 && Now() - gLastTouch >= 0.5) {
        futimens(gHelloFd, nullptr);
        gLastTouch = Now();
    }
}

// Once the ends have met: whether the other end has gone, looked at twice
// a second.
bool PeerGone() {
    if (gPeerHello.empty() || Now() - gLastLook < 0.5) return false;
    gLastLook = Now();
    return LookAt(gPeerHello) == EndState::kGone;
}

[[noreturn]] void FailPeerGone() {
    Fail("the other end has gone (stopped or killed) before the check was done; run both again");
}

// A stop signal ends the check at its next pause, through Fail, so that
// the end's files go with it.
volatile std::sig_atomic_t gStopSignal = 0;
void OnStopSignal(int signal) { gStopSignal = signal; }

void Pause() {
    if (gStopSignal != 0) Fail(std::string("stopped by ") + strsignal(gStopSignal));
    Touch();
    timespec t{0, 50 * 1000 * 1000};
    nanosleep(&t, nullptr);
}

void RemoveMine() {
    for (const std::string& name : gMine) unlink(Path(name).c_str());
    gMine.clear();
    if (!gMadeData.empty()) unlink(Path(gMadeData).c_str());
    gMadeData.clear();
    if (!gMyHello.empty()) unlink(Path(gMyHello).c_str());
    gMyHello.clear();
    if (gHelloFd >= 0) close(gHelloFd);
    gHelloFd = -1;
}

// Step `step` told to the other end, with its outcome.
void Tell(int step, const std::string& value) {
    char name[160];
    std::snprintf(name, sizeof name, "%s%s.%02d.%s", kPrefix, gSession.c_str(), step, value.c_str());
    MakeEmpty(name);
}

// The outcome of step `step` as the other end told it.
std::string Await(int step, const char* what) {
    char start[160];
    std::snprintf(start, sizeof start, "%s%s.%02d.", kPrefix, gSession.c_str(), step);
    const double end = Now() + gTimeout;
    while (Now() < end) {
        std::vector<std::string> names = NamesStarting(start);
        if (names.empty() && PeerGone()) {
            names = NamesStarting(start);   // it may have told this step and left
            if (names.empty()) FailPeerGone();
        }
        if (!names.empty()) return names.front().substr(std::strlen(start));
        Pause();
    }
    Fail(std::string("the other end did not ") + what + " within the time-out; is it running on the same folder?");
}

// One try at a write lock on `length` bytes at `start`: 0 taken, 1 held
// by someone else, -1 another failure (errno).
int TryLock(int fd, bool ofd, off_t start, off_t length, short type = F_WRLCK) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    if (fcntl(fd, ofd ? F_OFD_SETLK : F_SETLK, &fl) == 0) return 0;
    return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

void Unlock(int fd, bool ofd, off_t start, off_t length) { TryLock(fd, ofd, start, length, F_UNLCK); }

// A lock taken until it is had (the other end is about to let go of it).
bool LockWaiting(int fd, off_t start, off_t length) {
    const double end = Now() + gTimeout;
    while (Now() < end) {
        const int r = TryLock(fd, true, start, length);
        if (r == 0) return true;
        if (r < 0) return false;
        if (PeerGone()) FailPeerGone();
        Pause();
    }
    return false;
}

// The bytes that end `writer` writes in round `round`.
std::string Token(const std::string& writer, int round) {
    std::string token = "transfix-lockcheck " + gSession + " round " + std::to_string(round) + " by " + writer + " ";
    while (static_cast<off_t>(token.size()) < kRecord) token += static_cast<char>('a' + token.size() % 26);
    return token.substr(0, static_cast<size_t>(kRecord));
}

std::string ReadRecord(int fd) {
    std::string bytes(static_cast<size_t>(kRecord), '\0');
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
    if (n != kRecord) Fail(std::string("reading the check file: ") + (n < 0 ? std::strerror(errno) : "short read"));
    return bytes;
}

struct Findings {
    // [0]: a lock taken on the first end, seen on the second; [1]: the other way.
    std::string ofdSeen[2], processSeen[2], released[2], data[2];
};

// The mount that holds the folder, from /proc/self/mountinfo; found false
// when that cannot be read.
lockcheck::Mount FolderMount() {
    char* real = realpath(gFolder.c_str(), nullptr);
    const std::string path = real != nullptr ? real : gFolder;
    std::free(real);
    std::string text;
    const int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return lockcheck::MountOf(text, path);
}

// The engine, named from the mount itself; without mountinfo, from the file
// system's magic number.
lockcheck::Engine FolderEngine() {
    lockcheck::Mount mount = FolderMount();
    if (!mount.found) {
        struct statfs st {};
        const unsigned long type =
            statfs(gFolder.c_str(), &st) == 0 ? static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul : 0;
        switch (type) {
            case 0x65735546: mount.type = "fuse"; break;
            case 0x6969: mount.type = "nfs"; break;
            case 0x517B: case 0xFE534D42: case 0xFF534D42: mount.type = "cifs"; break;
            case 0x00C36400: mount.type = "ceph"; break;
            case 0xEF53: mount.type = "ext4"; break;
            case 0x58465342: mount.type = "xfs"; break;
            case 0x9123683E: mount.type = "btrfs"; break;
            case 0x01021994: mount.type = "tmpfs"; break;
            case 0x794C7630: mount.type = "overlay"; break;
            default: break;
        }
    }
    return lockcheck::EngineOf(mount);
}

}  // namespace

int main(int argc, char** argv) {
    gTool = toolname::Of(argc > 0 ? argv[0] : nullptr, "lockcheck");
    const std::string usage = toolname::WithName(kUsage, gTool);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(usage.c_str(), stdout);
            return 0;
        }
        if (a == "--version") {
            toolname::PrintVersion(gTool);
            return 0;
        }
        if (a == "--timeout" && i + 1 < argc) {
            char* end = nullptr;
            gTimeout = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || gTimeout <= 0) Fail("--timeout wants a number of seconds");
        } else if (gFolder.empty() && !a.empty() && a[0] != '-') {
            gFolder = a;
        } else if (a.rfind("--", 0) == 0 && a != "--timeout") {
            Fail("unknown option " + a + "\n(" + gTool + " --help for usage)");
        } else {
            std::fputs(usage.c_str(), stderr);
            return 2;
        }
    }
    if (gFolder.empty()) {
        std::fputs(usage.c_str(), stderr);
        return 2;
    }
    struct stat st {};
    if (stat(gFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(gFolder + " is not a folder");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = &OnStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }

    // Meeting: each end leaves a hello with an id of its own and waits for
    // the other's. The smaller id is the first end, and names the session.
    char host[64] = "?";
    gethostname(host, sizeof host - 1);
    uint64_t random = 0;
    const int urandom = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (urandom < 0 || read(urandom, &random, sizeof random) != sizeof random) Fail("no random id");
    close(urandom);
    char id[40];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(random));
    gId = id;
    // The hello is made and locked under another name, then renamed: a
    // hello is never seen unlocked while its end lives.
    gMyHello = kNew + gId;
    gHelloFd = open(Path(gMyHello).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (gHelloFd < 0) {
        gMyHello.clear();
        Fail(Path(kNew + gId) + ": " + std::strerror(errno));
    }
    struct flock hold {};
    hold.l_type = F_WRLCK;
    hold.l_whence = SEEK_SET;
    hold.l_len = 1;
    fcntl(gHelloFd, F_OFD_SETLK, &hold);   // where there are no locks, the touches tell
    if (rename(Path(gMyHello).c_str(), Path(kHello + gId).c_str()) != 0)
        Fail(Path(kHello + gId) + ": " + std::strerror(errno));
    gMyHello = kHello + gId;
    std::string other;
    const double end = Now() + gTimeout;
    const lockcheck::Engine engine = FolderEngine();
    std::printf("%s: %s (%s) on %s; waiting for the other end\n", gTool.c_str(), gFolder.c_str(),
                engine.name.c_str(), host);
    std::fflush(stdout);
    while (other.empty() && Now() < end) {
        // The ends seen: live ones, gone ones (removed with their files),
        // and ones not known yet. The pair is made once exactly one other
        // end is alive and none is unknown.
        std::vector<std::string> alive;
        bool undecided = false;
        for (const std::string& name : NamesStarting(kHello)) {
            const std::string otherId = name.substr(kHello.size());
            if (name == gMyHello) continue;
            if (!IsId(otherId)) {
                unlink(Path(name).c_str());   // not a name this check makes
                continue;
            }
            switch (LookAt(name)) {
                case EndState::kAlive: alive.push_back(name); break;
                case EndState::kUndecided: undecided = true; break;
                case EndState::kGone: RemoveGoneEnd(name, otherId); break;
            }
        }
        for (const std::string& name : NamesStarting(kNew)) {
            if (name == kNew + gId) continue;
            const EndState state = LookAt(name);
            if (state == EndState::kGone) {
                unlink(Path(name).c_str());
                gEnds.erase(name);
            } else {
                undecided = true;   // an end about to say hello
            }
        }
        // Files of a session whose first end is gone.
        for (const std::string& name : NamesStarting(kPrefix)) {
            const std::string session = SessionOf(name);
            struct stat st {};
            if (!session.empty() && session != gId && lstat(Path(kHello + session).c_str(), &st) != 0)
                unlink(Path(name).c_str());
        }
        if (alive.size() > 1) Fail("more than two ends are checking this folder");
        if (alive.size() == 1 && !undecided) {
            other = alive.front();
        } else {
            Pause();
        }
    }
    if (other.empty())
        Fail("the other end did not appear within the time-out; run it on the other machine against the same "
             "folder (if it runs, the two folders are not one shared folder)");
    gPeerHello = other;
    const std::string otherId = other.substr(kHello.size());
    const bool first = gId < otherId;
    gSession = first ? gId : otherId;
    const std::string dataName = std::string(kPrefix) + gSession + ".dat";
    const int me = first ? 0 : 1;

    // The check file: made by the first end, opened and read by both, and
    // kept open to the end, as a node keeps its user files. The second end
    // takes it only as the first end made it: a regular file with one name,
    // owned by the owner of the first end's hello.
    int fd = -1;
    if (first) {
        fd = open(Path(dataName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) Fail(Path(dataName) + ": " + std::strerror(errno));
        gMadeData = dataName;
        const std::string fill(static_cast<size_t>(kFileBytes), '.');
        if (pwrite(fd, fill.data(), fill.size(), 0) != kFileBytes || fsync(fd) != 0)
            Fail(std::string("writing the check file: ") + std::strerror(errno));
        Tell(1, "made");
    } else {
        Await(1, "make the check file");
        struct stat st {};
        fd = OpenPlainFile(dataName, O_RDWR, &st);
        if (fd < 0) Fail(Path(dataName) + ": not the check file (" + WhyNotPlain(errno) + "); nothing was written");
        if (st.st_uid != gEnds[gPeerHello].owner) {
            close(fd);
            Fail(Path(dataName) + ": not the check file (the other end does not own it); nothing was written");
        }
    }
    ReadRecord(fd);   // now in this machine's cache, if it keeps one

    // The rounds, steps numbered from 2. In each, one end holds or writes
    // and the other checks; then the other way round.
    Findings found;
    int step = 2;
    for (int holder = 0; holder < 2; ++holder) {
        const bool holding = holder == me;
        for (bool ofd : {true, false}) {
            std::string& seen = ofd ? found.ofdSeen[holder] : found.processSeen[holder];
            if (holding) {
                if (TryLock(fd, ofd, 0, kRecord) != 0) Fail(std::string("cannot lock the check file: ") + std::strerror(errno));
                Tell(step, "held");
                seen = Await(step + 1, "check the lock");
                Unlock(fd, ofd, 0, kRecord);
                Tell(step + 2, "released");
                if (ofd) found.released[holder] = Await(step + 3, "check the release");
                else Await(step + 3, "check the release");
            } else {
                Await(step, "take its lock");
                const int held = TryLock(fd, ofd, 0, kRecord);
                const int free = TryLock(fd, ofd, kOtherRecord, kRecord);
                if (free == 0) Unlock(fd, ofd, kOtherRecord, kRecord);
                if (held == 0) Unlock(fd, ofd, 0, kRecord);
                seen = held == 1 && free == 0 ? "yes" : held == 0 ? "no" : "error";
                Tell(step + 1, seen);
                Await(step + 2, "release its lock");
                std::string released = "no";
                if (LockWaiting(fd, 0, kRecord)) {
                    Unlock(fd, true, 0, kRecord);
                    released = "yes";
                }
                if (ofd) found.released[holder] = released;
                Tell(step + 3, released);
            }
            step += 4;
        }
        // Data: the checking end reads the record under the lock (so its
        // cache holds it), the writing end writes it under the lock, then
        // the checking end reads it again under the lock.
        const std::string writer = holder == 0 ? "first" : "second";
        if (holding) {
            Await(step, "read the record");
            if (!LockWaiting(fd, 0, kRecord)) Fail("cannot lock the check file");
            const std::string token = Token(writer, holder);
            if (pwrite(fd, token.data(), token.size(), 0) != kRecord)
                Fail(std::string("writing the check file: ") + std::strerror(errno));
            Unlock(fd, true, 0, kRecord);
            Tell(step + 1, "written");
            found.data[holder] = Await(step + 2, "read the record again");
        } else {
            if (!LockWaiting(fd, 0, kRecord)) Fail("cannot lock the check file");
            ReadRecord(fd);
            Unlock(fd, true, 0, kRecord);
            Tell(step, "read");
            Await(step + 1, "write the record");
            if (!LockWaiting(fd, 0, kRecord)) Fail("cannot lock the check file");
            const bool fresh = ReadRecord(fd) == Token(writer, holder);
            Unlock(fd, true, 0, kRecord);
            found.data[holder] = fresh ? "fresh" : "stale";
            Tell(step + 2, found.data[holder]);
        }
        step += 3;
    }
    // The second end removes its steps (the first has read them all) and
    // says it is done; the first removes its own files and that last word.
    close(fd);
    if (first) {
        Await(step, "finish");
        gPeerHello.clear();   // the other end may leave now
        for (const std::string& name : NamesStarting(std::string(kPrefix) + gSession + "."))
            if (SessionOf(name) == gSession) unlink(Path(name).c_str());
    } else {
        gPeerHello.clear();
        Tell(step, "done");
        gMine.pop_back();   // the first end removes it once it has read it
    }
    RemoveMine();

    const char* here[2] = {first ? "this machine" : "the other machine", first ? "the other machine" : "this machine"};
    bool lockSeen = true, processSeen = true, released = true, fresh = true, anyLock = false;
    for (int h = 0; h < 2; ++h) {
        const int o = 1 - h;
        std::printf("  open-file lock taken on %s, seen on %s: %s\n", here[h], here[o], found.ofdSeen[h].c_str());
        std::printf("  process lock taken on %s, seen on %s: %s\n", here[h], here[o], found.processSeen[h].c_str());
        std::printf("  its release seen on %s: %s\n", here[o], found.released[h].c_str());
        std::printf("  written under the lock on %s, read under the lock on %s: %s\n", here[h], here[o],
                    found.data[h] == "fresh" ? "the new data" : "OLD DATA");
        lockSeen = lockSeen && found.ofdSeen[h] == "yes";
        processSeen = processSeen && found.processSeen[h] == "yes";
        anyLock = anyLock || found.ofdSeen[h] == "yes" || found.processSeen[h] == "yes";
        released = released && found.released[h] == "yes";
        fresh = fresh && found.data[h] == "fresh";
    }
    if (lockSeen && processSeen && released && fresh && !engine.neverSafe) {
        std::printf("SAFE: locks are shared and data written under a lock is read under it on the other machine; "
                    "the folder is safe for a board with nodes on both machines.\n");
        return 0;
    }
    std::string why;
    if (engine.neverSafe && anyLock && lockSeen && processSeen && released && fresh)
        why = engine.until;   // both ends on one machine see its own locks
    else if (!anyLock)
        why = "locks are not shared: each machine keeps its own record locks, so nodes on different machines "
              "would overwrite each other's records (" +
              (engine.lockAdvice.empty()
                   ? std::string("sshfs has no shared locks; NFS must not be mounted with nolock or local_lock=all")
                   : engine.lockAdvice) +
              ")";
    else if (!lockSeen)
        why = "process locks are shared but open-file locks are not, and the board's programs take open-file locks";
    else if (!processSeen)
        why = "open-file locks are shared but process locks are not, so a node that takes process locks is not "
              "kept out";
    else if (!released)
        why = "a released lock stays held on the other machine";
    else
        why = "locks are shared but data is cached: " + engine.cachedAdvice;
    // Locks that work with data that is cached: TRANSFIX, which drops the
    // cache at each lock, is safe; the board's other programs are not.
    if (lockSeen && released && !fresh && engine.transfixDropsCache && !engine.neverSafe) {
        std::printf("TRANSFIX itself is safe here (it drops the cache at each lock);\n");
        std::printf("the board's other programs read through the cache: NOT SAFE until %s.\n", engine.until.c_str());
    }
    std::printf("NOT SAFE: %s.\n", why.c_str());
    return 1;
}
