// The cost of a lock call on a shared file system, which is made in a
// child process (LockInChild) so that the run can end while the call
// waits: lock and unlock of a record, made directly and in a child, on a
// local file. What the child adds is the fork, the pipe and the wait.
// Usage: shared_lock [calls]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/lock_watch.h"

namespace {

int Direct(int fd, int cmd, struct flock* lock) { return fcntl(fd, cmd, lock); }

// Microseconds per call, or a negative figure when a call failed.
double PerCall(int fd, int calls, bool inChild) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        struct flock lock{};
        lock.l_type = (i & 1) != 0 ? F_UNLCK : F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 100L * (i / 2);
        lock.l_len = 100;
        const int r = inChild ? platform::LockInChild(fd, F_OFD_SETLK, &lock, &Direct) : Direct(fd, F_OFD_SETLK, &lock);
        if (r != 0) return -1;
    }
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    return took.count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    char path[] = "/tmp/transfix-shared-lock.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || calls <= 0) {
        std::fprintf(stderr, "usage: shared_lock [calls]\n");
        return 2;
    }
    unlink(path);
    const double direct = PerCall(fd, calls, false);
    const double child = PerCall(fd, calls, true);
    close(fd);
    if (direct < 0 || child < 0) {
        std::fprintf(stderr, "shared_lock: a lock call failed\n");
        return 1;
    }
    std::printf("lock call, %d calls: %.1f us direct, %.1f us in a child\n", calls, direct, child);
    return 0;
}
