#include "platform/hosted/console_restore.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/hosted/hosted_console.h"

namespace kw::platform::hosted {

namespace {

constexpr std::array<int, 4> kSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Where the drawing stood is unknown to a signal handler: reset the
// colours, show the cursor and start a fresh line.
constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\r\n";

// The one mutable process-wide state (see the header). `armed` is what the
// handlers test; it is cleared before the rest changes and set after.
struct Restore {
  volatile sig_atomic_t armed = 0;
  RestoreState state;
  bool handlersInstalled = false;
  std::array<struct sigaction, kSignals.size()> previous{};
};
Restore gRestore;

extern "C" void OnTerminatingSignal(int signalNumber) {
  const int savedErrno = errno;
  if (gRestore.armed != 0) {
    const RestoreState& state = gRestore.state;
    if (state.inputFd >= 0) tcsetattr(state.inputFd, TCSANOW, &state.savedInput);
    if (state.outputFd >= 0) {
      const ssize_t written = write(state.outputFd, kTerminalReset, sizeof kTerminalReset - 1);
      static_cast<void>(written);  // nothing more can be done here
    }
  }
  errno = savedErrno;
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // this handler runs, ends the process as soon as the handler returns.
  raise(signalNumber);
}

void FinishAtExit() {
  if (gRestore.armed != 0 && gRestore.state.console != nullptr) gRestore.state.console->Finish();
}

void InstallHandlers() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], nullptr, &gRestore.previous[i]);
    if (gRestore.previous[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(kSignals[i], &action, nullptr);
  }
  gRestore.handlersInstalled = true;
}

void RemoveHandlers() {
  for (size_t i = 0; i < kSignals.size(); ++i) {
    sigaction(kSignals[i], &gRestore.previous[i], nullptr);
  }
  gRestore.handlersInstalled = false;
}

}  // namespace

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

void ArmConsoleRestore(const RestoreState& state) {
  static const bool registered = std::atexit(FinishAtExit) == 0;
  static_cast<void>(registered);
  gRestore.armed = 0;
  gRestore.state = state;
  const bool terminal = state.inputFd >= 0 || state.outputFd >= 0;
  if (terminal && !gRestore.handlersInstalled) InstallHandlers();
  if (!terminal && gRestore.handlersInstalled) RemoveHandlers();
  gRestore.armed = 1;
}

void DisarmConsoleRestore(const HostedConsole* console) {
  if (gRestore.state.console != console) return;
  gRestore.armed = 0;
  if (gRestore.handlersInstalled) RemoveHandlers();
  gRestore.state = RestoreState{};
}

}  // namespace kw::platform::hosted
