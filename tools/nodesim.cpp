// nodesim: stands in for another node of the board while TRANSFIX runs. It
// takes the same byte-range record locks as the program (open-file-description
// write locks, USERS.INF record first, then the 400-byte USERS record) and
// either rewrites records in a loop, counting each change in bytes that no
// one else interprets, or holds one record's locks for a while.
//
// It reads and writes the files with plain POSIX calls and little-endian
// readers of its own, apart from the program's file layer and byte helpers,
// so that it checks the program rather than sharing its faults.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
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

// Parses a command line into Options, fills a Board with the two open files and the record
// geometry found in the USERS.INF header, then runs one of two loops on it. Hammer changes records
// turn by turn and tallies what it finds; Hold keeps one record locked. Both loops compute their
// byte ranges from the Board, so OpenBoard has to succeed first. The signal handler sets only the
// StopSignal flag, which the loops test between steps, so a turn that has begun is finished and
// its locks are given back before the results are printed.
const char* const kUsage =
    "Usage: nodesim DIR hammer [options]\n"
    "       nodesim DIR hold N [options]\n"
    "Acts as another node of the board in DIR (its USERS and USERS.INF), with\n"
    "the record locks the board uses: an OFD write lock on the USERS.INF\n"
    "record (16 + 34 x TpaCount + (n-1) x InfRecordSize, InfRecordSize bytes),\n"
    "then on the USERS record ((n-1) x 400, 400 bytes), released in reverse.\n"
    "\n"
    "hammer: rewrites records in turns (first..last, then from first again).\n"
    "  Each turn locks the record, reads it, adds 1 to the 32-bit counters at\n"
    "  USERS offset 385 and StaticRecord offset 25 (bytes no one interprets),\n"
    "  waits --hold-us with the locks held, writes both whole records back and\n"
    "  unlocks. It prints \"running\" once it works and, at the end, one line\n"
    "  per changed record:\n"
    "    record N count C users U static S stale K\n"
    "  (C changes, U and S the last counter values written, K the times the\n"
    "  record held another value than this program last wrote), then\n"
    "    total records R changed X changes Y stale Z\n"
    "  --seconds S        stop after S seconds (default 10)\n"
    "  --stop-file PATH   stop as soon as PATH exists\n"
    "  --hold-us U        microseconds the locks are held between read and\n"
    "                     write (default 0)\n"
    "  --first N, --last M  the records to work on (default all)\n"
    "  --start N          the record of the first turn (default --first)\n"
    "  --log PATH         write \"N users static T\" for every change, T the\n"
    "                     CLOCK_MONOTONIC time of the write in nanoseconds\n"
    "  --counter WHERE    users, static or both (default both; static needs a\n"
    "                     StaticSize of at least 29)\n"
    "\n"
    "hold: locks record N and prints \"locked\" once it holds the lock(s), then\n"
    "  keeps them --seconds S (default 3; 0 = until killed or the stop file),\n"
    "  unlocks and prints \"released\".\n"
    "  --which WHAT       both, inf or users (default both)\n"
    "  --stop-file PATH   release as soon as PATH exists\n"
    "\n"
    "  --users-file PATH, --inf-file PATH  other paths than DIR/USERS and\n"
    "                     DIR/USERS.INF\n"
    "Exit status: 0 done, 1 a file could not be used, 2 usage.\n";

constexpr int64_t kUsersRecordSize = 400;
constexpr int64_t kUsersCounterOffset = 385;   // in the uninterpreted 385..399
constexpr int64_t kStaticCounterOffset = 25;   // right after the copied name
constexpr int64_t kInfHeaderSize = 16;
constexpr int64_t kTpaEntrySize = 34;

struct Options {
    std::string dir;
    std::string mode;
    std::string usersFile;
    std::string infFile;
    // Negative means not given; ParseOptions then puts in the default of the mode. An explicit 0
    // is kept, and Hold reads it as no time limit.
    double seconds = -1;
    std::string stopFile;
    long holdMicros = 0;
    long first = 1;
    long last = 0;    // 0: the last record
    long start = 0;   // 0: first
    std::string logFile;
    bool usersCounter = true;
    bool staticCounter = true;
    long holdRecord = 0;
    bool holdInf = true;
    bool holdUsers = true;
};

struct Board {
    int usersFd = -1;
    int infFd = -1;
    int64_t records = 0;
    // The fixed 16 bytes plus the TPA directory, and so the offset at which record 1 of USERS.INF
    // starts.
    int64_t infHeaderSize = 0;
    int64_t infRecordSize = 0;
    int64_t staticSize = 0;
};

