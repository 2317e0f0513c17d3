#pragma once
// The system calls under the file layer, as a table that the layer calls
// through. Only the file layer (platform/files.cpp and the files that share
// platform/files_internal.h) and the tests that make calls fail include
// this: a test sets a member to its own function and puts the real ones
// back with ResetSysCalls().
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

namespace platform {

// `dup` duplicates with close-on-exec set. EINTR is retried inside the
// layer (except for close, which has released the descriptor anyway).
struct SysCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fcntl_lock)(int fd, int cmd, struct flock* lock);  // F_OFD_* commands
    int (*fcntl_flags)(int fd, int cmd, int flags);          // F_GETFL, F_SETFL
    int (*fsync)(int fd);
    int (*dup)(int fd);
    int (*stat)(const char* path, struct stat* st);
    int (*fstat)(int fd, struct stat* st);
    int (*unlink)(const char* path);
    int (*ftruncate)(int fd, off_t length);
    DIR* (*opendir)(const char* path);
    struct dirent* (*readdir)(DIR* dir);
    int (*closedir)(DIR* dir);
    int (*lstat)(const char* path, struct stat* st);
    int (*link)(const char* from, const char* to);
    // rename that fails with EEXIST when `to` is there (RENAME_NOREPLACE).
    int (*rename_noreplace)(const char* from, const char* to);
    // rename that replaces what has the name `to`.
    int (*rename)(const char* from, const char* to);
    // copy_file_range from the position of `in` to that of `out`, flags 0.
    ssize_t (*copy_file_range)(int in, int out, size_t count);
    int (*fstatfs)(int fd, struct statfs* st);
    // posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED): the error
    // number, 0 on success, as posix_fadvise gives it.
    int (*drop_cached)(int fd, off_t offset, off_t length);
    int (*fdatasync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    // The lock call of a shared file system: `fcntl_lock` made in a child
    // process on the same open file, waited for on a pipe (LockInChild,
    // platform/lock_watch.h).
    int (*lock_apart)(int fd, int cmd, struct flock* lock);
};
extern SysCalls Sys;
void ResetSysCalls();

}  // namespace platform
