// kestrowa-node: a small telnet front end for trying the door (see
// tools/node_front_end.h). One process, one poll loop: it accepts calls on
// its ways in (tools/node_ways_in.h), leases each a node
// (tools/node_leases.h), starts one process per caller in a process group of
// its own, turns callers away in bounded steps (tools/node_farewells.h), and
// reaps the calls. Signals are blocked except while it waits in ppoll, so a
// handler only ever interrupts the wait and the loop sees every signal in
// order. With --inetd there is no listener: the one caller is served and the
// process ends with the call.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/node_board.h"
#include "tools/node_farewells.h"
#include "tools/node_front_end.h"
#include "tools/node_leases.h"
#include "tools/node_process.h"
#include "tools/node_ways_in.h"

namespace {

using kw::tools::CallEnd;
using kw::tools::Fail;
using kw::tools::Log;
using kw::tools::NodeLease;
using kw::tools::NodePool;
using kw::tools::NodeSettings;
using kw::tools::WayIn;
using Clock = kw::tools::FrontEndClock;

// After accept fails for want of descriptors, a pause instead of a busy loop.
constexpr std::chrono::seconds kAcceptPause{1};
// Calls taken from one listener per wake-up, so that a flood on one way in
// leaves time for the others, the farewells and the reaping.
constexpr int kAcceptsPerWake = 32;

volatile sig_atomic_t gStopSignal = 0;  // the first stop signal
volatile sig_atomic_t gStopSignals = 0;

void OnStopSignal(int signal) {
  if (gStopSignals == 0) gStopSignal = signal;
  gStopSignals = gStopSignals + 1;
}

// Only there to end the wait; the loop reaps every ended call after it. (An
// ignored SIGCHLD would have the kernel reap them, exit codes unseen.)
void OnChildEnded(int) {}

// Where the call's process finds its line and its lease, whatever this
// process held: a door, a script among them, sees the same small numbers on
// every call.
constexpr int kLineDescriptor = 3;
constexpr int kLeaseDescriptor = 4;

struct Call {
  pid_t process;
  int node;
  std::string host;  // the caller's address, for the per-address limit
  Clock::time_point started;
};

class FrontEnd {
 public:
  FrontEnd(const NodeSettings& settings, NodePool& pool, std::vector<WayIn> listeners,
           const sigset_t& waitMask)
      : settings_(settings), pool_(pool), listeners_(std::move(listeners)), waitMask_(waitMask) {}

  // Takes a caller already connected (inetd's), as if just accepted.
  void Admit(int fd, const std::string& peer, const std::string& host) {
    const std::optional<int> limit = settings_.PerAddressLimit();
    if (limit && std::count_if(calls_.begin(), calls_.end(),
                               [&](const Call& call) { return call.host == host; }) >= *limit) {
      TurnAway(fd, host, kw::tools::PerAddressLine(*limit), kw::tools::PerAddressLog(peer, *limit));
      return;
    }
    std::string error;
    const std::optional<NodeLease> lease = pool_.Take(error);
    if (!lease) {
      // A lease file that fails is the board's trouble, not the caller's:
      // they hear the nodes are busy, the log says what failed.
      TurnAway(fd, host, kw::tools::BusyLine(pool_.capacity()),
               error.empty() ? kw::tools::TurnedAwayLog(peer, pool_.capacity())
                             : "call from " + peer + " turned away: " + error);
      return;
    }
    StartCall(fd, *lease, peer, host);
  }

  // Runs until a stop signal has come and every call has ended, or, without
  // listeners, until the calls and farewells are done.
  void Run() {
    for (;;) {
      if (gStopSignals > 0 && !stopping_) BeginStop();
      if (gStopSignals > 1 && !killed_) KillCalls();
      ReapCalls();
      if (listeners_.empty() && calls_.empty() && (stopping_ || farewells_.size() == 0)) break;
      Wait();
    }
    farewells_.CloseAll();
    Log("stopped");
  }

