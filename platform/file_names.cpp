// The file layer's operations on names: probing a name, deleting it,
// claiming a new one and replacing one, and committing a folder's entries.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files_internal.h"

namespace platform {

// The DOS attribute byte of what a stat describes.
static int AttributesOf(const struct stat& st) {
    int attributes = S_ISDIR(st.st_mode) ? 0x10 : 0x20;
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= 0x01;
    return attributes;
}

int ProbePath(const char* dosPath) {
    std::string path;
    DosError error;
    if (!TranslatePath(dosPath, &path, &error)) return kNoSuchFile;
    struct stat st;
    if (SysStat(path.c_str(), &st) != 0) return kNoSuchFile;
    return AttributesOf(st);
}

int DeletePath(const char* dosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string path;
    if (!TranslatePath(dosPath, &path, error)) return -1;
    if (RetryInterrupted([&] { return Sys.unlink(path.c_str()); }) != 0) {
        // unlink of a folder gives EISDIR: DOS says "Access denied" (5).
        *error = ErrorForPath(errno, path);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int FileClaimName(const char* fromDosPath, const char* toDosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string from, to;
    if (!TranslatePath(fromDosPath, &from, error) || !TranslatePath(toDosPath, &to, error)) return -1;
    int r = RetryInterrupted([&] { return Sys.link(from.c_str(), to.c_str()); });
    if (r == 0) {
        // The file has its new name; a failure to drop the old one leaves
        // only a second name behind.
        RetryInterrupted([&] { return Sys.unlink(from.c_str()); });
        *error = DosError{};
        return 0;
    }
    // File systems without hard links (FAT, some network and FUSE file
    // systems) refuse the link; a rename that does not replace claims the
    // name as atomically.
    if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS || errno == EMLINK) {
        if (RetryInterrupted([&] { return Sys.rename_noreplace(from.c_str(), to.c_str()); }) == 0) {
            *error = DosError{};
            return 0;
        }
    }
    *error = ErrorForPath(errno, to);
    return -1;
}

int FileReplaceName(const char* fromDosPath, const char* toDosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string from, to;
    if (!TranslatePath(fromDosPath, &from, error) || !TranslatePath(toDosPath, &to, error)) return -1;
    if (RetryInterrupted([&] { return Sys.rename(from.c_str(), to.c_str()); }) != 0) {
        *error = ErrorForPath(errno, to);
        return -1;
    }
    *error = DosError{};
    return 0;
}

int ProbeEntry(const char* dosPath) {
    std::string path;
    DosError error;
    if (!TranslatePath(dosPath, &path, &error)) return kNoSuchFile;
    struct stat st;
    if (RetryInterrupted([&] { return Sys.lstat(path.c_str(), &st); }) != 0) return kNoSuchFile;
    if (S_ISLNK(st.st_mode)) return 0x20;
    return AttributesOf(st);
}

int FileCommitFolder(const char* dosPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    std::string path;
    if (!TranslatePath(dosPath, &path, error)) return -1;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = SysOpen(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = ErrorForPath(errno, path);   // the folder missing: "Path not found"
        return -1;
    }
    int r = RetryInterrupted([&] { return Sys.fsync(fd); });
    const int err = errno;
    Sys.close(fd);
    // EINVAL: this file system does not commit folders.
    if (r != 0 && err != EINVAL) {
        *error = DosErrorFromErrno(err, false);
        return -1;
    }
    *error = DosError{};
    return 0;
}

}  // namespace platform
