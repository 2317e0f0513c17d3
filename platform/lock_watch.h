#pragma once
// A lock call on a shared file system may never return: a FUSE client whose
// server is gone keeps the calling thread inside the request, where no
// signal handler runs. Such a call is made inside an UnanswerableCall: the
// stop signals are blocked in the calling thread for its length, and a
// watcher thread takes them instead. A stop signal that comes while the call
// is under way, or a call that is still under way when its time is up, ends
// the process from the watcher (platform::EndAtOnce): nothing is being
// written then, since a record is locked before it is read.
//
// The wait of such a call is not always one that the end of the process
// can cut short: inside a FUSE request that the daemon has taken, the kernel
// waits for the answer whatever comes, and the process cannot end until it
// does. So the call is made in a child process instead (LockInChild), on the
// descriptor it inherits, and the caller waits for the answer on a pipe,
// where the end of the process always ends the wait.
//
// Internal to platform/: the file layer (platform/files.cpp), its tests and
// bench/shared_lock.cpp.
#include <fcntl.h>

#include <csignal>
#include <cstdint>

namespace platform {

class UnanswerableCall {
public:
    // `fd`: the descriptor of the call, named in the message at the end of
    // its time.
    explicit UnanswerableCall(int fd);
    ~UnanswerableCall();
    UnanswerableCall(const UnanswerableCall&) = delete;
    UnanswerableCall& operator=(const UnanswerableCall&) = delete;

private:
    uint64_t call_ = 0;   // 0: made without a watcher
    sigset_t saved_{};
};

// Makes `call(fd, cmd, lock)` (an F_OFD_* lock call) in a child of fork()
// and gives its result, errno and `*lock` as the call left them. An OFD lock
// belongs to the open file description, which the child shares, so a lock
// the child takes or drops is the caller's. A child left stuck in its call
// when the caller ends ends itself once the call comes back (the lock it may
// have taken goes with it). Without a pipe or a child the call is made here.
int LockInChild(int fd, int cmd, struct flock* lock, int (*call)(int, int, struct flock*));

}  // namespace platform
