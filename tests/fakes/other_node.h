#pragma once
// Another node of the board holding records of a file. It opens the file on
// its own, so its record locks (open-file-description locks, as the product
// takes them) conflict with ours exactly as those of another process would,
// without a second process.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

class OtherNode {
public:
    OtherNode() = default;
    explicit OtherNode(const std::string& path) { Open(path); }
    ~OtherNode() { Close(); }
    OtherNode(const OtherNode&) = delete;
    OtherNode& operator=(const OtherNode&) = delete;

    bool Open(const std::string& path);
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    // Takes a write lock on [start, start + length) without waiting: false
    // when another description holds part of it.
    bool Lock(off_t start, off_t length);
    bool Unlock(off_t start, off_t length);
    // True when the lock is refused now; a lock obtained is let go at once.
    bool Refused(off_t start, off_t length);
    // Writes `count` bytes at `at`, as the node changes a record.
    bool Write(off_t at, const void* bytes, std::size_t count);
    // Closes the file, which lets every lock of the node go.
    void Close();

    // The node closes once the fake clock reaches `tick` (through the fake
    // clock's tick hook, which this installs).
    void CloseAtTick(uint32_t tick);

private:
    int fd_ = -1;
};
