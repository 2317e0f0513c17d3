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
// Internal to platform/: the file layer (platform/files.cpp) and its tests.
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

}  // namespace platform
