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
// Like nodesim, it uses the plain system calls that a node makes, apart
// from the program's file layer, which on a shared file system refreshes
// its cache around every lock and would hide what is being checked.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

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
std::string gSession;   // the first end's id
std::vector<std::string> gMine;   // step files this end made

[[noreturn]] void Fail(const std::string& text) {
    toolname::ToStandardError(gTool, text);
    std::exit(2);
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void Pause() {
    timespec t{0, 50 * 1000 * 1000};
    nanosleep(&t, nullptr);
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

void MakeEmpty(const std::string& name) {
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) Fail(Path(name) + ": " + std::strerror(errno));
    close(fd);
    gMine.push_back(name);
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
        const std::vector<std::string> names = NamesStarting(start);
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

// The file system type, as a word for the report.
std::string FileSystemName() {
    struct statfs st {};
    if (statfs(gFolder.c_str(), &st) != 0) return "unknown";
    switch (static_cast<unsigned long>(st.f_type) & 0xFFFFFFFFul) {
        case 0x65735546: return "FUSE (GlusterFS, sshfs, ...)";
        case 0x6969: return "NFS";
        case 0x517B: case 0xFE534D42: case 0xFF534D42: return "SMB/CIFS";
        case 0x00C36400: return "CephFS";
        case 0xEF53: return "ext2/3/4 (local)";
        case 0x58465342: return "XFS (local)";
        case 0x9123683E: return "Btrfs (local)";
        case 0x01021994: return "tmpfs (local)";
        case 0x794C7630: return "overlayfs (local)";
        default: {
            char text[32];
            std::snprintf(text, sizeof text, "type 0x%lx", static_cast<unsigned long>(st.f_type));
            return text;
        }
    }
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
            toolname::ToStandardError(gTool, usage);
            return 2;
        }
    }
    if (gFolder.empty()) {
        toolname::ToStandardError(gTool, usage);
        return 2;
    }
    struct stat st {};
    if (stat(gFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(gFolder + " is not a folder");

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
    const std::string helloStart = std::string(kPrefix) + "hello.";
    // Hellos left by an earlier check that did not finish are removed when
    // they are older than ten minutes.
    for (const std::string& name : NamesStarting(helloStart)) {
        struct stat old {};
        if (stat(Path(name).c_str(), &old) == 0 && std::time(nullptr) - old.st_mtime > 600) unlink(Path(name).c_str());
    }
    MakeEmpty(helloStart + id);
    std::string other;
    const double end = Now() + gTimeout;
    std::printf("%s: %s (%s) on %s; waiting for the other end\n", gTool.c_str(), gFolder.c_str(),
                FileSystemName().c_str(), host);
    std::fflush(stdout);
    while (other.empty() && Now() < end) {
        for (const std::string& name : NamesStarting(helloStart))
            if (name != helloStart + id) {
                if (!other.empty() && other != name) Fail("more than two ends are checking this folder");
                other = name;
            }
        if (other.empty()) Pause();
    }
    if (other.empty()) {
        unlink(Path(helloStart + id).c_str());
        Fail("the other end did not appear within the time-out; run it on the other machine against the same "
             "folder (if it runs, the two folders are not one shared folder)");
    }
    const std::string otherId = other.substr(helloStart.size());
    const bool first = std::string(id) < otherId;
    gSession = first ? id : otherId;
    const std::string dataName = std::string(kPrefix) + gSession + ".dat";
    const int me = first ? 0 : 1;

    // The check file: made by the first end, opened and read by both, and
    // kept open to the end, as a node keeps its user files.
    int fd = -1;
    if (first) {
        fd = open(Path(dataName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) Fail(Path(dataName) + ": " + std::strerror(errno));
        const std::string fill(static_cast<size_t>(kFileBytes), '.');
        if (pwrite(fd, fill.data(), fill.size(), 0) != kFileBytes || fsync(fd) != 0)
            Fail(std::string("writing the check file: ") + std::strerror(errno));
        Tell(1, "made");
    } else {
        Await(1, "make the check file");
        fd = open(Path(dataName).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) Fail(Path(dataName) + ": " + std::strerror(errno));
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
    // The second end says it is done; the first removes the session's files.
    close(fd);
    if (first) {
        Await(step, "finish");
        for (const std::string& name : NamesStarting(std::string(kPrefix) + gSession + ".")) unlink(Path(name).c_str());
    } else {
        Tell(step, "done");
    }
    unlink(Path(helloStart + id).c_str());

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
    if (lockSeen && processSeen && released && fresh) {
        std::printf("SAFE: locks are shared and data written under a lock is read under it on the other machine; "
                    "the folder is safe for a board with nodes on both machines.\n");
        return 0;
    }
    std::string why;
    if (!anyLock)
        why = "locks are not shared: each machine keeps its own record locks, so nodes on different machines "
              "would overwrite each other's records (sshfs has no shared locks; NFS must not be mounted with nolock "
              "or local_lock=all)";
    else if (!lockSeen)
        why = "process locks are shared but open-file locks are not, and the board's programs take open-file locks";
    else if (!processSeen)
        why = "open-file locks are shared but process locks are not, so a node that takes process locks is not "
              "kept out";
    else if (!released)
        why = "a released lock stays held on the other machine";
    else
        why = "locks are shared but data is cached: on GlusterFS mount with direct-io-mode=enable and turn the "
              "volume's performance caches off; on SMB mount with cache=strict";
    std::printf("NOT SAFE: %s.\n", why.c_str());
    return 1;
}
