/*
 * Runs a program in a process group of its own and serves it from one poll loop: keys go to its
 * standard input, its output and errors come back over one pipe, and an optional socket is the
 * caller's line. Run starts the child, then takes turns moving bytes and looking for the exit,
 * until the child is reaped and both output and line have closed, or the time limit comes.
 * Responders only queue bytes in a ProgramPeer; the next turn of the loop writes them. The
 * remaining functions find programs and put results into words.
 */
#include "testsupport/program_run.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "testsupport/exec_arguments.h"

extern char** environ;

namespace kw::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// While the child runs, the loop wakes this often to look for its exit.
constexpr int kExitCheckMs = 10;
constexpr const char* kLineVariable = "KESTROWA_LINE";

// Sole owner of one descriptor, closed when the object goes. A moved-from or closed one holds -1,
// so closing again does nothing.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~Descriptor() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Descriptors 0-2 become the child's standard streams; one the test process
// happens to hold there (its own were closed) would be overwritten by dup2.
Descriptor AboveStandardStreams(int fd) {
  // A failed call's -1 passes through unchanged, to be caught by the valid() checks in Start.
  if (fd < 0 || fd > 2) return Descriptor(fd);
  // Gives the lowest free number from 3 up, so a pipe end that landed on 1 becomes 3 or more.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return Descriptor(moved);
}

bool SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end the
// whole test program; hold it back and take it if it came.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipeSignal;
  sigset_t previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  // The signal for a failed write goes to the writing thread, so blocking it in this thread is
  // enough.
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  const ssize_t written = ::write(fd, data, size);
  // The calls below may change errno, and Flush decides by it whether to retry, wait or give up.
  const int error = errno;
  if (written < 0 && error == EPIPE) {
    const timespec noWait{0, 0};
    // The pending signal must be taken before the old mask returns, or it would be delivered then.
    // The zero wait returns at once if none came, as when SIGPIPE is ignored.
    sigtimedwait(&pipeSignal, nullptr, &noWait);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return written;
}

// An entry without '=' is all name, since find then gives npos and substr takes the whole text.
std::string VariableName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

// The test's environment, less a stray KESTROWA_LINE, with the run's
// variables set over it.
std::vector<std::string> ChildEnvironment(const ProgramRun& run, int lineFd) {
  std::vector<std::pair<std::string, std::string>> set = run.environment;
  // Descriptor 5 with an empty suffix gives "fd:5". Being appended last, it wins over a value for
  // the same name in run.environment.
  if (lineFd >= 0) set.emplace_back(kLineVariable, "fd:" + std::to_string(lineFd) + run.lineSuffix);
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = VariableName(*entry);
    const bool replaced =
        name == kLineVariable ||
        std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) result.emplace_back(*entry);
  }
  for (const auto& variable : set) {
    const std::string& name = variable.first;
    // Drops an earlier value of the same name, so of A=1 and A=2 in the run's list only A=2
    // reaches the child.
    std::erase_if(result, [&](const std::string& e) { return VariableName(e) == name; });
    result.push_back(name + "=" + variable.second);
  }
  return result;
}

}  // namespace

void ProgramPeer::Send(std::string_view bytes) {
  // Bytes sent after a hang-up, or once the far end has closed, are dropped without a word;
  // otherwise they wait here for Flush.
  if (hangUp_ || writeClosed_) return;
  pending_.append(bytes);
}

// One run: the child, the test's ends of its three channels and the loop
// that moves bytes between them until the end.
class ProgramRunner {
 public:
  // The clock starts here, before the child does. A killAfter of zero means no kill. The run is
  // kept by reference and must outlive the runner.
  explicit ProgramRunner(const ProgramRun& run)
      : run_(run),
        deadline_(Clock::now() + run.timeLimit),
        killAt_(run.killAfter > std::chrono::microseconds(0)
                    ? std::optional<Clock::time_point>(Clock::now() + run.killAfter)
                    : std::nullopt) {}

