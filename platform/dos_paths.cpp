// DOS path translation: '\' becomes '/', a drive X: maps to the folder in
// DOSDRIVE_X, each component is matched exactly, then case-insensitively;
// the base folder of relative names and the paths shown to the sysop.
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files_internal.h"

namespace platform {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size() || AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return i == b.size();
}

std::string Join(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/') return base + name;
    return base + "/" + name;
}

// The entry of `directory` whose name equals `name` ignoring case (the
// smallest such name when several differ only in case), or "" if none.
std::string FindIgnoringCase(const std::string& directory, const std::string& name) {
    DIR* dir = Sys.opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return {};
    std::string found;
    while (struct dirent* entry = Sys.readdir(dir)) {
        if (SameIgnoringCase(entry->d_name, name) && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    }
    Sys.closedir(dir);
    return found;
}

// The folder holding the last component of a Linux path ("" for the
// current directory).
std::string ParentOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

DosError ErrorForPath(int err, const std::string& path) {
    bool directoryMissing = false;
    if (err == ENOENT) {
        std::string parent = ParentOf(path);
        struct stat st;
        if (!parent.empty() && (SysStat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) directoryMissing = true;
    }
    return DosErrorFromErrno(err, directoryMissing);
}

namespace {

std::string RelativeBaseFolder;  // empty: the working folder

std::string WorkingFolder() {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            return buffer;
        }
        if (errno != ERANGE || buffer.size() >= 65536) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

// `path` made absolute from the working folder.
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (path.empty() || path == ".") return WorkingFolder();
    return Join(WorkingFolder(), path);
}

}  // namespace

void SetRelativeBase(const std::string& folder) { RelativeBaseFolder = folder; }

std::string InWorkingFolder(const char* name) {
    if (RelativeBaseFolder.empty()) return name;
    return Join(WorkingFolder(), name);
}

std::string ShownPath(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) {
        std::string drive(dosPath != nullptr ? dosPath : "");
        drive.resize(drive.size() >= 2 ? 2 : drive.size());
        return std::string(dosPath != nullptr ? dosPath : "") + ", drive " + drive + " without DOSDRIVE_" +
               drive.substr(0, 1);
    }
    return Absolute(path);
}

// The folder part of an absolute Linux path.
static std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FolderHolding(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) return {};
    return FolderOf(Absolute(path));
}

std::string FollowedPath(const char* dosPath) {
    std::string path;
    if (!TranslatePath(dosPath, &path, nullptr)) return {};
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    path = resolved;
    std::free(resolved);
    return path;
}

std::string TargetFolderHolding(const char* dosPath) {
    const std::string path = FollowedPath(dosPath);
    return path.empty() ? path : FolderOf(path);
}

bool IsWorkingFolder(const std::string& folder) {
    struct stat a, b;
    return SysStat(folder.c_str(), &a) == 0 && SysStat(".", &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsRelativeDosPath(const char* dosPath) {
    if (dosPath == nullptr || dosPath[0] == '\0') return false;
    if (dosPath[0] == '\\' || dosPath[0] == '/') return false;
    return !(dosPath[1] == ':');
}

bool TranslatePath(const char* dosPath, std::string* linuxPath, DosError* error) {
    DosError local;
    if (!error) error = &local;
    if (!dosPath || !linuxPath) {
        *error = PathNotFound();
        return false;
    }
    std::string path(dosPath);
    for (char& c : path)
        if (c == '\\') c = '/';

    std::string base;  // the resolved part: "" relative, "/..." absolute
    bool relative = false;
    size_t pos = 0;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        const char* mapped = nullptr;
        if (letter >= 'A' && letter <= 'Z') {
            char name[] = "DOSDRIVE_X";
            name[9] = letter;
            mapped = std::getenv(name);
        }
        if (!mapped || mapped[0] == '\0') {
            *error = PathNotFound();
            return false;
        }
        base = mapped;
        pos = 2;
    } else if (!path.empty() && path[0] == '/') {
        base = "/";
    } else {
        base = RelativeBaseFolder;  // "" for the working folder
        relative = true;
    }
    size_t rootLength = relative ? 0 : base.size();  // ".." never climbs above this

    // The resolved components, as the length of `base` before each and
    // whether it was missing then, so that ".." can step back.
    struct Level {
        size_t length;
        bool missing;
    };
    Level stack[128];
    size_t depth = 0;
    bool missing = false;  // once a component is missing, the rest is as written
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            if (depth > 0) {
                --depth;
                base.resize(stack[depth].length);
                missing = stack[depth].missing;
            } else if (rootLength == 0) {
                base = Join(base, "..");  // above the current directory
            }
            continue;  // the root's parent is the root
        }
        if (depth == sizeof stack / sizeof stack[0]) {
            *error = PathNotFound();
            return false;
        }
        stack[depth++] = Level{base.size(), missing};
        std::string candidate = Join(base, component);
        if (!missing) {
            struct stat st;
            if (SysStat(candidate.c_str(), &st) != 0) {
                std::string found = FindIgnoringCase(base, component);
                if (found.empty())
                    missing = true;
                else
                    candidate = Join(base, found);
            }
        }
        base = candidate;
    }
    if (base.empty()) base.push_back('.');
    *linuxPath = base;
    *error = DosError{};
    return true;
}

}  // namespace platform
