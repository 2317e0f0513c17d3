// lockcheck's reading of mountinfo and what it says of each engine.
#include <gtest/gtest.h>

#include <string>

#include "tools/lockcheck_mounts.h"

namespace {

// A machine's mounts: the root, a local data disk, the volumes of each
// engine, a name with a space, and a folder mounted over twice.
const char* const kMountinfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:5 - proc proc rw\n"
    "30 22 8:17 / /srv rw,relatime shared:7 - xfs /dev/sdb1 rw,attr2,inode64\n"
    "41 30 0:45 / /srv/gluster rw,relatime shared:20 - fuse.glusterfs gfs1:/board rw,user_id=0,group_id=0,"
    "default_permissions,allow_other,max_read=131072\n"
    "42 30 0:46 / /srv/ceph rw,relatime shared:21 - fuse.ceph-fuse ceph-fuse rw,user_id=0,group_id=0,allow_other\n"
    "43 22 0:47 / /mnt/sftp rw,nosuid,nodev,relatime shared:22 - fuse.sshfs bbs@host:/bbs rw,user_id=0,group_id=0\n"
    "44 22 0:48 / /mnt/smb rw,relatime shared:23 - cifs //nas/board rw,vers=3.1.1,cache=loose,uid=0,noperm\n"
    "45 22 0:49 / /mnt/nfs rw,relatime shared:24 - nfs4 nas:/export rw,vers=4.2,hard,proto=tcp,local_lock=none\n"
    "46 22 0:50 / /mnt/old\\040nfs rw,relatime shared:25 - nfs nas:/old rw,vers=3,nolock,local_lock=all\n"
    "47 22 0:51 / /mnt/cephk rw,relatime shared:26 - ceph 10.0.0.1:6789:/ rw,name=admin\n"
    "48 22 0:52 / /mnt/over rw shared:27 - tmpfs tmpfs rw\n"
    "49 22 0:53 / /mnt/over rw shared:28 - fuse.glusterfs gfs2:/other rw\n"
    "50 22 0:54 / /mnt/cut rw\n";   // no separator: skipped

// For /srv/gluster/board the points /, /srv and /srv/gluster all hold the path, and the longest
// wins. Length alone cannot settle /mnt/over, which is listed first as tmpfs and then as
// fuse.glusterfs; the later line is the mount on top, so gfs2:/other is expected.
TEST(LockcheckMounts, TheMountOfAFolderIsTheLongestPointThatHoldsItAndTheLaterOfTwo) {
    const struct {
        // Paths are asked for in plain form, with a real space. The "/mnt/old nfs" row therefore
        // matches only if the \040 in the mount point is decoded before the two are compared.
        const char* path;
        const char* point;
        const char* type;
        const char* source;
    } cases[] = {
        {"/srv/gluster/board", "/srv/gluster", "fuse.glusterfs", "gfs1:/board"},
        {"/srv/gluster", "/srv/gluster", "fuse.glusterfs", "gfs1:/board"},
        {"/srv/glusterfs", "/srv", "xfs", "/dev/sdb1"},   // a longer name is not inside the mount
        {"/srv/ceph/nodes/1", "/srv/ceph", "fuse.ceph-fuse", "ceph-fuse"},
        {"/mnt/old nfs/board", "/mnt/old nfs", "nfs", "nas:/old"},
        {"/mnt/over/x", "/mnt/over", "fuse.glusterfs", "gfs2:/other"},
        {"/mnt/cut/x", "/", "ext4", "/dev/sda1"},
        {"/home/sysop", "/", "ext4", "/dev/sda1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const lockcheck::Mount m = lockcheck::MountOf(kMountinfo, c.path);
        // An ASSERT ends the whole test, so the rows after a path without a mount are not tried.
        ASSERT_TRUE(m.found);
        EXPECT_EQ(m.point, c.point);
        EXPECT_EQ(m.type, c.type);
        EXPECT_EQ(m.source, c.source);
    }
    // With no usable line there is no root mount to fall back on, so found stays false. The
    // relative path fails even against the full table: it is not resolved against the working
    // directory, nor given to the root.
    EXPECT_FALSE(lockcheck::MountOf("", "/srv").found);
    EXPECT_FALSE(lockcheck::MountOf("garbage\n1 2 3\n", "/srv").found);
    EXPECT_FALSE(lockcheck::MountOf(kMountinfo, "relative/path").found);
}

// Each engine is named by the mount's own type and gets its own setting.
TEST(LockcheckMounts, EachEngineIsNamedFromItsMountAndGetsItsSetting) {
    const struct {
        const char* path;
        const char* name;
        // In these rows transfixDropsCache is true for the network and FUSE mounts and false for
        // ext4; neverSafe is true for sshfs alone.
        bool transfixDropsCache, neverSafe;
        const char* advice;   // found in the cached-data advice
        const char* until;    // found in the other programs' verdict
        const char* locks;    // the lock advice ("" none)
    } cases[] = {
        {"/srv/gluster", "fuse.glusterfs (GlusterFS)", true, false,
         "on GlusterFS mount with direct-io-mode=enable and turn the volume's performance caches off",
         "direct-io-mode=enable", ""},
        {"/srv/ceph", "fuse.ceph-fuse (CephFS through ceph-fuse)", true, false, "fuse_disable_pagecache=true",
         "every ceph-fuse client runs with fuse_disable_pagecache=true", ""},
        {"/mnt/sftp", "fuse.sshfs (sshfs)", true, true, "not safe for a board, whatever is set",
         "not safe for a board, whatever is set", "sshfs shares no locks"},
        {"/mnt/smb", "cifs (SMB, cache=loose)", true, false, "on SMB mount with cache=strict", "cache=strict", ""},
        {"/mnt/nfs", "nfs4 (NFS)", true, false, "noac", "noac", ""},
        {"/mnt/old nfs", "nfs (NFS, nolock)", true, false, "noac", "noac",
         "this NFS mount has nolock: mount it without"},
        {"/mnt/cephk", "ceph (CephFS kernel client)", true, false, "kernel client", "kernel client", ""},
        {"/home", "ext4 (local)", false, false, "local file system", "fresh data", ""},
    };
    // /home has no mount of its own and reaches EngineOf as the root's ext4. "/mnt/old nfs"
    // carries both nolock and local_lock=all, and nolock is the one that must show in the name and
    // the lock advice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const lockcheck::Engine e = lockcheck::EngineOf(lockcheck::MountOf(kMountinfo, c.path));
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.transfixDropsCache, c.transfixDropsCache);
        EXPECT_EQ(e.neverSafe, c.neverSafe);
        // Only a part of the advice is looked for, so its other wording may change; the full text
        // is printed on a failure.
        EXPECT_NE(e.cachedAdvice.find(c.advice), std::string::npos) << e.cachedAdvice;
        EXPECT_NE(e.until.find(c.until), std::string::npos) << e.until;
        // The lock advice is compared whole because a search for "" succeeds in any text, and the
        // rows without advice would then prove nothing.
        EXPECT_EQ(e.lockAdvice, c.locks);
    }
    // A mount filled in by hand, with only its type and options set, is enough for EngineOf.
    // Without nolock, local_lock=all is what gets named.
    lockcheck::Mount local;
    local.type = "nfs";
    local.superOptions = "rw,vers=4.0,local_lock=all";
    EXPECT_EQ(lockcheck::EngineOf(local).name, "nfs (NFS, local_lock=all)");
    EXPECT_EQ(lockcheck::EngineOf(local).lockAdvice,
              "this NFS mount has local_lock=all: mount it with local_lock=none");
    // A mount with no type, such as a default Mount, still gets a name and is not reported as one
    // whose cache is dropped.
    EXPECT_EQ(lockcheck::EngineOf(lockcheck::Mount{}).name, "unknown");
    EXPECT_FALSE(lockcheck::EngineOf(lockcheck::Mount{}).transfixDropsCache);
}

