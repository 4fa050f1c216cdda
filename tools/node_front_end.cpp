/*
 * Turns a command line into checked settings, tracks which nodes are busy, and words the lines for
 * callers and the log, without opening a socket or starting a process. ParseNodeArguments comes
 * first: it hands the address to ParseListenAddress and the caller count to DecimalIn, and its
 * command is later the template for CommandForNode. A number from NodeTable::Take goes into that
 * template and must come back through Release before another call can have it. Only NodeTable
 * keeps state between calls.
 */
#include "tools/node_front_end.h"

#include <csignal>
#include <cstring>

namespace kw::tools {
namespace {

constexpr std::string_view kNodeMark = "%O";

// A whole decimal number from `low` to `high`, nothing else.
std::optional<int> DecimalIn(std::string_view text, int low, int high) {
  // Nine digits make at most 999999999, which fits a 32-bit int, so the loop can't overflow before
  // the range test. Leading zeros count as digits too: ten characters are refused even if their
  // value is small.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    // A sign, a space or a "0x" prefix fails here, so "-1" is refused as text and never reaches
    // the comparison with `low`.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::string Calls(int count) { return std::to_string(count) + (count == 1 ? " call" : " calls"); }

// The stop signals get fixed names here, so StopLog reads the same in every locale, unlike the
// strsignal text in CallEndLog.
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

// Leaves settings empty and help false, the combination by which a caller recognises a mistake.
NodeArguments Mistake(std::string message) {
  NodeArguments result;
  result.error = std::move(message);
  return result;
}

}  // namespace

NodeArguments ParseNodeArguments(const std::vector<std::string>& arguments) {
  NodeSettings settings;
  size_t at = 0;
  while (at < arguments.size()) {
    const std::string& option = arguments[at];
    // Tested before the dash check below, which would otherwise report "--" as an unknown option.
    // Stepping past it makes the next argument PROGRAM, even one that starts with a dash.
    if (option == "--") {
      ++at;
      break;
    }
    // Arguments are read left to right, so help wins over mistakes after it but not before it:
    // "--callers 0 --help" returns the mistake. Directly after "--listen" it is taken as that
    // option's value.
    if (option == "--help" || option == "-h") {
      NodeArguments result;
      result.help = true;
      return result;
    }
    // An empty argument ends the options as well and is then refused as an empty PROGRAM below.
    if (option.empty() || option[0] != '-') break;
    if (option != "--listen" && option != "--callers") {
      return Mistake("unknown option " + option);
    }
    // `at` is still inside the list, so this one comparison is enough to make reading at + 1
    // valid.
    if (at + 1 == arguments.size()) return Mistake(option + " needs a value");
    const std::string& value = arguments[at + 1];
    if (option == "--listen") {
      const std::optional<ListenAddress> address = ParseListenAddress(value);
      if (!address) return Mistake("--listen takes HOST:PORT, not \"" + value + "\"");
      settings.listen = *address;
    } else {
      const std::optional<int> callers = DecimalIn(value, 1, kMaxCallers);
      if (!callers) {
        return Mistake("--callers takes a number from 1 to " + std::to_string(kMaxCallers) +
                       ", not \"" + value + "\"");
      }
      settings.callers = *callers;
    }
    // Option and value are consumed together. A repeated option overwrites the earlier value, so
    // the last one counts.
    at += 2;
  }
  // Catches an empty list, options alone and a lone "--", and so guarantees that front() below has
  // an element.
  if (at == arguments.size()) return Mistake("no door command given");
  settings.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at), arguments.end());
  if (settings.command.front().empty()) return Mistake("the door command's PROGRAM is empty");
  NodeArguments result;
  result.settings = std::move(settings);
  return result;
}

std::optional<ListenAddress> ParseListenAddress(std::string_view text) {
  // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:23"
  // splits into "[::1]" and "23".
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // "host:" passes an empty text, which DecimalIn refuses. The upper bound also keeps the later
  // cast to uint16_t from losing anything.
  const std::optional<int> port = DecimalIn(text.substr(colon + 1), 0, 65535);
  if (!port) return std::nullopt;
  // The size is tested first because front() and back() are undefined on an empty view. "[]"
  // passes here and is refused below, once its brackets are gone.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 address wants its brackets
  }
  if (host.empty()) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<uint16_t>(*port)};
}

