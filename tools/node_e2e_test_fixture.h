// For end-to-end tests of kestrowa-node: the built tool running in the
// background on a free port of 127.0.0.1, its log (standard error) read as it
// comes, and callers on plain TCP sockets. Every wait has a real-time limit
// as a safety net for a hang, never as the thing measured. Test use only.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kw::testsupport {

using NodeClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kNodeSafetyLimit{10000};

// The bytes arriving on a descriptor the object owns, awaited piece by piece.
class ArrivingText {
 public:
  ArrivingText() = default;
  ArrivingText(const ArrivingText&) = delete;
  ArrivingText& operator=(const ArrivingText&) = delete;
  ~ArrivingText() {
    if (fd_ >= 0) close(fd_);
  }

  void Take(int fd) { fd_ = fd; }
  int fd() const { return fd_; }
  const std::string& text() const { return text_; }
  // Where the last awaited text ended.
  size_t mark() const { return mark_; }

  // Reads until `text` has arrived after the previous awaited text.
  bool Await(std::string_view text, std::chrono::milliseconds limit = kNodeSafetyLimit) {
    const NodeClock::time_point deadline = NodeClock::now() + limit;
    for (;;) {
      const size_t at = text_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      if (NodeClock::now() >= deadline || !ReadFor(MillisecondsUntil(deadline))) return false;
    }
  }

  // Reads until the other end has closed.
  bool AwaitEnd(std::chrono::milliseconds limit = kNodeSafetyLimit) {
    const NodeClock::time_point deadline = NodeClock::now() + limit;
    while (NodeClock::now() < deadline) {
      if (!ReadFor(MillisecondsUntil(deadline))) return true;
    }
    return false;
  }

  // Waits up to `waitMs` for bytes and reads what is there; false at the end
  // of the stream or on an error.
  bool ReadFor(int waitMs) {
    pollfd in{fd_, POLLIN, 0};
    if (poll(&in, 1, waitMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    text_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  static int MillisecondsUntil(NodeClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - NodeClock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  }

 private:
  int fd_ = -1;
  std::string text_;
  size_t mark_ = 0;
};

struct NodeExit {
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
};

class RunningNode {
 public:
  RunningNode() = default;
  RunningNode(const RunningNode&) = delete;
  RunningNode& operator=(const RunningNode&) = delete;
  // Still running: stopped as a SysOp would, twice if need be, then killed.
  ~RunningNode() {
    for (int signal : {SIGTERM, SIGTERM, SIGKILL}) {
      if (process_ <= 0 || ended_) break;
      kill(process_, signal);
      WaitExit(std::chrono::milliseconds(3000));
    }
  }

  // Starts `program` (the built tool) with --listen 127.0.0.1:0 and then
  // `arguments`, `environment` set over the test's own; true once it has
  // said where it listens.
  bool Start(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    std::vector<std::string> words = {program, "--listen", "127.0.0.1:0"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    if (!Launch(words, environment)) return false;
    if (!AwaitLog("listening on 127.0.0.1:")) return false;
    port_ = static_cast<uint16_t>(std::atoi(log().c_str() + log_.mark()));
    return port_ != 0;
  }

  // Starts `words` (a path, then the arguments) with its standard output
  // and error read as the log; false when it could not be started.
  bool Launch(std::vector<std::string> words,
              const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    process_ = fork();
    if (process_ == 0) {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      dup2(ends[1], STDOUT_FILENO);
      dup2(ends[1], STDERR_FILENO);
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      signal(SIGPIPE, SIG_DFL);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(ends[1]);
    log_.Take(ends[0]);
    return process_ > 0;
  }

  uint16_t port() const { return port_; }
  pid_t process() const { return process_; }
  const std::string& log() const { return log_.text(); }

  // Reads the log until `text` stands in it after the previous awaited text.
  bool AwaitLog(std::string_view text, std::chrono::milliseconds limit = kNodeSafetyLimit) {
    return log_.Await(text, limit);
  }

  void Signal(int signal) const { kill(process_, signal); }

  // Reads the log until the tool has ended, and reaps it.
  NodeExit WaitExit(std::chrono::milliseconds limit = kNodeSafetyLimit) {
    const NodeClock::time_point deadline = NodeClock::now() + limit;
    while (!ended_) {
      int status = 0;
      if (waitpid(process_, &status, WNOHANG) == process_) {
        ended_ = true;
        exit_.exited = WIFEXITED(status);
        exit_.exitCode = exit_.exited ? WEXITSTATUS(status) : -1;
        exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        log_.AwaitEnd(std::chrono::milliseconds(1000));
        break;
      }
      if (NodeClock::now() >= deadline) {
        NodeExit late;
        late.timedOut = true;
        return late;
      }
      log_.ReadFor(std::min(10, ArrivingText::MillisecondsUntil(deadline)));
    }
    return exit_;
  }

 private:
  pid_t process_ = -1;
  ArrivingText log_;
  uint16_t port_ = 0;
  bool ended_ = false;
  NodeExit exit_;
};

// A port of 127.0.0.1 free a moment ago, for a program that must be told one.
inline uint16_t FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// One caller on a plain TCP connection.
class NodeCaller {
 public:
  // 0 when connected, else the errno of the refusal. `from` is the caller's
  // own loopback address (127.0.0.0/8), so tests can call from several.
  int Dial(uint16_t port, const char* from = nullptr) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, from, &source.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        const int error = errno;
        close(fd);
        return error;
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      line_.Take(fd);
      return 0;
    }
    const int error = errno;
    close(fd);
    return error;
  }

  void Send(std::string_view bytes) const {
    [[maybe_unused]] const ssize_t n = send(line_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  bool Await(std::string_view text, std::chrono::milliseconds limit = kNodeSafetyLimit) {
    return line_.Await(text, limit);
  }
  bool AwaitEnd(std::chrono::milliseconds limit = kNodeSafetyLimit) {
    return line_.AwaitEnd(limit);
  }
  int fd() const { return line_.fd(); }
  // Takes a connection made otherwise (a socket pair).
  void Take(int fd) { line_.Take(fd); }
  const std::string& received() const { return line_.text(); }

 private:
  ArrivingText line_;
};

}  // namespace kw::testsupport
