// kestrowa-node, a small telnet front end for trying the door: what it does
// apart from sockets and processes. It takes calls on one TCP address and
// gives each caller the lowest free node number of 1..N; the door command
// line runs once per call with "%O" in every argument replaced by that node
// number, as a BBS front end would start it. A caller who finds every node
// busy is told so in one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kw::tools {

// The door knows nodes 1-30; a caller on a higher one would be served locally
// and see nothing.
inline constexpr int kMaxCallers = 30;

struct ListenAddress {
  std::string host;   // a name or numeric address, IPv6 without brackets
  uint16_t port = 0;  // 0: any free port, chosen when listening starts
};

struct NodeSettings {
  ListenAddress listen{"127.0.0.1", 2323};
  int callers = 4;
  // PROGRAM then its arguments, "%O" still in them.
  std::vector<std::string> command;
};

// What the command line asks for: settings, the usage text, or a mistake.
struct NodeArguments {
  std::optional<NodeSettings> settings;
  bool help = false;
  std::string error;  // with neither settings nor help
};

// Reads `kestrowa-node [--listen HOST:PORT] [--callers N] [--] PROGRAM
// [ARG...]` (the arguments after the program's own name). Options stand
// before PROGRAM; everything from PROGRAM on is the command, options
// included. "--help" or "-h" asks for the usage text.
NodeArguments ParseNodeArguments(const std::vector<std::string>& arguments);

// "HOST:PORT", "[IPv6]:PORT"; the port a decimal number up to 65535. Nullopt
// for anything else, an empty host included.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The address as ParseListenAddress reads it back: "[::1]:2323" for IPv6.
std::string FormatListenAddress(const ListenAddress& address);

std::string UsageText();

// The command for one call: every "%O" in every argument (PROGRAM included,
// for a door directory per node) replaced by `node`.
std::vector<std::string> CommandForNode(const std::vector<std::string>& command, int node);

// The nodes 1..N and which of them have a caller.
class NodeTable {
 public:
  explicit NodeTable(int nodes) : busy_(static_cast<size_t>(nodes), false) {}

  // The lowest free node, now busy; nullopt when every node is busy.
  std::optional<int> Take();
  // Frees `node` for the next caller; a node outside 1..N or already free is
  // left as it is.
  void Release(int node);
  int busyCount() const;
  int size() const { return static_cast<int>(busy_.size()); }

 private:
  std::vector<bool> busy_;
};

// What a caller who finds every node busy is told before the line is closed.
std::string BusyLine(int nodes);

// How a call's process ended, as waitpid tells it.
struct CallEnd {
  bool exited = false;  // exit code valid
  int exitCode = 0;
  int signal = 0;  // the signal that ended it, when not exited
};

// The log lines, without the time stamp in front.
std::string ListeningLog(std::string_view boundAddress, int callers);
std::string CallStartLog(int node, std::string_view peer, int processId);
std::string CallEndLog(int node, const CallEnd& end, int64_t seconds);
std::string TurnedAwayLog(std::string_view peer, int nodes);
// The first stop signal, `signal`, with `calls` still running; the second.
std::string StopLog(int signal, int calls);
std::string KillLog(int calls);

}  // namespace kw::tools
