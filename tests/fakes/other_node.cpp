/*
 * Opens a file under a description of its own, so that its locks conflict with those of other
 * descriptions in the same process. Lock, Unlock and Refused go through SetLock, which fails at
 * once instead of waiting. The delayed close uses one slot shared by all nodes: CloseAtTick fills
 * it and sets the tick hook, and Close empties both.
 */
#include "tests/fakes/other_node.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/fakes/fake_clock.h"

namespace {

OtherNode* closing = nullptr;
uint32_t closeTick = 0;

void CloseWhenDue(uint32_t now) {
    if (closing != nullptr && now >= closeTick) {
        closing->Close();
    }
}

bool SetLock(int fd, short type, off_t start, off_t length) {
    // Zeroed because F_OFD_SETLK requires l_pid to be 0.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

bool OtherNode::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd_ >= 0;
}

bool OtherNode::Lock(off_t start, off_t length) { return SetLock(fd_, F_WRLCK, start, length); }

bool OtherNode::Unlock(off_t start, off_t length) { return SetLock(fd_, F_UNLCK, start, length); }

bool OtherNode::Refused(off_t start, off_t length) {
    if (!Lock(start, length)) return true;
    Unlock(start, length);
    return false;
}

bool OtherNode::Write(off_t at, const void* bytes, std::size_t count) {
    return fd_ >= 0 && ::pwrite(fd_, bytes, count, at) == static_cast<ssize_t>(count);
}

void OtherNode::Close() {
    if (closing == this) {
        closing = nullptr;
        platform::SetFakeTickHook(nullptr);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Needs the fake clock's hook, so a later UseFakeClock or SetFakeTickHook cancels it.
void OtherNode::CloseAtTick(uint32_t tick) {
    closing = this;
    closeTick = tick;
    platform::SetFakeTickHook(&CloseWhenDue);
}
