#include "platform/hosted/shared_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kw::platform::hosted {

namespace {

// statfs types (linux/magic.h and the file systems' own headers).
constexpr int64_t kFuse = 0x65735546;
constexpr int64_t kNfs = 0x6969;
constexpr int64_t kSmb = 0x517B;
constexpr int64_t kCifs = 0xFF534D42;
constexpr int64_t kSmb2 = 0xFE534D42;
constexpr int64_t kCeph = 0x00C36400;
constexpr int64_t kAfs = 0x5346414F;
constexpr int64_t kKafs = 0x6B414653;
constexpr int64_t kCoda = 0x73757245;
constexpr int64_t kNinep = 0x01021997;
constexpr int64_t kLustre = 0x0BD00BD0;
constexpr int64_t kOrangeFs = 0x20030528;

// True when the comma-separated `options` hold `option` as a whole item.
bool HasOption(std::string_view options, std::string_view option) {
  while (!options.empty()) {
    const size_t comma = options.find(',');
    if (options.substr(0, comma) == option) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

std::string ReadMountInfo() {
  std::ifstream in("/proc/self/mountinfo");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool IsNetworkFileSystem(int64_t magic) {
  switch (magic) {
    case kFuse:
    case kNfs:
    case kSmb:
    case kCifs:
    case kSmb2:
    case kCeph:
    case kAfs:
    case kKafs:
    case kCoda:
    case kNinep:
    case kLustre:
    case kOrangeFs:
      return true;
    default:
      return false;
  }
}

VolumeKind KindOfVolume(int64_t magic, const MountLine& mount) {
  if (!IsNetworkFileSystem(magic)) return VolumeKind::vkLocal;
  // NFS without the lock protocol, or with flock kept local, locks this
  // host's processes only.
  const std::string_view options = mount.superOptions;
  if (magic == kNfs && (HasOption(options, "nolock") || HasOption(options, "local_lock=flock") ||
                        HasOption(options, "local_lock=all"))) {
    return VolumeKind::vkLocksNotShared;
  }
  if (magic == kFuse && mount.type == "fuse.sshfs") return VolumeKind::vkLocksNotShared;
  return VolumeKind::vkShared;
}

MountLine MountOf(std::string_view mountInfo, dev_t device) {
  // A line: id parent major:minor root mount-point options [tags] - type source super-options
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::istringstream lines{std::string(mountInfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream tail(line.substr(dash + 3));
    MountLine mount;
    std::string source;
    tail >> mount.type >> source >> mount.superOptions;
    return mount;
  }
  return MountLine();
}

VolumeKind SharedVolumes::KindOf(int descriptor, dev_t device) {
  const auto known = volumes_.find(device);
  if (known != volumes_.end()) return known->second.kind;
  struct statfs status {};
  Volume volume;
  if (fstatfs(descriptor, &status) == 0) {
    const auto magic = static_cast<int64_t>(status.f_type);
    // Only a network file system needs its mount read.
    if (IsNetworkFileSystem(magic)) volume.mount = MountOf(ReadMountInfo(), device);
    volume.kind = KindOfVolume(magic, volume.mount);
  }
  volumes_[device] = volume;
  return volume.kind;
}

std::string SharedVolumes::WhyRefused(dev_t device) const {
  const auto known = volumes_.find(device);
  const std::string type = known == volumes_.end() ? "" : known->second.mount.type;
  return "a " + (type.empty() ? std::string("network") : type) +
         " mount whose locks do not reach other hosts (docs/SEVERAL-MACHINES.md)";
}

int SeeOtherClients(int descriptor) {
  // Attributes first: the size read stops at is the cached one otherwise,
  // and a changed one makes FUSE and NFS drop the pages themselves.
  struct statx fresh {};
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_MTIME,
            &fresh) != 0) {
    return errno;
  }
  // Pages kept across opens (GlusterFS's FUSE client keeps them) may be
  // older than the volume even when the attributes match to the second.
  return posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
}

int ReachOtherClients(int descriptor) {
  int result;
  do {
    result = fdatasync(descriptor);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : errno;
}

}  // namespace kw::platform::hosted
