// Putting the SysOp's terminal back however the program ends: a normal
// return runs the console's destructor, but std::exit skips it and a signal
// skips everything. This module keeps what those two paths need.
//
// It holds the programs' one piece of mutable process-wide state: the
// terminal settings to restore and the console to finish, read by an atexit
// handler and by the handlers of SIGTERM, SIGHUP, SIGINT and SIGQUIT. One
// console is armed at a time (the latest); the signal handlers are installed
// while it is armed and the earlier dispositions come back when it is
// disarmed. A signal whose disposition was "ignore" (nohup) stays ignored.
#pragma once

#include <termios.h>

namespace kw::platform::hosted {

class HostedConsole;

// A closed stdout must not kill the programs: SIGPIPE is ignored for the
// rest of the process, and writes fail with EPIPE instead.
void IgnoreBrokenPipe();

struct RestoreState {
  HostedConsole* console = nullptr;  // finished at exit
  int inputFd = -1;                  // a terminal in raw mode, or -1
  termios savedInput{};              // its settings before raw mode
  int outputFd = -1;                 // a terminal drawn on, or -1
};

// At std::exit the console is finished (drawn out and restored). At one of
// the four signals the terminal settings are restored and the drawing
// colours reset, then the signal is raised again with its default action.
void ArmConsoleRestore(const RestoreState& state);
// Forgets `console` if it is the one armed; a later exit or signal then
// leaves the terminal alone.
void DisarmConsoleRestore(const HostedConsole* console);

}  // namespace kw::platform::hosted
