/*
 * Turns the command line into settings, and settings into what a call needs: a node number, the
 * door's command for that node, and the texts for callers and the log. ParseNodeArguments leans on
 * DecimalIn and ParseListenAddress and returns the first mistake it meets as text instead of
 * printing or exiting. NodeTable is the one part that keeps state between calls; node numbers
 * start at 1 outside it and at 0 in busy_.
 */
#include "tools/node_front_end.h"

#include <csignal>
#include <cstring>

#include "common/version.h"

namespace kw::tools {
namespace {

constexpr std::string_view kNodeMark = "%O";

// A whole decimal number from `low` to `high`, nothing else.
std::optional<int> DecimalIn(std::string_view text, int low, int high) {
  // Nine digits at most keep value inside an int: 999999999 fits, while a longer run could
  // overflow before the range check. Leading zeros count too, so 0000000001 is refused.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Calls(int count) { return std::to_string(count) + (count == 1 ? " call" : " calls"); }

std::string SignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal " + std::to_string(signal);
  }
}

NodeArguments Mistake(std::string message) {
  NodeArguments result;
  result.error = std::move(message);
  return result;
}

}  // namespace

// ParseNodeArguments does not fill this in: without --listen, listens stays empty and the choice
// is left to whoever reads the settings.
ListenAddress DefaultListenAddress() { return ListenAddress{"127.0.0.1", 2323}; }

// A given number wins with or without --public; otherwise --public alone brings the default of 2.
std::optional<int> NodeSettings::PerAddressLimit() const {
  if (perAddress) return perAddress;
  if (reachableBeyondLoopback) return kDefaultPerAddress;
  return std::nullopt;
}

NodeArguments ParseNodeArguments(const std::vector<std::string>& arguments) {
  NodeSettings settings;
  size_t at = 0;
  // Each turn takes one option, with its value if it has one, and a break leaves at on PROGRAM. A
  // repeated --listen adds an address; for the other options with a value the last one stands.
  while (at < arguments.size()) {
    const std::string& option = arguments[at];
    if (option == "--") {
      ++at;
      break;
    }
    // Answers at once, before the checks further down, so --help needs no PROGRAM; a mistake
    // earlier on the line is still reported instead.
    if (option == "--help" || option == "-h") {
      NodeArguments result;
      result.help = true;
      return result;
    }
    if (option == "--version") {
      NodeArguments result;
      result.version = true;
      return result;
    }
    // An empty argument ends the options too, and is then refused as an empty PROGRAM.
    if (option.empty() || option[0] != '-') break;
    if (option == "--inetd" || option == "--public") {
      (option == "--inetd" ? settings.inetd : settings.reachableBeyondLoopback) = true;
      ++at;
      continue;
    }
    // Names are checked before the value is looked for, so a mistyped last option is called
    // unknown, not short of a value. A new option with a value needs its own branch below as well,
    // or it lands in the number branch.
    if (option != "--listen" && option != "--callers" && option != "--door" &&
        option != "--charset" && option != "--per-address") {
      return Mistake("unknown option " + option);
    }
    if (at + 1 == arguments.size()) return Mistake(option + " needs a value");
    // The next argument is the value whatever it looks like: in --door --help the directory is
    // --help.
    const std::string& value = arguments[at + 1];
    if (option == "--listen") {
      const std::optional<ListenAddress> address = ParseListenAddress(value);
      if (!address) return Mistake("--listen takes HOST:PORT, not \"" + value + "\"");
      settings.listens.push_back(*address);
    } else if (option == "--door") {
      if (value.empty()) return Mistake("--door takes the door's directory, not \"\"");
      settings.doorDirectory = value;
    } else if (option == "--charset") {
      if (value != "cp865" && value != "utf8" && value != "auto") {
        return Mistake("--charset takes cp865, utf8 or auto, not \"" + value + "\"");
      }
      settings.charset = value;
    } else {
      // Left over are --callers and --per-address, which share the range 1 to 30; 0 is a mistake,
      // not a way to ask for no limit.
      const std::optional<int> number = DecimalIn(value, 1, kMaxCallers);
      if (!number) {
        return Mistake(option + " takes a number from 1 to " + std::to_string(kMaxCallers) +
                       ", not \"" + value + "\"");
      }
      (option == "--callers" ? settings.callers : settings.perAddress) = *number;
    }
    at += 2;
  }
  // A lone -- at the end comes here too. The check has to stand before front() below, which needs
  // a command that is not empty.
  if (at == arguments.size()) return Mistake("no door command given");
  settings.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
  if (settings.command.front().empty()) return Mistake("the door command's PROGRAM is empty");
  // These checks wait until the options are all read, so their order on the command line does not
  // matter.
  if (settings.inetd) {
    // Each caller is a process of its own: only the door's lease file keeps
    // two of them off one node.
    if (settings.doorDirectory.empty()) {
      return Mistake("--inetd needs --door DIR, so that the calls share the board's nodes");
    }
    if (!settings.listens.empty()) {
      return Mistake(
          "--inetd serves the one caller on standard input, --listen does not go with it");
    }
    if (settings.perAddress) {
      return Mistake(
          "--per-address does not go with --inetd: one process serves one caller, so "
          "limit the calls per address where the connections are taken");
    }
  }
  NodeArguments result;
  result.settings = std::move(settings);
  return result;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon splits off the port, so [::1]:2323 gives the host [::1] and the port 2323, and
  // the brackets come off next. Without them ::1:2323 leaves ::1, which has a colon, and is
  // refused.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::optional<int> port = DecimalIn(text.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address wants its brackets
  }
  // Catches :2323 and []:2323 alike, so it has to follow the removal of the brackets.
  if (host.empty()) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<uint16_t>(*port)};
}

