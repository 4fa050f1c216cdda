// kestrowa-spy: watch a node's run from another terminal (tools/spy_viewer.h):
// its local screen live, and the SysOp's keys typed at its keyboard.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "platform/hosted/end_signals.h"
#include "platform/hosted/hosted_console.h"
#include "platform/hosted/spy_socket.h"
#include "platform/program_end.h"
#include "tools/spy_viewer.h"

namespace {

using kw::platform::hosted::SpyConnection;
using kw::tools::SpyViewer;
using kw::tools::WatchEnd;

// Exit code when the arguments were good but there is nothing to watch: the directory cannot be
// searched, nothing answers, the listener is refused, or the run is full. A run that ends while it
// is watched gives 0 instead.
constexpr int kNoRun = 1;
constexpr int kWrongUse = 2;

constexpr const char* kUsage =
    "Usage: kestrowa-spy [--dir DIR] NODE\n"
    "       kestrowa-spy [--dir DIR] --list\n"
    "       kestrowa-spy --help | --version\n";

constexpr const char* kHelp =
    "Shows the local screen of the door's run on node NODE as it changes, and\n"
    "types your keys at that node's keyboard; Ctrl-] leaves and the run goes on.\n"
    "Not on a terminal, it prints the screen once.\n"
    "\n"
    "  NODE        the node whose run to watch: a number, 0 or more\n"
    "  --dir DIR   where the nodes' sockets KW.SPY.NODE are\n"
    "  --list      names the nodes that have a run now\n"
    "  --help, -h  shows this text\n"
    "  --version   shows the version\n"
    "\n"
    "Environment:\n"
    "  KESTROWA_SPY_DIR        where the sockets are without --dir; else the\n"
    "                          current directory\n"
    "  LC_ALL, LC_CTYPE, LANG  whether the terminal takes UTF-8\n"
    "\n"
    "Only a run of your own user or of root is shown; run it as the door's user.\n"
    "Manual: man kestrowa-spy\n";

// --help or --version anywhere on the line (but as --dir's directory):
// answered before anything else, the rest of the line unread.
enum Question { qNone, qHelp, qVersion };

Question AskedAbout(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") return qHelp;
    if (word == "--version") return qVersion;
    // Steps over the directory as ReadArguments does, so in "--dir --help 3" the second word is a
    // directory and asks nothing. A --dir that ends the line just ends the loop here;
    // ReadArguments then complains.
    if (word == "--dir") ++i;
  }
  return qNone;
}

// Once ReadArguments has returned it, exactly one of the two is asked for: `list` with `node`
// still -1, or a `node` of 0 or more without `list`.
struct Request {
  std::string directory;
  bool list = false;
  int32_t node = -1;
};

// Messages go to standard error, so standard output holds only node names or the screen's text and
// can be piped.
void Say(const std::string& text) { std::fprintf(stderr, "kestrowa-spy: %s\n", text.c_str()); }

// The whole word must be a number that fits: "12" gives 12, while "12a" stops early, "-1" is
// negative, "3000000000" overflows and "+1" is not taken by from_chars; these four give nullopt.
std::optional<int32_t> NodeNumber(std::string_view text) {
  int32_t node = -1;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, node);
  if (text.empty() || error != std::errc() || stop != end || node < 0) return std::nullopt;
  return node;
}

// nullopt after saying what is wrong.
std::optional<Request> ReadArguments(int argc, char** argv) {
  Request request;
  const char* configured = std::getenv("KESTROWA_SPY_DIR");
  // A variable set to nothing counts as not set. This is only the start value: a --dir read below
  // replaces it, and the last --dir wins.
  request.directory = configured != nullptr && *configured != '\0' ? configured : ".";
  bool haveNode = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--list") {
      request.list = true;
    } else if (word == "--dir") {
      if (++i == argc) {
        Say("--dir needs a directory");
        return std::nullopt;
      }
      request.directory = argv[i];
    } else if (const std::optional<int32_t> node = NodeNumber(word); node && !haveNode) {
      request.node = *node;
      haveNode = true;
    } else {
      Say(haveNode ? "one node at a time" : "not a node number: " + std::string(word));
      return std::nullopt;
    }
  }
  // Equal means both or neither: "--list 3" has true on both sides, an empty command line false on
  // both. Either way there is no single thing to do.
  if (request.list == haveNode) {
    Say(request.list ? "--list takes no node" : "which node?");
    return std::nullopt;
  }
  return request;
}

// An empty list is an answer, not a failure: it is said in words and still gives 0. Only a
// directory that cannot be searched gives kNoRun.
int List(const Request& request) {
  std::vector<int32_t> nodes;
  int error = 0;
  if (!kw::platform::hosted::FindNodesWithARun(request.directory, nodes, error)) {
    Say(request.directory + ": " + std::strerror(error));
    return kNoRun;
  }
  // A socket another user listens on is no run to offer, and is named.
  std::erase_if(nodes, [&](int32_t node) {
    const std::string path = kw::platform::hosted::SpySocketPath(request.directory, node);
    const SpyConnection connection = kw::platform::hosted::ConnectSpySocket(path);
    // Without a connection there is no listener to judge, so the node stays in the list as
    // FindNodesWithARun found it.
    if (connection.descriptor < 0) return false;
    // The connection was made only to learn who listens; it is closed before anything is sent or
    // read.
    close(connection.descriptor);
    const std::string why =
        kw::tools::RefusedListener(connection.listenerUser, geteuid(), node, path);
    if (!why.empty()) Say(why);
    return !why.empty();
  });
  for (int32_t node : nodes) std::printf("node %d\n", static_cast<int>(node));
  if (nodes.empty()) Say("no node has a run now in " + request.directory);
  return 0;
}

