// The DOS sharing modes between processes that use the file layer, and the
// open-mode byte.
#include "platform/files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/files_internal.h"

namespace platform {

namespace {

// DOS sharing modes are enforced between processes that use this layer
// (and between handles of one process) with open-file-description locks on
// reserved bytes far above any record offset (records lie below 2^33). Four
// marker regions of kMarkerSlots bytes each:
//
//   kReadMarker       the holder reads the file
//   kWriteMarker      the holder writes the file
//   kDenyReadMarker   the holder denies reading to others
//   kDenyWriteMarker  the holder denies writing to others
//
// An open in deny-all, deny-write or deny-read mode first announces itself
// by locking one byte in each region that applies (its access, its
// denials), then checks the opposite regions for a lock held through any
// other open file: a reader looks at kDenyReadMarker, a writer at
// kDenyWriteMarker, a denier of reading at kReadMarker, a denier of writing
// at kWriteMarker. Any
// lock found there is a sharing violation (error 32) and the new descriptor
// is closed, which drops its markers. Announcing before checking means two
// conflicting opens racing each other cannot both succeed (at worst both
// fail and are retried).
//
// A descriptor that can read holds its markers as shared read locks on the
// first byte of a region; a write-only descriptor cannot take read locks,
// so it takes a write lock on a free byte of the rest of the region. The
// check asks F_OFD_GETLK for a write lock over the whole region, which
// finds either kind.
//
// Deny-none and compatibility opens are plain opens: they neither announce
// nor check. Markers are released with the open file (close of the last
// handle sharing it, duplicates included).
enum Marker { kReadMarker = 0, kWriteMarker = 1, kDenyReadMarker = 2, kDenyWriteMarker = 3 };

off_t MarkerStart(Marker m) { return kShareBase + static_cast<off_t>(m) * kMarkerSlots; }

// Lock one byte of marker region m. Returns 0, or -1 with errno.
int TakeMarker(int fd, bool canRead, Marker m) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (canRead) {
        lock.l_type = F_RDLCK;
        lock.l_start = MarkerStart(m);
        return SysLock(fd, F_OFD_SETLK, &lock);
    }
    for (off_t slot = 1; slot < kMarkerSlots; ++slot) {
        lock.l_type = F_WRLCK;
        lock.l_start = MarkerStart(m) + slot;
        lock.l_pid = 0;
        if (SysLock(fd, F_OFD_SETLK, &lock) == 0) return 0;
        if (errno != EAGAIN && errno != EACCES) return -1;
    }
    errno = EAGAIN;
    return -1;
}

// 1 when another open file holds a lock in region m, 0 when none, -1 with
// errno when the test failed.
int MarkerHeld(int fd, Marker m) {
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkerStart(m);
    lock.l_len = kMarkerSlots;
    if (SysLock(fd, F_OFD_GETLK, &lock) != 0) return -1;
    return lock.l_type == F_UNLCK ? 0 : 1;
}

}  // namespace

int ApplySharing(int fd, int access, int sharing, DosError* error) {
    bool deniesRead = sharing == 1 || sharing == 3;   // 0x10 deny all, 0x30 deny read
    bool deniesWrite = sharing == 1 || sharing == 2;  // 0x10 deny all, 0x20 deny write
    if (!deniesRead && !deniesWrite) return 0;
    bool reads = access != kWrite;
    bool writes = access != kRead;

    Marker announce[4];
    int announced = 0;
    if (reads) announce[announced++] = kReadMarker;
    if (writes) announce[announced++] = kWriteMarker;
    if (deniesRead) announce[announced++] = kDenyReadMarker;
    if (deniesWrite) announce[announced++] = kDenyWriteMarker;
    for (int i = 0; i < announced; ++i) {
        if (TakeMarker(fd, reads, announce[i]) != 0) {
            *error = (errno == EAGAIN || errno == EACCES) ? SharingViolation() : DosErrorFromErrno(errno, false);
            return -1;
        }
    }

    Marker check[4];
    int checks = 0;
    if (reads) check[checks++] = kDenyReadMarker;
    if (writes) check[checks++] = kDenyWriteMarker;
    if (deniesRead) check[checks++] = kReadMarker;
    if (deniesWrite) check[checks++] = kWriteMarker;
    for (int i = 0; i < checks; ++i) {
        int held = MarkerHeld(fd, check[i]);
        if (held != 0) {
            *error = held > 0 ? SharingViolation() : DosErrorFromErrno(errno, false);
            return -1;
        }
    }
    return 0;
}

bool SplitMode(int mode, int* access, int* sharing, DosError* error) {
    *access = mode & 0x07;
    *sharing = (mode >> 4) & 0x07;
    if (*access > kReadWrite || *sharing > 4 || (mode & 0x08) != 0 || mode < 0 || mode > 0xFF) {
        *error = InvalidAccessCode();
        return false;
    }
    return true;
}

int WritingDeniedElsewhere(int fd) { return MarkerHeld(fd, kDenyWriteMarker); }

}  // namespace platform