 private:
  void Wait() {
    std::vector<pollfd> watched;
    const Clock::time_point now = Clock::now();
    const bool listening = !listeners_.empty() && now >= acceptPausedUntil_;
    if (listening) {
      for (const WayIn& way : listeners_) watched.push_back({way.fd, POLLIN, 0});
    }
    const size_t firstFarewell = watched.size();
    farewells_.Watch(watched);

    std::optional<Clock::time_point> wake = farewells_.NextDeadline();
    const auto sooner = [&](std::optional<Clock::time_point> at) {
      if (at && (!wake || *at < *wake)) wake = at;
    };
    if (!listeners_.empty() && !listening) sooner(acceptPausedUntil_);
    sooner(logAllowance_.NextReport());
    timespec timeout{};
    if (wake) {
      const auto left = std::max(Clock::duration::zero(), *wake - now);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    const int ready = ppoll(watched.data(), watched.size(), wake ? &timeout : nullptr, &waitMask_);
    if (ready < 0) return;  // a signal: the loop looks at it

    const Clock::time_point woke = Clock::now();
    farewells_.Serve(std::span<const pollfd>(watched).subspan(firstFarewell), woke);
    if (const int64_t unlogged = logAllowance_.TakeUnlogged(woke); unlogged > 0) {
      Log(kw::tools::UnloggedTurnedAwayLog(unlogged));
    }
    // Last: the farewells of callers turned away now are not in `watched`.
    for (size_t index = 0; index < firstFarewell; ++index) {
      if ((watched[index].revents & POLLIN) != 0) AcceptSome(watched[index].fd);
    }
  }

  void AcceptSome(int listener) {
    for (int taken = 0; taken < kAcceptsPerWake && !stopping_; ++taken) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          Log(std::string("cannot take a call: ") + std::strerror(errno));
          acceptPausedUntil_ = Clock::now() + kAcceptPause;
        }
        return;  // EAGAIN: no more waiting; EINTR, a caller gone before we took the call
      }
      const auto* address = reinterpret_cast<const sockaddr*>(&peer);
      Admit(fd, kw::tools::NumericAddress(address, length),
            kw::tools::NumericHost(address, length));
    }
  }

  void TurnAway(int fd, const std::string& host, const std::string& line,
                const std::string& logLine) {
    const Clock::time_point now = Clock::now();
    int64_t unlogged = 0;
    const bool logged = logAllowance_.Allow(now, unlogged);
    if (unlogged > 0) Log(kw::tools::UnloggedTurnedAwayLog(unlogged));
    if (logged) Log(logLine);
    farewells_.Add(fd, host, line, now);
  }

  void StartCall(int fd, const NodeLease& lease, const std::string& peer, const std::string& host) {
    const std::vector<std::string> command =
        kw::tools::CommandForNode(settings_.command, lease.node);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t process = fork();
    if (process == 0) RunCall(fd, lease, argv);
    if (process < 0) {
      Log("node " + std::to_string(lease.node) +
          ": cannot start the call: " + std::strerror(errno));
      pool_.Release(lease.node);
    } else {
      setpgid(process, process);  // also in the child: no race with a signal
      calls_.push_back({process, lease.node, host, Clock::now()});
      Log(kw::tools::CallStartLog(lease.node, peer, process, settings_.charset));
    }
    // The call's process holds the connection and the lease from now on.
    close(fd);
    if (lease.fd >= 0) close(lease.fd);
  }

  // In the child: the caller's connection and the node's lease are the
  // descriptors handed on.
  [[noreturn]] void RunCall(int fd, const NodeLease& lease, const std::vector<char*>& argv) const {
    setpgid(0, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      if (kw::tools::LogGoesToSyslog()) dup2(null, STDERR_FILENO);
    }
    // Whatever this program was given beyond its standard streams stays
    // here: the door gets those, its line and its lease, nothing else. Both
    // are first moved above the numbers they go to.
    const int above = kLeaseDescriptor + 1;
    const int line = fcntl(fd, F_DUPFD_CLOEXEC, above);
    const int held = lease.fd >= 0 ? fcntl(lease.fd, F_DUPFD_CLOEXEC, above) : -1;
    if (line < 0 || (lease.fd >= 0 && held < 0) || dup2(line, kLineDescriptor) < 0 ||
        (held >= 0 && dup2(held, kLeaseDescriptor) < 0)) {
      Fail("node " + std::to_string(lease.node) +
           ": cannot hand over the line: " + std::strerror(errno));
      _exit(127);
    }
    close_range(held >= 0 ? kLeaseDescriptor + 1 : kLineDescriptor + 1, ~0U, 0);
    setenv("KESTROWA_LINE", ("fd:" + std::to_string(kLineDescriptor) + ":telnet").c_str(), 1);
    setenv("KESTROWA_CHARSET", settings_.charset.c_str(), 1);
    execvp(argv[0], argv.data());
    Fail("node " + std::to_string(lease.node) + ": cannot run " + argv[0] + ": " +
         std::strerror(errno));
    _exit(127);
  }

  void ReapCalls() {
    int status = 0;
    pid_t process;
    while ((process = waitpid(-1, &status, WNOHANG)) > 0) {
      const auto call = std::find_if(calls_.begin(), calls_.end(),
                                     [&](const Call& c) { return c.process == process; });
      if (call == calls_.end()) continue;
      CallEnd end;
      end.exited = WIFEXITED(status);
      end.exitCode = end.exited ? WEXITSTATUS(status) : 0;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - call->started).count();
      Log(kw::tools::CallEndLog(call->node, end, seconds));
      pool_.Release(call->node);
      calls_.erase(call);
    }
  }

  void BeginStop() {
    stopping_ = true;
    const int signal = gStopSignal;
    for (const WayIn& way : listeners_) close(way.fd);
    listeners_.clear();
    Log(kw::tools::StopLog(signal, static_cast<int>(calls_.size())));
    for (const Call& call : calls_) kill(-call.process, signal);
  }

  void KillCalls() {
    killed_ = true;
    if (calls_.empty()) return;
    Log(kw::tools::KillLog(static_cast<int>(calls_.size())));
    for (const Call& call : calls_) kill(-call.process, SIGKILL);
  }

  const NodeSettings& settings_;
  NodePool& pool_;
  std::vector<WayIn> listeners_;
  sigset_t waitMask_;
  std::vector<Call> calls_;
  kw::tools::Farewells farewells_;
  kw::tools::TurnedAwayLogAllowance logAllowance_;
  Clock::time_point acceptPausedUntil_{};
  bool stopping_ = false;
  bool killed_ = false;
};

