#include "platform/hosted/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

#include "platform/hosted/terminal_restore.h"

namespace kw::platform::hosted {

namespace {

// SIGALRM is the last resort's own: the notice limit runs out.
constexpr std::array<int, 5> kSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM};
constexpr int kRunEndedExitCode = 1;

// The handlers' state (see the header). `asked` is the signal that asked for
// the end, 0 for none; it stays set once noticed, so a further signal knows
// the end is under way.
struct EndState {
  const void* owner = nullptr;
  std::array<struct sigaction, kSignals.size()> previous{};
  std::array<bool, kSignals.size()> installed{};
  std::array<int, 2> wake{-1, -1};
  volatile sig_atomic_t asked = 0;
  volatile sig_atomic_t noticed = 0;
};
EndState gEnd;

void DrainWake() {
  std::array<char, 64> bytes;
  while (read(gEnd.wake[0], bytes.data(), bytes.size()) > 0) {
  }
}

// Ends the process as the signal `number` ends a run, from a handler or
// after unwinding. Everything used here is async-signal-safe.
[[noreturn]] void EndProcessBy(int number) {
  if (number == SIGHUP) _exit(kRunEndedExitCode);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(number);
  _exit(kRunEndedExitCode);  // the default action did not end it
}

// The last resort: nothing unwinds, the settings are put back from here.
[[noreturn]] void EndFromHandler(int number) {
  RestoreArmedNow();
  EndProcessBy(number);
}

extern "C" void OnEndSignal(int number) {
  const int savedErrno = errno;
  if (number == SIGQUIT) EndFromHandler(SIGQUIT);
  if (gEnd.asked != 0) {
    // The limit ran out or the end was asked again: the program is stuck.
    EndFromHandler(gEnd.asked);
  }
  if (number != SIGALRM) {
    gEnd.asked = number;
    const ssize_t written = write(gEnd.wake[1], "!", 1);
    static_cast<void>(written);  // a full pipe is awake already
    alarm(kNoticeLimitSeconds);
  }
  errno = savedErrno;
}

// A pipe of the installation's own: one made earlier may be shared with a
// process forked since, whose signals would then wake this one.
bool OpenWake() {
  if (pipe2(gEnd.wake.data(), O_CLOEXEC | O_NONBLOCK) == 0) return true;
  gEnd.wake = {-1, -1};
  return false;
}

void CloseWake() {
  for (int& end : gEnd.wake) {
    if (end >= 0) close(end);
    end = -1;
  }
}

}  // namespace

void InstallEndSignals(const void* owner) {
  HeldSignals held;
  if (gEnd.owner != nullptr) {
    gEnd.owner = owner;
    return;
  }
  if (!OpenWake()) return;  // no way to wake a wait: the default actions stay
  gEnd.owner = owner;
  gEnd.asked = 0;
  gEnd.noticed = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) sigaddset(&action.sa_mask, number);
  // No SA_RESTART: a blocked call returns EINTR and the program gets on.
  action.sa_flags = 0;
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &gEnd.previous[i]);
    gEnd.installed[i] = gEnd.previous[i].sa_handler != SIG_IGN;
    if (gEnd.installed[i]) sigaction(kSignals[i], &action, nullptr);
  }
}

void RemoveEndSignals(const void* owner) {
  HeldSignals held;
  if (owner == nullptr || gEnd.owner != owner) return;
  alarm(0);
  for (size_t i = 0; i < kSignals.size(); ++i) {
    if (gEnd.installed[i]) sigaction(kSignals[i], &gEnd.previous[i], nullptr);
    gEnd.installed[i] = false;
  }
  gEnd.owner = nullptr;
  gEnd.asked = 0;
  gEnd.noticed = 0;
  CloseWake();
}

int EndRequestDescriptor() { return gEnd.owner != nullptr ? gEnd.wake[0] : -1; }

void NoticeEndRequest() {
  if (gEnd.asked == 0 || gEnd.noticed != 0) return;
  int number = 0;
  {
    HeldSignals held;
    alarm(0);
    gEnd.noticed = 1;
    number = gEnd.asked;
    DrainWake();
  }
  throw ProgramEnd{kRunEndedExitCode, number == SIGHUP ? 0 : number};
}

int ExitAfter(const ProgramEnd& end) {
  if (end.signal != 0) EndProcessBy(end.signal);
  return end.exitCode;
}

namespace {

void Ignore(int number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(number, &action, nullptr);
}

}  // namespace

void IgnoreBrokenPipe() { Ignore(SIGPIPE); }

void IgnoreFileSizeSignal() { Ignore(SIGXFSZ); }

}  // namespace kw::platform::hosted
