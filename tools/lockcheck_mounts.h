#pragma once
// lockcheck's knowledge of the file systems: the mount that holds a folder,
// read from the text of /proc/self/mountinfo, and what each engine needs
// before the board's other programs are safe on it. Header-only and
// without system calls, so that the tool and its tests share it.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace lockcheck {

// One line of mountinfo, as far as lockcheck needs it.
struct Mount {
    bool found = false;
    std::string point;          // where it is mounted
    std::string type;           // "ext4", "nfs4", "cifs", "fuse.glusterfs" ...
    std::string source;         // "server:/volume", "//server/share" ...
    std::string mountOptions;   // per mount: "rw,relatime"
    std::string superOptions;   // per file system: "rw,cache=strict,..."
};

// A mountinfo field with its octal escapes (\040 a space, \011 a tab, \012
// a newline, \134 a backslash) undone.
inline std::string Unescaped(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

inline std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    while (at < line.size()) {
        const size_t space = line.find(' ', at);
        const size_t end = space == std::string::npos ? line.size() : space;
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// The mount that holds `path` (absolute, with no symbolic links in it): the
// one whose mount point is the longest leading part of the path, and of
// two at one point the later, which covers the earlier. Lines that do not
// have the form are skipped.
inline Mount MountOf(const std::string& mountinfo, const std::string& path) {
    Mount best;
    size_t at = 0;
    while (at < mountinfo.size()) {
        const size_t newline = mountinfo.find('\n', at);
        const size_t end = newline == std::string::npos ? mountinfo.size() : newline;
        const std::vector<std::string> f = Fields(mountinfo.substr(at, end - at));
        at = end + 1;
        // id parent major:minor root point options [optional...] - type source super
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (f.size() < 7 || dash + 2 >= f.size()) continue;   // no type and source
        const std::string point = Unescaped(f[4]);
        const bool holds = point == "/" ? !path.empty() && path[0] == '/'
                                        : path == point || path.compare(0, point.size() + 1, point + "/") == 0;
        if (!holds || (best.found && point.size() < best.point.size())) continue;
        best.found = true;
        best.point = point;
        best.mountOptions = f[5];
        best.type = Unescaped(f[dash + 1]);
        best.source = Unescaped(f[dash + 2]);
        best.superOptions = dash + 3 < f.size() ? f[dash + 3] : "";
    }
    return best;
}

// The value of `key=` in a comma-separated option list, "" when absent;
// `*present` (when given) tells whether the key is there at all.
inline std::string OptionValue(const std::string& options, const std::string& key, bool* present = nullptr) {
    if (present != nullptr) *present = false;
    size_t at = 0;
    while (at <= options.size()) {
        const size_t comma = options.find(',', at);
        const std::string option = options.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (option == key || option.compare(0, key.size() + 1, key + "=") == 0) {
            if (present != nullptr) *present = true;
            return option.size() > key.size() ? option.substr(key.size() + 1) : "";
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return "";
}

// What lockcheck says of an engine.
struct Engine {
    std::string name;          // the mount's own type and, in words, the engine
    bool transfixDropsCache;   // a network file system: TRANSFIX drops the cache at each lock
    bool neverSafe;            // not safe for a board, whatever is set
    std::string cachedAdvice;  // data is cached: what to do ("on GlusterFS mount with ...")
    std::string until;         // the board's other programs are NOT SAFE until this is so
    std::string lockAdvice;    // locks are not shared: what this mount does wrong, "" nothing known
};

inline bool IsOneOf(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

inline Engine EngineOf(const Mount& mount) {
    Engine e{"", true, false, "", "", ""};
    const std::string& t = mount.type;
    auto named = [&](const std::string& words) { e.name = t + " (" + words + ")"; };
    if (t == "fuse.glusterfs") {
        named("GlusterFS");
        e.cachedAdvice = "on GlusterFS mount with direct-io-mode=enable and turn the volume's performance caches off";
        e.until = "the volume is mounted with direct-io-mode=enable and its performance caches are off "
                  "(performance.io-cache, performance.quick-read, performance.read-ahead, "
                  "performance.stat-prefetch, performance.write-behind, performance.open-behind off)";
    } else if (t == "fuse.ceph-fuse" || t == "fuse.ceph") {
        named("CephFS through ceph-fuse");
        e.cachedAdvice = "on CephFS through ceph-fuse set fuse_disable_pagecache=true (ceph-fuse "
                         "--fuse_disable_pagecache=true, or in the [client] section of ceph.conf) and mount again";
        e.until = "every ceph-fuse client runs with fuse_disable_pagecache=true";
    } else if (t == "fuse.sshfs") {
        named("sshfs");
        e.neverSafe = true;
        e.cachedAdvice = e.until = "sshfs is not safe for a board, whatever is set: it shares no locks "
                                   "between machines; use NFSv4, SMB3, CephFS or GlusterFS";
        e.lockAdvice = "sshfs shares no locks";
    } else if (t.compare(0, 5, "fuse.") == 0 || t == "fuse" || t == "fuseblk") {
        named("FUSE");
        e.cachedAdvice = "mount it so that the client keeps no file data in the page cache (direct I/O)";
        e.until = "the client is mounted with direct I/O (no page cache)";
    } else if (t == "cifs" || t == "smb3") {
        const std::string cache = OptionValue(mount.superOptions, "cache");
        named(cache.empty() ? "SMB" : "SMB, cache=" + cache);
        e.cachedAdvice = "on SMB mount with cache=strict";
        e.until = "the share is mounted with cache=strict";
    } else if (t == "nfs" || t == "nfs4") {
        bool nolock = false;
        OptionValue(mount.superOptions + "," + mount.mountOptions, "nolock", &nolock);
        const std::string local = OptionValue(mount.superOptions, "local_lock");
        named(nolock ? "NFS, nolock" : local.empty() || local == "none" ? "NFS" : "NFS, local_lock=" + local);
        e.cachedAdvice = "on NFS mount without nocto, with noac";
        e.until = "the export is mounted without nocto, with noac";
        if (nolock) e.lockAdvice = "this NFS mount has nolock: mount it without";
        else if (!local.empty() && local != "none")
            e.lockAdvice = "this NFS mount has local_lock=" + local + ": mount it with local_lock=none";
    } else if (t == "ceph") {
        named("CephFS kernel client");
        e.cachedAdvice = "on CephFS mount every machine with the kernel client, or through ceph-fuse with "
                         "fuse_disable_pagecache=true";
        e.until = "every machine mounts it so (the kernel client, or ceph-fuse with fuse_disable_pagecache=true)";
    } else if (IsOneOf(t, {"ext2", "ext3", "ext4", "xfs", "btrfs", "tmpfs", "overlay", "zfs", "f2fs", "jfs"})) {
        named("local");
        e.transfixDropsCache = false;
        e.cachedAdvice = "a local file system should not do that; is the folder on one disk?";
        e.until = "the file system reads fresh data under a lock";
    } else if (IsOneOf(t, {"9p", "afs", "gfs2", "ocfs2", "lustre", "gpfs", "orangefs", "coda", "ncpfs"})) {
        named("network");
        e.cachedAdvice = "its client keeps data that another machine wrote under a lock: see its cache settings";
        e.until = "its client reads fresh data under a lock";
    } else {
        e.name = t.empty() ? "unknown" : t;
        e.transfixDropsCache = false;
        e.cachedAdvice = "its client keeps data that another machine wrote under a lock; this file system is not "
                         "one for a board on several machines";
        e.until = "the file system reads fresh data under a lock";
    }
    return e;
}

}  // namespace lockcheck