uint32_t GetLe32(const uint8_t* p) {
    // The bytes are widened to unsigned before the shift: as a plain int, a top byte of 128 or
    // more shifted by 24 would reach the sign bit. Bytes 01 02 00 00 give 1 + 2 x 256 = 513.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int64_t NowNanos() {
    // The monotonic clock does not jump when the time of day is set, so deadlines hold, and times
    // logged by several processes on one machine can be compared.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMicros(long micros) {
    if (micros <= 0) return;
    // Splits into seconds and a rest below one second, as nanosleep refuses 1000000000 nanoseconds
    // or more: 1500000 gives 1 s and 500000000 ns.
    timespec ts{micros / 1000000, (micros % 1000000) * 1000};
    // The same ts receives the time still left, so a signal lengthens nothing and the sleep goes
    // on for the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool Exists(const std::string& path) {
    struct stat st;
    // An empty path counts as not existing, so a run without --stop-file is not stopped by this
    // test.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool ParseLong(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // Refuses overflow (errno), text without digits (end == text), trailing characters as in
    // "12x", and values outside low..high. *out is written only on success, so a default in it
    // survives a refusal.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    *out = value;
    return true;
}

int Usage(const char* problem) {
    if (problem != nullptr) std::fprintf(stderr, "nodesim: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

// Parses the command line; returns -1 when it is sound, else the exit status.
int ParseOptions(int argc, char** argv, Options* o) {
    // Tested before the argument count, since --help and --version are valid without a folder and
    // a mode.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        toolname::PrintVersion(toolname::Of(argv[0], "nodesim"));
        return 0;
    }
    if (argc < 3) return Usage("a folder and a mode are needed");
    o->dir = argv[1];
    o->mode = argv[2];
    int i = 3;
    if (o->mode == "hold") {
        if (argc < 4 || !ParseLong(argv[3], 1, 65535, &o->holdRecord))
            return Usage("hold needs a record number 1..65535");
        // The record number takes argv[3], so the options of hold start one place later than those
        // of hammer.
        i = 4;
    } else if (o->mode != "hammer") {
        return Usage("the mode is hammer or hold");
    }
    for (; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // From here on each known option takes a value, so one test covers them; --help, which
        // takes none, was dealt with above.
        if (i + 1 >= argc) return Usage(("missing value after " + name).c_str());
        const char* value = argv[++i];
        if (name == "--seconds") {
            char* end = nullptr;
            o->seconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || o->seconds < 0) return Usage("bad --seconds");
        } else if (name == "--stop-file") {
            o->stopFile = value;
        } else if (name == "--hold-us") {
            if (!ParseLong(value, 0, 10000000, &o->holdMicros)) return Usage("bad --hold-us");
        } else if (name == "--first") {
            if (!ParseLong(value, 1, 65535, &o->first)) return Usage("bad --first");
        } else if (name == "--last") {
            if (!ParseLong(value, 1, 65535, &o->last)) return Usage("bad --last");
        } else if (name == "--start") {
            if (!ParseLong(value, 1, 65535, &o->start)) return Usage("bad --start");
        } else if (name == "--log") {
            o->logFile = value;
        } else if (name == "--counter") {
            const std::string where = value;
            if (where != "users" && where != "static" && where != "both") return Usage("bad --counter");
            // Each flag is switched off by the other's name: "users" leaves usersCounter true and
            // staticCounter false, and "both" leaves the two true.
            o->usersCounter = where != "static";
            o->staticCounter = where != "users";
        } else if (name == "--which") {
            const std::string which = value;
            if (which != "inf" && which != "users" && which != "both") return Usage("bad --which");
            o->holdInf = which != "users";
            o->holdUsers = which != "inf";
        } else if (name == "--users-file") {
            o->usersFile = value;
        } else if (name == "--inf-file") {
            o->infFile = value;
        } else {
            return Usage(("unknown option " + name).c_str());
        }
    }
    if (o->seconds < 0) o->seconds = o->mode == "hold" ? 3 : 10;
    // The default paths are put together after the loop, so --users-file and --inf-file win
    // wherever they stand on the command line.
    if (o->usersFile.empty()) o->usersFile = o->dir + "/USERS";
    if (o->infFile.empty()) o->infFile = o->dir + "/USERS.INF";
    return -1;
}