std::string FormatListenAddress(const ListenAddress& address) {
  const bool ipv6 = address.host.find(':') != std::string::npos;
  return (ipv6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

// The defaults and the limit of 30 are plain text here, so a change to NodeSettings or kMaxCallers
// has to be repeated by hand.
std::string UsageText() {
  return "Usage: kestrowa-node [--listen HOST:PORT] [--callers N] [--] PROGRAM [ARG...]\n"
         "\n"
         "A small telnet front end for trying the door, not a BBS. It takes calls on\n"
         "HOST:PORT (default 127.0.0.1:2323; port 0 picks a free one) and runs\n"
         "PROGRAM ARG... once per call, one process per caller, at most N callers at\n"
         "once (default 4, at most 30). Each caller gets the lowest free node number,\n"
         "which replaces %O in every argument. The connection is the door's caller\n"
         "line: an inherited descriptor named in KESTROWA_LINE=fd:<descriptor>:telnet;\n"
         "the door negotiates telnet itself. The door's standard input and output are\n"
         "/dev/null (callers share no screen or keyboard); its standard error, and each\n"
         "call's start, end and exit code, go to standard error here. A caller who\n"
         "finds every node busy is told so in one line and disconnected.\n"
         "\n"
         "Ctrl-C (SIGINT), SIGTERM or SIGHUP stops listening and passes the signal on\n"
         "to the calls still running, which end as the door does on that signal; it\n"
         "exits when they have ended. A second signal kills them at once.\n"
         "\n"
         "Example, with the sample BBS of scripts/demo.sh:\n"
         "  KESTROWA_DRIVE_C=demo/bbs kestrowa-node --callers 2 -- \\\n"
         "      demo/bbs/DOOR/kestrowa R 1 %O 38400 'Ola Nordmann'\n"
         "  telnet 127.0.0.1 2323\n";
}

std::vector<std::string> CommandForNode(const std::vector<std::string>& command, int node) {
  const std::string number = std::to_string(node);
  std::vector<std::string> result;
  result.reserve(command.size());
  for (const std::string& argument : command) {
    std::string replaced;
    size_t from = 0;
    // The search goes on after each mark and never looks at inserted digits. For node 7, "A %O and
    // %O%O" has marks at 2, 9 and 11; the pieces "A ", " and " and "" are each followed by 7,
    // giving "A 7 and 77".
    for (size_t at = argument.find(kNodeMark); at != std::string::npos;
         at = argument.find(kNodeMark, from)) {
      replaced.append(argument, from, at - from).append(number);
      from = at + kNodeMark.size();
    }
    // Copies the whole argument when there was no mark. When a mark ends it, `from` equals the
    // length, which append accepts and adds nothing.
    replaced.append(argument, from);
    result.push_back(std::move(replaced));
  }
  return result;
}

std::optional<int> NodeTable::Take() {
  // Index 0 is node 1, so scanning upwards finds the lowest free number.
  for (size_t index = 0; index < busy_.size(); ++index) {
    if (!busy_[index]) {
      busy_[index] = true;
      return static_cast<int>(index) + 1;
    }
  }
  return std::nullopt;
}

void NodeTable::Release(int node) {
  // The range is tested before the cast, since node 0 would otherwise wrap to a huge index.
  if (node >= 1 && node <= size()) busy_[static_cast<size_t>(node) - 1] = false;
}

// Counted afresh each time, so Take and Release have no separate counter to keep in step.
int NodeTable::busyCount() const {
  int count = 0;
  for (bool busy : busy_) count += busy ? 1 : 0;
  return count;
}

// Ends in CR LF because it goes to a telnet terminal; the log texts below carry no line ending.
std::string BusyLine(int nodes) {
  const std::string all =
      nodes == 1 ? "The only node is" : "All " + std::to_string(nodes) + " nodes are";
  return all + " busy. Please call again later.\r\n";
}

std::string ListeningLog(std::string_view boundAddress, int callers) {
  return "listening on " + std::string(boundAddress) + " for " + std::to_string(callers) +
         (callers == 1 ? " caller" : " callers") + " at once";
}

std::string CallStartLog(int node, std::string_view peer, int processId) {
  return "node " + std::to_string(node) + ": call from " + std::string(peer) + ", process " +
         std::to_string(processId);
}

std::string CallEndLog(int node, const CallEnd& end, int64_t seconds) {
  std::string how;
  if (end.exited) {
    how = "exit code " + std::to_string(end.exitCode);
  } else {
    how = "signal " + std::to_string(end.signal);
    // strsignal may return null on some systems; the number then stands alone.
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

std::string StopLog(int signal, int calls) {
  std::string line = "stopping on " + SignalName(signal) + ": no more calls taken";
  // With no calls running there is nothing to pass on and nothing for a second signal to kill, so
  // the clause is left out.
  if (calls > 0) line += "; passed on to " + Calls(calls) + " (a second signal kills them)";
  return line;
}

std::string KillLog(int calls) { return "killing " + Calls(calls); }

}  // namespace kw::tools
