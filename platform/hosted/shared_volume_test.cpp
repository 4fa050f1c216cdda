/*
 * Checks how a volume is classified, how its mount is found in mountinfo text, and what the
 * refresh and sync calls do to a real file. The first two tests pass made-up magics and text
 * straight to KindOfVolume and MountOf, so they need no network mount. The last two open a file in
 * a temporary directory and must hold on whatever file system that directory is on.
 */
#include "platform/hosted/shared_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "testsupport/temp_dir.h"

namespace kw::platform::hosted {
namespace {

using testsupport::TempDir;

// kExt4 and kTmpfs are in no case of IsNetworkFileSystem's switch, so they take its default and
// count as local.
constexpr int64_t kExt4 = 0xEF53;
constexpr int64_t kTmpfs = 0x01021994;
constexpr int64_t kFuse = 0x65735546;
constexpr int64_t kNfs = 0x6969;
constexpr int64_t kCifs = 0xFF534D42;

struct KindCase {
  int64_t magic;
  const char* type;
  const char* superOptions;
  VolumeKind kind;
};

TEST(SharedVolumeTest, TellsLocalSharedAndLockLessVolumes) {
  const KindCase cases[] = {
      {kExt4, "ext4", "rw,relatime", VolumeKind::vkLocal},
      {kTmpfs, "tmpfs", "rw,size=65536k", VolumeKind::vkLocal},
      // Options matter only on a network file system.
      {kExt4, "ext4", "rw,nolock", VolumeKind::vkLocal},
      {kFuse, "fuse.glusterfs",
       "rw,user_id=0,group_id=0,default_permissions,allow_other,max_read=131072",
       VolumeKind::vkShared},
      {kNfs, "nfs4", "rw,vers=4.2,rsize=1048576,hard,proto=tcp,sec=sys,local_lock=none",
       VolumeKind::vkShared},
      {kCifs, "cifs", "rw,vers=3.1.1,cache=strict", VolumeKind::vkShared},
      {kFuse, "fuse.sshfs", "rw,user_id=0,group_id=0", VolumeKind::vkLocksNotShared},
      {kNfs, "nfs", "rw,vers=3,nolock,proto=tcp", VolumeKind::vkLocksNotShared},
      {kNfs, "nfs4", "rw,vers=4.1,local_lock=flock", VolumeKind::vkLocksNotShared},
      {kNfs, "nfs", "rw,vers=3,local_lock=all", VolumeKind::vkLocksNotShared},
      // Only whole options count.
      {kNfs, "nfs4", "rw,vers=4.2,local_lock=posix", VolumeKind::vkShared},
      {kNfs, "nfs", "rw,nolockd", VolumeKind::vkShared},
  };
  for (const KindCase& c : cases) {
    // The streamed type and options tell which row failed, as every row shares this one
    // expectation.
    EXPECT_EQ(KindOfVolume(c.magic, {c.type, c.superOptions}), c.kind)
        << c.type << " " << c.superOptions;
  }
}

TEST(SharedVolumeTest, FindsTheMountOfADeviceInMountInfo) {
  const std::string mountInfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
      "40 22 0:45 / /mnt/board rw,relatime shared:20 - nfs4 host:/srv/bbs "
      "rw,vers=4.2,hard,local_lock=none\n"
      "41 22 0:46 / /mnt/other rw,relatime - nfs host:/srv/old rw,vers=3,nolock\n";
  EXPECT_EQ(MountOf(mountInfo, makedev(0, 45)),
            (MountLine{"nfs4", "rw,vers=4.2,hard,local_lock=none"}));
  // This line has no tag before its dash, while the other two have one: MountOf searches for " - "
  // instead of counting fields.
  EXPECT_EQ(MountOf(mountInfo, makedev(0, 46)), (MountLine{"nfs", "rw,vers=3,nolock"}));
  EXPECT_EQ(MountOf(mountInfo, makedev(8, 1)), (MountLine{"ext4", "rw,errors=remount-ro"}));
  // 0:4 is not 0:45's prefix match.
  EXPECT_EQ(MountOf(mountInfo, makedev(0, 4)), MountLine());
  // With no line to read, the loop ends at once and the default MountLine comes back.
  EXPECT_EQ(MountOf("", makedev(0, 45)), MountLine());
}

TEST(SharedVolumeTest, ATemporaryDirectoryIsAsItsFileSystemSays) {
  TempDir dir;
  dir.WriteFile("F", "x");
  const int descriptor = open((dir / "F").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  struct stat status {};
  struct statfs volume {};
  ASSERT_EQ(fstat(descriptor, &status), 0);
  ASSERT_EQ(fstatfs(descriptor, &volume), 0);
  SharedVolumes volumes;
  const VolumeKind kind = volumes.KindOf(descriptor, status.st_dev);
  // Only local or not is compared, because a network mount here could be either of the other two
  // kinds.
  EXPECT_EQ(kind == VolumeKind::vkLocal, !IsNetworkFileSystem(static_cast<int64_t>(volume.f_type)));
  // Asked again, the device's kind is remembered, whatever the descriptor.
  EXPECT_EQ(volumes.KindOf(-1, status.st_dev), kind);
  // WhyRefused does not look at the kind. For a local device no mount was read, so the type is
  // empty and the text says "network".
  EXPECT_NE(volumes.WhyRefused(status.st_dev).find("locks do not reach other hosts"),
            std::string::npos);
  close(descriptor);
}

TEST(SharedVolumeTest, RefreshingAndSyncingKeepEveryByte) {
  TempDir dir;
  dir.WriteFile("F", "first");
  const int descriptor = open((dir / "F").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  ASSERT_EQ(SeeOtherClients(descriptor), 0);
  // Offset 5 is just past "first", making the file 10 bytes long.
  ASSERT_EQ(pwrite(descriptor, "+more", 5, 5), 5);
  EXPECT_EQ(ReachOtherClients(descriptor), 0);
  // The sync has to come first, since POSIX_FADV_DONTNEED leaves pages not yet written back in the
  // cache.
  ASSERT_EQ(SeeOtherClients(descriptor), 0);
  char bytes[16] = {};
  // 16 bytes are asked for and 10 come; the zeros left in the array end the string compared next.
  EXPECT_EQ(pread(descriptor, bytes, sizeof bytes, 0), 10);
  EXPECT_EQ(std::string(bytes), "first+more");
  close(descriptor);
  // A descriptor that is not open is an error, not a silent success.
  EXPECT_EQ(SeeOtherClients(descriptor), EBADF);
  // EBADF is not EINTR, so the retry loop stops after one fdatasync.
  EXPECT_EQ(ReachOtherClients(descriptor), EBADF);
}

}  // namespace
}  // namespace kw::platform::hosted
