// The pool of nodes kestrowa-node gives its callers. A node taken here is
// marked in this process's NodeTable and, for a board given with --door,
// leased in the board's lease file: an open file description of
// KWNODES.LCK in the door's directory with a write lock on byte N for node
// N (an open-file-description lock). The lease is handed down to the call's
// process and lives as long as any process holding it, so it ends with the
// call however the call ends, and every front end on the board (listeners,
// inetd's one-call processes) sees it. Without a lease file the pool is this
// process's alone. A lease file that cannot be opened or locked is an error
// the caller is told about as text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/node_front_end.h"

namespace kw::tools {

inline constexpr const char* kLeaseFileName = "KWNODES.LCK";

// A node given to one call. `fd` holds the lease (close-on-exec; -1 without a
// lease file); the caller hands it to the call's process and closes its own.
struct NodeLease {
  int node = 0;
  int fd = -1;
};

class NodePool {
 public:
  // `nodes` ascending, at most kMaxCallers; at most `atOnce` of them busy in
  // this process. `leaseDirectory` empty: no lease file.
  NodePool(std::vector<int> nodes, int atOnce, std::string leaseDirectory);

  // The lowest node that is free here and not leased elsewhere, now taken;
  // nullopt when there is none, and then `error` says why if the lease file
  // failed (else it is left empty).
  std::optional<NodeLease> Take(std::string& error);
  // The call on `node` has ended here.
  void Release(int node);

  int busyCount() const { return table_.busyCount(); }
  // How many calls this process could have at once.
  int capacity() const;
  const std::string& leasePath() const { return leasePath_; }

 private:
  std::vector<int> nodes_;
  int atOnce_;
  std::string leasePath_;
  NodeTable table_;  // indexed by node number
};

}  // namespace kw::tools
