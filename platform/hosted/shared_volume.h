// Files on a volume other hosts write too: a network or FUSE file system
// (GlusterFS, NFS, SMB, Ceph, ...) where this host's kernel caches pages and
// attributes that another client may have changed, and where a write may sit
// in a client cache after the descriptor is let go. The lock alone does not
// bring what the previous holder wrote, so on such a volume the door, once
// its lock is granted, fetches the file's attributes afresh and drops its
// cached pages; and before it lets go of a file it wrote, it syncs it, so a
// write that did not reach the volume is a write fault, not lost silently.
// A local disk is never touched: the kind is found once per device, with
// fstatfs, and a local file costs nothing after that.
//
// Some mounts keep flock(2) locks on this host alone (NFS with `nolock` or
// `local_lock=flock|all`; sshfs, whose FUSE server leaves flock to this
// host's kernel): two hosts would both get a lock. Those are refused
// (vkLocksNotShared: every open is access denied, with WhyRefused as its
// reason), never trusted silently. Which other FUSE servers pass
// flock cannot be told from here; docs/SEVERAL-MACHINES.md names the ones
// known right. A lock a file system cannot take fails in flock itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kw::platform::hosted {

enum class VolumeKind {
  vkLocal,           // the kernel sees every write: nothing to do
  vkShared,          // other clients write: refresh after locking, sync before letting go
  vkLocksNotShared,  // other clients write, but locks stay on this host: refused
};

// A mount as /proc/self/mountinfo has it after its " - " field.
struct MountLine {
  std::string type;          // "nfs4", "fuse.glusterfs", ...
  std::string superOptions;  // "rw,vers=4.2,local_lock=none,..."
  bool operator==(const MountLine&) const = default;
};

// The kind of a file system of statfs type `magic` mounted as `mount`.
VolumeKind KindOfVolume(int64_t magic, const MountLine& mount);

// The mount whose device is `device`, from the text of /proc/self/mountinfo;
// empty when no line has it.
MountLine MountOf(std::string_view mountInfo, dev_t device);

// True for a statfs type whose clients cache what others write.
bool IsNetworkFileSystem(int64_t magic);

// The kinds of the devices the run's files are on, found once each.
class SharedVolumes {
 public:
  // The kind of the file system of the open `descriptor`, whose device is
  // `device` (fstat's st_dev). A file system fstatfs cannot tell is taken as
  // shared: the cost of a refresh is smaller than that of a lost record.
  VolumeKind KindOf(int descriptor, dev_t device);
  // For a device KindOf found vkLocksNotShared: why, for the refusal.
  std::string WhyRefused(dev_t device) const;

 private:
  struct Volume {
    VolumeKind kind = VolumeKind::vkShared;
    MountLine mount;
  };
  std::map<dev_t, Volume> volumes_;
};

// Right after the lock on `descriptor` is granted on a shared volume: the
// size and every byte the previous holder wrote are fetched from the volume,
// not from this host's caches. Returns 0, or an errno.
int SeeOtherClients(int descriptor);

// Before a file written through `descriptor` is let go on a shared volume:
// what was written reaches the volume, where the next holder reads. Returns
// 0, or the errno of the sync (the write did not arrive).
int ReachOtherClients(int descriptor);

}  // namespace kw::platform::hosted
