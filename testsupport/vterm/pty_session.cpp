#include "testsupport/vterm/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testsupport/exec_arguments.h"

extern char** environ;

namespace kw::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// While the program runs, WaitExit looks this often for its end (a process
// it left behind may hold the terminal open, so no read tells).
constexpr int kExitCheckMs = 10;
// After the end, how long output may still come while something outside
// the program's process group holds the terminal open.
constexpr std::chrono::milliseconds kDrainLimit{2000};

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000000));
}

std::string VariableName(std::string_view entry) {
  return std::string(entry.substr(0, entry.find('=')));
}

std::vector<std::string> ChildEnvironment(const PtySession::Environment& set) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string name = VariableName(*entry);
    const bool replaced =
        std::any_of(set.begin(), set.end(), [&](const auto& v) { return v.first == name; });
    if (!replaced) result.emplace_back(*entry);
  }
  for (const auto& [name, value] : set) result.push_back(name + "=" + value);
  return result;
}

// The child starts with the signal handling a program expects, whatever
// the test process has changed.
void StandardSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) {
    sigaction(signal, &standard, nullptr);
  }
}

void WriteAll(int fd, const std::string& text) {
  [[maybe_unused]] const ssize_t ignored = ::write(fd, text.data(), text.size());
}

}  // namespace

std::string PtyExit::Describe() const {
  if (timedOut) return "killed at the time limit";
  if (exited) return "exited with code " + std::to_string(exitCode);
  return "ended by signal " + std::to_string(signal);
}

PtySession::PtySession(VtermScreen::Encoding encoding, int rows, int columns)
    : screen_(encoding, rows, columns), rows_(rows), columns_(columns) {}

PtySession::~PtySession() {
  if (running()) KillAndReap();
  if (master_ >= 0) ::close(master_);
}

bool PtySession::OpenAndFork(pid_t& pid) {
  if (pid_ > 0) return false;  // one program per session
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  pid = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    StandardSignals();
    return true;
  }
  pid_ = pid;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool PtySession::Start(const std::vector<std::string>& argv, const std::string& cwd,
                       const Environment& environment) {
  if (argv.empty()) return false;
  // Everything the child needs is made before fork: after it, only
  // async-signal-safe calls.
  std::vector<std::string> argumentTexts = argv;
  std::vector<std::string> environmentTexts = ChildEnvironment(environment);
  std::vector<char*> arguments = NullTerminated(argumentTexts);
  std::vector<char*> variables = NullTerminated(environmentTexts);
  const std::string cannotEnter = "cannot enter " + cwd + "\r\n";
  const std::string cannotStart = "cannot start " + argv[0] + "\r\n";

  pid_t pid = -1;
  if (!OpenAndFork(pid)) return false;
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      WriteAll(2, cannotEnter);
      ::_exit(127);
    }
    ::execvpe(arguments[0], arguments.data(), variables.data());
    WriteAll(2, cannotStart);
    ::_exit(127);
  }
  return true;
}

bool PtySession::Start(const std::function<int()>& child) {
  pid_t pid = -1;
  if (!OpenAndFork(pid)) return false;
  if (pid == 0) {
    const int code = child();
    std::fflush(nullptr);
    ::_exit(code);
  }
  return true;
}

void PtySession::Pump(int timeoutMs) {
  if (master_ < 0 || terminalClosed_) return;
  pollfd in{master_, POLLIN, 0};
  if (::poll(&in, 1, timeoutMs) <= 0) return;
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t got = ::read(master_, buffer.data(), buffer.size());
    if (got > 0) {
      const std::string_view chunk(buffer.data(), static_cast<size_t>(got));
      output_.append(chunk);
      screen_.Feed(chunk);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EIO (Linux) once every process has closed the other end.
    if (got == 0 || errno != EAGAIN) terminalClosed_ = true;
    break;
  }
  const std::string replies = screen_.TakeReplies();
  if (!replies.empty() && !terminalClosed_) {
    [[maybe_unused]] const ssize_t ignored = ::write(master_, replies.data(), replies.size());
  }
}

bool PtySession::Send(std::string_view bytes) {
  const auto deadline = Clock::now() + kSafetyLimit;
  while (!bytes.empty()) {
    if (master_ < 0 || terminalClosed_) return false;
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      if (Clock::now() >= deadline) return false;
      // Room comes as the program reads; its output must not fill up meanwhile.
      pollfd fds{master_, POLLIN | POLLOUT, 0};
      if (::poll(&fds, 1, MillisecondsLeft(deadline)) > 0 && (fds.revents & POLLIN) != 0) {
        Pump(0);
      }
    } else {
      return false;
    }
  }
  return true;
}

bool PtySession::WaitFor(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (screen_.Shows(text)) return true;
    if (master_ < 0 || terminalClosed_ || Clock::now() >= deadline) return false;
    Pump(MillisecondsLeft(deadline));
  }
}

bool PtySession::Signal(int signal) { return running() && ::kill(pid_, signal) == 0; }

bool PtySession::ReadModes(termios& modes) const {
  return master_ >= 0 && ::tcgetattr(master_, &modes) == 0;
}

bool PtySession::ChildHasEnded() const {
  siginfo_t info{};
  // Look without reaping: while the child is a zombie its process group
  // still exists, so what it left running can be ended by the group's id.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return errno == ECHILD;
  }
  return info.si_pid != 0;
}

PtyExit PtySession::WaitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0 || reaped_) return exit_;
  const auto deadline = Clock::now() + limit;
  while (!ChildHasEnded()) {
    if (Clock::now() >= deadline) {
      exit_.timedOut = true;
      break;
    }
    const int slice = std::min(kExitCheckMs, MillisecondsLeft(deadline));
    if (terminalClosed_) {
      ::usleep(static_cast<useconds_t>(slice) * 1000);
    } else {
      Pump(slice);
    }
  }
  KillAndReap();
  // What it wrote before the end may still be on its way through the pty;
  // it has all come once the last holder of the other end is gone.
  const auto drained = Clock::now() + kDrainLimit;
  while (!terminalClosed_ && Clock::now() < drained) Pump(MillisecondsLeft(drained));
  return exit_;
}

void PtySession::KillAndReap() {
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (reaped != pid_) return;
  if (WIFEXITED(status)) {
    exit_.exited = true;
    exit_.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exit_.signal = WTERMSIG(status);
  }
}

}  // namespace kw::testsupport
