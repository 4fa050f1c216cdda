// kestrowa-node: a small telnet front end for trying the door (see
// tools/node_front_end.h). One process, one poll loop: it accepts calls,
// starts one process per caller in a process group of its own, and reaps
// them. Signals are blocked except while it waits in ppoll, so a handler
// only ever interrupts the wait and the loop sees every signal in order.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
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
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tools/node_front_end.h"

namespace {

using kw::tools::CallEnd;
using kw::tools::ListenAddress;
using kw::tools::NodeSettings;
using kw::tools::NodeTable;
using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 16;
// A caller turned away is given this long to read the busy line and hang up
// before the socket is closed; closing with their bytes unread would reset
// the connection and could lose the line.
constexpr std::chrono::seconds kBusyLinger{2};
// After accept fails for want of descriptors, a pause instead of a busy loop.
constexpr std::chrono::seconds kAcceptPause{1};

volatile sig_atomic_t gStopSignal = 0;  // the first stop signal
volatile sig_atomic_t gStopSignals = 0;

void OnStopSignal(int signal) {
  if (gStopSignals == 0) gStopSignal = signal;
  gStopSignals = gStopSignals + 1;
}

// Only there to end the wait; the loop reaps every ended call after it. (An
// ignored SIGCHLD would have the kernel reap them, exit codes unseen.)
void OnChildEnded(int) {}

void WriteStandardError(const std::string& text) {
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed log must not stop the calls
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void Log(const std::string& line) {
  char stamp[16] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  WriteStandardError(std::string(stamp) + " " + line + "\n");
}

void Fail(const std::string& message) { WriteStandardError("kestrowa-node: " + message + "\n"); }

// Descriptors 0-2 open, so no socket ever lands there (and a log line never
// goes to a caller).
void KeepStandardStreams() {
  for (;;) {
    const int fd = open("/dev/null", O_RDWR);
    if (fd < 0) return;
    if (fd > 2) {
      close(fd);
      return;
    }
  }
}

// 0 when execvp would find `program`, else why not (an errno value).
int WhyNotRunnable(const std::string& program) {
  if (program.find('/') != std::string::npos) {
    return access(program.c_str(), X_OK) == 0 ? 0 : errno;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    const size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? colon : colon - from);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return 0;
    if (colon == std::string::npos) return ENOENT;
    from = colon + 1;
  }
}

std::string NumericAddress(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "?";
  char service[NI_MAXSERV] = "0";
  getnameinfo(address, length, host, sizeof host, service, sizeof service,
              NI_NUMERICHOST | NI_NUMERICSERV);
  return kw::tools::FormatListenAddress(
      ListenAddress{host, static_cast<uint16_t>(std::strtoul(service, nullptr, 10))});
}

// The listening socket (close-on-exec) and the address it is bound to, or
// nullopt after saying why not.
std::optional<std::pair<int, std::string>> Listen(const ListenAddress& where) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(where.port);
  const int lookup = getaddrinfo(where.host.c_str(), port.c_str(), &hints, &found);
  const std::string named = kw::tools::FormatListenAddress(where);
  if (lookup != 0) {
    Fail("cannot listen on " + named + ": " + gai_strerror(lookup));
    return std::nullopt;
  }
  int error = 0;
  std::optional<std::pair<int, std::string>> result;
  for (addrinfo* entry = found; entry != nullptr && !result; entry = entry->ai_next) {
    const int fd = socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (bind(fd, entry->ai_addr, entry->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
      result.emplace(fd, NumericAddress(reinterpret_cast<sockaddr*>(&bound), length));
    } else {
      error = errno;
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (!result) Fail("cannot listen on " + named + ": " + std::strerror(error));
  return result;
}

struct Call {
  pid_t process;
  int node;
  Clock::time_point started;
};

struct TurnedAway {
  int fd;
  Clock::time_point closeAt;
};

class FrontEnd {
 public:
  FrontEnd(const NodeSettings& settings, int listener, const sigset_t& waitMask)
      : settings_(settings), nodes_(settings.callers), listener_(listener), waitMask_(waitMask) {}

  // Runs until a stop signal has come and every call has ended.
  void Run() {
    for (;;) {
      if (gStopSignals > 0 && !stopping_) BeginStop();
      if (gStopSignals > 1 && !killed_) KillCalls();
      ReapCalls();
      if (stopping_ && calls_.empty()) break;
      Wait();
    }
    for (const TurnedAway& caller : turnedAway_) close(caller.fd);
    Log("stopped");
  }

 private:
  void Wait() {
    std::vector<pollfd> watched;
    const Clock::time_point now = Clock::now();
    const bool listening = listener_ >= 0 && now >= acceptPausedUntil_;
    if (listening) watched.push_back({listener_, POLLIN, 0});
    for (const TurnedAway& caller : turnedAway_) watched.push_back({caller.fd, POLLIN, 0});

    std::optional<Clock::time_point> wake;
    if (listener_ >= 0 && !listening) wake = acceptPausedUntil_;
    for (const TurnedAway& caller : turnedAway_) {
      if (!wake || caller.closeAt < *wake) wake = caller.closeAt;
    }
    timespec timeout{};
    if (wake) {
      const auto left = std::max(Clock::duration::zero(), *wake - now);
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
      timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    const int ready = ppoll(watched.data(), watched.size(), wake ? &timeout : nullptr, &waitMask_);
    if (ready < 0) return;  // a signal: the loop looks at it

    size_t index = 0;
    const bool calling = listening && (watched[index++].revents & POLLIN) != 0;
    std::vector<TurnedAway> kept;
    for (const TurnedAway& caller : turnedAway_) {
      const short events = watched[index++].revents;
      if (events != 0 && !DrainedToEnd(caller.fd)) {
        kept.push_back(caller);
      } else if (events == 0 && Clock::now() < caller.closeAt) {
        kept.push_back(caller);
      } else {
        close(caller.fd);
      }
    }
    turnedAway_ = std::move(kept);
    // Last: a call turned away now joins turnedAway_, which `watched` does
    // not cover.
    if (calling) Accept();
  }

  // Reads and drops what a turned-away caller sent; true at the end of it.
  static bool DrainedToEnd(int fd) {
    char buffer[512];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
  }

  void Accept() {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        Log(std::string("cannot take a call: ") + std::strerror(errno));
        acceptPausedUntil_ = Clock::now() + kAcceptPause;
      }
      return;  // EINTR, EAGAIN, a caller gone before we took the call
    }
    const std::string from = NumericAddress(reinterpret_cast<sockaddr*>(&peer), length);
    const std::optional<int> node = nodes_.Take();
    if (!node) {
      TurnAway(fd, from);
      return;
    }
    StartCall(fd, *node, from);
  }

  void TurnAway(int fd, const std::string& from) {
    Log(kw::tools::TurnedAwayLog(from, nodes_.size()));
    const std::string line = kw::tools::BusyLine(nodes_.size());
    send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    turnedAway_.push_back({fd, Clock::now() + kBusyLinger});
  }

  void StartCall(int fd, int node, const std::string& from) {
    const std::vector<std::string> command = kw::tools::CommandForNode(settings_.command, node);
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string line = "fd:" + std::to_string(fd) + ":telnet";

    const pid_t process = fork();
    if (process == 0) RunCall(fd, node, line, argv);
    if (process < 0) {
      Log("node " + std::to_string(node) + ": cannot start the call: " + std::strerror(errno));
      nodes_.Release(node);
    } else {
      setpgid(process, process);  // also in the child: no race with a signal
      calls_.push_back({process, node, Clock::now()});
      Log(kw::tools::CallStartLog(node, from, process));
    }
    close(fd);
  }

  // In the child: the caller's connection is the one descriptor handed on.
  [[noreturn]] void RunCall(int fd, int node, const std::string& line,
                            const std::vector<char*>& argv) const {
    setpgid(0, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) std::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
    }
    // Whatever this program was given beyond its standard streams stays
    // here: the door gets those and its line, nothing else.
    close_range(3, static_cast<unsigned>(fd) - 1, 0);
    close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
    const int flags = fcntl(fd, F_GETFD);
    fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    setenv("KESTROWA_LINE", line.c_str(), 1);
    execvp(argv[0], argv.data());
    Fail("node " + std::to_string(node) + ": cannot run " + argv[0] + ": " + std::strerror(errno));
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
      nodes_.Release(call->node);
      calls_.erase(call);
    }
  }

