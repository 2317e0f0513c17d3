// The copy's durable limit: the least a program can do to leave the same
// file changed on the disk - the whole file read, written back in place and
// fdatasync'ed, as the copy puts its writes on the disk before its marker
// goes. Usage: durable_limit FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: durable_limit FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const int fd = open(argv[i], O_RDWR | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            std::perror(argv[i]);
            return 1;
        }
        std::vector<char> bytes(static_cast<size_t>(st.st_size));
        if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
            pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) || fdatasync(fd) != 0) {
            std::perror(argv[i]);
            return 1;
        }
        close(fd);
    }
    return 0;
}
