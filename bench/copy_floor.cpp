// The floor for the copy: the least a program can do for the same job on the
// same files - per record an OFD lock on the USERS.INF and the USERS record,
// one pread and one pwrite of each, the unlocks - with the three flag bytes
// of conferences below 40 copied in place. Usage:
//   copy_floor USERS.INF USERS source destination   (both below 40)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool Lock(int fd, off_t start, off_t length, short type) {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    return fcntl(fd, F_OFD_SETLKW, &fl) == 0;
}

// Byte readers of its own: the floor uses nothing of the program.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void CopyBit(uint8_t* bytes, int from, int to) {
    int bit = (bytes[from / 8] >> (from % 8)) & 1;
    if (bit) bytes[to / 8] |= uint8_t(1 << (to % 8));
    else bytes[to / 8] &= uint8_t(~(1 << (to % 8)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: copy_floor USERS.INF USERS source destination\n");
        return 2;
    }
    int inf = open(argv[1], O_RDWR | O_CLOEXEC);
    int users = open(argv[2], O_RDWR | O_CLOEXEC);
    if (inf < 0 || users < 0) { std::perror("open"); return 1; }
    int source = std::atoi(argv[3]);
    int destination = std::atoi(argv[4]);
    uint8_t header[16];
    if (pread(inf, header, 16, 0) != 16) return 1;
    uint32_t recordSize = Le32(header + 12);
    uint32_t headerSize = 16 + 34u * Le16(header + 10);
    struct stat st;
    fstat(users, &st);
    long count = st.st_size / 400;
    std::vector<uint8_t> infRecord(recordSize);
    uint8_t usersRecord[400];
    for (long n = 0; n < count; ++n) {
        off_t p = headerSize + off_t(n) * recordSize;
        off_t q = off_t(n) * 400;
        if (!Lock(inf, p, recordSize, F_WRLCK) || !Lock(users, q, 400, F_WRLCK)) return 1;
        if (pread(inf, infRecord.data(), recordSize, p) != ssize_t(recordSize)) return 1;
        if (pread(users, usersRecord, 400, q) != 400) return 1;
        for (int set : {193, 198, 203}) CopyBit(usersRecord + set, source, destination);
        if (pwrite(inf, infRecord.data(), recordSize, p) != ssize_t(recordSize)) return 1;
        if (pwrite(users, usersRecord, 400, q) != 400) return 1;
        Lock(users, q, 400, F_UNLCK);
        Lock(inf, p, recordSize, F_UNLCK);
    }
    close(users);
    close(inf);
    return 0;
}