// Reads exactly count bytes or fails. pread may return fewer than asked, so the loop moves
// pointer, count and offset on together. End of file (n == 0) is a failure too and sets no errno,
// which is why the callers' messages give no system error text.
bool ReadAll(int fd, void* buffer, size_t count, int64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = pread(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// The counterpart of ReadAll: a partial write is continued where it stopped, and a return of 0
// ends the loop as a failure instead of spinning.
bool WriteAll(int fd, const void* buffer, size_t count, int64_t offset) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = pwrite(fd, p, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

// A write lock (or unlock) of [start, start + length), waiting for it.
bool Lock(int fd, int64_t start, int64_t length, short type) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    // Open-file-description locks require l_pid to be 0; the kernel refuses the call otherwise.
    fl.l_pid = 0;
    // Taking a lock uses the waiting call, while an unlock has nothing to wait for. A signal that
    // interrupts the wait only restarts it, so a stop request takes effect in the callers' loops
    // and not here.
    while (fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Opens the files and works out the geometry once; the loops do not read the header again. Both
// files need write access, for a write lock requires a descriptor open for writing. On failure the
// descriptors stay open, and main ends the process.
bool OpenBoard(const Options& o, Board* b) {
    b->usersFd = open(o.usersFile.c_str(), O_RDWR | O_CLOEXEC);
    if (b->usersFd < 0) {
        std::fprintf(stderr, "nodesim: %s: %s\n", o.usersFile.c_str(), std::strerror(errno));
        return false;
    }
    b->infFd = open(o.infFile.c_str(), O_RDWR | O_CLOEXEC);
    if (b->infFd < 0) {
        std::fprintf(stderr, "nodesim: %s: %s\n", o.infFile.c_str(), std::strerror(errno));
        return false;
    }
    uint8_t header[kInfHeaderSize];
    if (!ReadAll(b->infFd, header, sizeof header, 0)) {
        std::fprintf(stderr, "nodesim: %s: no 16-byte header\n", o.infFile.c_str());
        return false;
    }
    b->staticSize = GetLe16(header + 4);
    // With a TpaCount of 2 this is 16 + 34 x 2 = 84.
    b->infHeaderSize = kInfHeaderSize + kTpaEntrySize * GetLe16(header + 10);
    b->infRecordSize = GetLe32(header + 12);
    // The zero test also guards the division by infRecordSize below, since a static size of 0
    // would pass the first comparison.
    if (b->infRecordSize < b->staticSize || b->infRecordSize == 0) {
        std::fprintf(stderr, "nodesim: %s: record size %lld does not hold the static record\n",
                     o.infFile.c_str(), static_cast<long long>(b->infRecordSize));
        return false;
    }
    struct stat us, is;
    if (fstat(b->usersFd, &us) != 0 || fstat(b->infFd, &is) != 0) return false;
    // The division drops an incomplete record at the end: 900 bytes count as 2 records.
    const int64_t usersRecords = us.st_size / kUsersRecordSize;
    const int64_t infRecords =
        is.st_size > b->infHeaderSize ? (is.st_size - b->infHeaderSize) / b->infRecordSize : 0;
    // A record is usable only when both files hold it, so the shorter file sets the limit.
    b->records = usersRecords < infRecords ? usersRecords : infRecords;
    return true;
}

// Record numbers start at 1. With a header size of 84 and a record size of 100, record 3 starts at
// 84 + 2 x 100 = 284 here and at 2 x 400 = 800 in USERS.
int64_t InfPosition(const Board& b, int64_t n) { return b.infHeaderSize + (n - 1) * b.infRecordSize; }
int64_t UsersPosition(int64_t n) { return (n - 1) * kUsersRecordSize; }

// Of a type that a signal handler may write, and volatile so that the loops read it afresh on each
// test.
volatile sig_atomic_t StopSignal = 0;
void OnStop(int) { StopSignal = 1; }

// What Hammer remembers of one record between its turns. The last values are those it wrote
// itself, against which the next read is compared.
struct RecordTally {
    uint32_t count = 0;
    uint32_t lastUsers = 0;
    uint32_t lastStatic = 0;
    uint32_t stale = 0;
};

// Runs read-change-write turns under both locks until a stop condition, then prints the tallies.
// An error inside the loop returns at once without a summary or an unlock; main then returns and
// the end of the process closes the descriptors, which drops the locks.
int Hammer(const Options& o, Board& b) {
    const int64_t first = o.first;
    const int64_t last = o.last == 0 ? b.records : o.last;
    // On a board without records the default last is 0, so first 1 > last 0 ends the run here,
    // before any position is computed.
    if (first > last || last > b.records) {
        std::fprintf(stderr, "nodesim: records %lld..%lld, the board has %lld\n",
                     static_cast<long long>(first), static_cast<long long>(last),
                     static_cast<long long>(b.records));
        return 1;
    }
    // The four counter bytes at offset 25 must lie within the static record, hence at least 29
    // bytes. With a shorter one the run goes on with the USERS counter alone, unless --counter
    // static asked for nothing else.
    const bool staticCounter = o.staticCounter && b.staticSize >= kStaticCounterOffset + 4;
    if (o.staticCounter && !staticCounter && !o.usersCounter) {
        std::fprintf(stderr, "nodesim: the static record is too short for a counter\n");
        return 1;
    }
    FILE* log = nullptr;
    if (!o.logFile.empty()) {
        log = std::fopen(o.logFile.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "nodesim: %s: %s\n", o.logFile.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // One slot more than last, so that the record number itself is the index.
    std::vector<RecordTally> tally(static_cast<size_t>(last + 1));
    std::vector<uint8_t> users(kUsersRecordSize), inf(static_cast<size_t>(b.infRecordSize));
    const int64_t deadline = NowNanos() + static_cast<int64_t>(o.seconds * 1e9);
    // A start outside first..last, including the 0 of a missing --start, falls back to first.
    int64_t n = o.start >= first && o.start <= last ? o.start : first;
    uint64_t turns = 0;
    std::printf("running\n");
    // Output to a pipe is held in a buffer, so a process waiting for this line would not see it
    // without the flush.
    std::fflush(stdout);
    while (StopSignal == 0) {
        // The clock and the stop file are looked at on turns 0, 16, 32 and so on, which spares a
        // system call per turn; up to 15 more turns may follow a passed deadline. StopSignal is
        // tested on every turn. With --seconds 0 the loop ends before its first change.
        if ((turns & 15) == 0 && (NowNanos() >= deadline || Exists(o.stopFile))) break;
        ++turns;
        const int64_t p = InfPosition(b, n), q = UsersPosition(n);
        // USERS.INF comes first, as in the program. With the opposite order two nodes could each
        // hold one lock and wait for the other's. The reads follow only when both locks are held,
        // so the values read cannot be changed by another locking node before they are written
        // back.
        if (!Lock(b.infFd, p, b.infRecordSize, F_WRLCK) || !Lock(b.usersFd, q, kUsersRecordSize, F_WRLCK)) {
            std::fprintf(stderr, "nodesim: lock of record %lld: %s\n", static_cast<long long>(n),
                         std::strerror(errno));
            return 1;
        }
        if (!ReadAll(b.infFd, inf.data(), inf.size(), p) ||
            !ReadAll(b.usersFd, users.data(), users.size(), q)) {
            std::fprintf(stderr, "nodesim: read of record %lld failed\n", static_cast<long long>(n));
            return 1;
        }
        RecordTally& t = tally[static_cast<size_t>(n)];
        const uint32_t usersValue = GetLe32(users.data() + kUsersCounterOffset);
        const uint32_t staticValue = staticCounter ? GetLe32(inf.data() + kStaticCounterOffset) : 0;
        // A first visit has nothing to compare with, hence the count test. If this run last wrote
        // 8 and now finds 7, someone put an older copy of the record back, and stale grows by 1. A
        // second hammer on the same record also shows up here, as it moves the counter on. Two
        // differing counters in one turn still count once.
        if (t.count > 0 && ((o.usersCounter && usersValue != t.lastUsers) ||
                            (staticCounter && staticValue != t.lastStatic)))
            ++t.stale;
        // Counts on from the value found, not from the remembered one, so one lost change is not
        // reported again on later turns. The unsigned sum wraps from 4294967295 to 0.
        if (o.usersCounter) PutLe32(users.data() + kUsersCounterOffset, usersValue + 1);
        if (staticCounter) PutLe32(inf.data() + kStaticCounterOffset, staticValue + 1);
        // Sleeping between read and write widens the time in which a writer that ignores the locks
        // would have its change overwritten.
        SleepMicros(o.holdMicros);
        if (!WriteAll(b.infFd, inf.data(), inf.size(), p) ||
            !WriteAll(b.usersFd, users.data(), users.size(), q)) {
            std::fprintf(stderr, "nodesim: write of record %lld failed\n", static_cast<long long>(n));
            return 1;
        }
        // Taken while the locks are still held, so the logged times of one record follow the order
        // in which locking processes wrote it.
        const int64_t when = NowNanos();
        Lock(b.usersFd, q, kUsersRecordSize, F_UNLCK);
        Lock(b.infFd, p, b.infRecordSize, F_UNLCK);
        ++t.count;
        // Taken from the buffer rather than computed as value + 1, which stays right when the
        // USERS counter is switched off and its bytes were written back unchanged.
        t.lastUsers = GetLe32(users.data() + kUsersCounterOffset);
        t.lastStatic = staticCounter ? GetLe32(inf.data() + kStaticCounterOffset) : 0;
        if (log != nullptr)
            std::fprintf(log, "%lld %lu %lu %lld\n", static_cast<long long>(n),
                         static_cast<unsigned long>(t.lastUsers), static_cast<unsigned long>(t.lastStatic),
                         static_cast<long long>(when));
        // With records 2..4 and a start of 3 the turns go 3, 4, 2, 3.
        n = n == last ? first : n + 1;
    }
    if (log != nullptr) std::fclose(log);
    uint64_t changed = 0, changes = 0, stale = 0;
    for (int64_t r = first; r <= last; ++r) {
        const RecordTally& t = tally[static_cast<size_t>(r)];
        // A short run may end before reaching each record; those without a turn get no line and
        // are not in changed, though the total's record figure is the size of the whole range.
        if (t.count == 0) continue;
        ++changed;
        changes += t.count;
        stale += t.stale;
        std::printf("record %lld count %lu users %lu static %lu stale %lu\n", static_cast<long long>(r),
                    static_cast<unsigned long>(t.count), static_cast<unsigned long>(t.lastUsers),
                    static_cast<unsigned long>(t.lastStatic), static_cast<unsigned long>(t.stale));
    }
    std::printf("total records %lld changed %llu changes %llu stale %llu\n",
                static_cast<long long>(last - first + 1), static_cast<unsigned long long>(changed),
                static_cast<unsigned long long>(changes), static_cast<unsigned long long>(stale));
    return 0;
}

int Hold(const Options& o, Board& b) {
    const int64_t n = o.holdRecord;
    // Only the upper limit needs a test, as ParseOptions already refused numbers below 1.
    if (n > b.records) {
        std::fprintf(stderr, "nodesim: record %lld, the board has %lld\n", static_cast<long long>(n),
                     static_cast<long long>(b.records));
        return 1;
    }
    const int64_t p = InfPosition(b, n), q = UsersPosition(n);
    // Each lock is taken only if asked for, in the same order as in Hammer. If the second fails,
    // the first goes when the process ends.
    if ((o.holdInf && !Lock(b.infFd, p, b.infRecordSize, F_WRLCK)) ||
        (o.holdUsers && !Lock(b.usersFd, q, kUsersRecordSize, F_WRLCK))) {
        std::fprintf(stderr, "nodesim: lock of record %lld: %s\n", static_cast<long long>(n),
                     std::strerror(errno));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    // The time starts once the locks are held, so waiting for another node does not shorten the
    // hold.
    const int64_t deadline = NowNanos() + static_cast<int64_t>(o.seconds * 1e9);
    // Polls every 10 ms, so a stop file or signal is noticed about that soon. Zero seconds
    // switches the deadline off.
    while (StopSignal == 0 && !Exists(o.stopFile) && (o.seconds == 0 || NowNanos() < deadline))
        SleepMicros(10000);
    if (o.holdUsers) Lock(b.usersFd, q, kUsersRecordSize, F_UNLCK);
    if (o.holdInf) Lock(b.infFd, p, b.infRecordSize, F_UNLCK);
    // Printed after the unlocks, so whoever reads it can expect the record to be free of this
    // process.
    std::printf("released\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int parsed = ParseOptions(argc, argv, &options);
    if (parsed >= 0) return parsed;
    struct sigaction sa;
    // Zeroed flags leave out SA_RESTART, so a signal makes blocking calls return EINTR; the loops
    // in SleepMicros, ReadAll, WriteAll and Lock deal with that.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    Board board;
    if (!OpenBoard(options, &board)) return 1;
    return options.mode == "hold" ? Hold(options, board) : Hammer(options, board);
}
