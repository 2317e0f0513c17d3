// Measures the main job and the tools on sample boards and prints the
// figures. Every command starts from the same board, its files on the disk
// (synced, so that no command pays for the writes of the one before) and in
// the page cache:
//   (a) the copy with /O against the per-record floor program (copy_floor),
//       against a plain read of both files (cat USERS USERS.INF) and against
//       its durable limit (durable_limit: USERS read, rewritten in place and
//       fdatasync'ed),
//   (b) the backups against cp of the same four files,
//   (c) peak memory of a run at 5,000 and at 50,000 users,
//   (d) the copy at several run lengths (run_length),
//   (e) the restore of every item and slice of the 200 conferences and the
//       name files (restoreflags --conf 0-199 --tpa --names),
//   (f) a move across the 200 conferences (transfix-conferences --move 0 199
//       --no-backups) against the copy, against the copy that rewrites both
//       user files and the slices as the move does (3 -> 150 /O /TPA), and
//       against its durable limit (the three files it changes read,
//       rewritten and fdatasync'ed), and its peak memory at 5,000 and at
//       50,000 users.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One finished child process: wall time in seconds, peak resident memory and a single status
// number. The status stays -1 until Run has reaped the child.
struct RunResult {
    double seconds = 0;
    long maxRssKb = 0;
    int status = -1;
};