std::string FormatListenAddress(const ListenAddress& address) {
  // ParseListenAddress lets a colon into a host only from inside brackets, so a colon is enough to
  // tell that they must go back on.
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// The numbers in the text are written out by hand: a change to kDefaultCallers, kMaxCallers,
// kDefaultPerAddress or DefaultListenAddress has to be made here too.
std::string UsageText() {
  return "Usage: kestrowa-node [--listen HOST:PORT] [--callers N] [--] PROGRAM [ARG...]\n"
         "       kestrowa-node [--door DIR] [--listen HOST:PORT]... [--public]\n"
         "                     [--per-address N] [--charset SET] [--] PROGRAM [ARG...]\n"
         "       kestrowa-node --inetd --door DIR [--public] [--charset SET]\n"
         "                     [--] PROGRAM [ARG...]\n"
         "       kestrowa-node --help | --version\n"
         "\n"
         "A small telnet front end for trying the door on a trusted network, not a BBS:\n"
         "it has no log-on of its own, and every caller runs the same command line, so\n"
         "every caller gets the user record that command line names. It runs PROGRAM\n"
         "ARG... once per call, one process per caller; each caller gets the lowest free\n"
         "node number, which replaces %O in every argument. The connection is the door's\n"
         "caller line, descriptor 3, named in KESTROWA_LINE=fd:3:telnet; the door\n"
         "negotiates telnet itself (with --door, descriptor 4 holds the node's lease).\n"
         "The door's standard input and output are /dev/null (callers share no screen\n"
         "or keyboard); its standard error, and each call's start, end and exit code, go\n"
         "to standard error here. A caller who finds every node busy is told so in one\n"
         "line and disconnected.\n"
         "\n"
         "  --listen HOST:PORT  take calls there (default 127.0.0.1:2323; port 0 picks a\n"
         "                      free one; IPv6 as [::1]:2323); may be given again\n"
         "  --callers N         at most N callers at once, nodes 1 to N (default 4, at\n"
         "                      most 30)\n"
         "  --door DIR          the door's directory: the nodes are those its KW.CFG has\n"
         "                      (a node with COM port 0 is left out, the door would serve\n"
         "                      it locally), and every front end given DIR shares them\n"
         "                      through the lease file DIR/KWNODES.LCK\n"
         "  --inetd             standard input is one caller's connected socket, as inetd\n"
         "                      and systemd sockets with Accept=yes hand it over\n"
         "  --public            allow a listening address beyond loopback; callers from\n"
         "                      anywhere then get at most --per-address calls at once\n"
         "  --per-address N     calls from one address at once (default 2 with --public)\n"
         "  --charset SET       KESTROWA_CHARSET of every call: cp865, utf8 or auto\n"
         "                      (default auto: the door asks the caller's terminal)\n"
         "\n"
         "Sockets passed by systemd socket activation (LISTEN_FDS, LISTEN_PID) are taken\n"
         "as listeners too, without Accept.\n"
         "\n"
         "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops listening and passes the signal on\n"
         "to the calls still running, which end as the door does on that signal; it\n"
         "exits when they have ended. A second signal kills them at once.\n"
         "\n"
         "Environment: KESTROWA_LINE and KESTROWA_CHARSET are set for each call; the rest\n"
         "(KESTROWA_DRIVE_C and the like) reaches the door unchanged. PATH finds PROGRAM.\n"
         "\n"
         "Example, with the sample BBS of scripts/demo.sh (user 2, an ordinary caller):\n"
         "  KESTROWA_DRIVE_C=demo/bbs kestrowa-node --door demo/bbs/DOOR -- \\\n"
         "      demo/bbs/DOOR/kestrowa R 2 %O 38400 'Kari Nordmann'\n"
         "  telnet 127.0.0.1 2323\n"
         "\n"
         "Manual: man kestrowa-node\n";
}

std::string VersionText() { return "kestrowa-node " + std::string(kVersion) + "\n"; }

std::vector<std::string> CommandForNode(const std::vector<std::string>& command, int node) {
  const std::string number = std::to_string(node);
  std::vector<std::string> result;
  result.reserve(command.size());
  for (const std::string& argument : command) {
    std::string replaced;
    size_t from = 0;
    // The search runs over the original argument from just past the last mark, so inserted digits
    // are not searched again. For node 12, d%O/n%O gives d12, then d12/n12. The append after the
    // loop adds the tail, or the whole argument when it has no mark.
    for (size_t at = argument.find(kNodeMark); at != std::string::npos;
         at = argument.find(kNodeMark, from)) {
      replaced.append(argument, from, at - from).append(number);
      from = at + kNodeMark.size();
    }
    replaced.append(argument, from);
    result.push_back(std::move(replaced));
  }
  return result;
}

std::optional<int> NodeTable::Take() {
  // Searches from the bottom each time, so a freed low number goes out before a higher one: with 1
  // and 3 busy the next is 2.
  for (size_t index = 0; index < busy_.size(); ++index) {
    if (!busy_[index]) {
      busy_[index] = true;
      return static_cast<int>(index) + 1;
    }
  }
  return std::nullopt;
}

void NodeTable::Hold(int node) {
  // Checked while node is still signed; 0 would otherwise wrap to a huge index.
  if (node >= 1 && node <= size()) busy_[static_cast<size_t>(node) - 1] = true;
}

void NodeTable::Release(int node) {
  if (node >= 1 && node <= size()) busy_[static_cast<size_t>(node) - 1] = false;
}

int NodeTable::busyCount() const {
  int count = 0;
  for (bool busy : busy_) count += busy ? 1 : 0;
  return count;
}

std::string BusyLine(int nodes) {
  const std::string all =
      nodes == 1 ? "The only node is" : "All " + std::to_string(nodes) + " nodes are";
  // Ends in carriage return and line feed because it goes to the caller's terminal; the log texts
  // below carry no line end.
  return all + " busy. Please call again later.\r\n";
}

std::string PerAddressLine(int limit) {
  return "Your address already has " + Calls(limit) + " here. Please call again later.\r\n";
}

std::string ListeningLog(std::string_view boundAddress, int callers) {
  return "listening on " + std::string(boundAddress) + " for " + std::to_string(callers) +
         (callers == 1 ? " caller" : " callers") + " at once";
}

std::string CallStartLog(int node, std::string_view peer, int processId, std::string_view charset) {
  return "node " + std::to_string(node) + ": call from " + std::string(peer) + ", process " +
         std::to_string(processId) + ", KESTROWA_CHARSET=" + std::string(charset);
}

std::string CallEndLog(int node, const CallEnd& end, int64_t seconds) {
  std::string how;
  // exited picks the field that counts: exit code 0 on node 2 after 75 s gives "node 2: call ended
  // after 75 s, exit code 0".
  if (end.exited) {
    how = "exit code " + std::to_string(end.exitCode);
  } else {
    how = "signal " + std::to_string(end.signal);
    // strsignal may return a buffer that a later call overwrites, so its text is copied into how
    // at once.
    if (const char* name = strsignal(end.signal)) how += std::string(" (") + name + ")";
  }
  return "node " + std::to_string(node) + ": call ended after " + std::to_string(seconds) + " s, " +
         how;
}

std::string TurnedAwayLog(std::string_view peer, int nodes) {
  return "call from " + std::string(peer) + " turned away: " +
         (nodes == 1 ? "the only node is" : "all " + std::to_string(nodes) + " nodes are") +
         " busy";
}

std::string PerAddressLog(std::string_view peer, int limit) {
  return "call from " + std::string(peer) + " turned away: its address has " + Calls(limit) +
         " already";
}

std::string UnloggedTurnedAwayLog(int64_t count) {
  return std::to_string(count) + (count == 1 ? " more call" : " more calls") +
         " turned away, not logged one by one";
}

std::string StopLog(int signal, int calls) {
  std::string line = "stopping on " + SignalName(signal) + ": no more calls taken";
  // With no call running there is nothing to pass the signal on to, so the line ends after its
  // first part.
  if (calls > 0) line += "; passed on to " + Calls(calls) + " (a second signal kills them)";
  return line;
}

std::string KillLog(int calls) { return "killing " + Calls(calls); }

}  // namespace kw::tools