// Why the node cannot be watched, in words; "" when `connection` can.
std::string Unreachable(const SpyConnection& connection, const std::string& node,
                        const std::string& path) {
  using namespace kw::platform::hosted;
  // srFailed, and a value without a case of its own, ends at the last return, which gives the path
  // and the system's error text.
  switch (connection.reach) {
    case srConnected:
      return "";
    // A missing socket and one that nobody listens on mean the same to the SysOp, so both are told
    // as no run.
    case srNoSocket:
    case srNobody:
      return "no run on node " + node + " (nothing answers at " + path + ")";
    case srBusy:
      return "the run on node " + node + " takes no viewer now; try again";
    case srDenied:
      return path + ": " + std::strerror(connection.error) +
             " (a run's socket is its user's alone)";
    case srFailed:
      break;
  }
  return path + ": " + std::strerror(connection.error);
}

// Turns the end of a watch, or of a snapshot that got no screen, into words and an exit code.
// Leaving and a run that ended are both normal and give 0.
int Report(WatchEnd end, const SpyViewer& viewer, const std::string& node) {
  switch (end) {
    case kw::tools::weDetached:
      Say("left node " + node + "; its run goes on");
      return 0;
    case kw::tools::weRunEnded:
      Say("the run on node " + node + " has ended");
      return 0;
    case kw::tools::weBusy:
      // The count comes from the busy frame that SpyViewer::Take read, so it has a meaning for
      // this end only.
      Say("the run on node " + node + " has " + std::to_string(viewer.busyViewers()) +
          " viewers already, as many as it takes");
      return kNoRun;
    case kw::tools::weForeign:
      break;
  }
  Say("what answers for node " + node + " is not a Kestrowan run of this version");
  return kNoRun;
}

int Spy(const Request& request) {
  const std::string node = std::to_string(request.node);
  const std::string path = kw::platform::hosted::SpySocketPath(request.directory, request.node);
  const SpyConnection connection = kw::platform::hosted::ConnectSpySocket(path);
  // Must come before the listener is judged: on this way out there is no connection, so nothing is
  // closed.
  if (std::string why = Unreachable(connection, node, path); !why.empty()) {
    Say(why);
    return kNoRun;
  }
  // Nothing is sent, not even a detach, to a listener refused.
  if (std::string why =
          kw::tools::RefusedListener(connection.listenerUser, geteuid(), request.node, path);
      !why.empty()) {
    close(connection.descriptor);
    Say(why);
    return kNoRun;
  }
  SpyViewer viewer(request.node);
  WatchEnd end = kw::tools::weRunEnded;
  // Only standard output decides: "kestrowa-spy 3 > screen.txt" takes a snapshot even when the
  // keys come from a terminal. No HostedConsole is made then, so the terminal's settings stay
  // untouched.
  if (isatty(STDOUT_FILENO) != 1) {
    end = kw::tools::Snapshot(connection.descriptor, viewer);
    close(connection.descriptor);
    // Snapshot gives weDetached only when a screen has arrived. Any other end leaves nothing to
    // print, and Report says why.
    if (end != kw::tools::weDetached) return Report(end, viewer, node);
    std::fputs(kw::tools::ScreenText(viewer.screen(), kw::platform::hosted::LocaleIsUtf8()).c_str(),
               stdout);
    return 0;
  }
  {
    // The SysOp's terminal is put back when the console goes, however the
    // watch ends.
    kw::platform::hosted::HostedConsole console(STDIN_FILENO, STDOUT_FILENO);
    end = kw::tools::Watch(connection.descriptor, console, viewer);
  }
  close(connection.descriptor);
  // Called after the console's block has closed, so the message lands on the terminal as it was
  // put back and not on the drawn screen.
  return Report(end, viewer, node);
}

}  // namespace

int main(int argc, char** argv) {
  switch (AskedAbout(argc, argv)) {
    case qHelp:
      std::printf("%s\n%s", kUsage, kHelp);
      return 0;
    case qVersion:
      // The string gives printf the terminated text that %s needs.
      std::printf("kestrowa-spy %s\n", std::string(kw::kVersion).c_str());
      return 0;
    case qNone:
      break;
  }
  const std::optional<Request> request = ReadArguments(argc, argv);
  if (!request) {
    // ReadArguments has already said what is wrong; the usage follows its message.
    std::fputs(kUsage, stderr);
    return kWrongUse;
  }
  try {
    return request->list ? List(*request) : Spy(*request);
  } catch (const kw::platform::ProgramEnd& end) {
    // By the time the exception is caught here, unwinding has destroyed the HostedConsole in Spy,
    // so the terminal is put back before the exit code is worked out.
    return kw::platform::hosted::ExitAfter(end);
  }
}