  ProgramResult Run() {
    if (!Start()) {
      // Takes the form of a child that could not exec, code 127 with the reason as output, so a
      // test meets one kind of start failure.
      result_.exited = true;
      result_.exitCode = 127;
      result_.output = "cannot set up a run of " + run_.program + ": " + std::strerror(errno);
      return result_;
    }
    while (!Finished()) {
      const auto now = Clock::now();
      // Checked before the planned kill: when both are due, the run counts as timed out.
      if (now >= deadline_) {
        KillAtTimeLimit();
        break;
      }
      if (killAt_ && now >= *killAt_) {
        // Cleared so that the kill is tried once; the loop then goes on gathering what the program
        // left behind.
        killAt_.reset();
        KillNow();
        continue;
      }
      const Clock::time_point next = killAt_ ? std::min(deadline_, *killAt_) : deadline_;
      // Rounded up, because 0.4 ms cut to 0 would make poll return at once and the loop spin until
      // the time came.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      // With 3000 ms left this waits 10 ms at most while the child runs, since its exit wakes no
      // descriptor here for certain, and up to 3000 ms once only the closing of output or line is
      // awaited.
      Pump(static_cast<int>(std::min<long long>(left, childRunning_ ? kExitCheckMs : left)));
      CheckForExit();
    }
    Pump(0);  // what is already there after a kill
    result_.output = keyboard_.received_;
    result_.callerReceived = line_.received_;
    result_.callerReset = line_.reset_;
    return result_;
  }

 private:
  // A connected loopback TCP pair, close-on-exec: the test's end, the
  // program's end.
  static bool TcpPair(int pair[2]) {
    // The port is left at 0 for the kernel to choose, and getsockname writes the chosen one into
    // the address that connect then uses.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    pair[0] = pair[1] = -1;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      pair[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // The kernel completes the connection from the listen backlog, so one thread can connect
      // first and accept afterwards.
      if (pair[0] >= 0 && ::connect(pair[0], reinterpret_cast<sockaddr*>(&address), size) == 0) {
        pair[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    ::close(listener);
    // pair[1] is set only when every step before it worked, so it alone tells success; on failure
    // only the connecting end can be left to close.
    if (pair[1] >= 0) return true;
    if (pair[0] >= 0) ::close(pair[0]);
    return false;
  }

  // Makes the channels, then all texts, then forks, and last queues the first input. Descriptors
  // made before a failure are closed by their owners.
  bool Start() {
    int keys[2];
    int output[2];
    if (::pipe2(keys, O_CLOEXEC) != 0) return false;
    Descriptor keysRead = AboveStandardStreams(keys[0]);
    keysWrite_ = AboveStandardStreams(keys[1]);
    if (::pipe2(output, O_CLOEXEC) != 0) return false;
    outputRead_ = AboveStandardStreams(output[0]);
    Descriptor outputWrite = AboveStandardStreams(output[1]);
    Descriptor lineChild;
    if (run_.callerLine) {
      int pair[2];
      if (run_.callerOverTcp ? !TcpPair(pair)
                             : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return false;
      }
      lineFd_ = AboveStandardStreams(pair[0]);
      lineChild = AboveStandardStreams(pair[1]);
    }
    if (!keysRead.valid() || !keysWrite_.valid() || !outputRead_.valid() || !outputWrite.valid() ||
        (run_.callerLine && (!lineFd_.valid() || !lineChild.valid()))) {
      return false;
    }
    // Only the test's ends are changed. The program's ends are separate open files and stay
    // blocking, as a program expects of its standard streams.
    SetNonBlocking(keysWrite_.get());
    SetNonBlocking(outputRead_.get());
    if (lineFd_.valid()) SetNonBlocking(lineFd_.get());

    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls.
    const std::string path = FindInPath(run_.program);
    std::vector<std::string> argumentTexts{run_.program};
    argumentTexts.insert(argumentTexts.end(), run_.arguments.begin(), run_.arguments.end());
    // The line's descriptor number is written into the environment here, so it must be final:
    // moving it above 2 had to come first.
    std::vector<std::string> environmentTexts = ChildEnvironment(run_, lineChild.get());
    std::vector<char*> argv = NullTerminated(argumentTexts);
    std::vector<char*> envp = NullTerminated(environmentTexts);
    const std::string cannotEnter = "cannot enter " + run_.workingDirectory + "\n";
    const std::string cannotStart = "cannot start " + path + "\n";

    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::setpgid(0, 0);
      // A blocked signal mask and an ignored SIGPIPE both survive execve, so the test program's
      // settings would otherwise reach the child.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction standard {};
      standard.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &standard, nullptr);
      ::dup2(keysRead.get(), 0);
      ::dup2(outputWrite.get(), 1);
      ::dup2(outputWrite.get(), 2);
      // dup2 leaves its copies open across exec, but the line keeps its own number and needs the
      // flag cleared. The other pipe ends close at exec.
      if (lineChild.valid()) ::fcntl(lineChild.get(), F_SETFD, 0);
      if (!run_.workingDirectory.empty() && ::chdir(run_.workingDirectory.c_str()) != 0) {
        // Descriptor 2 is already the output pipe, so the text ends up in the result's output.
        [[maybe_unused]] ssize_t ignored = ::write(2, cannotEnter.data(), cannotEnter.size());
        ::_exit(127);
      }
      ::execve(path.c_str(), argv.data(), envp.data());
      [[maybe_unused]] ssize_t ignored = ::write(2, cannotStart.data(), cannotStart.size());
      ::_exit(127);
    }
    // Also here, so a kill of the group cannot come before the child's own.
    ::setpgid(pid, pid);
    pid_ = pid;
    childRunning_ = true;

    keyboard_.Send(run_.keys);
    // A responder may still want to type an answer, so its presence keeps the keys open. HangUp
    // must follow Send, which drops everything after a hang-up.
    if (!run_.keysStayOpen && !run_.onOutput) keyboard_.HangUp();
    line_.Send(run_.callerSends);
    if (run_.callerHangsUpAfterSending) line_.HangUp();
    // On return the local owners close the test's copies of the program's ends; with those open,
    // the output and the line would never reach end of file.
    return true;
  }

