// The watcher of calls that may never return (see platform/lock_watch.h).
//
// The calling thread marks a call as under way with a number of its own in
// one atomic word and clears it when the call comes back; the watcher only
// reads that word, so a call costs two signal-mask changes and two atomic
// operations, and no wake-up. The watcher looks at the word every 50 ms.
// While a call is under way it waits for the stop signals with sigtimedwait
// (they are blocked in every thread then, so a signal stays pending for the
// process until it is taken). Whoever changes the word first decides: the
// calling thread back from its call goes on as usual; the watcher that
// marked it ending ends the process, and a calling thread that comes back
// after that waits for the end.
#include "platform/lock_watch.h"

#include "platform/exit_status.h"

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "platform/exit.h"
#include "platform/files.h"

namespace platform {

namespace {

constexpr uint64_t kNoCall = 0;
constexpr uint64_t kEnding = UINT64_MAX;
constexpr long kLookNanoseconds = 50L * 1000 * 1000;   // under one tick

// The watcher's state, shared by the calling thread and the watcher.
struct Watch {
    std::atomic<uint64_t> call{kNoCall};   // the call under way, or kEnding
    std::atomic<int> fd{-1};
    std::atomic<int> limitSeconds{60};
    uint64_t lastCall = 0;   // the calling thread's numbering
    bool running = false;    // the watcher thread is there (this process)
};
Watch watch;

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

double Seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

[[noreturn]] void EndForStop(int signal) {
    char line[64];
    FormatStopLine(signal, line, sizeof line);
    EndAtOnce(128 + signal, line);
}

[[noreturn]] void EndUnanswered(int fd, int seconds) {
    std::string path;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = fd >= 0 ? readlink(link, target, sizeof target - 1) : -1;
    if (n > 0) path.assign(target, static_cast<size_t>(n));
    std::string line = "The file system did not answer a lock request";
    if (!path.empty()) line += " on " + path;
    line += " for " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
    NoteFailureLine(line.c_str());
    EndAtOnce(platform::kExitUnanswered, line.c_str());
}

void WatchCalls() {
    const sigset_t stops = StopSignals();
    uint64_t seen = kNoCall;
    double since = 0;
    for (;;) {
        const uint64_t call = watch.call.load();
        if (call == kNoCall || call == kEnding) {
            seen = kNoCall;
            timespec pause{0, kLookNanoseconds};
            nanosleep(&pause, nullptr);
            continue;
        }
        if (call != seen) {
            seen = call;
            since = Seconds();
        }
        timespec wait{0, kLookNanoseconds};
        const int signal = sigtimedwait(&stops, nullptr, &wait);
        uint64_t expected = call;
        if (signal > 0) {
            if (watch.call.compare_exchange_strong(expected, kEnding)) EndForStop(signal);
            // The call came back in the meantime: the run takes the request
            // at its next safe point, as if the handler had had it.
            RequestStopSignal(signal);
            continue;
        }
        const int limit = watch.limitSeconds.load();
        if (Seconds() - since >= limit && watch.call.compare_exchange_strong(expected, kEnding))
            EndUnanswered(watch.fd.load(), limit);
    }
}

// A child of fork() has no watcher: the next call starts its own.
void ForgetWatcherInChild() {
    watch.running = false;
    watch.call.store(kNoCall);
}

// Starts the watcher once per process. It inherits the calling thread's
// mask, in which the stop signals are blocked, so it never runs their
// handler: it only takes them with sigtimedwait.
bool StartWatcher() {
    static bool forkHandled = false;
    if (watch.running) return true;
    try {
        std::thread(WatchCalls).detach();
    } catch (...) {
        return false;   // no thread: the call is made as before
    }
    if (!forkHandled) {
        pthread_atfork(nullptr, nullptr, &ForgetWatcherInChild);
        forkHandled = true;
    }
    watch.running = true;
    return true;
}

}  // namespace

UnanswerableCall::UnanswerableCall(int fd) {
    const sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, &saved_);
    if (!StartWatcher()) {
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
        return;
    }
    watch.fd.store(fd);
    call_ = ++watch.lastCall;
    watch.call.store(call_);
}

UnanswerableCall::~UnanswerableCall() {
    if (call_ == 0) return;
    const int saved = errno;
    uint64_t expected = call_;
    if (!watch.call.compare_exchange_strong(expected, kNoCall)) {
        // The watcher is ending the process.
        for (;;) pause();
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    errno = saved;
}

namespace {

// What the child hands back: the program reads it in the copy of itself
// that wrote it, so it goes over the pipe as it lies in memory.
struct LockAnswer {
    int result;
    int error;
    struct flock lock;
};

}  // namespace

int LockInChild(int fd, int cmd, struct flock* lock, int (*call)(int, int, struct flock*)) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return call(fd, cmd, lock);
    const pid_t child = fork();
    if (child < 0) {
        const int saved = errno;
        close(ends[0]);
        close(ends[1]);
        errno = saved;
        return call(fd, cmd, lock);
    }
    if (child == 0) {
        // Only async-signal-safe calls here. The stop signals stay blocked
        // as the caller had them; a write to a caller that is gone fails
        // (SIGPIPE is ignored or ends the child), and the child ends.
        // It keeps only the file and its end of the pipe: a child that
        // stays stuck holds no terminal, pipe or file of the run open.
        const unsigned low = static_cast<unsigned>(fd < ends[1] ? fd : ends[1]);
        const unsigned high = static_cast<unsigned>(fd < ends[1] ? ends[1] : fd);
        if (low > 0) close_range(0, low - 1, 0);
        if (high > low + 1) close_range(low + 1, high - 1, 0);
        close_range(high + 1, ~0U, 0);
        LockAnswer answer{};
        answer.result = call(fd, cmd, lock);
        answer.error = errno;
        answer.lock = *lock;
        const ssize_t written = write(ends[1], &answer, sizeof answer);   // under PIPE_BUF: whole or not at all
        _exit(written == static_cast<ssize_t>(sizeof answer) ? 0 : 1);
    }
    close(ends[1]);
    LockAnswer answer{};
    ssize_t got;
    do got = read(ends[0], &answer, sizeof answer);
    while (got < 0 && errno == EINTR);
    close(ends[0]);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof answer)) {
        errno = ENOLCK;   // the child ended without an answer
        return -1;
    }
    *lock = answer.lock;
    errno = answer.error;
    return answer.result;
}

void SetUnansweredLockLimit(int seconds) { watch.limitSeconds.store(seconds > 0 ? seconds : 1); }

}  // namespace platform