// Handlers for the stop signals and SIGCHLD, all blocked from now on; the
// mask to wait with, which lets them in.
sigset_t CatchSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnStopSignal;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  action.sa_handler = OnChildEnded;
  action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);

  sigset_t caught;
  sigemptyset(&caught);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&caught, signal);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &caught, &waitMask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigdelset(&waitMask, signal);
  return waitMask;
}

// The nodes the calls may have: the board's with --door, else 1..--callers.
std::optional<NodePool> NodesToServe(const NodeSettings& settings) {
  std::vector<int> nodes;
  if (!settings.doorDirectory.empty()) {
    const kw::tools::BoardNodes board = kw::tools::ReadBoardNodes(settings.doorDirectory);
    if (!board.error.empty()) {
      Fail(board.error);
      return std::nullopt;
    }
    if (!board.local.empty()) Log(kw::tools::LocalNodesLog(board.local));
    nodes = board.nodes;
  } else {
    for (int node = 1; node <= settings.callers.value_or(kw::tools::kDefaultCallers); ++node) {
      nodes.push_back(node);
    }
  }
  const int atOnce = settings.callers.value_or(static_cast<int>(nodes.size()));
  for (int node : nodes) {
    const std::string program = kw::tools::CommandForNode({settings.command.front()}, node).front();
    if (const int error = kw::tools::WhyNotRunnable(program); error != 0) {
      Fail("cannot run " + program + ": " + std::strerror(error));
      return std::nullopt;
    }
  }
  return NodePool(std::move(nodes), atOnce, settings.doorDirectory);
}

}  // namespace

int main(int argc, char** argv) {
  kw::tools::KeepStandardStreams();
  const kw::tools::NodeArguments arguments =
      kw::tools::ParseNodeArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (arguments.help || arguments.version) {
    const std::string text = arguments.help ? kw::tools::UsageText() : kw::tools::VersionText();
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (!arguments.settings) {
    Fail(arguments.error + " (kestrowa-node --help shows how to call it)");
    return 2;
  }
  const NodeSettings& settings = *arguments.settings;
  std::string error;
  std::optional<WayIn> inetdCaller;
  std::vector<WayIn> listeners;
  if (settings.inetd) {
    inetdCaller = kw::tools::InetdCaller(settings.reachableBeyondLoopback, error);
    if (inetdCaller) inetdCaller->fd = kw::tools::TakeInetdCaller();
  } else {
    listeners = kw::tools::PassedListeners(settings.reachableBeyondLoopback, error);
    std::vector<kw::tools::ListenAddress> wanted = settings.listens;
    if (wanted.empty() && listeners.empty()) wanted.push_back(kw::tools::DefaultListenAddress());
    for (const kw::tools::ListenAddress& where : wanted) {
      if (!error.empty()) break;
      std::vector<WayIn> bound = kw::tools::Listen(where, settings.reachableBeyondLoopback, error);
      listeners.insert(listeners.end(), bound.begin(), bound.end());
    }
  }
  if (!error.empty()) {
    Fail(error);
    return 1;
  }
  std::optional<NodePool> pool = NodesToServe(settings);
  if (!pool) return 1;

  const sigset_t waitMask = CatchSignals();
  for (const WayIn& way : listeners) {
    Log(kw::tools::ListeningLog(way.name, pool->capacity()));
  }
  FrontEnd frontEnd(settings, *pool, std::move(listeners), waitMask);
  if (inetdCaller) frontEnd.Admit(inetdCaller->fd, inetdCaller->name, "");
  frontEnd.Run();
  return 0;
}