  // The child's exit is not enough: output still in the pipe must be read up to its end.
  bool Finished() const { return !childRunning_ && !outputRead_.valid() && !lineFd_.valid(); }

  void Pump(int timeoutMs) {
    Flush(keyboard_, keysWrite_, false);
    Flush(line_, lineFd_, true);
    // Closed only when the queue is empty, so the program reads every queued key before it sees
    // end of file.
    if (keyboard_.hangUp_ && keyboard_.pending_.empty()) keysWrite_.Close();
    if (line_.hangUp_ && line_.pending_.empty()) lineFd_.Close();

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    const auto watch = [&](const Descriptor& fd, short events) {
      if (fd.valid()) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(outputRead_, POLLIN);
    // Room to write is asked for only with bytes waiting; an idle socket is nearly always writable
    // and would wake poll each time.
    watch(lineFd_, static_cast<short>(POLLIN | (line_.pending_.empty() ? 0 : POLLOUT)));
    if (!keyboard_.pending_.empty()) watch(keysWrite_, POLLOUT);
    if (count == 0) return;
    if (::poll(fds.data(), count, timeoutMs) <= 0) return;

    // Both ends are tried whichever one woke poll; they do not block, so an idle one just gives
    // EAGAIN.
    Receive(keyboard_, outputRead_, run_.onOutput, false);
    Receive(line_, lineFd_, run_.onCallerReceives, true);
  }

  // Writes what the program takes now; a closed far end drops the rest.
  static void Flush(ProgramPeer& peer, Descriptor& fd, bool socket) {
    while (fd.valid() && !peer.pending_.empty()) {
      const ssize_t written =
          socket ? ::send(fd.get(), peer.pending_.data(), peer.pending_.size(), MSG_NOSIGNAL)
                 : WriteWithoutSigpipe(fd.get(), peer.pending_.data(), peer.pending_.size());
      if (written > 0) {
        // A write may take only part: of 10 bytes with 4 taken, the last 6 stay for the next try.
        peer.pending_.erase(0, static_cast<size_t>(written));
      } else if (written < 0 && errno == EINTR) {
        continue;
      } else if (written < 0 && errno == EAGAIN) {
        return;
      } else {
        peer.pending_.clear();
        peer.writeClosed_ = true;
        // The line stays open, as it may still hold bytes to read; the keys pipe has no other
        // direction.
        if (!socket) fd.Close();
        return;
      }
    }
  }

  // Reads what has arrived and hands each chunk to the responder; end of
  // file (or a reset line) closes the descriptor.
  static void Receive(ProgramPeer& peer, Descriptor& fd, const Responder& responder, bool line) {
    std::array<char, 4096> buffer;
    while (fd.valid()) {
      const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
      if (got > 0) {
        const std::string_view chunk(buffer.data(), static_cast<size_t>(got));
        peer.received_.append(chunk);
        // Chunks end wherever a read ended, so a responder looking for a longer text must search
        // received_, which already includes this chunk. The view holds only during the call.
        if (responder) responder(peer, chunk);
        // The descriptor is left open here so that answers still queued can go out; Pump closes it
        // once they have.
        if (line && peer.hangUp_) return;  // what follows a hang-up is not heard
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && errno == EAGAIN) {
        return;
      } else {
        // errno is looked at before Close can change it. An ordinary end of file is no reset.
        peer.reset_ = got < 0 && errno == ECONNRESET;
        fd.Close();
        peer.writeClosed_ = true;
        return;
      }
    }
  }

  void CheckForExit() {
    if (!childRunning_) return;
    siginfo_t info{};
    // Look without reaping: while the child is a zombie its process group
    // still exists, so what it left running can be ended by the group's id.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return;
    // With WNOHANG, waitid also succeeds when the child is still running; si_pid is then 0.
    if (info.si_pid == 0) return;
    ::kill(-pid_, SIGKILL);
    Reap();
  }

  void KillNow() {
    CheckForExit();  // one that has just ended is not killed
    if (!childRunning_) return;
    result_.killed = true;
    ::kill(-pid_, SIGKILL);
    Reap();
  }

  void KillAtTimeLimit() {
    // Set even when the child has already exited: its output or line was then still held open at
    // the limit.
    result_.timedOut = true;
    if (!childRunning_) return;
    ::kill(-pid_, SIGKILL);
    Reap();
  }

  // Waits without a time limit, so callers come here only with a child that has ended or been sent
  // SIGKILL.
  void Reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    childRunning_ = false;
    if (WIFEXITED(status)) {
      result_.exited = true;
      result_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result_.signal = WTERMSIG(status);
    }
    // The program has gone: nobody reads keys any more.
    keysWrite_.Close();
    keyboard_.pending_.clear();
  }