TEST(LockcheckMounts, OptionsAndEscapes) {
    // An option without a value and a missing option both give "", so only this flag tells them
    // apart.
    bool present = false;
    EXPECT_EQ(lockcheck::OptionValue("rw,cache=strict,uid=0", "cache", &present), "strict");
    EXPECT_TRUE(present);
    EXPECT_EQ(lockcheck::OptionValue("rw,nolock", "nolock", &present), "");
    EXPECT_TRUE(present);
    // The name must match up to the "=", so cachex is not cache. The flag is still true from the
    // call before, which shows that a miss writes false to it.
    EXPECT_EQ(lockcheck::OptionValue("rw,cachex=1", "cache", &present), "");
    EXPECT_FALSE(present);
    // Each escape is a backslash and three octal digits: \040 is 4*8 = 32, a space, and \134 is
    // 64+3*8+4 = 92, the backslash itself.
    EXPECT_EQ(lockcheck::Unescaped("/a\\040b\\011c\\134d\\012"), "/a b\tc\\d\n");
    EXPECT_EQ(lockcheck::Unescaped("/trailing\\04"), "/trailing\\04");   // cut short: left as it is
    // 9 is not an octal digit, so the backslash and the digits stay as plain text.
    EXPECT_EQ(lockcheck::Unescaped("/not\\999octal"), "/not\\999octal");
}

}  // namespace
