#include "tools/node_leases.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/hosted/dos_path.h"

namespace kw::tools {
namespace {

// F_OFD_SETLK on byte `node`; true when the lease is ours, false when another
// holds it, nullopt with errno on any other failure.
std::optional<bool> LockNode(int fd, int node) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = node;
  lock.l_len = 1;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) return false;
  return std::nullopt;
}

}  // namespace

NodePool::NodePool(std::vector<int> nodes, int atOnce, std::string leaseDirectory)
    : nodes_(std::move(nodes)), atOnce_(atOnce), table_(kMaxCallers) {
  if (!leaseDirectory.empty()) {
    leasePath_ = platform::hosted::DosPathMapper(platform::hosted::ProcessEnvironment())
                     .Map(leaseDirectory + "/" + kLeaseFileName);
  }
}

int NodePool::capacity() const { return std::min(atOnce_, static_cast<int>(nodes_.size())); }

std::optional<NodeLease> NodePool::Take(std::string& error) {
  error.clear();
  if (table_.busyCount() >= atOnce_) return std::nullopt;
  const auto free =
      std::find_if(nodes_.begin(), nodes_.end(), [&](int node) { return !table_.busy(node); });
  if (free == nodes_.end()) return std::nullopt;
  if (leasePath_.empty()) {
    table_.Hold(*free);
    return NodeLease{*free, -1};
  }
  // A description of its own for each lease, so that closing one call's
  // copy ends that lease only.
  const int fd = open(leasePath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) {
    error = "cannot open the lease file " + leasePath_ + ": " + std::strerror(errno);
    return std::nullopt;
  }
  for (auto node = free; node != nodes_.end(); ++node) {
    if (table_.busy(*node)) continue;
    const std::optional<bool> leased = LockNode(fd, *node);
    if (!leased) {
      error = "cannot lock " + leasePath_ + ": " + std::strerror(errno);
      break;
    }
    if (*leased) {
      table_.Hold(*node);
      return NodeLease{*node, fd};
    }
  }
  close(fd);
  return std::nullopt;
}

void NodePool::Release(int node) { table_.Release(node); }

}  // namespace kw::tools