  void BeginStop() {
    stopping_ = true;
    const int signal = gStopSignal;
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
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
  NodeTable nodes_;
  int listener_;
  sigset_t waitMask_;
  std::vector<Call> calls_;
  std::vector<TurnedAway> turnedAway_;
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

}  // namespace

int main(int argc, char** argv) {
  KeepStandardStreams();
  const kw::tools::NodeArguments arguments =
      kw::tools::ParseNodeArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (arguments.help) {
    std::fputs(kw::tools::UsageText().c_str(), stdout);
    return 0;
  }
  if (!arguments.settings) {
    Fail(arguments.error + " (kestrowa-node --help shows how to call it)");
    return 2;
  }
  const NodeSettings& settings = *arguments.settings;
  for (int node = 1; node <= settings.callers; ++node) {
    const std::string program = kw::tools::CommandForNode({settings.command.front()}, node).front();
    if (const int error = WhyNotRunnable(program); error != 0) {
      Fail("cannot run " + program + ": " + std::strerror(error));
      return 1;
    }
  }

  const sigset_t waitMask = CatchSignals();
  const auto listener = Listen(settings.listen);
  if (!listener) return 1;
  Log(kw::tools::ListeningLog(listener->second, settings.callers));
  FrontEnd(settings, listener->first, waitMask).Run();
  return 0;
}
