/*
 * Works out which nodes of a board a caller can be given. ReadBoardNodes finds, locks and reads
 * one configuration record, and NodesOfConfig sorts its node numbers into usable and local ones. A
 * failure at any step comes back through Refused, with a text in `error` and both lists empty.
 */
#include "tools/node_board.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "door/port_setup.h"
#include "platform/hosted/dos_path.h"

namespace kw::tools {
namespace {

std::string NodeList(std::span<const int> nodes) {
  std::string text;
  for (int node : nodes) text += (text.empty() ? "" : ", ") + std::to_string(node);
  return text;
}

BoardNodes Refused(std::string error) {
  BoardNodes result;
  result.error = std::move(error);
  return result;
}

}  // namespace

BoardNodes NodesOfConfig(const DoorConfig& config, const std::string& where) {
  // Caught first, as the later refusal would otherwise speak of "none of its 0 nodes".
  if (config.nodeCount == 0) return Refused(where + " gives the board no node");
  BoardNodes result;
  // A larger nodeCount is cut to the table size: 40 becomes 30 where the table holds 30.
  const int count = std::min<int>(config.nodeCount, kNodeTableSize);
  for (int node = 1; node <= count; ++node) {
    (UsableNodePort(config, node) ? result.nodes : result.local).push_back(node);
  }
  if (result.nodes.empty()) {
    return Refused(where + " gives none of its " + std::to_string(count) +
                   " nodes a COM port: the door would serve every call locally (set one with "
                   "kestrowa CFG; any port will do)");
  }
  return result;
}

BoardNodes ReadBoardNodes(const std::string& doorDirectory) {
  const std::string path = platform::hosted::DosPathMapper(platform::hosted::ProcessEnvironment())
                               .Map(doorDirectory + "/KW.CFG");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Refused("cannot read " + path + ": " + std::strerror(errno));
  std::array<uint8_t, kConfigRecordLength> record{};
  std::string error;
  // LOCK_NB makes a lock held by a writer an immediate refusal instead of a wait; LOCK_SH lets
  // other readers in.
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK
                ? "cannot read " + path + ": another program holds it (is kestrowa CFG running?)"
                : "cannot lock " + path + ": " + std::strerror(errno);
  } else {
    size_t got = 0;
    // read may return fewer bytes than asked, so it repeats until the record is full. Bytes after
    // the record are not looked at.
    while (got < record.size()) {
      const ssize_t n = read(fd, record.data() + got, record.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) {
        error = path + " holds " + std::to_string(got) + " bytes, not the " +
                std::to_string(kConfigRecordLength) + " of a configuration";
        break;
      }
      got += static_cast<size_t>(n);
    }
  }
  // Closing also drops the lock. The error text was built before this, since close may change
  // errno.
  close(fd);
  if (!error.empty()) return Refused(error);
  return NodesOfConfig(DecodeConfig(record), path);
}

std::string LocalNodesLog(std::span<const int> local) {
  return (local.size() == 1 ? "node " : "nodes ") + NodeList(local) +
         " left out: the door would serve " + (local.size() == 1 ? "it" : "them") +
         " locally (no COM port in KW.CFG)";
}

}  // namespace kw::tools