// Runs one program to its end and blocks meanwhile. execv does not search PATH, so args[0] must be
// a path; the other names are resolved in `cwd`, because the child changes folder first. The time
// includes the fork and the program's start. A failed chdir or exec shows up as status 127.
RunResult Run(const std::vector<std::string>& args, const fs::path& cwd) {
    RunResult result;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int devnull = open("/dev/null", O_WRONLY);
        // Output is thrown away, so the speed of a terminal does not enter the figures.
        if (devnull >= 0) { dup2(devnull, 1); dup2(devnull, 2); }
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        setenv("TERM", "dumb", 1);
        // The job is given by the arguments here; a door setting inherited from the shell must not
        // reach the program.
        unsetenv("VLDDOOR");
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    // wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest peak of the
    // children reaped so far, and a small run after a big one would show the big one's memory.
    wait4(pid, &status, 0, &usage);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.maxRssKb = usage.ru_maxrss;
    // A death by signal becomes 128 plus its number, so signal 9 gives 137 and cannot pass for
    // success.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Ends the whole benchmark at the first failed run, since the time of a failed run would spoil the
// median.
void Check(const RunResult& r, const char* what) {
    if (r.status != 0) {
        std::fprintf(stderr, "%s failed with status %d\n", what, r.status);
        std::exit(1);
    }
}

// Sorts its own copy, so the caller's order stays. Needs at least one value. With five values it
// takes the third smallest; with four, index 2, the upper of the middle two.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Makes a board of `users` users and keeps a pristine copy of its user files.
fs::path MakeBoard(const fs::path& build, const fs::path& work, int users) {
    fs::path dir = work / ("board" + std::to_string(users));
    fs::remove_all(dir);
    Check(Run({(build / "mkboard").string(), dir.string(), "--seed", "7", "--users", std::to_string(users),
               "--conferences", "200", "--apps", "2"},
              work),
          "mkboard");
    fs::create_directories(dir / "pristine");
    for (const char* name : {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@"})
        fs::copy_file(dir / name, dir / "pristine" / name, fs::copy_options::overwrite_existing);
    return dir;
}

// The board's files on the disk and in the page cache: each is read whole
// and fsync'ed, so that the dirty pages the restore of the pristine copy
// left are flushed before the command, not by the command's own sync.
void Settle(const fs::path& dir) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (read(fd, buffer.data(), buffer.size()) > 0) {
        }
        fsync(fd);
        close(fd);
    }
}

// The board as it was made, settled.
void Restore(const fs::path& dir) {
    for (const char* name : {"USERS", "USERS.INF", "CNAMES", "CNAMES.@@@"})
        fs::copy_file(dir / "pristine" / name, dir / name, fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string n = entry.path().filename().string();
        if (n.size() > 6 && (n.rfind("USERS.", 0) == 0 || n.rfind("CNAMES.", 0) == 0) && n != "USERS.INF" &&
            n != "CNAMES.@@@" && n != "USERS.SYS")
            fs::remove(entry.path());
    }
    Settle(dir);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: measure BUILD_DIR WORK_DIR [repetitions]\n");
        return 2;
    }
    fs::path build = fs::absolute(argv[1]);
    fs::path work = fs::absolute(argv[2]);
    int reps = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::create_directories(work);
    std::string transfix = (build / "transfix").string();
    std::string floor = (build / "copy_floor").string();

    fs::path big = MakeBoard(build, work, 50000);
    std::string durable = (build / "durable_limit").string();
    std::vector<double> copy, floorTimes, readTimes, durableTimes, withBackups, cp, cpSync;
    for (int i = 0; i < reps; ++i) {
        Restore(big);
        RunResult r = Run({transfix, "3", "7", "/O"}, big);
        Check(r, "transfix 3 7 /O");
        copy.push_back(r.seconds);
        Restore(big);
        r = Run({floor, "USERS.INF", "USERS", "3", "7"}, big);
        Check(r, "copy_floor");
        floorTimes.push_back(r.seconds);
        Restore(big);
        r = Run({"/bin/cat", "USERS", "USERS.INF"}, big);
        Check(r, "cat");
        readTimes.push_back(r.seconds);
        Restore(big);
        r = Run({durable, "USERS"}, big);
        Check(r, "durable_limit");
        durableTimes.push_back(r.seconds);
        Restore(big);
        r = Run({transfix, "3", "7"}, big);
        Check(r, "transfix 3 7");
        withBackups.push_back(r.seconds);
        Restore(big);
        auto start = std::chrono::steady_clock::now();
        for (auto [from, to] : {std::pair{"CNAMES.@@@", "CNAMES.0@@"}, {"USERS.INF", "USERS.0NF"},
                                {"CNAMES", "CNAMES.0"}, {"USERS", "USERS.0"}}) {
            Check(Run({"/bin/cp", from, to}, big), "cp");
        }
        cp.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        Settle(big);
        // The backups put each copy on the disk before it gets its name; cp
        // followed by sync of the four copies does the same work.
        Restore(big);
        start = std::chrono::steady_clock::now();
        for (auto [from, to] : {std::pair{"CNAMES.@@@", "CNAMES.0@@"}, {"USERS.INF", "USERS.0NF"},
                                {"CNAMES", "CNAMES.0"}, {"USERS", "USERS.0"}}) {
            Check(Run({"/bin/cp", from, to}, big), "cp");
            Check(Run({"/bin/sync", to}, big), "sync");
        }
        cpSync.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    double copyMedian = Median(copy), floorMedian = Median(floorTimes), readMedian = Median(readTimes);
    double durableMedian = Median(durableTimes);
    double backupMedian = std::max(0.0, Median(withBackups) - copyMedian), cpMedian = Median(cp);
    double cpSyncMedian = Median(cpSync);

    // The run length: the records per run asked for (the run buffers may
    // hold fewer of this board's records).
    std::vector<std::pair<int, double>> lengths;
    for (int length : {1, 16, 64, 128, 256, 1024}) {
        std::vector<double> times;
        for (int i = 0; i < reps; ++i) {
            Restore(big);
            RunResult r = Run({(build / "run_length").string(), std::to_string(length), "3", "7", "/O"}, big);
            Check(r, "run_length");
            times.push_back(r.seconds);
        }
        lengths.emplace_back(length, Median(times));
    }

    // The undo of a renumbering: every item and slice of the 200 conferences
    // and the name files put back from the set a copy made (the copy changed
    // conference 7, so that the records and the name files' checks are all
    // the restore's work).
    const std::string restore = (build / "restoreflags").string();
    std::vector<double> restores;
    long restoreRss = 0;
    for (int i = 0; i < reps; ++i) {
        Restore(big);
        Check(Run({transfix, "3", "7"}, big), "transfix 3 7");
        Settle(big);
        RunResult r = Run({restore, big.string(), "--backup", "0", "--conf", "0-199", "--tpa", "--names"}, big);
        Check(r, "restoreflags --conf 0-199 --tpa --names");
        restores.push_back(r.seconds);
        restoreRss = std::max(restoreRss, r.maxRssKb);
    }

    // The move across the 200 conferences: every record of both files and
    // of CNAMES.@@@ changes, so its durable limit is all three files read,
    // rewritten in place and fdatasync'ed.
    const std::string conferences = (build / "conferences").string();
    const std::vector<std::string> move = {"--move", "0", "199", "--no-backups"};
    const auto Move = [&](const fs::path& dir) {
        std::vector<std::string> args = {conferences, dir.string()};
        args.insert(args.end(), move.begin(), move.end());
        RunResult r = Run(args, dir);
        Check(r, "transfix-conferences --move 0 199 --no-backups");
        return r;
    };
    std::vector<double> moves, moveDurable, wideCopies;
    for (int i = 0; i < reps; ++i) {
        Restore(big);
        RunResult wide = Run({transfix, "3", "150", "/O", "/TPA"}, big);
        Check(wide, "transfix 3 150 /O /TPA");
        wideCopies.push_back(wide.seconds);
        Restore(big);
        moves.push_back(Move(big).seconds);
        Restore(big);
        RunResult r = Run({durable, "USERS", "USERS.INF", "CNAMES.@@@"}, big);
        Check(r, "durable_limit");
        moveDurable.push_back(r.seconds);
    }
    Restore(big);
    const long moveRss50k = Move(big).maxRssKb;

    Restore(big);
    long rss50k = Run({transfix, "3", "7", "/O"}, big).maxRssKb;
    fs::path small = MakeBoard(build, work, 5000);
    Restore(small);
    long rss5k = Run({transfix, "3", "7", "/O"}, small).maxRssKb;
    Restore(small);
    const long moveRss5k = Move(small).maxRssKb;

    std::printf("board: 50,000 users, 200 conferences (160 with USERS.INF message pointers), 2 add-on applications\n");
    std::printf("copy 3 -> 7 /O      %8.3f s   floor %8.3f s   ratio %.3f\n", copyMedian, floorMedian,
                copyMedian / floorMedian);
    std::printf("copy 3 -> 7 /O      %8.3f s   cat   %8.3f s   ratio %.2f\n", copyMedian, readMedian,
                copyMedian / readMedian);
    std::printf("copy 3 -> 7 /O      %8.3f s   durable limit %8.3f s   ratio %.2f\n", copyMedian, durableMedian,
                copyMedian / durableMedian);
    std::printf("backups (4 files)   %8.3f s   cp    %8.3f s   ratio %.2f\n", backupMedian, cpMedian,
                backupMedian / cpMedian);
    std::printf("backups (4 files)   %8.3f s   cp+sync %6.3f s   ratio %.2f\n", backupMedian, cpSyncMedian,
                backupMedian / cpSyncMedian);
    std::printf("peak memory         %8ld KiB at 5,000 users   %8ld KiB at 50,000 users\n", rss5k, rss50k);
    std::printf("restore 0-199 --tpa --names %6.3f s   ratio to the copy %.2f   peak memory %ld KiB\n",
                Median(restores), Median(restores) / copyMedian, restoreRss);
    std::printf("move 0 -> 199       %8.3f s   copy  %8.3f s   ratio %.2f\n", Median(moves), copyMedian,
                Median(moves) / copyMedian);
    std::printf("move 0 -> 199       %8.3f s   copy 3 -> 150 /O /TPA %6.3f s   ratio %.2f\n", Median(moves),
                Median(wideCopies), Median(moves) / Median(wideCopies));
    std::printf("move 0 -> 199       %8.3f s   durable limit %8.3f s   ratio %.2f\n", Median(moves),
                Median(moveDurable), Median(moves) / Median(moveDurable));
    std::printf("move peak memory    %8ld KiB at 5,000 users   %8ld KiB at 50,000 users\n", moveRss5k, moveRss50k);
    for (const auto& [length, seconds] : lengths)
        std::printf("run length %5d    %8.3f s   ratio to floor %.3f\n", length, seconds, seconds / floorMedian);
    return 0;
}
