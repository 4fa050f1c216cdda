// kestrowa-node, a small telnet front end for trying the door: what it does
// apart from sockets and processes. It takes calls on its ways in (TCP
// listeners, sockets systemd passes, or the one caller inetd hands over) and
// gives each caller the lowest free node; the door command line runs once
// per call with "%O" in every argument replaced by that node number, as a BBS
// front end would start it. A caller who finds every node busy, or whose
// address already has its share of the calls, is told so in one line.
// Mistakes on the command line come back as a text saying what is wrong.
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
inline constexpr int kDefaultCallers = 4;
// Calls from one address at once, when callers may come from anywhere.
inline constexpr int kDefaultPerAddress = 2;

struct ListenAddress {
  std::string host;   // a name or numeric address, IPv6 without brackets
  uint16_t port = 0;  // 0: any free port, chosen when listening starts
};

// Where the front end listens when told nothing else.
ListenAddress DefaultListenAddress();

struct NodeSettings {
  // --listen, in order; empty when none was given.
  std::vector<ListenAddress> listens;
  std::optional<int> callers;            // --callers
  std::string doorDirectory;             // --door: its KW.CFG names the nodes
  std::string charset = "auto";          // KESTROWA_CHARSET of every call
  bool inetd = false;                    // standard input is the one caller
  bool reachableBeyondLoopback = false;  // --public
  std::optional<int> perAddress;         // --per-address
  // PROGRAM then its arguments, "%O" still in them.
  std::vector<std::string> command;

  // The calls one address may have at once; nullopt for no limit.
  std::optional<int> PerAddressLimit() const;
};

// What the command line asks for: settings, the usage text, the version, or
// a mistake.
struct NodeArguments {
  std::optional<NodeSettings> settings;
  bool help = false;
  bool version = false;
  std::string error;  // with neither settings, help nor version
};

// Reads the arguments after the program's own name: options, then PROGRAM
// and its arguments. Options stand before PROGRAM; everything from PROGRAM on
// is the command, options included. "--help" or "-h" asks for the usage
// text, "--version" for the version, wherever they stand among the options.
NodeArguments ParseNodeArguments(const std::vector<std::string>& arguments);

// "HOST:PORT", "[IPv6]:PORT"; the port a decimal number up to 65535. Nullopt
// for anything else, an empty host included.
std::optional<ListenAddress> ParseListenAddress(std::string_view text);

// The address as ParseListenAddress reads it back: "[::1]:2323" for IPv6.
std::string FormatListenAddress(const ListenAddress& address);

std::string UsageText();
// "kestrowa-node 1.11" and a newline.
std::string VersionText();

// The command for one call: every "%O" in every argument (PROGRAM included,
// for a door directory per node) replaced by `node`.
std::vector<std::string> CommandForNode(const std::vector<std::string>& command, int node);

// The nodes 1..N and which of them have a caller in this process.
class NodeTable {
 public:
  explicit NodeTable(int nodes) : busy_(static_cast<size_t>(nodes), false) {}

  // The lowest free node, now busy; nullopt when every node is busy.
  std::optional<int> Take();
  // Marks `node` busy; a node outside 1..N is left out.
  void Hold(int node);
  // Frees `node` for the next caller; a node outside 1..N or already free is
  // left as it is.
  void Release(int node);
  bool busy(int node) const {
    return node >= 1 && node <= size() && busy_[static_cast<size_t>(node) - 1];
  }
  int busyCount() const;
  int size() const { return static_cast<int>(busy_.size()); }

 private:
  std::vector<bool> busy_;
};

// What a caller who finds every node busy is told before the line is closed.
std::string BusyLine(int nodes);
// What a caller is told whose address already has `limit` calls.
std::string PerAddressLine(int limit);

// How a call's process ended, as waitpid tells it.
struct CallEnd {
  bool exited = false;  // exit code valid
  int exitCode = 0;
  int signal = 0;  // the signal that ended it, when not exited
};

// The log lines, without the time stamp in front.
std::string ListeningLog(std::string_view boundAddress, int callers);
std::string CallStartLog(int node, std::string_view peer, int processId, std::string_view charset);
std::string CallEndLog(int node, const CallEnd& end, int64_t seconds);
std::string TurnedAwayLog(std::string_view peer, int nodes);
std::string PerAddressLog(std::string_view peer, int limit);
// Callers turned away in the last moments beyond those logged one by one.
std::string UnloggedTurnedAwayLog(int64_t count);
// The first stop signal, `signal`, with `calls` still running; the second.
std::string StopLog(int signal, int calls);
std::string KillLog(int calls);

}  // namespace kw::tools