  const ProgramRun& run_;
  const Clock::time_point deadline_;
  std::optional<Clock::time_point> killAt_;
  ProgramResult result_;
  // One peer serves two pipes: its queued bytes go to keysWrite_, and its received ones come from
  // outputRead_.
  ProgramPeer keyboard_;
  ProgramPeer line_;
  Descriptor keysWrite_;
  Descriptor outputRead_;
  Descriptor lineFd_;
  pid_t pid_ = -1;
  bool childRunning_ = false;
};

// A name with a slash is taken as it stands. Otherwise the first match in PATH order wins, and a
// name not found comes back unchanged, still without a slash.
std::string FindInPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry means the current directory: "/a::/b" tries /a, then ".", then /b.
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

std::string InstalledProgram(const std::string& name) {
  const std::string found = FindInPath(name);
  // Every path FindInPath builds has a slash, so a result without one means nothing was found.
  return found.find('/') != std::string::npos ? found : "";
}

std::string BuiltProgram(const std::string& name) {
  const char* dir = std::getenv("KW_BUILD_DIR");
  if (dir == nullptr || *dir == '\0') return "";
  const std::string path = (std::filesystem::path(dir) / name).string();
  struct stat info {};
  // Access alone is not enough, since a directory also passes X_OK.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      ::access(path.c_str(), X_OK) != 0) {
    return "";
  }
  return path;
}

// "a\r\nb\r\n" gives "b": all line ends at the back go first, so blank last lines are passed over.
// Empty output gives an empty text.
std::string LastOutputLine(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

std::string ProgramResult::Describe() const {
  std::string text;
  // The test's own kills come first, because Reap records their signal too and they would
  // otherwise read as "ended by signal 9".
  if (timedOut) {
    text = "killed at the time limit";
  } else if (killed) {
    text = "killed as asked";
  } else if (exited) {
    text = "exited with code " + std::to_string(exitCode);
  } else {
    text = "ended by signal " + std::to_string(signal);
  }
  constexpr size_t kShown = 2000;
  // Long output is cut to its first 2000 bytes, with dots to show it; exactly 2000 is shown whole.
  text += "; output: \"" + output.substr(0, kShown) + (output.size() > kShown ? "...\"" : "\"");
  return text;
}

ProgramResult RunProgram(const ProgramRun& run) { return ProgramRunner(run).Run(); }

}  // namespace kw::testsupport
